// The information dialogs on a CAVLC and a CABAC stream: MB Info, Pixel Info and Summary show
// the headless texts of the selected macroblock and picture and follow the selection, the
// picture and the tab; Header Info keeps its trees by the dirty bits.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTabBar>
#include <QTreeWidget>

#include "engine/accessors.h"
#include "ui/qt/commands.h"
#include "ui/qt/header_info_dialog.h"
#include "ui/qt/info_text_dialog.h"
#include "ui/qt/mb_info_dialog.h"
#include "ui/qt/pixel_info_dialog.h"
#include "ui/qt/summary_dialog.h"
#include "ui/text/header_trees.h"
#include "ui/text/info_view_state.h"
#include "ui/text/mb_info_text.h"
#include "ui/text/pixel_info_text.h"
#include "ui/text/summary_text.h"
#include "window_helpers.h"

namespace kelo {
namespace {

using testing_window::DataPath;
using testing_window::WindowFixture;

struct StreamCase {
  const char* name;
  const char* path;
  int mbX, mbY;  // a macroblock to select on the third picture
};

const StreamCase kStreams[] = {
    {"Cavlc", "window/playback.264", 3, 2},          // 176x144, B pictures, two slices
    {"Cabac", "streams/cabac_b_pyramid.264", 5, 0},  // CABAC, B pyramid; a coded B MB
};

class DialogsTextTest : public ::testing::TestWithParam<StreamCase>, public WindowFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(window().OpenStream(DataPath(GetParam().path), 0));
    for (int step = 0; step < 2; ++step) StepCommand(kCmdStepForward);
    ASSERT_EQ(state().currentPicture, 3);
    Select(GetParam().mbX, GetParam().mbY);
  }
  const ViewerState& state() { return window().state(); }
  const AnalysisSession* session() { return window().controller().session(); }
  void Select(int mbX, int mbY) {
    window().Click(QPoint(state().originX + 16 * mbX + 8 - state().scrollX,
                          state().originY + 16 * mbY + 8 - state().scrollY));
    ASSERT_EQ(state().selX / 16, mbX);
    ASSERT_EQ(state().selY / 16, mbY);
  }
  MbSelection Selected() { return {state().fieldSel, state().selX / 16, state().selY / 16}; }
  template <typename Dialog>
  Dialog* Find(InfoDialog which) {
    auto* dialog = qobject_cast<Dialog*>(window().infoDialog(which));
    EXPECT_NE(dialog, nullptr);
    return dialog;
  }
  // The dialog's text of a tab, checked against what its edit control shows.
  std::string TextOfTab(InfoTextDialog* dialog, int tab) {
    dialog->tabs()->setCurrentIndex(tab);
    EXPECT_EQ(dialog->edit()->toPlainText(), ShownText(dialog->text()));
    return dialog->text();
  }
  InfoViewState ViewState() {
    InfoViewState v;
    v.selX = state().selX;
    v.selY = state().selY;
    v.fieldSel = state().fieldSel;
    v.currentPicture = state().currentPicture;
    v.fileName = DataPath(GetParam().path);
    return v;
  }
};

TEST_P(DialogsTextTest, MbInfoTabsShowTheTextsOfTheSelectedMacroblock) {
  auto* dialog = Find<MbInfoDialog>(InfoDialog::kMbInfo);
  StreamBytes bytes(DataPath(GetParam().path));
  const std::string mbInfo = MbInfoText(session(), Selected(), &bytes);
  EXPECT_NE(mbInfo.find("+++++++ Data +++++++"), std::string::npos) << mbInfo;  // the raw bytes
  EXPECT_NE(mbInfo.find("0x"), std::string::npos);
  EXPECT_EQ(TextOfTab(dialog, 0), mbInfo);
  EXPECT_EQ(TextOfTab(dialog, 1), PredInfoText(session(), Selected()));
  EXPECT_EQ(TextOfTab(dialog, 2), RefListText(session(), Selected()));
  EXPECT_EQ(TextOfTab(dialog, 3), BsInfoText(session(), Selected()));

  // The text follows the selection and the picture.
  dialog->tabs()->setCurrentIndex(1);
  Select(0, 0);
  EXPECT_EQ(dialog->text(), PredInfoText(session(), Selected()));
  StepCommand(kCmdStepForward);
  ASSERT_EQ(state().currentPicture, 4);
  EXPECT_EQ(dialog->text(), PredInfoText(session(), Selected()));

  // A hidden dialog builds its text when it is shown again.
  dialog->hide();
  const std::string before = dialog->text();
  Select(GetParam().mbX, GetParam().mbY);
  EXPECT_EQ(dialog->text(), before);
  window().ShowInfoDialog(InfoDialog::kMbInfo);
  EXPECT_EQ(dialog->text(), PredInfoText(session(), Selected()));
}

TEST_P(DialogsTextTest, PixelInfoTabsShowEveryStageInAFixedPitchFont) {
  auto* dialog = Find<PixelInfoDialog>(InfoDialog::kPixelInfo);
  EXPECT_EQ(dialog->tabs()->count(), 7);
  EXPECT_EQ(dialog->edit()->font().pixelSize(), 11);
  EXPECT_TRUE(dialog->edit()->font().fixedPitch());
  EXPECT_TRUE(dialog->edit()->isReadOnly());
  for (int stage = 0; stage < 7; ++stage)
    EXPECT_EQ(TextOfTab(dialog, stage), PixelInfoText(session(), Selected(), stage, false))
        << stage;
  EXPECT_EQ(dialog->text(), "Orig ref yuv file is not opened, please open it first\r\n");
}

