// The hex view: a header element selected in the trees highlights its bits, a selected
// macroblock its bits in its slice unit, and selected bytes list the elements they hold.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTabBar>
#include <QTextBlock>
#include <QTreeWidget>

#include "engine/accessors.h"
#include "ui/qt/header_info_dialog.h"
#include "ui/qt/hex_view_panel.h"
#include "ui/qt/panels.h"
#include "window_helpers.h"

namespace kelo {
namespace {

using testing_window::DataPath;
using testing_window::WindowFixture;

class HexViewTest : public ::testing::Test, public WindowFixture {
 protected:
  HexViewPanel& hex() { return *window().hexView(); }
  HeaderInfoDialog& headers() {
    return *static_cast<HeaderInfoDialog*>(window().infoDialog(InfoDialog::kHeaderInfo));
  }
  // Makes the first item of the tab whose text ends with `name` current (the user's click).
  bool SelectItem(HeaderTab tab, const QString& name, int skip = 0) {
    headers().tabs()->setCurrentIndex(static_cast<int>(tab));
    QTreeWidget* tree = headers().tree(tab);
    for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it) {
      if (!(*it)->text(0).endsWith(name) || skip-- > 0) continue;
      tree->setCurrentItem(*it);
      return true;
    }
    return false;
  }
};

// num_units_in_tick holds an emulation prevention byte: its 32 bits span 40 unit bits.
TEST_F(HexViewTest, SelectedSpsElementHighlightsItsBits) {
  ASSERT_TRUE(window().OpenStream(DataPath("streams/cabac_b_pyramid.264"), 0));
  ASSERT_TRUE(SelectItem(HeaderTab::kSps, "<- num_units_in_tick"));
  ASSERT_TRUE(hex().unit());
  EXPECT_EQ(hex().unit()->nalUnitType, 7);
  EXPECT_EQ(hex().unit()->headerPosition, 4);
  EXPECT_EQ(hex().highlightFirstBit(), 67);
  EXPECT_EQ(hex().highlightSpanBits(), 40);
  ASSERT_FALSE(hex().unit()->emulationBytes.empty());
  const int emulation = hex().unit()->emulationBytes[0];
  EXPECT_GE(emulation, 67 / 8);
  EXPECT_LE(emulation, (67 + 39) / 8);
  EXPECT_TRUE(hex().bitsText().startsWith("Bits 67 to 106 (40 bits)"))
      << hex().bitsText().toStdString();
  EXPECT_TRUE(hex().elementsText().contains("num_units_in_tick = 1 (bit 67, 32 bits)"))
      << hex().elementsText().toStdString();
  // Six highlighted bytes (8 to 13) and the emulation byte's own mark.
  const auto marks = hex().hexText()->extraSelections();
  EXPECT_EQ(marks.size(), 6 + static_cast<int>(hex().unit()->emulationBytes.size()));
  EXPECT_TRUE(hex().caption().startsWith("NAL unit at byte 0x4: type 7"))
      << hex().caption().toStdString();
}

TEST_F(HexViewTest, SelectedNalTreeUnitIsShownWhole) {
  ASSERT_TRUE(window().OpenStream(DataPath("streams/cabac_b_pyramid.264"), 0));
  headers().tabs()->setCurrentIndex(static_cast<int>(HeaderTab::kNal));
  QTreeWidget* tree = headers().tree(HeaderTab::kNal);
  QTreeWidgetItem* pps = nullptr;
  for (QTreeWidgetItemIterator it(tree); *it != nullptr && pps == nullptr; ++it)
    if ((*it)->text(0).startsWith("NAL Type: PPS")) pps = *it;
  ASSERT_NE(pps, nullptr);
  tree->setCurrentItem(pps);
  ASSERT_TRUE(hex().unit());
  EXPECT_EQ(hex().unit()->nalUnitType, 8);
  EXPECT_EQ(hex().highlightFirstBit(), -1);
  EXPECT_TRUE(pps->text(0).contains(QString(", Pos: %1(").arg(hex().unit()->headerPosition)));
  EXPECT_TRUE(hex().hexText()->toPlainText().startsWith("000000  68"))
      << hex().hexText()->toPlainText().left(20).toStdString();
}

TEST_F(HexViewTest, SelectedSliceElementOfTheSecondSlice) {
  ASSERT_TRUE(window().OpenStream(DataPath("streams/p_slices.264"), 0));
  ASSERT_TRUE(SelectItem(HeaderTab::kSlice, "<- slice_qp_delta", 1));
  ASSERT_TRUE(hex().unit());
  const int64_t second = hex().unit()->headerPosition;
  ASSERT_TRUE(SelectItem(HeaderTab::kSlice, "<- slice_qp_delta", 0));
  ASSERT_TRUE(hex().unit());
  EXPECT_LT(hex().unit()->headerPosition, second);
  EXPECT_EQ(hex().unit()->nalUnitType, 5);
  ASSERT_GE(hex().highlightFirstBit(), 8);
  const QString wanted = QString("slice_qp_delta = ");
  EXPECT_TRUE(hex().elementsText().contains(wanted)) << hex().elementsText().toStdString();
  // A condition item is no element: its unit is shown without a highlight.
  ASSERT_TRUE(SelectItem(HeaderTab::kSlice, "slice 1"));
  ASSERT_TRUE(hex().unit());
  EXPECT_EQ(hex().highlightFirstBit(), -1);
}

TEST_F(HexViewTest, SelectedMacroblockHighlightsItsBitsAndBytesListElements) {
  ASSERT_TRUE(window().OpenStream(DataPath("streams/p_slices.264"), 0));
  ShowPanelOf(&hex());
  window().SelectMacroblock(3, 2);
  ASSERT_TRUE(hex().unit());
  const MbInfo info =
      EngineGetMbInfo(window().controller().session(), 3, 2, kMbPositionAndCounts, 0);
  EXPECT_EQ(hex().unit()->headerPosition * 8 + hex().highlightFirstBit(), info.bitPosition);
  EXPECT_GE(hex().highlightSpanBits(), info.bits);
  EXPECT_TRUE(hex().unit()->nalUnitType == 1 || hex().unit()->nalUnitType == 5);

  // Selecting the text of bytes 1 and 2 lists the slice header's first elements.
  QPlainTextEdit* text = hex().hexText();
  QTextCursor cursor(text->document()->firstBlock());
  cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 10);
  cursor.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor, 5);
  text->setTextCursor(cursor);
  EXPECT_TRUE(hex().elementsText().startsWith("first_mb_in_slice = "))
      << hex().elementsText().toStdString();
}

}  // namespace
}  // namespace kelo
