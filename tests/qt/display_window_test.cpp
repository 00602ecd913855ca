// The display window of samples above 8 bits (View > Display Window): the dialog's choice maps
// the chosen values to the full display range in the picture shown, it is kept in the settings
// file for the streams opened later, and values that are not a window read as the shift.
#include <gtest/gtest.h>

#include <QAction>
#include <QDialogButtonBox>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <algorithm>

#include "kelo_utils.h"
#include "ui/qt/commands.h"
#include "ui/qt/display_window_dialog.h"
#include "window_helpers.h"

namespace kelo {
namespace {

using testing_window::DataPath;
using testing_window::ModalAnswer;
using testing_window::WindowFixture;

const std::string kWideStream = DataPath("wide/cabac_422_intra.264");  // 10-bit 4:2:2

class DisplayWindowTest : public ::testing::Test, public WindowFixture {
 protected:
  const PictureView& view() { return window().state().view; }
  // Chooses the window in the dialog of the View menu's command.
  void Choose(int low, int high) {
    ModalAnswer answer;
    answer.prepare = [&](QWidget* dialog) {
      auto* d = qobject_cast<DisplayWindowDialog*>(dialog);
      ASSERT_NE(d, nullptr);
      d->windowButton()->setChecked(true);
      d->lowBox()->setValue(low);
      d->highBox()->setValue(high);
    };
    answer.Arm();
    window().action(kCmdDisplayWindow)->trigger();
    EXPECT_EQ(answer.title, "Display Window");
  }
  // Every displayed luma sample against the window's mapping of its true value, and the grey
  // of the frame surface (Y only: black below the window, white above it).
  void ExpectWindowShown(int low, int high) {
    ASSERT_NE(view().wideLuma, nullptr);
    int wrong = 0, below = 0, above = 0, grey = 0;
    for (int y = 0; y < view().height; ++y) {
      for (int x = 0; x < view().width; ++x) {
        const int v = view().wideLuma[y * view().stride + x];
        const int want = ((std::clamp(v, low, high) - low) * 255 + (high - low) / 2) / (high - low);
        wrong += view().luma[y * view().stride + x] != want;
        const uint32_t pixel = Pixel(kDispFrame, x, y);
        below += v <= low && pixel == 0x000000u;
        above += v >= high && pixel == 0xFFFFFFu;
        grey += (v <= low || v >= high) && pixel != 0x000000u && pixel != 0xFFFFFFu;
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(below, 0);
    EXPECT_GT(above, 0);
    EXPECT_EQ(grey, 0) << "samples outside the window are shown grey";
  }
};

TEST_F(DisplayWindowTest, TheChosenWindowIsShownKeptAndUndone) {
  ASSERT_TRUE(window().OpenStream(kWideStream, 0));
  window().action(kCmdMbRect)->trigger();  // no selection frame over the samples
  window().RunCommand(kCmdComponentsY);
  ASSERT_NE(view().wideLuma, nullptr);
  EXPECT_EQ(view().luma[0], view().wideLuma[0] >> 2);  // the default shift
  QMenu* viewMenu = nullptr;
  for (QAction* entry : window().menuBar()->actions())
    if (entry->text() == "View") viewMenu = entry->menu();
  ASSERT_NE(viewMenu, nullptr);
  EXPECT_TRUE(viewMenu->actions().contains(window().action(kCmdDisplayWindow)));

  Choose(400, 600);
  ExpectWindowShown(400, 600);
  window().RunCommand(kCmdStepForward);  // the next picture is shown through the same window
  ASSERT_TRUE(WaitFor([&] { return window().state().currentPicture == 2; }));
  ExpectWindowShown(400, 600);

  // A window opened later with the same settings file shows the stream through it at once.
  {
    MainWindow second(TempPath("h264kelo.ini"));
    ASSERT_TRUE(second.OpenStream(kWideStream, 0));
    const PictureView& shown = second.state().view;
    const int v = shown.wideLuma[0];
    EXPECT_EQ(shown.luma[0], ((std::clamp(v, 400, 600) - 400) * 255 + 100) / 200);
  }

  ModalAnswer shift;
  shift.prepare = [](QWidget* dialog) {
    auto* d = qobject_cast<DisplayWindowDialog*>(dialog);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->windowButton()->isChecked());  // the dialog starts from the stored window
    EXPECT_EQ(d->lowBox()->value(), 400);
    d->shiftButton()->setChecked(true);
  };
  shift.Arm();
  window().action(kCmdDisplayWindow)->trigger();
  for (int i = 0; i < view().width; ++i) ASSERT_EQ(view().luma[i], view().wideLuma[i] >> 2) << i;
  EXPECT_EQ(LoadDisplayWindow(Settings(TempPath("h264kelo.ini"))), DisplayWindow{});
}

TEST(DisplayWindowDialog, OkNeedsLowBelowHigh) {
  DisplayWindowDialog dialog(nullptr);
  QPushButton* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
  EXPECT_TRUE(ok->isEnabled());
  EXPECT_FALSE(dialog.lowBox()->isEnabled());  // the shift has no values
  dialog.windowButton()->setChecked(true);
  dialog.lowBox()->setValue(500);
  dialog.highBox()->setValue(500);
  EXPECT_FALSE(ok->isEnabled());
  dialog.highBox()->setValue(501);
  EXPECT_TRUE(ok->isEnabled());
  EXPECT_EQ(dialog.window(), (DisplayWindow{500, 501}));
  EXPECT_EQ(dialog.highBox()->maximum(), 16383);  // the largest value of 14-bit samples
}

TEST(DisplayWindowSettings, ValuesThatAreNotAWindowReadAsTheShift) {
  struct Case {
    const char* low;
    const char* high;
    DisplayWindow want;
  };
  const Case cases[] = {
      {"64", "940", {64, 940}}, {"0", "16383", {0, 16383}}, {"500", "500", {}}, {"600", "500", {}},
      {"-1", "100", {}},        {"0", "16384", {}},         {"12a", "900", {}}, {"", "900", {}},
      {" 5", "900", {}},        {"5", "99999999999", {}},
  };
  QTemporaryDir dir;
  const std::string path = (dir.path() + "/h264kelo.ini").toStdString();
  for (const Case& c : cases) {
    Settings settings(path);
    settings.Set("Display", "WindowLow", c.low);
    settings.Set("Display", "WindowHigh", c.high);
    EXPECT_EQ(LoadDisplayWindow(settings), c.want) << c.low << ".." << c.high;
  }
  Settings settings(path);
  ASSERT_TRUE(SaveDisplayWindow(settings, {64, 940}));
  EXPECT_EQ(LoadDisplayWindow(Settings(path)), (DisplayWindow{64, 940}));
}

}  // namespace
}  // namespace kelo
