// Stepping through a stream in display and decoding order, and going back by seeking.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/accessors.h"
#include "engine/session.h"
#include "tests/support/temp_dir.h"

namespace kelo {
namespace {

// 30 pictures of 176x144, CAVLC, B pictures, an IDR every 12 pictures.
const std::string kStream = std::string(KELO_TEST_DATA) + "/engine/cavlc_b_qcif.264";
constexpr int kPictures = 30;

// The running hash comes in and goes out, so rows and planes chain into one value and their order
// matters. It mixes in whole samples, not bytes.
uint64_t Fnv(uint64_t h, const Sample* row, int n) {
  for (int i = 0; i < n; ++i) h = (h ^ row[i]) * 1099511628211ull;
  return h;
}

// Rows are found by stride but hashed by width, so padding cannot change the result. A null chroma
// plane is skipped.
uint64_t PictureHash(const PictureView& v) {
  uint64_t h = 14695981039346656037ull;
  for (int y = 0; y < v.height; ++y) h = Fnv(h, v.luma + y * v.stride, v.width);
  for (const Sample* plane : v.chroma)
    for (int y = 0; y < v.chromaHeight && plane; ++y)
      h = Fnv(h, plane + y * v.chromaStride, v.chromaWidth);
  return h;
}

// What a visit of a picture shows.
struct Visit {
  // Pictures are numbered from 1, so a fresh Visit with 0 matches no seek target.
  int outputNumber = 0;
  int decodingNumber = 0;
  uint64_t hash = 0;
  // Kept as the argument for a later Seek; the comparison below leaves it out.
  PositionRecord position;
  int qp = 0, mbType = 0, mvX = 0, bits = 0;

  bool operator==(const Visit& o) const {
    return outputNumber == o.outputNumber && decodingNumber == o.decodingNumber && hash == o.hash &&
           qp == o.qp && mbType == o.mbType && mvX == o.mvX && bits == o.bits;
  }
};

// Needs a current picture, since current() is dereferenced: call it only after a step that
// returned 0.
Visit Look(const AnalysisSession& s) {
  Visit v;
  v.outputNumber = s.current()->outputNumber;
  v.decodingNumber = s.current()->decodingNumber;
  const PictureView view = EngineGetView(&s, kStageFinal, 0);
  v.hash = PictureHash(view);
  v.position = view.position;
  // Column 5, row 4 is the middle of the 11 by 9 macroblocks of a 176x144 picture.
  const MbInfo mb = EngineGetMbInfo(&s, 5, 4, 7, 0);
  v.qp = mb.qp;
  v.mbType = mb.mbType;
  v.mvX = mb.mv[0][0][0][0];
  v.bits = mb.bits;
  return v;
}

class NavigationTest : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running on a session that did not open.
  void SetUp() override { ASSERT_EQ(session_.Open(kStream, 0, "/dev/null"), 1); }

  // Steps to the end of the stream, recording every picture reached.
  std::vector<Visit> StepToEnd() {
    std::vector<Visit> visits;
    // The bound of 90 steps ends the loop even if the end is never reported; the callers' size
    // check then fails.
    for (int i = 0; i < 3 * kPictures; ++i) {
      const int result = session_.NextPicture();
      if (result != 0) {
        // 1 means the end of the stream, and any other nonzero result is a failure. ASSERT_EQ
        // cannot be used in a function that returns a value.
        EXPECT_EQ(result, 1);
        break;
      }
      visits.push_back(Look(session_));
    }
    return visits;
  }

