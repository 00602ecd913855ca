// The window as a workspace: the panels' default and saved layout, zoom and pan, the timeline,
// the navigation keys and the message panel.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QMenuBar>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <cmath>
#include <fstream>
#include <sstream>

#include "kelo_utils.h"
#include "ui/qt/client_area.h"
#include "ui/qt/commands.h"
#include "ui/qt/legend_panel.h"
#include "ui/qt/message_panel.h"
#include "ui/qt/timeline_view.h"
#include "ui/text/stats_file.h"
#include "window_helpers.h"

namespace kelo {
namespace {

using testing_window::DataPath;
using testing_window::ModalAnswer;
using testing_window::WindowFixture;

const std::string kStream = DataPath("window/playback.264");  // 176x144, 24 pictures
constexpr int kPictures = 24;

class WorkspaceTest : public ::testing::Test, public WindowFixture {
 protected:
  void Open() { ASSERT_TRUE(window().OpenStream(kStream, 0)); }
  const ViewerState& state() { return window().state(); }
  // A rectangle of a widget in the window's coordinates.
  QRect InWindow(const QWidget* widget) {
    return QRect(widget->mapTo(&window(), QPoint(0, 0)), widget->size());
  }
  QRect PictureArea() { return InWindow(window().centralWidget()); }
  // The stream with 400 bytes from `start` damaged (from 3000: inside the first picture).
  std::string Damaged(int start = 3000) {
    std::vector<char> bytes;
    {
      std::ifstream in(kStream, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    for (int i = start; i < start + 400; ++i) bytes[i] ^= 0x5A;
    const std::string damaged = TempPath("damaged.264");
    std::ofstream(damaged, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return damaged;
  }
  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const int before = state().currentPicture;
    QTest::keyClick(&window(), static_cast<Qt::Key>(key), modifiers);
    WaitFor([&] { return state().currentPicture != before; }, 1000);
  }
};

TEST_F(WorkspaceTest, DefaultLayoutKeepsThePanelsAroundThePicture) {
  window().resize(1280, 900);
  QApplication::processEvents();
  Open();
  const QRect picture = PictureArea();
  EXPECT_GT(picture.width(), 300);
  EXPECT_GT(picture.height(), 300);
  int open = 0;
  for (const Panel* panel : window().panels().panels()) {
    if (!panel->isVisible()) continue;
    ++open;
    EXPECT_FALSE(panel->isFloating()) << panel->objectName().toStdString();
    EXPECT_FALSE(InWindow(panel).intersects(picture)) << panel->objectName().toStdString();
  }
  EXPECT_GE(open, 4);
  // MB Info on the right, Header Info on the left, Summary below.
  EXPECT_GE(InWindow(window().panel(InfoDialog::kMbInfo)).left(), picture.right());
  EXPECT_LE(InWindow(window().panel(InfoDialog::kHeaderInfo)).right(), picture.left());
  EXPECT_GE(InWindow(window().panel(InfoDialog::kSummary)).top(), picture.bottom());
  EXPECT_FALSE(window().panel(InfoDialog::kMbSearch)->isVisible());
  // The picture is inside the client area, not under a panel or a bar.
  const QRect shown = window().DisplayedPicture();
  EXPECT_TRUE(window().clientArea()->rect().contains(shown)) << shown.x() << "," << shown.y();
}

TEST_F(WorkspaceTest, LayoutIsRestoredAfterARestartAndResetBringsBackTheDefault) {
  const std::string settings = TempPath("h264kelo.ini");
  window().panel(InfoDialog::kSummary)->hide();
  window().panel(InfoDialog::kMbSearch)->show();
  window().panel(InfoDialog::kPixelInfo)->setFloating(true);
  window().close();
  {
    MainWindow again(settings);
    again.show();
    QApplication::processEvents();
    EXPECT_FALSE(again.panel(InfoDialog::kSummary)->isVisible());
    EXPECT_TRUE(again.panel(InfoDialog::kMbSearch)->isVisible());
    EXPECT_TRUE(again.panel(InfoDialog::kPixelInfo)->isFloating());
    EXPECT_TRUE(again.panel(InfoDialog::kMbInfo)->isVisible());
    again.RunCommand(kCmdResetLayout);
    EXPECT_TRUE(again.panel(InfoDialog::kSummary)->isVisible());
    EXPECT_FALSE(again.panel(InfoDialog::kMbSearch)->isVisible());
    EXPECT_FALSE(again.panel(InfoDialog::kPixelInfo)->isFloating());
  }
  // A settings file with a damaged layout gives the default one.
  const std::string damagedSettings = TempPath("damaged.ini");
  std::ofstream(damagedSettings) << "[Window Layout]\nState=bm90IGEgc3RhdGU=\nGeometry=!!\n";
  MainWindow damaged(damagedSettings);
  damaged.show();
  QApplication::processEvents();
  EXPECT_TRUE(damaged.panel(InfoDialog::kSummary)->isVisible());
}

TEST_F(WorkspaceTest, ZoomStepsFitAndActualSizeSetTheDisplayedSize) {
  Open();
  const struct {
    int command;
    double zoom;
  } steps[] = {{kCmdZoomIn, 1.5},   {kCmdZoomIn, 2},     {kCmdZoomIn, 3},     {kCmdZoomOut, 2},
               {kCmdZoomOut, 1.5},  {kCmdZoomActual, 1}, {kCmdZoomOut, 0.75}, {kCmdZoomOut, 0.5},
               {kCmdZoomOut, 0.25}, {kCmdZoomOut, 0.25}};
  for (const auto& step : steps) {
    window().RunCommand(step.command);
    EXPECT_DOUBLE_EQ(state().zoom, step.zoom) << step.command;
    EXPECT_EQ(window().DisplayedPicture().size(),
              QSize(std::lround(176 * step.zoom), std::lround(144 * step.zoom)));
  }
  for (int i = 0; i < 20; ++i) window().StepZoom(1);
  EXPECT_DOUBLE_EQ(state().zoom, 16);
  EXPECT_EQ(window().zoomBox()->currentText(), "1600%");
  // Fit: the whole picture in the view, touching it in one direction.
  window().RunCommand(kCmdZoomFit);
  const QSize shown = window().DisplayedPicture().size();
  const QWidget* client = window().clientArea();
  EXPECT_TRUE(shown.width() == client->width() || shown.height() == client->height() - 66)
      << shown.width() << "x" << shown.height();
  EXPECT_LE(shown.width(), client->width());
  EXPECT_FALSE(client->findChild<QScrollBar*>()->isVisible());
  EXPECT_TRUE(window().zoomBox()->currentText().startsWith("Fit"));
  // The fit follows the view.
  window().resize(window().width() + 200, window().height());
  QApplication::processEvents();
  EXPECT_TRUE(state().fitZoom);
  // Ctrl and the wheel zoom too.
  window().SetZoom(1);
  QWheelEvent wheel(QPointF(60, 90), window().clientArea()->mapToGlobal(QPointF(60, 90)), QPoint(),
                    QPoint(0, 120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(window().clientArea(), &wheel);
  EXPECT_DOUBLE_EQ(state().zoom, 1.5);
}

TEST_F(WorkspaceTest, ClickAt400PercentSelectsTheMacroblockUnderThePointer) {
  Open();
  window().SetZoom(4);
  const QRect shown = window().DisplayedPicture();
  for (const auto& [mbX, mbY] : {std::pair{0, 0}, {3, 2}, {10, 8}, {7, 5}}) {
    // Bring the macroblock into view, then click the middle of its top-left sample.
    window().SelectMacroblock(mbX, mbY);
    window().SelectMacroblock(0, 0);
    window().SelectMacroblock(mbX, mbY);
    const QRect now = window().DisplayedPicture();
    const QPoint point(now.left() + (16 * mbX + 1) * 4 + 2, now.top() + (16 * mbY + 1) * 4 + 2);
    ASSERT_TRUE(window().clientArea()->rect().contains(point)) << mbX << "," << mbY;
    window().Click(point);
    EXPECT_EQ(state().selX / 16, mbX);
    EXPECT_EQ(state().selY / 16, mbY);
    EXPECT_EQ(window().PictureAt(point), QPoint(16 * mbX + 1, 16 * mbY + 1));
  }
  EXPECT_EQ(shown.size(), QSize(704, 576));
}

TEST_F(WorkspaceTest, PanningByDragMovesTheScrollBars) {
  Open();
  window().SetZoom(8);
  QScrollBar* horizontal = window().clientArea()->horizontalBar();
  QScrollBar* vertical = window().clientArea()->verticalBar();
  horizontal->setValue(200);
  vertical->setValue(200);
  QWidget* client = window().clientArea();
  QTest::mousePress(client, Qt::MiddleButton, {}, QPoint(100, 150));
  QMouseEvent move(QEvent::MouseMove, QPointF(130, 170), client->mapToGlobal(QPointF(130, 170)),
                   Qt::NoButton, Qt::MiddleButton, Qt::NoModifier);
  QApplication::sendEvent(client, &move);
  QTest::mouseRelease(client, Qt::MiddleButton, {}, QPoint(130, 170));
  EXPECT_EQ(horizontal->value(), 170);
  EXPECT_EQ(vertical->value(), 180);
}

TEST_F(WorkspaceTest, TimelineHasABarPerPictureReachedAndAClickGoesThere) {
  Open();
  for (int i = 0; i < 9; ++i) window().Step(true);
  const TimelineView* view = window().timelineView();
  EXPECT_EQ(window().timeline().size(), 10);
  for (int number = 1; number <= 10; ++number) {
    const TimelineEntry* entry = window().timeline().At(number);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->number, number);
    EXPECT_GT(entry->bits, 0);
    EXPECT_EQ(view->PictureAt(view->BarLeft(number) + 1), number);
  }
  EXPECT_EQ(window().timeline().At(1)->type, 'I');
  EXPECT_TRUE(window().timeline().At(1)->idr);
  // A click on the third bar goes back to it, one on the eighth forward again.
  QTest::mouseClick(window().timelineView(), Qt::LeftButton, {},
                    QPoint(view->BarLeft(3) + 1, view->height() - 5));
  EXPECT_EQ(state().currentPicture, 3);
  QTest::mouseClick(window().timelineView(), Qt::LeftButton, {},
                    QPoint(view->BarLeft(8) + 1, view->height() - 5));
  EXPECT_EQ(state().currentPicture, 8);
  EXPECT_TRUE(view->ratesText().contains("average"));
}

// The timeline's export holds the bits of the statistics file ("stats --json" writes the same
// AnalyzedPictureStats).
TEST_F(WorkspaceTest, TimelineExportAgreesWithTheStatisticsOfEveryPicture) {
  Open();
  while (window().Step(true) > 0) {
  }
  EXPECT_EQ(window().timeline().size(), kPictures);
  AnalysisSession session;
  ASSERT_TRUE(session.Open(kStream, 0, "/dev/null"));
  std::vector<int64_t> bits;
  AnalyzeFile(session, PositionRecord{}, 0,
              [&](int, const PictureStats& stats) { bits.push_back(stats.pictureBits); });
  ASSERT_EQ(bits.size(), static_cast<size_t>(kPictures));
  const std::string json = TempPath("timeline.json");
  ASSERT_TRUE(window().ExportTimeline(json));
  std::ifstream in(json);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    EXPECT_NE(line.find("\"picture\":" + std::to_string(number) + ","), std::string::npos);
    EXPECT_NE(line.find("\"pictureBits\":" + std::to_string(bits[number - 1]) + ","),
              std::string::npos)
        << line;
  }
  EXPECT_EQ(number, kPictures);
  const std::string csv = TempPath("timeline.csv");
  ASSERT_TRUE(window().ExportTimeline(csv));
  std::ifstream csvIn(csv);
  std::getline(csvIn, line);
  EXPECT_EQ(line, "picture,decoding,poc,type,idr,reference,bits,qp");
  std::getline(csvIn, line);
  EXPECT_EQ(line.substr(0, 2), "1,");
  EXPECT_NE(line.find("," + std::to_string(bits[0]) + ","), std::string::npos) << line;
}

TEST_F(WorkspaceTest, NavigationKeysWorkWhereverTheFocusIs) {
  Open();
  window().panel(InfoDialog::kMbInfo)->widget()->setFocus();
  Key(Qt::Key_Right);
  EXPECT_EQ(state().currentPicture, 2);
  Key(Qt::Key_PageDown);
  EXPECT_EQ(state().currentPicture, 12);
  Key(Qt::Key_PageUp);
  EXPECT_EQ(state().currentPicture, 2);
  Key(Qt::Key_Left);
  EXPECT_EQ(state().currentPicture, 1);
  Key(Qt::Key_End);
  EXPECT_EQ(state().currentPicture, kPictures);
  Key(Qt::Key_Home);
  EXPECT_EQ(state().currentPicture, 1);
  ModalAnswer go;
  go.prepare = [](QWidget* dialog) { dialog->findChild<QSpinBox*>()->setValue(7); };
  go.Arm();
  Key(Qt::Key_G, Qt::ControlModifier);
  EXPECT_EQ(go.title, "Go to picture");
  EXPECT_EQ(state().currentPicture, 7);
  QApplication::setActiveWindow(&window());  // the offscreen platform leaves none after a dialog
  QTest::keyClick(&window(), Qt::Key_Space);
  EXPECT_TRUE(state().timerRunning);
  QTest::keyClick(&window(), Qt::Key_Space);
  EXPECT_FALSE(state().timerRunning);
  QTest::keyClick(&window(), Qt::Key_Plus, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(state().zoom, 1.5);
  QTest::keyClick(&window(), Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(state().zoom, 1);
  QTest::keyClick(&window(), Qt::Key_F);
  EXPECT_TRUE(state().fitZoom);
  QTest::keyClick(&window(), Qt::Key_1);
  EXPECT_DOUBLE_EQ(state().zoom, 1);
  // Every command with a key shows it in a menu.
  for (int command : {kCmdPlayPause, kCmdStepForward, kCmdFirstPicture, kCmdLastPicture,
                      kCmdPageBack, kCmdPageForward, kCmdGotoPicture, kCmdZoomIn, kCmdZoomFit}) {
    const QAction* a = window().action(command);
    EXPECT_FALSE(a->shortcut().isEmpty()) << command;
    bool inMenu = false;
    for (const QAction* menu : window().menuBar()->actions())
      for (const QAction* entry : menu->menu()->actions()) inMenu = inMenu || entry == a;
    EXPECT_TRUE(inMenu) << command;
  }
}

// Every overlay line has a contrasting halo, the legend names the colours in use, and the
// statistics numbers stand on white boxes.
TEST_F(WorkspaceTest, OverlaysHaveHalosAndALegend) {
  Open();
  const auto pixel = [&](int surface, int x, int y) { return Pixel(surface, x, y); };
  EXPECT_EQ(pixel(kDispComposition, 5, 0), 0xFF0000u);   // the selection's top edge
  EXPECT_EQ(pixel(kDispComposition, 5, 1), 0xFFFFFFu);   // a light halo under the dark red
  EXPECT_EQ(pixel(kDispComposition, 15, 5), 0xFFFFFFu);  // inside and outside the right edge
  EXPECT_EQ(pixel(kDispComposition, 17, 5), 0xFFFFFFu);
  const LegendPanel* legend = window().legend();
  EXPECT_TRUE(legend->text().contains("Selected macroblock"));
  EXPECT_FALSE(legend->text().contains("Partitions in P slices"));
  window().action(kCmdMbBlocks)->trigger();
  window().action(kCmdMbMvs)->trigger();
  EXPECT_TRUE(legend->text().contains("Partitions in P slices"));
  EXPECT_TRUE(legend->text().contains("Motion vectors, list 0"));
  // On a P picture some outline pixel of the P colour has a dark halo beside it (green is bright).
  window().Step(true);
  const QImage* composition = DISP_GetSurface(window().display(), kDispComposition);
  int outlined = 0;
  for (int y = 1; y + 1 < composition->height(); ++y)
    for (int x = 1; x + 1 < composition->width(); ++x)
      if ((composition->pixel(x, y) & 0xFFFFFF) == DISP_GetStockColor(0) &&
          (composition->pixel(x, y - 1) & 0xFFFFFF) == 0 &&
          (composition->pixel(x, y + 1) & 0xFFFFFF) == 0)
        ++outlined;
  EXPECT_GT(outlined, 10);
  window().RunCommand(kCmdStatisticsOff + 2);  // QP numbers
  EXPECT_TRUE(legend->text().contains("Numbers"));
  EXPECT_EQ(pixel(kDispFrame, 17, 1), 0xFFFFFFu);  // the box of the number of MB (0, 0)
}

// At 800 % the luma values of the hovered macroblock are written in its cells.
TEST_F(WorkspaceTest, SampleValuesAreDrawnInTheCellsAt800Percent) {
  Open();
  window().SetZoom(8);
  window().Hover(window().clientArea()->rect().center());
  const QImage with = window().clientArea()->grab().toImage();
  window().action(kCmdSampleValues)->trigger();
  const QImage without = window().clientArea()->grab().toImage();
  EXPECT_NE(with, without);
  window().action(kCmdSampleValues)->trigger();
  window().SetZoom(4);
  const QImage at400 = window().clientArea()->grab().toImage();
  window().action(kCmdSampleValues)->trigger();
  EXPECT_EQ(window().clientArea()->grab().toImage(), at400);  // nothing drawn below 800 %
}

TEST_F(WorkspaceTest, PlaybackShowsTheRateItReaches) {
  Open();
  window().RunCommand(kCmdFastForward);
  ASSERT_TRUE(WaitFor([&] { return window().rateLabel()->text().contains("fps"); }, 3000));
  EXPECT_TRUE(window().rateLabel()->text().startsWith("Playback "))
      << window().rateLabel()->text().toStdString();
  EXPECT_TRUE(window().rateLabel()->text().contains("(set 30)"));
  window().RunCommand(kCmdPause);
  EXPECT_TRUE(window().rateLabel()->text().isEmpty());
  EXPECT_TRUE(window().busyLabel()->text().isEmpty());
}

TEST_F(WorkspaceTest, StreamMessagesGoToThePanelWithoutStoppingPlayback) {
  ASSERT_TRUE(window().OpenStream(Damaged(), 0));
  window().RunCommand(kCmdPlay);
  QTableWidget* table = window().messagePanel()->table();
  ASSERT_TRUE(WaitFor([&] { return table->rowCount() > 0; }));
  EXPECT_TRUE(state().timerRunning);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  window().RunCommand(kCmdPause);
  const int picture = table->item(0, 0)->text().toInt();
  EXPECT_GT(picture, 0);
  EXPECT_FALSE(table->item(0, 3)->text().isEmpty());  // the code
  EXPECT_FALSE(table->item(0, 4)->text().isEmpty());  // the text
  // A click on the row goes to its picture.
  window().GoToPicture(1);
  table->cellClicked(0, 4);
  EXPECT_EQ(state().currentPicture, picture);
}

// The worker decodes ahead of the picture shown: a message is listed with the picture it arose
// in (the one whose slices hold the damaged bytes), not with the picture shown when it came,
// with the offset of that picture's first slice and the macroblock that failed.
TEST_F(WorkspaceTest, MessagesNameThePictureTheyAroseIn) {
  // Picture 6, a B picture decoded after the P picture 7 that the worker decodes ahead.
  constexpr int kTarget = 6;
  Open();
  window().GoToPicture(kTarget);
  const int64_t start = window().controller().resumeRecord(kTarget)->sliceOffset();
  ASSERT_GT(start, 0);
  ASSERT_TRUE(window().OpenStream(Damaged(static_cast<int>(start) + 40), 0));
  window().GoToPicture(MainWindow::kLastPicture);
  ASSERT_EQ(state().currentPicture, kPictures);
  ASSERT_EQ(window().timeline().At(kTarget)->type, 'B');
  QTableWidget* table = window().messagePanel()->table();
  ASSERT_GT(table->rowCount(), 0);
  EXPECT_EQ(table->item(0, 0)->text().toInt(), kTarget);
  EXPECT_EQ(table->item(0, 2)->text().toLongLong(), start);
  // The damage lies in slice data: the row names the macroblock that failed, and a click goes
  // to the picture with that macroblock selected.
  bool ok = false;
  const int mbAddr = table->item(0, 1)->text().toInt(&ok);
  ASSERT_TRUE(ok) << table->item(0, 4)->text().toStdString();
  window().GoToPicture(1);
  table->cellClicked(0, 4);
  EXPECT_EQ(state().currentPicture, kTarget);
  EXPECT_EQ(EngineMbAddress(window().controller().session(), state().selX / 16, state().selY / 16,
                            state().fieldSel),
            mbAddr);
  for (int row = 0; row < table->rowCount(); ++row) {
    const int picture = table->item(row, 0)->text().toInt();
    if (picture > 0) {
      EXPECT_EQ(table->item(row, 2)->text().toLongLong(),
                window().controller().resumeRecord(picture)->sliceOffset())
          << "row " << row;
    }
  }
}

}  // namespace
}  // namespace kelo
