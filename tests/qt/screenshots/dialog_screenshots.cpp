// Screenshots of every information dialog for a person to look at, saved only when
// KELO_DIALOG_SCREENSHOT_DIR names a directory (scripts/dialog_screenshots.sh runs them under
// a virtual X server): a transport stream opened with syntax parsing, a B macroblock selected.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QPixmap>
#include <QTabBar>
#include <QTreeWidget>

#include "engine/accessors.h"
#include "qt/window_helpers.h"
#include "ui/qt/commands.h"
#include "ui/qt/container_view_dialog.h"
#include "ui/qt/dump_type_dialog.h"
#include "ui/qt/header_info_dialog.h"
#include "ui/qt/info_text_dialog.h"
#include "ui/qt/mb_search_dialog.h"

namespace kelo {
namespace {

using testing_window::DataPath;
using testing_window::WindowFixture;

// Opens a container, steps to its second picture, selects a macroblock there and then writes one
// PNG for each dialog or tab. SetUp does the preparation and skips the test when no directory is
// given. Save and Find serve the test body, which brings each dialog into the wanted state before
// grabbing it. The pictures are not compared with anything; a test fails when a step of the
// preparation or the saving of a file fails.
class DialogScreenshot : public ::testing::Test, public WindowFixture {
 protected:
  void SetUp() override {
    dir_ = qEnvironmentVariable("KELO_DIALOG_SCREENSHOT_DIR");
    // GTEST_SKIP returns from SetUp, and GoogleTest then leaves out the test body, so no window is
    // opened.
    if (dir_.isEmpty()) GTEST_SKIP() << "KELO_DIALOG_SCREENSHOT_DIR is not set";
    QDir().mkpath(dir_);
    ASSERT_TRUE(window().OpenFileOfKind(DataPath("containers/plain.ts"), FileKind::kTransportStream,
                                        TempPath("plain.264"), true));
    while (window().state().currentPicture < 2) StepCommand(kCmdStepForward);
    // The selection belongs to the picture on show, so it comes after the stepping.
    SelectBMacroblock();
  }
  void SelectBMacroblock() {
    const ViewerState& s = window().state();
    const MbInfo info =
        EngineGetMbInfo(window().controller().session(), 2, 1, kMbPositionAndCounts, s.fieldSel);
    EXPECT_EQ(info.sliceType, 1) << "picture 2 is a B picture";
    // Clicks the centre of macroblock (2, 1), picture pixel (40, 24), moved by the picture's
    // origin and the scroll position.
    window().Click(QPoint(s.originX + 2 * 16 + 8 - s.scrollX, s.originY + 16 + 8 - s.scrollY));
  }
  void Save(QWidget* widget, const char* name) {
    widget->show();
    widget->raise();
    QApplication::processEvents();
    // Gives the widget time to lay out and paint before it is grabbed.
    QTest::qWait(150);
    ASSERT_TRUE(widget->grab().save(dir_ + "/" + name));
  }
  template <typename Dialog>
  Dialog* Find(InfoDialog which) {
    // Gives null when the dialog of that kind is not of the requested class.
    return qobject_cast<Dialog*>(window().infoDialog(which));
  }
  QString dir_;
};

TEST_F(DialogScreenshot, EveryDialog) {
  Save(&window(), "main_window.png");
  auto* mbInfo = Find<InfoTextDialog>(InfoDialog::kMbInfo);
  for (int tab = 0; tab < mbInfo->tabs()->count(); ++tab) {
    mbInfo->tabs()->setCurrentIndex(tab);
    // The temporary byte array lives until the end of the full statement, so the name stays valid
    // throughout Save.
    Save(mbInfo, QString("mb_info_%1.png").arg(tab).toUtf8().constData());
  }
  auto* pixelInfo = Find<InfoTextDialog>(InfoDialog::kPixelInfo);
  for (int tab : {0, 3, 4}) {
    pixelInfo->tabs()->setCurrentIndex(tab);
    Save(pixelInfo, QString("pixel_info_%1.png").arg(tab).toUtf8().constData());
  }
  auto* summary = Find<InfoTextDialog>(InfoDialog::kSummary);
  summary->resize(640, 420);
  for (int tab = 0; tab < summary->tabs()->count(); ++tab) {
    summary->tabs()->setCurrentIndex(tab);
    Save(summary, QString("summary_%1.png").arg(tab).toUtf8().constData());
  }
  auto* headers = Find<HeaderInfoDialog>(InfoDialog::kHeaderInfo);
  headers->resize(520, 480);
  for (int tab = 0; tab < 5; ++tab) {
    headers->tabs()->setCurrentIndex(tab);
    // The tab number is cast to HeaderTab, so the enum has to follow the order of the tabs.
    headers->tree(static_cast<HeaderTab>(tab))->expandToDepth(1);
    Save(headers, QString("header_info_%1.png").arg(tab).toUtf8().constData());
  }
  auto* search = Find<MbSearchDialog>(InfoDialog::kMbSearch);
  window().RunCommand(kCmdMbSearch);
  search->category()->setCurrentIndex(2);  // by mb group
  search->value()->setCurrentIndex(9);     // MB Skip
  search->markOut()->setChecked(true);
  search->Search();
  Save(search, "mb_search.png");
  // The search has marked its matches in the picture, so the main window is saved a second time.
  Save(&window(), "main_window_marked.png");

  window().RunCommand(kCmdContainerStructure);
  auto* container = Find<ContainerViewDialog>(InfoDialog::kContainerStructure);
  for (int entry = 0; entry < 2; ++entry) {
    container->entries()->setCurrentIndex(entry);
    container->ChooseEntry(entry);
    container->tree()->expandToDepth(0);
    Save(container, QString("container_%1.png").arg(entry).toUtf8().constData());
  }
  // Shown by Save and not run as a modal dialog, so nobody has to answer it; it is destroyed at
  // the end of the test, before its parent.
  DumpTypeDialog dump("Select Dump Info Type", MbDumpKindTexts(), &window());
  Save(&dump, "dump_type.png");
  DumpTypeDialog header("Select Header Info Type", HeaderTreeKindTexts(), &window());
  Save(&header, "header_dump_type.png");
}

}  // namespace
}  // namespace kelo
