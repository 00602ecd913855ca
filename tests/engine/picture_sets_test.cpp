// Three streams joined into one, each with its SPS and PPS under id 0: every picture shows the
// parameter sets it was decoded with, although the decoder has read the next part's sets
// (which replace id 0 in its tables) before the previous part's pictures are output, and a
// restart at an earlier part's IDR picture decodes it with that part's sets again.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/accessors.h"
#include "engine/reference_yuv.h"
#include "engine/session.h"
#include "tests/support/external_tools.h"
#include "tests/support/temp_dir.h"
#include "ui/text/info_view_state.h"
#include "ui/text/summary_text.h"

namespace kelo {
namespace {

constexpr int kPicturesPerPart = 5;

struct Part {
  const char* size;
  const char* profile;  // x264 --profile
  int profileIdc;
  int entropyCodingMode;  // 0 CAVLC, 1 CABAC
  int width, height;
};

// The same size in CAVLC then CABAC (only the sets' contents tell them apart), then another
// size.
constexpr Part kParts[] = {
    {"176x144", "baseline", 66, 0, 176, 144},
    {"176x144", "main", 77, 1, 176, 144},
    {"128x96", "high", 100, 1, 128, 96},
};

// The parts encoded one after the other into one file; empty when ffmpeg or x264 fails.
std::string MakeJoinedStream(const std::string& dir) {
  const std::string out = dir + "/joined.264";
  for (const Part& part : kParts) {
    const std::string command =
        "ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=size=" + std::string(part.size) +
        ":rate=25 -frames:v " + std::to_string(kPicturesPerPart) +
        " -pix_fmt yuv420p -f rawvideo - | x264 --quiet --no-progress --threads 1 --profile " +
        part.profile + " --input-res " + part.size + " --fps 25 -o - - 2>/dev/null >> " + out;
    if (!RunTool(command)) return std::string();
  }
  return out;
}

class PictureSetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KELO_REQUIRE_TOOLS("ffmpeg", "x264");
    ASSERT_FALSE(dir_.path.empty());
    const std::string stream = MakeJoinedStream(dir_.path);
    ASSERT_FALSE(stream.empty()) << "ffmpeg or x264 failed";
    // A ring that keeps nothing behind a step's target, so that steps back restart decoding
    // in every part of this short stream.
    session_.SetKeptBehind(0);
    ASSERT_EQ(session_.Open(stream, 0, "/dev/null"), 1);
  }

  // Checks what the current picture shows against the part it belongs to.
  void ExpectOwnSets() {
    const int n = EngineGetCurrentNumber(&session_);
    ASSERT_GE(n, 1);
    const Part& part = kParts[(n - 1) / kPicturesPerPart];
    SCOPED_TRACE("picture " + std::to_string(n));
    // fieldSel 2 of a frame selects no field of its own: the frame's sets are shown.
    for (const int fieldSel : {0, 2})
      EXPECT_EQ(EngineGetPicturePps(&session_, fieldSel).entropy_coding_mode_flag,
                part.entropyCodingMode);
    EXPECT_EQ(EngineGetPictureSps(&session_).profile_idc, part.profileIdc);
    int width = 0, height = 0, formatCode = -1;
    ASSERT_TRUE(EngineGetPictureFormat(&session_, &width, &height, &formatCode));
    EXPECT_EQ(width, part.width);
    EXPECT_EQ(height, part.height);
    EXPECT_EQ(formatCode, 0);
    EXPECT_EQ(EngineGetView(&session_, kStageFinal, 0).width, part.width);
  }

  // The current picture's final samples, all three planes, hashed (FNV-1a).
  uint64_t SampleHash() const {
    const PictureView v = EngineGetView(&session_, kStageFinal, 0);
    uint64_t hash = 14695981039346656037ULL;
    const auto add = [&hash](const Sample* plane, int width, int height, ptrdiff_t stride) {
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) hash = (hash ^ plane[y * stride + x]) * 1099511628211ULL;
    };
    add(v.luma, v.width, v.height, v.stride);
    for (const Sample* chroma : v.chroma)
      add(chroma, v.chromaWidth, v.chromaHeight, v.chromaStride);
    return hash;
  }

  // Steps through the whole stream, keeping each picture's position record and samples.
  void StepToTheEnd() {
    while (session_.NextPicture() == 0) {
      ASSERT_EQ(EngineGetCurrentNumber(&session_), static_cast<int>(positions_.size()) + 1);
      positions_.push_back(EngineGetView(&session_, kStageFinal, 0).position);
      hashes_.push_back(SampleHash());
    }
    ASSERT_EQ(positions_.size(), kPicturesPerPart * std::size(kParts));
  }

  // Seeks to picture n and steps to it: it shows its part's sets and its first samples.
  void SeekAndExpectAsFirstShown(int n) {
    session_.Seek(positions_[n - 1], n);
    ASSERT_EQ(session_.NextPicture(), 0);
    ASSERT_EQ(EngineGetCurrentNumber(&session_), n);
    ExpectOwnSets();
    EXPECT_EQ(SampleHash(), hashes_[n - 1]) << "picture " << n;
  }

  TempDir dir_;
  AnalysisSession session_;
  std::vector<PositionRecord> positions_;
  std::vector<uint64_t> hashes_;
};

