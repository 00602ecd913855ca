// The ring's size while stepping forward through a long GOP with B pictures: it follows the
// session's budget and does not grow with the length of the stream, although a decoding step
// may output several pictures at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/session.h"
#include "tests/support/external_tools.h"
#include "tests/support/temp_dir.h"

namespace kelo {
namespace {

constexpr int kPictures = 240;

// kPictures pictures of 176x144 in one GOP, three B pictures between references in a pyramid
// (batches of output pictures), made at test time.
std::string MakeStream(const std::string& dir) {
  const std::string out = dir + "/pyramid.264";
  const std::string command =
      "ffmpeg -nostdin -loglevel error -f lavfi -i mandelbrot=size=176x144:rate=25 -frames:v " +
      std::to_string(kPictures) +
      " -pix_fmt yuv420p -f rawvideo - | x264 --quiet --no-progress --threads 1 "
      "--input-res 176x144 --fps 25 --keyint 1000 --min-keyint 1000 --no-scenecut --bframes 3 "
      "--b-pyramid normal --ref 3 -o " +
      out + " - 2>/dev/null";
  return RunTool(command) ? out : std::string();
}

// The largest ring size seen at each third of the stream, stepping in display order.
std::vector<int> RingSizesByThird(AnalysisSession& session) {
  std::vector<int> largest(3, 0);
  int pictures = 0;
  while (session.NextPicture() == 0) {
    const int third = std::min(2, 3 * pictures / kPictures);
    largest[third] = std::max(largest[third], session.ring().size());
    ++pictures;
  }
  EXPECT_EQ(pictures, kPictures);
  return largest;
}

class RingBudgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KELO_REQUIRE_TOOLS("ffmpeg", "x264");
    ASSERT_FALSE(dir_.path.empty());
    stream_ = MakeStream(dir_.path);
    ASSERT_FALSE(stream_.empty()) << "ffmpeg or x264 failed";
  }

  TempDir dir_;
  std::string stream_;
};

TEST_F(RingBudgetTest, TheWindowsRingStaysWithinItsBudget) {
  AnalysisSession session;
  ASSERT_EQ(session.Open(stream_, 0, "/dev/null"), 1);
  const std::vector<int> sizes = RingSizesByThird(session);
  const int dpb = session.DpbSize();
  // The pictures kept behind, the target, dpbSize + 2 beyond it and one batch of output.
  EXPECT_LE(sizes[2], session.keptBehind() + 2 * dpb + 3);
  EXPECT_LE(sizes[2], sizes[0]) << "the ring grows with the stream";
}

TEST_F(RingBudgetTest, AForwardOnlySessionKeepsOnlyWhatTheStepReads) {
  AnalysisSession session;
  session.SetForwardOnly();
  ASSERT_EQ(session.Open(stream_, 0, "/dev/null"), 1);
  const std::vector<int> sizes = RingSizesByThird(session);
  // The target and the pictures output with it by the same decoding step.
  EXPECT_LE(*std::max_element(sizes.begin(), sizes.end()), session.DpbSize() + 1);
}

}  // namespace
}  // namespace kelo