  AnalysisSession session_;
};

TEST_F(NavigationTest, DisplayOrderVisitsEveryPictureOnce) {
  const std::vector<Visit> visits = StepToEnd();
  ASSERT_EQ(visits.size(), static_cast<size_t>(kPictures));
  // The set drops duplicates, so a size of 30 proves that no picture was shown twice under another
  // output number.
  std::set<int> decoded;
  for (int i = 0; i < kPictures; ++i) {
    EXPECT_EQ(visits[i].outputNumber, i + 1);
    decoded.insert(visits[i].decodingNumber);
  }
  EXPECT_EQ(decoded.size(), static_cast<size_t>(kPictures));
  // Past the end the last picture stays current.
  EXPECT_EQ(session_.NextPicture(), 1);
  ASSERT_NE(session_.current(), nullptr);
  EXPECT_EQ(session_.current()->outputNumber, kPictures);
}

TEST_F(NavigationTest, DecodingOrderVisitsEveryPictureOnce) {
  // The mode is chosen before the first step, so the whole pass runs in decoding order.
  session_.SetOrderMode(1);
  const std::vector<Visit> visits = StepToEnd();
  ASSERT_EQ(visits.size(), static_cast<size_t>(kPictures));
  for (int i = 0; i < kPictures; ++i) EXPECT_EQ(visits[i].decodingNumber, i + 1);
}

TEST_F(NavigationTest, SeekingBackShowsTheSamePicturesAgain) {
  const std::vector<Visit> first = StepToEnd();
  ASSERT_EQ(first.size(), static_cast<size_t>(kPictures));
  // From the end at 30 this goes back to 15, back to 2, then forward to 26. With an IDR every 12
  // pictures the targets fall in three different IDR periods.
  for (const int target : {15, 2, 26}) {
    session_.Seek(first[target - 1].position, target);
    Visit again;
    // Seek alone shows nothing; NextPicture does. The loop also accepts a seek that resumes before
    // the target, as long as the target comes within 30 steps.
    for (int i = 0; i < kPictures && again.outputNumber != target; ++i) {
      ASSERT_EQ(session_.NextPicture(), 0) << "target " << target;
      again = Look(session_);
    }
    EXPECT_TRUE(again == first[target - 1]) << "target " << target;
  }
}

TEST_F(NavigationTest, SeekToAPictureStillInTheRingDecodesNothing) {
  for (int i = 0; i < 10; ++i) ASSERT_EQ(session_.NextPicture(), 0);
  const Visit tenth = Look(session_);
  // Taken before the seek: an equal count afterwards proves that picture 9 came from the ring.
  const int decoded = session_.decodedCount();
  session_.Seek(tenth.position, 9);
  ASSERT_EQ(session_.NextPicture(), 0);
  EXPECT_EQ(session_.current()->outputNumber, 9);
  EXPECT_EQ(session_.decodedCount(), decoded);
}

}  // namespace
}  // namespace kelo

namespace kelo {
namespace {

// The fixture with 340 random bytes (no zero byte, so no start code) in the slice of the
// 16th picture: decoding it raises an error.
std::string DamagedCopy(const std::string& dir) {
  std::ifstream in(kStream, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A fixed seed gives the same damage on every run, so the errors raised are repeatable.
  std::mt19937 random(1);
  for (size_t i = 18772 + 60; i < 18772 + 400; ++i)
    bytes[i] = static_cast<char>(1 + random() % 255);
  const std::string path = dir + "/damaged.264";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the caller opens it.
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

TEST(Delivery, MessagesOfAStretchDecodedAgainAreNotRepeated) {
  const TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  AnalysisSession session;
  std::vector<uint32_t> codes;
  // Set before Open, so that messages raised while opening would be counted too.
  session.SetErrorCallback([&](uint32_t code, const std::string&) { codes.push_back(code); });
  ASSERT_EQ(session.Open(DamagedCopy(dir.path), 0, "/dev/null"), 1);
  std::vector<PositionRecord> positions;
  while (session.NextPicture() == 0) positions.push_back(EngineGetView(&session, 0, 0).position);
  // Damage may cost pictures, so the full 30 are not demanded; 20 is enough to make positions[13]
  // valid.
  ASSERT_GE(positions.size(), 20u);
  const size_t delivered = codes.size();
  ASSERT_GE(delivered, 1u);
  EXPECT_EQ(codes[0] & 0xF0000000u, 0xF0000000u);

  // Index 13 holds picture 14, which puts the damaged 16th picture ahead again. Running to the end
  // must then leave the message count as it was.
  session.Seek(positions[13], 14);
  while (session.NextPicture() == 0) {
  }
  EXPECT_EQ(codes.size(), delivered);
}

}  // namespace
}  // namespace kelo

namespace kelo {
namespace {

// Decoding the whole stream before sorting it would also give the right order, but with a decoded
// count of 30; the bound of 8 rules that out.
TEST(DecodingOrder, AStepDecodesOnlyUntilItsPictureIsOut) {
  AnalysisSession session;
  ASSERT_EQ(session.Open(kStream, 0, "/dev/null"), 1);
  session.SetOrderMode(1);
  ASSERT_EQ(session.NextPicture(), 0);  // the IDR picture
  ASSERT_EQ(session.NextPicture(), 0);
  EXPECT_EQ(session.current()->decodingNumber, 2);
  // With two B pictures between references the second picture is out after a few more.
  EXPECT_LT(session.decodedCount(), 8);
}

}  // namespace
}  // namespace kelo
