// Screenshots of the window for a person to look at, saved only when KELO_SCREENSHOT_DIR names
// a directory (scripts/window_screenshots.sh runs them under a virtual X server).
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QPixmap>
#include <QTabBar>

#include "qt/window_helpers.h"
#include "ui/qt/client_area.h"
#include "ui/qt/commands.h"
#include "ui/qt/graphs_dialog.h"

namespace kelo {
namespace {

using testing_window::DataPath;
using testing_window::WindowFixture;

// Puts the window into chosen states and saves each as a PNG for a person to judge; the images are
// not compared with anything. SetUp comes first, skipping the test when no directory is named and
// otherwise fixing the size of the window. A test body then opens a stream, gives steps and
// commands, and ends in Save, which lets pending work finish before it grabs the widget. The
// information dialogs are hidden after setup and again after a stream is opened.
class Screenshot : public ::testing::Test, public WindowFixture {
 protected:
  void SetUp() override {
    dir_ = qEnvironmentVariable("KELO_SCREENSHOT_DIR");
    // The skip returns from SetUp and gtest then leaves out the test body, so dir_ is set wherever
    // it is used.
    if (dir_.isEmpty()) GTEST_SKIP() << "KELO_SCREENSHOT_DIR is not set";
    QDir().mkpath(dir_);
    window().resize(900, 560);
    for (InfoDialog dialog : {InfoDialog::kMbInfo, InfoDialog::kPixelInfo, InfoDialog::kSummary,
                              InfoDialog::kHeaderInfo})
      window().infoDialog(dialog)->hide();
  }
  void Save(QWidget* widget, const char* name) {
    QApplication::processEvents();
    // The wait keeps the event loop running for 100 ms, so work started by timers also reaches the
    // image.
    QTest::qWait(100);
    ASSERT_TRUE(widget->grab().save(dir_ + "/" + name));
  }
  void Open(const std::string& stream) {
    ASSERT_TRUE(window().OpenStream(DataPath(stream), 0));
    for (InfoDialog dialog : {InfoDialog::kMbInfo, InfoDialog::kPixelInfo, InfoDialog::kSummary,
                              InfoDialog::kHeaderInfo})
      window().infoDialog(dialog)->hide();
  }
  QString dir_;
};

// What the run command shows: the bundled sample chosen as on the command line, the file type
// dialog answered with its preselection.
TEST_F(Screenshot, BundledSampleAsOpenedByTheRunCommand) {
  testing_window::ModalAnswer fileType;
  // Armed before the call below, because a modal dialog holds that call until it is answered.
  fileType.Arm();
  window().OpenChosenFile(QString(KELO_TEST_DATA) + "/../../samples/sample_cif.264");
  ASSERT_EQ(window().state().currentPicture, 1);
  for (InfoDialog dialog :
       {InfoDialog::kMbInfo, InfoDialog::kPixelInfo, InfoDialog::kSummary, InfoDialog::kHeaderInfo})
    window().infoDialog(dialog)->hide();
  Save(&window(), "bundled_sample.png");
}

TEST_F(Screenshot, OverlaysOnABPicture) {
  Open("window/playback.264");
  window().Step(true);  // picture 2: a B picture
  for (int command : {kCmdMbBlocks, kCmdMbMvs, kCmdSliceBoundary})
    window().action(command)->trigger();
  // At one pixel per sample this is the centre of the 176x144 picture, inside the macroblock at
  // column 5, row 4 (88 = 5 * 16 + 8, 72 = 4 * 16 + 8).
  window().Click({window().state().originX + 88, window().state().originY + 72});
  Save(&window(), "overlays_b_picture.png");
}

TEST_F(Screenshot, ResidualStage) {
  Open("window/playback.264");
  window().Step(true);
  window().Step(true);
  // Tabs are chosen by position from 0, so a tab inserted before this one would change the image.
  window().clientArea()->tabs()->setCurrentIndex(3);
  Save(&window(), "residual_stage.png");
}

TEST_F(Screenshot, TopFieldWithVerticalZoom) {
  Open("streams/mbaff_tff.264");
  window().Step(true);
  window().action(kCmdTopFieldView)->trigger();
  window().action(kCmdVerticalZoom)->trigger();
  window().action(kCmdMbBlocks)->trigger();
  Save(&window(), "top_field_zoom.png");
}

TEST_F(Screenshot, HistogramDialog) {
  Open("window/playback.264");
  window().RunCommand(kCmdHistogram);
  Save(window().graphs(), "histogram.png");
}

TEST_F(Screenshot, StatisticsAndTypeTints) {
  Open("window/playback.264");
  window().Step(true);
  window().Step(true);
  window().action(kCmdMbType)->trigger();
  // Relies on the order of the command numbers: the mode wanted directly follows
  // kCmdStatisticsOff.
  window().RunCommand(kCmdStatisticsOff + 1);
  Save(&window(), "bits_and_tints.png");
}

}  // namespace
}  // namespace kelo
