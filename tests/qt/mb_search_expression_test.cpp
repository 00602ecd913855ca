// The "Expression" mode of Search MB: the matches of the current picture are marked, "Pb &&
// Search" goes on to the next picture with a match, and a malformed expression names the
// column of its fault.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>

#include "engine/accessors.h"
#include "ui/qt/commands.h"
#include "ui/qt/mb_search_dialog.h"
#include "window_helpers.h"

namespace kelo {
namespace {

using testing_window::DataPath;
using testing_window::WindowFixture;

constexpr int kExpressionCategory = 3;

class MbSearchExpressionTest : public ::testing::Test, public WindowFixture {
 protected:
  MbSearchDialog& search() {
    return *qobject_cast<MbSearchDialog*>(window().infoDialog(InfoDialog::kMbSearch));
  }
  const ViewerState& state() { return window().state(); }
  long Marked() { return std::count(state().mbMask.begin(), state().mbMask.end(), kMbMaskFound); }
  void UseExpression(const char* text) {
    window().RunCommand(kCmdMbSearch);
    search().category()->setCurrentIndex(kExpressionCategory);
    search().expression()->setText(text);
  }
};

// The marks are checked against the records themselves, macroblock by macroblock.
TEST_F(MbSearchExpressionTest, MarksTheMatchesOfTheCurrentPicture) {
  ASSERT_TRUE(window().OpenStream(DataPath("streams/cabac_b_pyramid.264"), 0));
  StepCommand(kCmdStepForward);
  StepCommand(kCmdStepForward);
  ASSERT_EQ(state().currentPicture, 3);
  UseExpression("qp > 32 && !skip");
  EXPECT_FALSE(search().value()->isEnabled());
  EXPECT_FALSE(search().number()->isEnabled());
  EXPECT_TRUE(search().markOut()->isChecked());
  ASSERT_TRUE(search().Search());

  const AnalysisSession* s = window().controller().session();
  int width = 0, height = 0, format = 0;
  ASSERT_TRUE(EngineGetPictureFormat(s, &width, &height, &format));
  int expected = 0;
  for (int y = 0; y < height / 16; ++y) {
    for (int x = 0; x < width / 16; ++x) {
      const MbInfo info = EngineGetMbInfo(s, x, y, kMbPartitions | kMbPositionAndCounts, 0);
      const bool skip = (info.sliceType == 0 && info.rawMbType == 5) ||
                        (info.sliceType == 1 && info.rawMbType == 23);
      const bool match = info.qp > 32 && !skip;
      expected += match;
      EXPECT_EQ(state().mbMask[static_cast<size_t>(y * (width / 16) + x)] == kMbMaskFound, match)
          << x << "," << y;
    }
  }
  EXPECT_GT(expected, 0);
  EXPECT_EQ(Marked(), expected);
  EXPECT_EQ(search().result()->text(), QString("%1 macroblocks match").arg(expected));
  EXPECT_EQ(search().settings().searchPicture, state().currentPicture);
}

// p_multiref holds I pictures at output numbers 1 and 9 (of 12), 99 macroblocks each.
TEST_F(MbSearchExpressionTest, PbAndSearchGoesToTheNextPictureWithAMatch) {
  ASSERT_TRUE(window().OpenStream(DataPath("streams/p_multiref.264"), 0));
  ASSERT_EQ(state().currentPicture, 1);
  UseExpression("slice_type == I");
  search().StepAndSearch();
  EXPECT_EQ(state().currentPicture, 9);
  EXPECT_EQ(search().result()->text(), "99 macroblocks match");
  EXPECT_EQ(Marked(), 99);
  // No further match: the last picture is shown and says so.
  search().StepAndSearch();
  EXPECT_EQ(state().currentPicture, 12);
  EXPECT_EQ(search().result()->text(), "End of Stream: no further picture matches");
  EXPECT_EQ(Marked(), 0);
}

TEST_F(MbSearchExpressionTest, MalformedExpressionNamesTheColumnOfItsFault) {
  ASSERT_TRUE(window().OpenStream(DataPath("streams/p_multiref.264"), 0));
  UseExpression("qp > 3 &");
  EXPECT_FALSE(search().Search());
  EXPECT_TRUE(search().result()->text().startsWith("Expression error at column 8: "))
      << search().result()->text().toStdString();
  EXPECT_EQ(search().expression()->cursorPosition(), 7);
  EXPECT_EQ(Marked(), 0);
  // Nor does "Pb && Search" step with it.
  search().expression()->setText("qq > 3");
  search().StepAndSearch();
  EXPECT_TRUE(search().result()->text().startsWith("Expression error at column 1: "));
  EXPECT_EQ(state().currentPicture, 1);
}

}  // namespace
}  // namespace kelo
