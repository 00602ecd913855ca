// "Analyze File" cancelled while it runs: the pictures up to the cancel are reported and the
// session is back at the start.
#include <gtest/gtest.h>

#include "engine/accessors.h"
#include "tests/text/info_text_helpers.h"
#include "ui/text/stats_file.h"

namespace kelo {
namespace {

TEST(AnalyzeCancel, StopsAfterThePictureThatAskedAndReturnsToTheStart) {
  FixtureSession f("high_ipb.264");
  ASSERT_TRUE(f.StepTo(3));
  std::vector<int> numbers;
  int asked = 0;
  const int pictures = AnalyzeFile(
      f.session, PositionRecord{}, 0, [&](int n, const PictureStats&) { numbers.push_back(n); },
      [&] { return ++asked == 2; });
  EXPECT_EQ(pictures, 2);
  EXPECT_EQ(numbers, (std::vector<int>{1, 2}));
  ASSERT_EQ(f.session.NextPicture(), 0);
  EXPECT_EQ(EngineGetCurrentNumber(&f.session), 1);
}

}  // namespace
}  // namespace kelo