// At every picture whose two predecessors are still in the ring, those are shown again from
// the ring (two steps back, then forward again), while the decoder's tables may already hold
// a later part's sets.
TEST_F(PictureSetsTest, EveryPictureShowsTheSetsItWasDecodedWith) {
  std::vector<PositionRecord> positions;
  int servedPerPart[std::size(kParts)] = {};
  while (session_.NextPicture() == 0) {
    ExpectOwnSets();
    const int n = EngineGetCurrentNumber(&session_);
    positions.push_back(EngineGetView(&session_, kStageFinal, 0).position);
    if (n < 3 || session_.ring().Find(n - 2, 0) == nullptr) continue;
    const int decoded = session_.decodedCount();
    session_.Seek(positions[n - 3], n - 2);
    for (int shown = n - 2; shown <= n; ++shown) {
      ASSERT_EQ(session_.NextPicture(), 0);
      ASSERT_EQ(EngineGetCurrentNumber(&session_), shown);
      ExpectOwnSets();
    }
    ASSERT_EQ(session_.decodedCount(), decoded) << "served from the ring";
    ++servedPerPart[(n - 3) / kPicturesPerPart];
  }
  EXPECT_EQ(positions.size(), kPicturesPerPart * std::size(kParts));
  for (const int served : servedPerPart) EXPECT_GT(served, 0);
}

TEST_F(PictureSetsTest, SummaryOfAPictureOfTheCavlcPartSaysCavlc) {
  // The last picture of the first part is output when the second part's first slice has
  // activated its sets.
  for (int n = 1; n <= kPicturesPerPart; ++n) ASSERT_EQ(session_.NextPicture(), 0);
  InfoViewState v;
  v.currentPicture = kPicturesPerPart;
  const std::string text = PictureSummaryText(&session_, v);
  EXPECT_NE(text.find("Encoding Type\t\t: CAVLC\r\n"), std::string::npos) << text;
  EXPECT_NE(StreamSummaryText(&session_, v).find("Stream Type\t\t: Baseline Profile"),
            std::string::npos);
}

// A reference file opened at the last picture of the second part is sized for it, not for the
// third part whose sets are already active; the third part's pictures, of another size, have
// no reference stages (the macroblock samples would be read beyond the reference planes).
TEST_F(PictureSetsTest, ReferenceFileFollowsThePictureItWasOpenedAt) {
  for (int n = 1; n <= 2 * kPicturesPerPart; ++n) ASSERT_EQ(session_.NextPicture(), 0);
  const std::string reference = dir_.path + "/reference.yuv";
  std::fclose(std::fopen(reference.c_str(), "wb"));  // an empty file reads as zero samples
  ASSERT_EQ(EngineOpenReferenceYuv(&session_, reference.c_str()), 1);
  int block[769];
  EXPECT_EQ(EngineGetView(&session_, kViewReference, 0).width, 176);
  EXPECT_EQ(EngineGetMbSamples(&session_, 160, 128, kStageReference, 0, block), 1);
  EXPECT_EQ(block[0], 0);

  ASSERT_EQ(session_.NextPicture(), 0);
  EXPECT_EQ(EngineGetView(&session_, kViewReference, 0).width, 128);  // the Final stage
  EXPECT_EQ(EngineGetMbSamples(&session_, 112, 80, kStageReference, 0, block), 0);
  EXPECT_EQ(EngineGetMbSamples(&session_, 112, 80, kStageDifference, 0, block), 0);
}

// A restart goes back to the IDR unit of the target's part, behind that part's SPS and PPS:
// it decodes with the tables in force when that IDR picture was first decoded, not with the
// last part's sets that the tables hold at the end.
TEST_F(PictureSetsTest, StepsBackThatRestartDecodeWithTheirPartsSets) {
  int messages = 0;
  session_.SetErrorCallback([&messages](uint32_t, const std::string&) { ++messages; });
  StepToTheEnd();
  const int messagesOfTheFirstPass = messages;
  int restartsPerPart[std::size(kParts)] = {};
  for (int n = static_cast<int>(positions_.size()) - 1; n >= 1; --n) {
    if (session_.ring().Find(n, 0) == nullptr) ++restartsPerPart[(n - 1) / kPicturesPerPart];
    SeekAndExpectAsFirstShown(n);
  }
  EXPECT_GT(restartsPerPart[0], 0);
  EXPECT_GT(restartsPerPart[1], 0);
  EXPECT_EQ(messages, messagesOfTheFirstPass) << "no message is repeated";
}

// Straight from the end to the first picture, then forward again through the later parts,
// whose sets are read again and replace the restored ones.
TEST_F(PictureSetsTest, SeekToTheFirstPictureAndStepForwardAgain) {
  StepToTheEnd();
  const int decodedAtTheEnd = session_.decodedCount();
  SeekAndExpectAsFirstShown(1);
  EXPECT_LT(session_.decodedCount(), decodedAtTheEnd) << "decoding restarted";
  for (int n = 2; n <= static_cast<int>(positions_.size()); ++n) {
    ASSERT_EQ(session_.NextPicture(), 0) << "picture " << n;
    ASSERT_EQ(EngineGetCurrentNumber(&session_), n);
    ExpectOwnSets();
    EXPECT_EQ(SampleHash(), hashes_[n - 1]) << "picture " << n;
  }
}

}  // namespace
}  // namespace kelo
