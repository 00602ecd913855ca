// Navigation details of the window: the FPS and Goto dialogs, scrolling a picture larger than
// the window, and the engine's messages with "Don't show next time".
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QSpinBox>
#include <fstream>

#include "kelo_utils.h"
#include "ui/qt/client_area.h"
#include "ui/qt/commands.h"
#include "ui/qt/navigation_dialogs.h"
#include "window_helpers.h"

namespace kelo {
namespace {

using testing_window::DataPath;
using testing_window::ModalAnswer;
using testing_window::WindowFixture;

const std::string kStream = DataPath("window/playback.264");

class WindowNavigationTest : public ::testing::Test, public WindowFixture {
 protected:
  void Open(const std::string& path = kStream) { ASSERT_TRUE(window().OpenStream(path, 0)); }
  const ViewerState& state() { return window().state(); }
};

TEST(FpsEntry, PositiveIntegersOnly) {
  EXPECT_EQ(ParseFps("4"), 4);
  EXPECT_EQ(ParseFps(" 30 "), 30);
  EXPECT_EQ(ParseFps("abc"), std::nullopt);
  EXPECT_EQ(ParseFps("0"), std::nullopt);
  EXPECT_EQ(ParseFps("-3"), std::nullopt);
}

TEST_F(WindowNavigationTest, FpsFourAtTripleSpeedGivesAPeriodOf83) {
  Open();
  ModalAnswer fps;
  fps.prepare = [](QWidget* dialog) { dialog->findChild<QLineEdit*>()->setText("4"); };
  fps.Arm();
  window().RunCommand(kCmdFps);
  EXPECT_EQ(fps.title, "Set FPS");
  EXPECT_EQ(state().fps, 4);
  for (int i = 0; i < 3; ++i) window().RunCommand(kCmdFastForward);
  EXPECT_EQ(window().playTimer().interval(), 83);
  window().RunCommand(kCmdPause);

  ModalAnswer invalid, warning;
  invalid.prepare = [&](QWidget* dialog) {
    dialog->findChild<QLineEdit*>()->setText("abc");
    warning.Arm();
  };
  invalid.Arm();
  window().RunCommand(kCmdFps);
  EXPECT_EQ(warning.title, "Warning");
  EXPECT_EQ(warning.text, "Invalid FPS valid, Using default(15fps)");
  EXPECT_EQ(state().fps, 15);
}

TEST_F(WindowNavigationTest, GotoClampsToThePicture) {
  Open();
  ModalAnswer go;
  go.prepare = [](QWidget* dialog) {
    const QList<QSpinBox*> boxes = dialog->findChildren<QSpinBox*>();
    boxes.at(0)->setValue(50);  // MB_X beyond the 11 columns
    boxes.at(1)->setValue(-2);
  };
  go.Arm();
  window().RunCommand(kCmdGotoMb);
  EXPECT_EQ(go.title, "Goto");
  EXPECT_EQ(state().selX / 16, 10);
  EXPECT_EQ(state().selY / 16, 0);
}

// At 400 % the picture is larger than the view: the bars scroll it, the presented part is the
// visible one, and a click maps through scroll and zoom.
TEST_F(WindowNavigationTest, ScrollingPresentsTheVisiblePart) {
  Open();
  window().SetZoom(4);
  QScrollBar* horizontal = window().clientArea()->horizontalBar();
  ASSERT_TRUE(horizontal->isVisible());
  const int viewWidth =
      window().clientArea()->width() - (window().clientArea()->verticalBar()->isVisible()
                                            ? window().clientArea()->verticalBar()->width()
                                            : 0);
  EXPECT_EQ(horizontal->maximum(), 4 * 176 - viewWidth);
  EXPECT_EQ(state().originX, 0);
  horizontal->setValue(40);
  EXPECT_EQ(state().scrollX, 40);
  const QImage* primary = DISP_GetSurface(window().display(), kDispPrimary);
  const QImage* composition = DISP_GetSurface(window().display(), kDispComposition);
  ASSERT_NE(primary, nullptr);
  EXPECT_EQ(primary->width(), (40 + viewWidth + 3) / 4 - 10);  // the samples in view
  EXPECT_EQ(primary->pixel(0, 0), composition->pixel(10, state().scrollY / 4));
  // A click maps through the scroll position and the zoom.
  window().Click({state().originX + 10, state().originY + 10});
  EXPECT_EQ(state().selX, (40 + 10) / 4);
  EXPECT_EQ(state().selY, (state().scrollY + 10) / 4);
}

TEST_F(WindowNavigationTest, MessagesOfAStepAreShownAfterItUntilSuppressed) {
  std::vector<char> bytes;
  {
    std::ifstream in(kStream, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  for (int i = 3000; i < 3400; ++i) bytes[i] ^= 0x5A;  // inside the first P slices
  const std::string damaged = TempPath("damaged.264");
  std::ofstream(damaged, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  window().action(kCmdMessageBoxes)->setChecked(true);  // the panel alone by default
  ModalAnswer info;
  info.prepare = [](QWidget* dialog) { dialog->findChild<QCheckBox*>()->setChecked(true); };
  info.Arm();
  Open(damaged);
  while (info.title.isEmpty() && window().Step(true) > 0) {
  }
  for (int i = 0; i < 50 && info.title.isEmpty(); ++i) QTest::qWait(10);
  EXPECT_EQ(info.title, "Info");
  // Deliveries happen after the engine returns; with the box ticked no dialog follows.
  window().RunCommand(kCmdStepForward);
  QTest::qWait(50);
  EXPECT_TRUE(state().suppressMessages);
  window().RunCommand(kCmdClose);
  EXPECT_FALSE(state().suppressMessages);
}

// A stream whose second part has another picture size: the surfaces follow the current picture,
// stepping forward into the second part and back into the first.
TEST_F(WindowNavigationTest, SurfacesFollowAPictureSizeChange) {
  const std::string joined = TempPath("joined.264");
  {
    std::ofstream out(joined, std::ios::binary);
    for (const char* part : {"streams/cabac_pcm.264", "streams/p_slices.264"}) {
      std::ifstream in(DataPath(part), std::ios::binary);
      out << in.rdbuf();
    }
  }
  Open(joined);
  const auto frameSize = [this] { return DISP_GetSurface(window().display(), kDispFrame)->size(); };
  EXPECT_EQ(frameSize(), QSize(96, 64));
  while (state().pictureWidth == 96 && window().Step(true) > 0) {
  }
  const int firstOfSecondPart = state().currentPicture;
  EXPECT_EQ(state().pictureHeight, 144);
  EXPECT_EQ(frameSize(), QSize(176, 144));
  EXPECT_EQ(state().view.width, 176);
  window().StepBack();
  EXPECT_EQ(state().currentPicture, firstOfSecondPart - 1);
  EXPECT_EQ(frameSize(), QSize(96, 64));
  EXPECT_EQ(state().mbMask.size(), 6u * 4u);
}

}  // namespace
}  // namespace kelo
