// The main window on a CAVLC stream with B pictures and two slices per picture: opening,
// stepping forward and back, the stage tabs and overlays, selection, playback, decoding
// order, the reference YUV file, the remembered files and the failure paths.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QUrl>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "kelo_utils.h"
#include "ui/qt/client_area.h"
#include "ui/qt/commands.h"
#include "ui/qt/display_control_dialog.h"
#include "ui/qt/graphs_dialog.h"
#include "window_helpers.h"

namespace kelo {
namespace {

using testing_window::DataPath;
using testing_window::ModalAnswer;
using testing_window::WindowFixture;

// The tests drive a real window through actions, commands, clicks and keys, then read the outcome
// from ViewerState and from the display surfaces. The frame surface holds the converted picture
// and the composition surface the same picture with overlays, so comparing the two shows which
// stage a setting touches. A modal dialog blocks the code that raises it, so a ModalAnswer has to
// be armed before the dialog comes up. The parameterized suite at the end repeats the display
// check on other chroma formats.
const std::string kStream = DataPath("window/playback.264");  // 176x144, 24 pictures

// The window and the helpers for stepping, waiting and temporary paths come from WindowFixture.
// GoogleTest builds a new fixture object for each test, so no test sees the stream or settings of
// another through it.
class MainWindowTest : public ::testing::Test, public WindowFixture {
 protected:
  // A failed ASSERT_TRUE returns from Open alone; the calling test carries on.
  void Open() { ASSERT_TRUE(window().OpenStream(kStream, 0)); }
  const ViewerState& state() { return window().state(); }
  // Turns picture coordinates into client-area coordinates. Scrolling and zoom are not taken into
  // account, so with a vertical zoom of 2 the y is a screen row, not a picture row.
  QPoint OnPicture(int x, int y) { return {state().originX + x, state().originY + y}; }
  // The deep copy is what lets a test compare pictures over time, since the surface itself is
  // redrawn by later steps and toggles.
  QImage Frame() { return DISP_GetSurface(window().display(), kDispFrame)->copy(); }
  QImage Composition() { return DISP_GetSurface(window().display(), kDispComposition)->copy(); }
  int CountPixels(const QImage& image, uint32_t rgb) {
    // The mask drops the alpha byte, so rgb is given as 0xRRGGBB.
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) & 0xFFFFFFu) == rgb;
    return n;
  }
  // Going through the action flips its check mark together with the setting, as a click in the
  // menu would.
  void Toggle(int command) { window().action(command)->trigger(); }
};

constexpr int kPlayback[] = {kCmdStop,         kCmdPlay,        kCmdPause,     kCmdStepForward,
                             kCmdStepBackward, kCmdFastForward, kCmdFastRewind};

TEST_F(MainWindowTest, ButtonsAreGreyUntilAStreamIsOpen) {
  EXPECT_TRUE(window().action(kCmdOpen)->isEnabled());
  EXPECT_TRUE(window().action(kCmdWebPage)->isEnabled());
  for (int command : kPlayback) EXPECT_FALSE(window().action(command)->isEnabled()) << command;
  EXPECT_FALSE(window().action(kCmdMbRect)->isEnabled());
  EXPECT_FALSE(window().clientArea()->tabs()->isVisible());
  Open();
  for (int command : kPlayback) EXPECT_TRUE(window().action(command)->isEnabled()) << command;
  // Opening a stream switches MB Rect on, which the overlay and selection tests below rely on.
  EXPECT_TRUE(window().action(kCmdMbRect)->isChecked());
  EXPECT_TRUE(window().action(kCmdDecodingOrder)->isEnabled());
  EXPECT_FALSE(window().action(kCmdTopFieldView)->isEnabled());  // frame_mbs_only_flag = 1
  EXPECT_EQ(window().clientArea()->tabs()->count(), 4);
  EXPECT_EQ(window().windowTitle().toStdString(), kStream);
  window().RunCommand(kCmdClose);
  // Closing ends the session as well as greying the buttons, and the title falls back to the
  // program name.
  EXPECT_EQ(window().controller().session(), nullptr);
  EXPECT_EQ(window().windowTitle(), "h264kelo");
  for (int command : kPlayback) EXPECT_FALSE(window().action(command)->isEnabled()) << command;
}