TEST_P(DialogsTextTest, SummaryTabsShowThePictureAndTheStream) {
  auto* dialog = Find<SummaryDialog>(InfoDialog::kSummary);
  EXPECT_EQ(TextOfTab(dialog, 0), PictureSummaryText(session(), ViewState()));
  EXPECT_NE(dialog->text().find("Picture No\t\t: 3\r\n"), std::string::npos);
  const std::string stream = TextOfTab(dialog, 1);
  EXPECT_NE(stream.find("Stream Type\t\t: "), std::string::npos);
  EXPECT_NE(stream.find("Tools found in this stream untill now: "), std::string::npos);
  // The third tab: the statistics of the picture, with the B macroblocks of its B slices.
  EXPECT_EQ(dialog->tabs()->tabText(2), "Picture statistics");
  const std::string statistics = TextOfTab(dialog, 2);
  EXPECT_EQ(statistics, PictureStatisticsText(session(), ViewState()));
  EXPECT_EQ(
      statistics.rfind("---------------------- Picture statistics ----------------------\r\n", 0),
      0u);
  EXPECT_NE(statistics.find("    *B-MBs\t\t\t: "), std::string::npos) << statistics;
  StepCommand(kCmdStepForward);  // refreshed after every new picture while paused
  EXPECT_EQ(dialog->text(), PictureStatisticsText(session(), ViewState()));
  EXPECT_NE(dialog->text(), statistics);
  InfoViewState v = ViewState();
  dialog->tabs()->setCurrentIndex(0);
  EXPECT_EQ(dialog->text(), PictureSummaryText(session(), v));
}

TEST_P(DialogsTextTest, HeaderTreesAreRebuiltWhenDirty) {
  auto* dialog = Find<HeaderInfoDialog>(InfoDialog::kHeaderInfo);
  EXPECT_EQ(dialog->tabs()->count(), 5);
  EXPECT_EQ(dialog->dirty(), 0);
  const ParameterSets* sets = EngineGetParameterSets(session());
  ASSERT_NE(sets, nullptr);
  EXPECT_EQ(DumpTree(dialog->headerTree(HeaderTab::kSps)), DumpTree(ShowSpsTree(*sets)));
  EXPECT_EQ(DumpTree(dialog->headerTree(HeaderTab::kPps)), DumpTree(ShowPpsTree(*sets)));
  EXPECT_EQ(DumpTree(dialog->headerTree(HeaderTab::kSlice)),
            DumpTree(ShowSliceTree(session(), state().fieldSel)));
  EXPECT_EQ(dialog->tree(HeaderTab::kSps)->topLevelItemCount(),
            static_cast<int>(dialog->headerTree(HeaderTab::kSps).size()));

  // The NAL tree has grown with the steps and shows what the NAL events built.
  const int nalRoots = dialog->tree(HeaderTab::kNal)->topLevelItemCount();
  EXPECT_EQ(nalRoots, static_cast<int>(dialog->headerTree(HeaderTab::kNal).size()));
  EXPECT_GT(nalRoots, 0);

  // Only the tree of the current tab is visible.
  window().ShowInfoDialog(InfoDialog::kHeaderInfo);
  dialog->tabs()->setCurrentIndex(4);
  EXPECT_TRUE(dialog->tree(HeaderTab::kSlice)->isVisible());
  EXPECT_FALSE(dialog->tree(HeaderTab::kNal)->isVisible());

  // While playing, a new picture leaves the trees as last built.
  const std::string sliceTree = DumpTree(dialog->headerTree(HeaderTab::kSlice));
  window().playTimer().start(1000);
  window().Step(true);
  EXPECT_EQ(DumpTree(dialog->headerTree(HeaderTab::kSlice)), sliceTree);
  window().playTimer().stop();
  dialog->PictureShown();
  EXPECT_EQ(DumpTree(dialog->headerTree(HeaderTab::kSlice)),
            DumpTree(ShowSliceTree(session(), state().fieldSel)));
  EXPECT_EQ(dialog->dirty(), 0);
  dialog->HeaderParsed(1);
  EXPECT_EQ(dialog->dirty(), kDirtyPps);
  dialog->tabs()->setCurrentIndex(2);  // a tab change refreshes
  EXPECT_EQ(dialog->dirty(), 0);

  window().CloseStream();
  for (int tab = 0; tab < static_cast<int>(HeaderTab::kCount); ++tab) {
    EXPECT_EQ(dialog->tree(static_cast<HeaderTab>(tab))->topLevelItemCount(), 0) << tab;
    EXPECT_TRUE(dialog->headerTree(static_cast<HeaderTab>(tab)).empty()) << tab;  // nothing to dump
  }
  EXPECT_TRUE(Find<MbInfoDialog>(InfoDialog::kMbInfo)->text().empty());
}

INSTANTIATE_TEST_SUITE_P(Streams, DialogsTextTest, ::testing::ValuesIn(kStreams),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelo
