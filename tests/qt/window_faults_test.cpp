// Faults found using the window, each held by a test: Analyze File while other commands are
// given, the PSNR after a reference swap, a container converted onto an existing file,
// remembered paths, the manual, the caption of the reference tabs, the Fast Forward button at
// the end, and reference files of the wrong size.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QTabBar>
#include <QTextBrowser>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "ui/qt/client_area.h"
#include "ui/qt/commands.h"
#include "ui/qt/info_text_dialog.h"
#include "ui/qt/summary_dialog.h"
#include "window_helpers.h"

namespace kelo {
namespace {

using testing_window::DataPath;
using testing_window::ModalAnswer;
using testing_window::WindowFixture;

// Gives the window the commands a user would give and checks what is left afterwards: files on
// disk, the caption, the buttons and the current picture. Tests that call Open share this stream,
// and YuvFile makes reference files measured in its frames. Where a call raises a modal question,
// a ModalAnswer is armed first, because the call does not return until the dialog is closed.
const std::string kStream = DataPath("window/playback.264");  // 176x144, 24 pictures
constexpr int kPictures = 24;
// One 8-bit 4:2:0 frame: 25344 luma bytes plus two chroma planes of a quarter of that each, 38016
// in all.
constexpr size_t kFrameBytes = 176 * 144 * 3 / 2;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Presses a message box's button before the answer closes it.
void Press(QWidget* dialog, QMessageBox::StandardButton button) {
  // Other kinds of dialog are left alone. A message box must have the button asked for, as
  // button() returns null for one it lacks.
  if (auto* box = qobject_cast<QMessageBox*>(dialog)) box->button(button)->click();
}

class WindowFaultsTest : public ::testing::Test, public WindowFixture {
 protected:
  void Open() { ASSERT_TRUE(window().OpenStream(kStream, 0)); }
  const ViewerState& state() { return window().state(); }
  // Every sample of the file gets the same value. The file is closed before the path is returned,
  // so the window can read it at once.
  std::string YuvFile(const char* name, size_t bytes, char value) {
    const std::string path = TempPath(name);
    std::ofstream(path, std::ios::binary) << std::string(bytes, value);
    return path;
  }
};

// Close, playback and steps given while the analysis runs wait: the file holds every picture
// and the stream stays open.
TEST_F(WindowFaultsTest, AnalyzeFileHoldsEveryPictureWhateverIsPressedMeanwhile) {
  Open();
  window().RunCommand(kCmdPlay);  // playing when the analysis starts
  const std::string path = TempPath("stats.txt");
  ModalAnswer yes;
  yes.prepare = [](QWidget* box) { Press(box, QMessageBox::Yes); };
  yes.Arm();
  int pokes = 0;
  QTimer poke;
  QObject::connect(&poke, &QTimer::timeout, [&] {
    // The timer also fires while the question is still open; only calls made during the analysis
    // count.
    if (!window().analyzing()) return;
    ++pokes;
    EXPECT_FALSE(window().action(kCmdClose)->isEnabled());
    window().action(kCmdClose)->trigger();
    // A disabled action ignores trigger(), so the command is also given directly, past the action,
    // to test the window itself.
    window().RunCommand(kCmdClose);
    // Odd calls give Play and even ones a step, so both are tried once the timer has fired twice.
    window().RunCommand(pokes % 2 ? kCmdPlay : kCmdStepForward);
    window().GoToPicture(5);
  });
  poke.start(0);
  auto* summary = qobject_cast<SummaryDialog*>(window().infoDialog(InfoDialog::kSummary));
  summary->AnalyzeFile(QString::fromStdString(path));
  poke.stop();
  // Without this check the test would also pass if the timer never fired during the analysis.
  EXPECT_GT(pokes, 0);
  const std::string lines = ReadAll(path);
  // The file has one line for each picture, so 24 line breaks.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), kPictures);
  ASSERT_NE(window().controller().session(), nullptr);
  // Neither the playback begun before the analysis nor the jumps to picture 5 may move the window
  // from its first picture.
  EXPECT_EQ(state().currentPicture, 1);
  EXPECT_FALSE(window().analyzing());
  EXPECT_TRUE(window().action(kCmdClose)->isEnabled());
  EXPECT_TRUE(window().action(kCmdPlay)->isEnabled());
  EXPECT_EQ(window().timeline().size(), kPictures);  // the timeline has the whole stream
}

TEST_F(WindowFaultsTest, PsnrFollowsAReferenceSwapAtOnce) {
  Open();
  window().ShowInfoDialog(InfoDialog::kSummary);
  ASSERT_TRUE(window().OpenReferenceYuv(YuvFile("black.yuv", kPictures * kFrameBytes, 0)));
  const float black = window().psnr();
  // 0x80 is 128, the middle of the 8-bit range, in luma and chroma alike. No step is made between
  // the two files, so a different PSNR must come from the swap itself.
  ASSERT_TRUE(window().OpenReferenceYuv(YuvFile("grey.yuv", kPictures * kFrameBytes, '\x80')));
  const float grey = window().psnr();
  EXPECT_NE(black, grey);
  auto* summary = qobject_cast<InfoTextDialog*>(window().infoDialog(InfoDialog::kSummary));
  // "%4f" prints six decimals, for example 31.250000, and the dialog has to use the same form for
  // the text to be found.
  EXPECT_NE(summary->text().find(QString::asprintf("%4f", grey).toStdString()), std::string::npos)
      << summary->text();
}

TEST_F(WindowFaultsTest, ReferenceFilesOfTheWrongSizeAreRefused) {
  Open();
  // 100 bytes are less than the 38016 of one frame; 76037 bytes are two frames and 5 bytes over.
  struct {
    size_t bytes;
    const char* reason;
  } cases[] = {{100, "less than one frame"}, {2 * kFrameBytes + 5, "not a whole number"}};
  for (const auto& c : cases) {
    // A new answer for each case, so the title and text checked belong to this refusal.
    ModalAnswer refusal;
    refusal.Arm();
    EXPECT_FALSE(window().OpenReferenceYuv(YuvFile("odd.yuv", c.bytes, 0)));
    EXPECT_EQ(refusal.title, "Error");
    EXPECT_TRUE(refusal.text.contains(c.reason)) << refusal.text.toStdString();
    EXPECT_TRUE(refusal.text.contains("176x144")) << refusal.text.toStdString();
    EXPECT_FALSE(state().referenceOpen);
  }
  // A file of whole frames is accepted even when it is shorter than the stream, here 2 frames
  // against 24.
  EXPECT_TRUE(window().OpenReferenceYuv(YuvFile("two.yuv", 2 * kFrameBytes, 0)));
}

TEST_F(WindowFaultsTest, ReferenceTabsCaptionTheDecodingNumber) {
  Open();
  window().Step(true);
  // Taken at picture 2 before any reference is open. Each round below steps forward and back to
  // the same picture, so the caption has to come out equal.
  const QString finalCaption = window().statusCaption();
  ASSERT_TRUE(window().OpenReferenceYuv(YuvFile("ref.yuv", kPictures * kFrameBytes, 0)));
  for (int tab : {4, 5}) {
    window().clientArea()->tabs()->setCurrentIndex(tab);
    window().Step(true);
    window().StepBack();
    EXPECT_FALSE(window().statusCaption().contains("Dec 0")) << tab;
    EXPECT_EQ(window().statusCaption(), finalCaption) << tab;
  }
}

TEST_F(WindowFaultsTest, FastForwardIsReleasedAtTheEndOfTheStream) {
  Open();
  window().action(kCmdFastForward)->trigger();
  EXPECT_TRUE(window().action(kCmdFastForward)->isChecked());
  // The trigger only starts the playback; the pictures advance while WaitFor lets events run, for
  // at most 10 seconds.
  ASSERT_TRUE(WaitFor([&] { return window().statusCaption() == "End of Stream"; }, 10000));
  for (int command : {kCmdFastForward, kCmdPlay})
    EXPECT_FALSE(window().action(command)->isChecked()) << command;
}

// The converted stream never silently replaces a file: No writes it beside under a free name,
// Yes replaces, Cancel opens nothing.
TEST_F(WindowFaultsTest, AContainerIsNotConvertedOntoAnExistingFileWithoutAsking) {
  // The container is copied first because the converted stream is written beside it, which must
  // not be the test data directory.
  const std::string ts = TempPath("plain.ts");
  std::filesystem::copy_file(DataPath("containers/plain.ts"), ts);
  const std::string existing = TempPath("plain.264");
  std::ofstream(existing) << "keep me";
  ModalAnswer no;
  no.prepare = [](QWidget* box) { Press(box, QMessageBox::No); };
  no.Arm();
  // With an empty output path the name comes from the container, so plain.ts leads to plain.264,
  // which already exists.
  ASSERT_TRUE(window().OpenFileOfKind(ts, FileKind::kTransportStream, "", false));
  EXPECT_TRUE(no.text.contains("plain.264 already exists")) << no.text.toStdString();
  EXPECT_EQ(ReadAll(existing), "keep me");
  EXPECT_EQ(window().streamPath(), TempPath("plain-1.264"));
  EXPECT_GT(ReadAll(TempPath("plain-1.264")).size(), 100u);

  ModalAnswer cancel;
  cancel.prepare = [](QWidget* box) { Press(box, QMessageBox::Cancel); };
  cancel.Arm();
  // An output path given by the caller leads to the same question as a derived one.
  EXPECT_FALSE(window().OpenFileOfKind(ts, FileKind::kTransportStream, existing, false));
  EXPECT_EQ(ReadAll(existing), "keep me");

  ModalAnswer yes;
  yes.prepare = [](QWidget* box) { Press(box, QMessageBox::Yes); };
  yes.Arm();
  ASSERT_TRUE(window().OpenFileOfKind(ts, FileKind::kTransportStream, existing, false));
  // Converting the same container again gives the same bytes, so equality shows that the old text
  // was replaced completely.
  EXPECT_EQ(ReadAll(existing), ReadAll(TempPath("plain-1.264")));
}

TEST_F(WindowFaultsTest, RecentFilesHoldAbsolutePaths) {
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(DataPath("window"));
  const bool opened = window().OpenStream("./playback.264", 0);
  // The current directory belongs to the whole process. It is restored before the assertion, which
  // would leave the test on failure and let later tests run in the wrong place.
  std::filesystem::current_path(before);
  ASSERT_TRUE(opened);
  const QList<QAction*> entries = window().recentFilesMenu()->actions();
  ASSERT_FALSE(entries.isEmpty());
  // The file just opened is the last entry. Its path must be absolute and without the "./" it was
  // opened with.
  EXPECT_EQ(entries.last()->text().toStdString(),
            "A/B: " + std::filesystem::path(kStream).lexically_normal().string());
}

TEST_F(WindowFaultsTest, ManualOpensInAWindowOfItsOwn) {
  window().RunCommand(kCmdManual);
  QTextBrowser* manual = window().manualWindow();
  // Ends the test here on failure, because the pointer is used in the lines below.
  ASSERT_NE(manual, nullptr);
  EXPECT_TRUE(manual->isVisible());
  EXPECT_TRUE(manual->isWindow());
  EXPECT_EQ(manual->windowTitle(), "H264Kelo Manual");
  EXPECT_TRUE(manual->toPlainText().contains("H264Kelo"));
  EXPECT_FALSE(manual->toPlainText().startsWith("#"));  // rendered, not the Markdown source
}

}  // namespace
}  // namespace kelo