TEST_F(MainWindowTest, StepsTenForwardAndFiveBackShowingThePicturesAgain) {
  Open();
  EXPECT_EQ(state().currentPicture, 1);
  EXPECT_TRUE(window().statusCaption().startsWith("Frame 1 (Dec "));
  QImage sixth;
  for (int i = 0; i < 10; ++i) {
    StepCommand(kCmdStepForward);
    // Keeps picture 6 from the way forward. Stepping back from 11 must reproduce it pixel for
    // pixel, not merely show the right number.
    if (state().currentPicture == 6) sixth = Frame();
  }
  EXPECT_EQ(state().currentPicture, 11);
  EXPECT_EQ(window().controller().resumeFilled(), 11);
  const QString caption11 = window().statusCaption();
  EXPECT_TRUE(caption11.startsWith("Frame 11 (Dec ")) << caption11.toStdString();
  for (int i = 0; i < 5; ++i) StepCommand(kCmdStepBackward);
  EXPECT_EQ(state().currentPicture, 6);
  EXPECT_TRUE(window().statusCaption().startsWith("Frame 6 (Dec "));
  EXPECT_EQ(Frame(), sixth);
  // The keys step as well; Ctrl+Left needs the Step Backward button.
  QTest::keyClick(&window(), Qt::Key_Right, Qt::ControlModifier);
  // The result of the wait is not checked here; a timeout shows up in the comparison that follows.
  WaitFor([&] { return state().currentPicture == 7; });
  EXPECT_EQ(state().currentPicture, 7);
  QTest::keyClick(&window(), Qt::Key_Left, Qt::ControlModifier);
  WaitFor([&] { return state().currentPicture == 6; });
  EXPECT_EQ(state().currentPicture, 6);
}

TEST_F(MainWindowTest, StepBackAtTheFirstPictureDoesNothing) {
  Open();
  // Calls the window directly, so the limit at picture 1 is tested in StepBack itself and not in
  // the state of a button.
  window().StepBack();
  EXPECT_EQ(state().currentPicture, 1);
}

TEST_F(MainWindowTest, EndOfStreamStopsPlayback) {
  Open();
  // Step returns a positive value for each picture shown and -1 at the end. Repeating it there
  // must leave the last picture and the caption in place.
  while (window().Step(true) > 0) {
  }
  EXPECT_EQ(window().statusCaption(), "End of Stream");
  EXPECT_EQ(state().currentPicture, 24);
  EXPECT_EQ(window().Step(true), -1);
  EXPECT_EQ(window().statusCaption(), "End of Stream");
}

TEST_F(MainWindowTest, EveryStageTabShowsItsOwnPicture) {
  Open();
  StepCommand(kCmdStepForward);  // a P or B picture with residuals
  StepCommand(kCmdStepForward);
  QTabBar* tabs = window().clientArea()->tabs();
  std::vector<QImage> frames;
  for (int tab = 0; tab < 4; ++tab) {
    tabs->setCurrentIndex(tab);
    // Tab positions double as stage numbers, so a reordered tab bar would select the wrong stage.
    EXPECT_EQ(state().stage, tab);
    frames.push_back(Frame());
  }
  EXPECT_NE(frames[0], frames[2]);  // Final and Predicted
  EXPECT_NE(frames[2], frames[3]);  // Predicted and Residual
  EXPECT_NE(frames[0], frames[3]);
  tabs->setCurrentIndex(0);
  // Going back to the first tab must give the same pixels, so showing another stage may not alter
  // the decoded picture.
  EXPECT_EQ(Frame(), frames[0]);
}

TEST_F(MainWindowTest, OverlaysDrawOnTheCompositionSurfaceOnly) {
  Open();
  StepCommand(kCmdStepForward);
  StepCommand(kCmdStepForward);  // picture 3: a B picture in display order
  const QImage frame = Frame();
  // MB Rect (on after open): the selected macroblock's frame at (0, 0) in 0xFF0000.
  EXPECT_EQ(Pixel(kDispComposition, 5, 0), 0xFF0000u);
  EXPECT_EQ(Pixel(kDispComposition, 0, 0), frame.pixel(0, 0) & 0xFFFFFFu);  // corner left out
  Toggle(kCmdMbRect);
  // With MB Rect off nothing is drawn over the picture, so both surfaces match. This is the base
  // for the overlays switched on one at a time below.
  EXPECT_EQ(Composition(), frame);

  Toggle(kCmdMbBlocks);
  // Counts the outlines of the three macroblock kinds together, so the test does not depend on how
  // the picture divides among them.
  const int outlines = CountPixels(Composition(), DISP_GetStockColor(1)) +  // B
                       CountPixels(Composition(), DISP_GetStockColor(0)) +  // P
                       CountPixels(Composition(), DISP_GetStockColor(2));   // intra
  EXPECT_GT(outlines, 500);
  Toggle(kCmdMbBlocks);

  Toggle(kCmdMbMvs);
  const QImage vectors = Composition();
  EXPECT_GT(CountPixels(vectors, 0x00FFFF), 0);  // the marked start pixels
  EXPECT_GT(CountPixels(vectors, 0x00FF00) + CountPixels(vectors, 0xFF0000), 0);
  Toggle(kCmdMbMvs);

  Toggle(kCmdSliceBoundary);
  // Two slices of 99 macroblocks: the first slice's colour reference 0x00FF00 at the left
  // border, the second's (0x0000FF, red) at the bottom border.
  EXPECT_EQ(Pixel(kDispComposition, 0, 5), 0x00FF00u);
  // Row 143 is the last of the 144 rows. The colour reference keeps red in its low byte while
  // QImage keeps it in the high one, hence 0xFF0000 here.
  EXPECT_EQ(Pixel(kDispComposition, 100, 143), 0xFF0000u);
  Toggle(kCmdSliceBoundary);
  EXPECT_EQ(Frame(), frame);

  Toggle(kCmdMbType);  // tints convert the picture again
  // Unlike the outlines, vectors and slice borders, the tint goes into the frame surface, so
  // switching it off has to restore the exact pixels.
  EXPECT_NE(Frame(), frame);
  Toggle(kCmdMbType);
  EXPECT_EQ(Frame(), frame);
}

TEST_F(MainWindowTest, ClickSelectsAMacroblockOnce) {
  Open();
  QSignalSpy selection(&window(), &MainWindow::selectionChanged);
  // 40 / 16 = 2 and 20 / 16 = 1, so this selects macroblock (2, 1), whose frame starts at row 16.
  window().Click(OnPicture(40, 20));
  EXPECT_EQ(state().selX, 40);
  EXPECT_EQ(state().selY, 20);
  EXPECT_EQ(selection.count(), 1);
  EXPECT_EQ(Pixel(kDispComposition, 40, 16), 0xFF0000u);  // frame of macroblock (2, 1)
  // 45 / 16 = 2 and 30 / 16 = 1 again, so no second signal is sent.
  window().Click(OnPicture(45, 30));                      // same macroblock
  EXPECT_EQ(selection.count(), 1);
  // The picture is 176x144, so neither click hits a macroblock, and the selection stays as it was.
  window().Click(OnPicture(200, 20));  // right of the picture
  window().Click(OnPicture(20, 150));  // below it
  EXPECT_EQ(selection.count(), 1);
  QTest::mouseClick(window().clientArea(), Qt::LeftButton, {}, OnPicture(100, 100));
  EXPECT_EQ(state().selX / 16, 6);
  EXPECT_EQ(state().selY / 16, 6);
  QTest::keyClick(window().clientArea(), Qt::Key_Left, Qt::ShiftModifier);
  QTest::keyClick(window().clientArea(), Qt::Key_Up);
  EXPECT_EQ(state().selX / 16, 5);
  EXPECT_EQ(state().selY / 16, 5);
  // One signal each for the first click, the click at (100, 100) and the two arrow keys, which
  // move from macroblock (6, 6) to (5, 6) and then (5, 5).
  EXPECT_EQ(selection.count(), 4);
}

TEST_F(MainWindowTest, HoverTipNamesTheMacroblock) {
  Open();
  Toggle(kCmdMbPopup);
  window().Hover(OnPicture(20, 3));
  const std::wstring tip = window().tipText();
  // The 16 characters are the first line with its CR LF: macroblock number, column and row, then
  // the slice. Pixel (20, 3) lies in column 20 / 16 = 1 of row 0.
  EXPECT_EQ(tip.substr(0, 16), L"1(1,0),slice 0\r\n");
  window().Hover(OnPicture(-5, 3));
  Toggle(kCmdMbPopup);
}

TEST_F(MainWindowTest, PlayAndPauseRunTheTimerAtTheRate) {
  Open();
  window().RunCommand(kCmdPlay);
  EXPECT_TRUE(window().playTimer().isActive());
  // 15 pictures a second give 1000 / 15 = 66 ms after integer division.
  EXPECT_EQ(window().playTimer().interval(), 66);
  EXPECT_TRUE(WaitFor([&] { return state().currentPicture >= 3; }));
  window().RunCommand(kCmdPause);
  EXPECT_FALSE(window().playTimer().isActive());
  const int paused = state().currentPicture;
  // 150 ms covers two intervals of 66 ms, so a timer that was still running would have moved the
  // picture.
  QTest::qWait(150);
  EXPECT_EQ(state().currentPicture, paused);
  // Each press raises the speed by one step. No events are processed between the presses, so the
  // picture is still the paused one when rewinding begins.
  window().RunCommand(kCmdFastForward);
  window().RunCommand(kCmdFastForward);
  window().RunCommand(kCmdFastForward);
  EXPECT_EQ(window().playTimer().interval(), 22);  // 1000 / (3 x 15)
  window().RunCommand(kCmdFastRewind);
  // Rewinding starts again at normal speed instead of keeping the factor of 3.
  EXPECT_EQ(window().playTimer().interval(), 66);
  // The pause came at picture 3 or later, which leaves room to go back.
  EXPECT_TRUE(WaitFor([&] { return state().currentPicture < paused; }));
  window().RunCommand(kCmdPause);
  window().RunCommand(kCmdStop);  // back to the start
  EXPECT_EQ(state().currentPicture, 1);
  // Stop returns to the first picture but keeps the stream open.
  EXPECT_TRUE(window().action(kCmdStop)->isEnabled());
}

TEST_F(MainWindowTest, DecodingOrderGreysStepBackAndShowsDecodingNumbers) {
  Open();
  Toggle(kCmdDecodingOrder);
  EXPECT_FALSE(window().action(kCmdStepBackward)->isEnabled());
  EXPECT_FALSE(window().action(kCmdFastRewind)->isEnabled());
  StepCommand(kCmdStepForward);
  // In display order the caption starts with "Frame" and has the decoding number in brackets; here
  // the decoding number leads.
  EXPECT_TRUE(window().statusCaption().startsWith("Dec "))
      << window().statusCaption().toStdString();
  Toggle(kCmdDecodingOrder);
  EXPECT_TRUE(window().action(kCmdStepBackward)->isEnabled());
  EXPECT_TRUE(window().action(kCmdFastRewind)->isEnabled());
}

TEST_F(MainWindowTest, ComponentsAndBitPlanesChangeTheConversion) {
  Open();
  window().RunCommand(kCmdComponentsY);
  const QImage grey = Frame();
  // With luma alone the three colour channels are equal; one row is sampled at each seventh
  // column.
  for (int x = 0; x < grey.width(); x += 7) {
    const QRgb p = grey.pixel(x, 70);
    EXPECT_TRUE(qRed(p) == qGreen(p) && qGreen(p) == qBlue(p));
  }
  EXPECT_EQ(window().displayControl()->componentFlags(), 4);
  // Brings the chroma back before the bit planes are tested, so the black picture below comes from
  // the planes and not from the component choice.
  window().RunCommand(kCmdComponentsAll);
  window().RunCommand(kCmdPictureAnalyzer);
  EXPECT_TRUE(window().displayControl()->isVisible());
  // The bit-plane boxes are found by their label alone, so another check box whose text starts
  // with "B" would be cleared too.
  for (QCheckBox* box : window().displayControl()->findChildren<QCheckBox*>())
    if (box->text().startsWith("B")) box->setChecked(false);
  EXPECT_EQ(state().bitPlanes, 0);
  EXPECT_EQ(CountPixels(Frame(), 0), 176 * 144);  // no plane kept: black
  // The statistics mode is the command's distance from kCmdStatisticsOff, so these command numbers
  // must stay consecutive.
  window().RunCommand(kCmdStatisticsOff + 2);     // QP numbers
  EXPECT_EQ(state().statisticsMode, 2);
}

TEST_F(MainWindowTest, HistogramOfTheFinalPicture) {
  Open();
  window().RunCommand(kCmdHistogram);
  EXPECT_TRUE(window().graphs()->isVisible());
  const int* hist = window().graphs()->histogram();
  // The bars are scaled so that the largest count is 128, whatever the picture holds.
  EXPECT_EQ(*std::max_element(hist, hist + 256), 128);
}

TEST_F(MainWindowTest, ReferenceYuvAddsTwoStagesAndGivesThePsnr) {
  const std::string yuv = TempPath("reference.yuv");
  // The command-line tool decodes the same stream to make the reference. The two pictures are
  // therefore identical and the PSNR is infinite.
  const std::string command = std::string(KELO_CLI_PATH) + " yuv " + kStream + " -o " + yuv;
  ASSERT_EQ(std::system(command.c_str()), 0);
  Open();
  ASSERT_TRUE(window().OpenReferenceYuv(yuv));
  QTabBar* tabs = window().clientArea()->tabs();
  EXPECT_EQ(tabs->count(), 6);
  EXPECT_EQ(tabs->tabText(4), "Orig YUV");
  EXPECT_EQ(tabs->tabText(5), "Final-Orig");
  EXPECT_TRUE(std::isinf(window().psnr()));
  const QImage final = Frame();
  tabs->setCurrentIndex(4);
  EXPECT_EQ(Frame(), final);  // the original equals the decoded picture
  tabs->setCurrentIndex(5);
  // Luma 128 with neutral chroma becomes (128 - 16) * 255 / 219 = 130, which is 0x82 in each
  // channel.
  EXPECT_EQ(Pixel(kDispFrame, 50, 50), 0x828282u);  // difference 0 shown as 128: grey
  // Laying the window out again must neither add the two extra tabs a second time nor change the
  // width of the bar.
  for (int i = 0; i < 3; ++i) {
    window().resize(700 + 50 * i, 500);
    QApplication::processEvents();
  }
  EXPECT_EQ(tabs->count(), 6);
  EXPECT_EQ(tabs->width(), 480);
}

TEST_F(MainWindowTest, FailedOpenShowsTheMessageAndLeavesTheViewerUsable) {
  const std::string junk = TempPath("junk.264");
  std::ofstream(junk) << "not a stream at all";
  ModalAnswer answer;
  answer.Arm();
  EXPECT_FALSE(window().OpenStream(junk, 0));
  EXPECT_EQ(answer.title, "Error");
  EXPECT_EQ(answer.text, "Open failed, please check whether it is a valid H.264/AVC file");
  EXPECT_EQ(window().controller().session(), nullptr);
  EXPECT_FALSE(window().action(kCmdPlay)->isEnabled());
  // A failed open may not leave anything behind that stops the next one.
  Open();
  EXPECT_EQ(state().currentPicture, 1);
}

TEST_F(MainWindowTest, AFifthFileReplacesTheOldestRememberedOne) {
  std::vector<std::string> copies;
  for (int i = 0; i < 5; ++i) {
    copies.push_back(TempPath("copy" + std::to_string(i) + ".264"));
    std::filesystem::copy_file(kStream, copies.back());
  }
  // Four entries are kept, so opening copy 4 pushes out copy 0. The menu runs from oldest to
  // newest: 1, 2, 3, 4.
  for (const std::string& copy : copies) ASSERT_TRUE(window().OpenStream(copy, 0));
  QMenu* recent = window().recentFilesMenu();
  ASSERT_EQ(recent->actions().size(), 4);
  EXPECT_EQ(recent->actions().first()->text().toStdString(), "A/B: " + copies[1]);
  EXPECT_EQ(recent->actions().last()->text().toStdString(), "A/B: " + copies[4]);
  ASSERT_TRUE(window().OpenStream(copies[2], 0));  // already listed: unchanged
  EXPECT_EQ(recent->actions().first()->text().toStdString(), "A/B: " + copies[1]);
  // Each entry was written at once to the next slot; the fifth went to slot 0.
  Settings settings(TempPath("h264kelo.ini"));
  const std::vector<std::string> stored = settings.RecentFiles();
  ASSERT_EQ(stored.size(), 4u);
  // The file keeps slot order and the menu keeps age order: slot 0 holds the newest entry, yet the
  // menu shows it last.
  EXPECT_EQ(stored[0], "A/B: " + copies[4]);
  EXPECT_EQ(stored[1], "A/B: " + copies[1]);
  // A missing file is removed from the menu with its message.
  std::filesystem::remove(copies[3]);
  ModalAnswer answer;
  answer.Arm();
  // Entry 2 of the menu is copy 3, the file just deleted.
  recent->actions().at(2)->trigger();
  EXPECT_EQ(answer.text, "This file does not exist any more.");
  EXPECT_EQ(recent->actions().size(), 3);
}

TEST_F(MainWindowTest, AChosenFileGoesThroughTheFileTypeDialog) {
  ModalAnswer answer;
  answer.Arm();
  window().OpenChosenFile(QString::fromStdString(kStream));
  EXPECT_EQ(answer.title, "Select File Type");
  EXPECT_EQ(state().currentPicture, 1);
}

// A name whose bytes are not valid UTF-8 reaches the window as text with replacement
// characters (the dialog, a drop, the command line); the file of those bytes is opened.
TEST_F(MainWindowTest, AFileNameThatIsNotUtf8Opens) {
  const std::string raw = TempPath("") + "clip\xff\xfe-\xe9t\xe9.264";
  std::filesystem::copy_file(kStream, raw);
  const QString shown = QFile::decodeName(QByteArray::fromStdString(raw));
  // Guards the test itself: if the name survived the round trip through text, opening it would
  // prove nothing about lost bytes.
  ASSERT_NE(QFile::encodeName(shown).toStdString(), raw);  // the text alone loses the bytes
  ModalAnswer answer;
  answer.Arm();
  window().OpenChosenFile(shown);
  EXPECT_EQ(answer.title, "Select File Type");
  EXPECT_EQ(state().currentPicture, 1);
  // The controller must end up with the original bytes, not with the name that holds replacement
  // characters.
  EXPECT_EQ(window().controller().path(), raw);
}

TEST_F(MainWindowTest, ADroppedFileOpensThroughTheFileTypeDialog) {
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(kStream))});
  QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  // event() is protected in QWidget but public in QObject. The cast makes the call possible, and
  // as the function is virtual it still reaches the window's own handler.
  static_cast<QObject&>(window()).event(&drop);  // as delivered by a drag from outside
  // Arming after the event works because the drop handler returns before the dialog opens; the
  // dialog comes up while WaitFor runs the event loop.
  ModalAnswer answer;
  answer.Arm();
  EXPECT_TRUE(WaitFor([&] { return state().currentPicture == 1; }));
  EXPECT_EQ(answer.title, "Select File Type");
}

TEST_F(MainWindowTest, UnconfiguredWebPageAndMailSaySo) {
  for (int command : {kCmdWebPage, kCmdSupportMail}) {
    // A new answer is armed for each command, so the text of the first message cannot pass for the
    // second.
    ModalAnswer answer;
    answer.Arm();
    window().RunCommand(command);
    EXPECT_TRUE(answer.text.contains("is not configured")) << answer.text.toStdString();
  }
}

TEST_F(MainWindowTest, CommandsNeedingAStreamSayHowToGetOne) {
  ModalAnswer answer;
  answer.Arm();
  window().RunCommand(kCmdOneSegCheck);
  EXPECT_EQ(answer.title, "H264Kelo");
  EXPECT_EQ(answer.text, "Please open a h.264/avc file first.");
}

TEST_F(MainWindowTest, ContainerIsConvertedWithItsStructure) {
  EXPECT_TRUE(window().OpenFileOfKind(DataPath("containers/plain.mp4"), FileKind::kMp4,
                                      TempPath("plain.264"), true));
  EXPECT_EQ(state().structureKind, 2);
  EXPECT_EQ(state().currentPicture, 1);
  EXPECT_TRUE(std::filesystem::exists(TempPath("plain.264")));
  // The remembered file is the converted stream, not the MP4 it came from.
  EXPECT_EQ(window().recentFilesMenu()->actions().last()->text().toStdString(),
            "A/B: " + TempPath("plain.264"));
}

