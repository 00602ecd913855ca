// Three streams joined into one, each with its SPS and PPS under id 0: every picture shows the
// parameter sets it was decoded with, although the decoder has read the next part's sets
// (which replace id 0 in its tables) before the previous part's pictures are output.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/accessors.h"
#include "engine/reference_yuv.h"
#include "engine/session.h"
#include "ui/text/info_view_state.h"
#include "ui/text/summary_text.h"

namespace kelo {
namespace {

constexpr int kPicturesPerPart = 5;
constexpr int kViewReference = 4;  // the EngineGetView stage of the reference file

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
    if (std::system(command.c_str()) != 0) return std::string();
  }
  return out;
}

class PictureSetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kelo-sets-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    const std::string stream = MakeJoinedStream(dir_);
    if (stream.empty()) GTEST_SKIP() << "ffmpeg or x264 missing";
    ASSERT_EQ(session_.Open(stream, 0, "/dev/null"), 1);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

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

  std::string dir_;
  AnalysisSession session_;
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
  const std::string reference = dir_ + "/reference.yuv";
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

}  // namespace
}  // namespace kelo
