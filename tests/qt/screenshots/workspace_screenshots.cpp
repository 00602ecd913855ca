// Screenshots of the workspace for a person to look at, saved only when KELO_SCREENSHOT_DIR
// names a directory (scripts/window_screenshots.sh runs them under a virtual X server): the
// default layout on a CIF and a 1080p stream (encoded by ffmpeg into the directory), 400 % with
// the overlays, and the timeline after Analyze File.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QMessageBox>
#include <QPixmap>
#include <cstdlib>

#include "qt/window_helpers.h"
#include "ui/qt/commands.h"
#include "ui/qt/summary_dialog.h"

namespace kelo {
namespace {

using testing_window::ModalAnswer;
using testing_window::WindowFixture;

// Encodes moving test pictures with ffmpeg, opens them in the window and saves grabs of the whole
// workspace. SetUp skips without a directory, and otherwise sets the size and resets the layout,
// so that the tests start from the same arrangement. A test body asks Encoded for a stream, skips
// if the path comes back empty, and then opens, steps and zooms before Save. The streams stay in
// the directory beside the images.
class WorkspaceScreenshot : public ::testing::Test, public WindowFixture {
 protected:
  void SetUp() override {
    dir_ = qEnvironmentVariable("KELO_SCREENSHOT_DIR");
    if (dir_.isEmpty()) GTEST_SKIP() << "KELO_SCREENSHOT_DIR is not set";
    QDir().mkpath(dir_);
    window().resize(1920, 1160);
    // The reset follows the resize, so the default layout is applied to a window that already has
    // its final size.
    window().RunCommand(kCmdResetLayout);
    QApplication::processEvents();
  }
  // A CABAC stream of testsrc2 pictures made by ffmpeg, or an empty path without it.
  std::string Encoded(int width, int height, int frames) {
    // The name carries only the size: the 30 and 120 picture CIF streams both become
    // testsrc_352x288.264, and -y lets the later encoding replace the earlier one.
    const QString path = dir_ + QString("/testsrc_%1x%2.264").arg(width).arg(height);
    // Each arg() fills the lowest marker left, so the calls must keep the order of %1 to %4. With
    // -g 25 a stream of 30 pictures has a second key picture.
    const QString command =
        QString(
            "ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=%1x%2:rate=25 -frames:v %3 "
            "-c:v libx264 -profile:v high -bf 2 -g 25 -pix_fmt yuv420p %4")
            .arg(width)
            .arg(height)
            .arg(frames)
            .arg(path);
    // A nonzero status covers a missing ffmpeg as well as one without libx264; callers take the
    // empty path as a reason to skip.
    return std::system(command.toLocal8Bit().constData()) == 0 ? path.toStdString() : std::string();
  }
  void Save(const char* name) {
    QApplication::processEvents();
    QTest::qWait(150);
    ASSERT_TRUE(window().grab().save(dir_ + "/" + name));
  }
  QString dir_;
};

TEST_F(WorkspaceScreenshot, DefaultLayoutCif) {
  const std::string stream = Encoded(352, 288, 30);
  if (stream.empty()) GTEST_SKIP() << "ffmpeg with libx264 is not installed";
  ASSERT_TRUE(window().OpenStream(stream, 0));
  // Opening shows picture 1, so four steps lead to picture 5.
  for (int i = 0; i < 4; ++i) window().Step(true);
  Save("workspace_default_cif.png");
}

TEST_F(WorkspaceScreenshot, DefaultLayout1080pFitted) {
  const std::string stream = Encoded(1920, 1080, 12);
  if (stream.empty()) GTEST_SKIP() << "ffmpeg with libx264 is not installed";
  ASSERT_TRUE(window().OpenStream(stream, 0));
  window().Step(true);
  window().RunCommand(kCmdZoomFit);
  Save("workspace_default_1080p_fit.png");
  window().RunCommand(kCmdZoomActual);
  Save("workspace_default_1080p_1to1.png");
}

TEST_F(WorkspaceScreenshot, Zoom400WithOverlays) {
  const std::string stream = Encoded(352, 288, 30);
  if (stream.empty()) GTEST_SKIP() << "ffmpeg with libx264 is not installed";
  ASSERT_TRUE(window().OpenStream(stream, 0));
  for (int i = 0; i < 3; ++i) window().Step(true);
  for (int command : {kCmdMbBlocks, kCmdMbMvs, kCmdSliceBoundary})
    window().action(command)->trigger();
  // The panel is found by its object name; if none matches, the image is saved without the legend
  // being shown here.
  for (Panel* panel : window().panels().panels())
    if (panel->objectName() == "Legend") panel->show();
  window().SelectMacroblock(10, 7);
  window().SetZoom(4);
  window().SelectMacroblock(10, 7);
  Save("workspace_400_overlays.png");
  window().SetZoom(16);
  window().SelectMacroblock(10, 7);
  // At zoom 16 a macroblock is 256 pixels wide, so the offset is (2600, 1832). The extra 40 pixels
  // are two and a half samples, which puts the pointer in the middle of sample (162, 114), inside
  // macroblock (10, 7).
  window().Hover(window().DisplayedPicture().topLeft() +
                 QPoint(16 * 10 * 16 + 40, 16 * 7 * 16 + 40));
  Save("workspace_1600_sample_values.png");
}

TEST_F(WorkspaceScreenshot, TimelineAfterAnalyzeFile) {
  const std::string stream = Encoded(352, 288, 120);
  if (stream.empty()) GTEST_SKIP() << "ffmpeg with libx264 is not installed";
  ASSERT_TRUE(window().OpenStream(stream, 0));
  ModalAnswer yes;
  yes.prepare = [](QWidget* box) {
    if (auto* message = qobject_cast<QMessageBox*>(box)) message->button(QMessageBox::Yes)->click();
  };
  // Must be armed before AnalyzeFile, whose question would otherwise wait for a person.
  yes.Arm();
  auto* summary = qobject_cast<SummaryDialog*>(window().infoDialog(InfoDialog::kSummary));
  summary->AnalyzeFile(QString::fromStdString(TempPath("stats.txt")));
  window().GoToPicture(37);
  Save("workspace_timeline_after_analyze.png");
}

}  // namespace
}  // namespace kelo