TEST_F(MainWindowTest, FieldViewsOfAnInterlacedStreamWithVerticalZoom) {
  ASSERT_TRUE(window().OpenStream(DataPath("streams/mbaff_tff.264"), 0));  // 176x128
  EXPECT_TRUE(window().action(kCmdTopFieldView)->isEnabled());
  EXPECT_FALSE(window().action(kCmdDecodingOrder)->isEnabled());
  Toggle(kCmdTopFieldView);
  EXPECT_EQ(state().fieldSel, 2);
  // A field has half the 128 rows of the frame.
  EXPECT_EQ(state().view.height, 64);
  EXPECT_TRUE(window().statusCaption().endsWith("(Top)")) << window().statusCaption().toStdString();
  // The surface keeps the size of the whole frame, so the rows from 64 down are left over.
  EXPECT_EQ(Pixel(kDispFrame, 10, 100), 0xFFFFFFu);  // below the field: white
  Toggle(kCmdVerticalZoom);
  EXPECT_EQ(state().verticalZoom, 2);
  const QImage zoomed = Frame();
  for (int y = 0; y < 128; y += 2)
    ASSERT_EQ(zoomed.copy(0, y, 176, 1), zoomed.copy(0, y + 1, 176, 1));
  // Macroblock row 1 starts at screen row 32; its selection frame is 16 x 32.
  window().Click(OnPicture(20, 40));
  // Screen row 40 divided by the zoom of 2 is field row 20, which lies in macroblock row 1.
  EXPECT_EQ(state().selY, 20);
  EXPECT_EQ(Pixel(kDispComposition, 16, 40), 0xFF0000u);
  EXPECT_EQ(Pixel(kDispComposition, 20, 64), 0xFF0000u);
  Toggle(kCmdFrameView);
  // Returning to the frame view also resets the zoom and unticks its action.
  EXPECT_EQ(state().verticalZoom, 1);
  EXPECT_FALSE(window().action(kCmdVerticalZoom)->isChecked());
}

}  // namespace
}  // namespace kelo

namespace kelo {
namespace {

// Every chroma format is shown with its own geometry; 4:0:0 pictures are grey.
struct FormatCase {
  // Becomes the suffix of the test name, for which GoogleTest accepts letters and digits, not
  // spaces or dashes.
  const char* name;
  const char* stream;
  bool grey;
};

class ChromaFormatTest : public ::testing::TestWithParam<FormatCase>, public WindowFixture {};

TEST_P(ChromaFormatTest, PicturesOfTheFormatAreShownWithAllOverlays) {
  ASSERT_TRUE(window().OpenStream(DataPath(GetParam().stream), 0));
  // The overlays are switched on before the step, so the next picture is decoded and drawn with
  // them active.
  for (int command : {kCmdMbBlocks, kCmdMbMvs, kCmdSliceBoundary, kCmdMbType})
    window().action(command)->trigger();
  window().Step(true);
  EXPECT_EQ(window().state().currentPicture, 2);
  // This is the surface itself, not a copy, so the loop below sees the picture as converted after
  // the tint is switched off.
  const QImage* frame = DISP_GetSurface(window().display(), kDispFrame);
  ASSERT_NE(frame, nullptr);
  window().action(kCmdMbType)->trigger();  // untinted again
  bool allGrey = true;
  for (int y = 0; y < frame->height(); y += 5)
    for (int x = 0; x < frame->width(); x += 5) {
      const QRgb p = frame->pixel(x, y);
      allGrey = allGrey && qRed(p) == qGreen(p) && qGreen(p) == qBlue(p);
    }
  // Checked both ways: a grey stream may show no colour at any sampled pixel, and the others must
  // show some.
  EXPECT_EQ(allGrey, GetParam().grey);
}

INSTANTIATE_TEST_SUITE_P(Window, ChromaFormatTest,
                         ::testing::Values(FormatCase{"Gray", "streams/gray.264", true},
                                           FormatCase{"Yuv422", "streams/yuv422.264", false},
                                           FormatCase{"Yuv444", "streams/yuv444.264", false}),
                         [](const ::testing::TestParamInfo<FormatCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace kelo
