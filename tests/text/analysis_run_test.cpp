// Analyze File on a thread of its own: the lines equal those of a walk of one session in either
// order on one worker or several, the descriptions are made and received off the caller's
// thread, and a cancelled or abandoned run stops.
#include "ui/text/analysis_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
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

std::string Line(const AnalysisSession& s, int number, const PictureStats& stats) {
  EXPECT_NE(s.current(), nullptr);
  return AnalyzeLine(number, stats);
}

// Order mode and workers.
class AnalysisRunWalk : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(AnalysisRunWalk, ReceivesTheLinesOfOneWalkOffTheCallersThread) {
  const auto [orderMode, workers] = GetParam();
  const std::string expected = WalkedLines(orderMode);
  ASSERT_FALSE(expected.empty());
  std::string lines;
  std::atomic<bool> otherThreads = true;
  const std::thread::id caller = std::this_thread::get_id();
  AnalysisRun run;
  ASSERT_TRUE(run.Start(
      kStream, 0, orderMode, 0, workers,
      [&](const AnalysisSession& s, int number, const PictureStats& stats) {
        if (std::this_thread::get_id() == caller) otherThreads = false;
        return Line(s, number, stats);
      },
      [&](std::string_view line) {
        if (std::this_thread::get_id() == caller) otherThreads = false;
        lines += line;
      }));
  run.Wait();
  EXPECT_TRUE(run.finished());
  EXPECT_FALSE(run.cancelled());
  EXPECT_EQ(run.pictures(), 24);
  EXPECT_EQ(run.permille(), 1000);
  EXPECT_EQ(lines, expected);
  EXPECT_TRUE(otherThreads);
}

INSTANTIATE_TEST_SUITE_P(DisplayAndDecoding, AnalysisRunWalk,
                         ::testing::Combine(::testing::Values(0, 1), ::testing::Values(1, 4)));

TEST(AnalysisRun, CancelEndsTheWalkAndAnAbandonedRunStops) {
  for (const int workers : {1, 4}) {
    AnalysisRun run;
    int received = 0;
    ASSERT_TRUE(run.Start(kStream, 0, 0, 0, workers, Line, [&](std::string_view) {
      if (++received == 3) run.Cancel();
    }));
    run.Wait();
    EXPECT_TRUE(run.finished());
    EXPECT_TRUE(run.cancelled());
    EXPECT_EQ(run.pictures(), 3);
    EXPECT_EQ(received, 3);
    EXPECT_FALSE(run.Start(kStream, 0, 0, 0, workers, Line, {}));  // one walk per run
  }
  // Destroyed while it walks: the destructor stops and joins the threads.
  for (int round = 0; round < 4; ++round) {
    AnalysisRun run;
    ASSERT_TRUE(run.Start(kStream, 0, 0, 0, 4, Line, [](std::string_view) {}));
  }
  AnalysisRun missing;
  EXPECT_FALSE(missing.Start(std::string(KELO_TEST_DATA) + "/no_such.264", 0, 0, 0, 1, Line, {}));
}

}  // namespace
}  // namespace kelo
