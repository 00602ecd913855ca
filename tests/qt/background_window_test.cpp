// The window decodes on the engine's worker: a step that waits shows the busy indicator while
// the window goes on serving its events, closing the stream or opening another while a step
// waits ends that step cleanly, and Analyze File runs on a session of its own with a progress
// bar whose Cancel ends it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QProgressDialog>
#include <algorithm>
#include <fstream>
#include <iterator>

#include "support/external_tools.h"
#include "ui/qt/commands.h"
#include "ui/qt/summary_dialog.h"
#include "window_helpers.h"

namespace kelo {
namespace {

using testing_window::DataPath;
using testing_window::ModalAnswer;
using testing_window::WindowFixture;

const std::string kSmall = DataPath("window/playback.264");  // 176x144, 24 pictures
constexpr int kFrames = 12;

class BackgroundWindowTest : public ::testing::Test, public WindowFixture {
 protected:
  // 1080p High CABAC with B pictures: slow enough in this build for steps to wait.
  std::string Large() {
    const std::string path = TempPath("large.264");
    const bool made =
        RunTool("ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v " +
                std::to_string(kFrames) +
                " -c:v libx264 -profile:v high -bf 2 -g 50 -pix_fmt yuv420p " + path);
    EXPECT_TRUE(made);
    return made ? path : std::string();
  }
  const ViewerState& state() { return window().state(); }
  // Analyze File into `path`, its question answered Yes.
  void AnalyzeFile(const std::string& path) {
    ModalAnswer yes;
    yes.prepare = [](QWidget* box) {
      qobject_cast<QMessageBox*>(box)->button(QMessageBox::Yes)->click();
    };
    yes.Arm();
    qobject_cast<SummaryDialog*>(window().infoDialog(InfoDialog::kSummary))
        ->AnalyzeFile(QString::fromStdString(path));
  }
  int LinesOf(const std::string& path) {
    std::ifstream in(path);
    return static_cast<int>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
  }
};

// The first step waits for the worker to decode the first pictures (this stream's buffer
// outputs them four at a time): the busy indicator shows while a step waits, and a 10 ms timer
// keeps being served meanwhile (the GUI thread only waits in its event loop).
TEST_F(BackgroundWindowTest, AWaitingStepShowsTheBusyIndicatorAndTheWindowGoesOn) {
  KELO_REQUIRE_TOOLS("ffmpeg");
  const std::string stream = Large();
  QElapsedTimer clock;
  clock.start();
  qint64 last = -1, longestGap = 0;
  bool busySeen = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    if (window().busyLabel()->text().isEmpty()) {
      last = -1;
      return;
    }
    busySeen = true;
    if (last >= 0) longestGap = std::max(longestGap, now - last);
    last = now;
  });
  watch.start(10);
  ASSERT_TRUE(window().OpenStream(stream, 0));
  window().GoToPicture(MainWindow::kLastPicture);
  const qint64 took = clock.elapsed();
  watch.stop();
  EXPECT_EQ(state().currentPicture, kFrames);
  EXPECT_TRUE(window().busyLabel()->text().isEmpty());
  if (took < 4 * StreamController::kBusyAfterMs)
    GTEST_SKIP() << "opening and stepping took " << took << " ms: no step waited long";
  EXPECT_TRUE(busySeen);
  // A blocked thread would miss the timer for the whole decoding of four pictures; the bound
  // leaves room for a loaded machine running the sanitizer build (the window benchmark
  // measures the 50 ms of a Release build).
  EXPECT_LT(longestGap, 1000);
}

struct Interruption {
  const char* name;
  bool openAnother;
};

class InterruptedStep : public BackgroundWindowTest,
                        public ::testing::WithParamInterface<Interruption> {};

// The stream goes (or another comes) while Go to picture waits for the worker: the step ends
// without touching the new state, the worker is stopped before its session is freed.
TEST_P(InterruptedStep, EndsTheStepCleanly) {
  KELO_REQUIRE_TOOLS("ffmpeg");
  const std::string stream = Large();
  ASSERT_TRUE(window().OpenStream(stream, 0));
  QTimer::singleShot(30, [&] {
    if (GetParam().openAnother)
      window().OpenStream(kSmall, 0);
    else
      window().CloseStream();
  });
  window().GoToPicture(MainWindow::kLastPicture);
  if (!GetParam().openAnother) {
    EXPECT_EQ(window().controller().session(), nullptr);
    ASSERT_TRUE(window().OpenStream(kSmall, 0));
  }
  EXPECT_EQ(window().controller().path(), kSmall);
  EXPECT_EQ(state().currentPicture, 1);
  window().GoToPicture(5);
  EXPECT_EQ(state().currentPicture, 5);
}

INSTANTIATE_TEST_SUITE_P(Kinds, InterruptedStep,
                         ::testing::Values(Interruption{"Close", false},
                                           Interruption{"OpenAnother", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Cancel in the progress dialog ends the analysis early; the stream is not marked analysed,
// so the command runs again, and then the file holds every picture.
TEST_F(BackgroundWindowTest, AnalyzeFileShowsProgressAndCancelEndsIt) {
  KELO_REQUIRE_TOOLS("ffmpeg");
  const std::string stream = Large();
  ASSERT_TRUE(window().OpenStream(stream, 0));
  window().GoToPicture(3);
  const std::string cancelled = TempPath("cancelled.txt");
  bool progressShown = false;
  QTimer cancel;
  QObject::connect(&cancel, &QTimer::timeout, [&] {
    auto* progress = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
    if (progress == nullptr) return;
    progressShown = true;
    EXPECT_TRUE(window().analyzing());
    EXPECT_FALSE(window().action(kCmdClose)->isEnabled());
    if (progress->labelText().contains(": picture")) progress->cancel();
  });
  cancel.start(5);
  AnalyzeFile(cancelled);
  cancel.stop();
  EXPECT_TRUE(progressShown);
  EXPECT_FALSE(window().analyzing());
  EXPECT_LT(LinesOf(cancelled), kFrames);
  EXPECT_EQ(state().currentPicture, 1);

  const std::string whole = TempPath("whole.txt");
  AnalyzeFile(whole);
  EXPECT_EQ(LinesOf(whole), kFrames);
  EXPECT_EQ(window().timeline().size(), kFrames);
}

}  // namespace
}  // namespace kelo
