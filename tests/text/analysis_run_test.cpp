// Analyze File on a thread of its own: the lines equal those of a walk of a session in either
// order, the visits run off the caller's thread, and a cancelled or abandoned run stops.
#include "ui/text/analysis_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kelo {
namespace {

// 24 pictures of 176x144, an IDR picture every 8, B pictures.
const std::string kStream = std::string(KELO_TEST_DATA) + "/window/playback.264";

std::string WalkedLines(int orderMode) {
  AnalysisSession s;
  EXPECT_EQ(s.Open(kStream, 0, "/dev/null"), 1);
  s.SetOrderMode(orderMode);
  std::string lines;
  AnalyzeFile(s, PositionRecord{}, 0,
              [&](int number, const PictureStats& stats) { lines += AnalyzeLine(number, stats); });
  return lines;
}

class AnalysisRunOrder : public ::testing::TestWithParam<int> {};

TEST_P(AnalysisRunOrder, WritesTheLinesOfAWalkOffTheCallersThread) {
  const std::string expected = WalkedLines(GetParam());
  ASSERT_FALSE(expected.empty());
  std::mutex mutex;
  std::string lines;
  bool otherThread = true;
  const std::thread::id caller = std::this_thread::get_id();
  AnalysisRun run;
  ASSERT_TRUE(run.Start(kStream, 0, GetParam(), 0,
                        [&](const AnalysisSession& s, int number, const PictureStats& stats) {
                          std::lock_guard<std::mutex> lock(mutex);
                          otherThread &= std::this_thread::get_id() != caller;
                          EXPECT_NE(s.current(), nullptr);
                          lines += AnalyzeLine(number, stats);
                        }));
  run.Wait();
  EXPECT_TRUE(run.finished());
  EXPECT_FALSE(run.cancelled());
  EXPECT_EQ(run.pictures(), 24);
  EXPECT_EQ(run.permille(), 1000);
  EXPECT_EQ(lines, expected);
  EXPECT_TRUE(otherThread);
}

INSTANTIATE_TEST_SUITE_P(DisplayAndDecoding, AnalysisRunOrder, ::testing::Values(0, 1));

TEST(AnalysisRun, CancelEndsTheWalkAndAnAbandonedRunStops) {
  {
    AnalysisRun run;
    std::atomic<int> visits = 0;
    ASSERT_TRUE(run.Start(kStream, 0, 0, 0, [&](const AnalysisSession&, int, const PictureStats&) {
      if (++visits == 3) run.Cancel();
    }));
    run.Wait();
    EXPECT_TRUE(run.finished());
    EXPECT_TRUE(run.cancelled());
    EXPECT_EQ(run.pictures(), 3);
    EXPECT_FALSE(run.Start(kStream, 0, 0, 0, {}));  // one walk per run
  }
  // Destroyed while it walks: the destructor stops and joins the thread.
  for (int round = 0; round < 4; ++round) {
    AnalysisRun run;
    ASSERT_TRUE(
        run.Start(kStream, 0, 0, 0, [](const AnalysisSession&, int, const PictureStats&) {}));
  }
  AnalysisRun missing;
  EXPECT_FALSE(missing.Start(std::string(KELO_TEST_DATA) + "/no_such.264", 0, 0, 0, {}));
}

}  // namespace
}  // namespace kelo
