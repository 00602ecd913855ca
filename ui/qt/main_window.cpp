// The main window: construction, menus, toolbar, layout, keyboard, drag and drop, and the
// command dispatch.
#include "ui/qt/main_window.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTextBrowser>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <cmath>

#include "engine/accessors.h"
#include "kelo_utils.h"
#include "ui/qt/client_area.h"
#include "ui/qt/commands.h"
#include "ui/qt/compare_panel.h"
#include "ui/qt/conformance_panel.h"
#include "ui/qt/display_control_dialog.h"
#include "ui/qt/display_window_dialog.h"
#include "ui/qt/graphs_dialog.h"
#include "ui/qt/header_info_dialog.h"
#include "ui/qt/hex_view_panel.h"
#include "ui/qt/info_dialogs.h"
#include "ui/qt/layout_settings.h"
#include "ui/qt/legend_panel.h"
#include "ui/qt/message_panel.h"
#include "ui/qt/stream_controller.h"
#include "ui/qt/timeline_view.h"
#include "ui/qt/toolbar_images.h"

namespace kelo {

namespace {

constexpr const char* kTitle = "H264Kelo 1.11";

// A command named here must already have an action from BuildActions, because BuildToolbar uses
// the looked-up action directly to set its icon and tool tip.
struct ToolButton {
  int image;
  int command;
  const char* tooltip;
};

// The toolbar from left to right; image -1 marks a separator.
constexpr ToolButton kToolButtons[] = {
    {0, kCmdOpen, "Open File"},
    {-1, 0, nullptr},
    {-1, 0, nullptr},
    {1, kCmdStop, "Stop Playback"},
    {2, kCmdPlay, "Begin/Resume Playback"},
    {3, kCmdPause, "Pause Playback"},
    {4, kCmdStepForward, "Step Forward"},
    {5, kCmdStepBackward, "Step Backward"},
    {6, kCmdFastForward, "Fast Forward"},
    {7, kCmdFastRewind, "Fast Rewind"},
    {-1, 0, nullptr},
    {-1, 0, nullptr},
    {8, kCmdMbRect, "MB Rect On/Off"},
    {9, kCmdMbBlocks, "MB Blocks On/Off"},
    {10, kCmdMbMvs, "MB Motion Vectors On/Off"},
    {11, kCmdSliceBoundary, "Slice Boundary On/Off"},
    {12, kCmdFps, "FPS Settings"},
    {13, kCmdPictureAnalyzer, "Picture Analyzer"},
    {14, kCmdStartYuvOutput, "Save YUV Output"},
    {15, kCmdGotoMb, "Goto MB"},
    {16, kCmdMbType, "MB Type"},
    {17, kCmdMbSearch, "MB Search"},
    {18, kCmdPixelInfo, "Pixel Info Dialog"},
    {19, kCmdMbInfo, "MB Info Dialog"},
    {20, kCmdHeaderInfo, "Header Info Dialog"},
    {21, kCmdSummaryInfo, "Summary Info Dialog"},
    {22, kCmdReferenceYuv, "Open Original YUV Ref File"},
    {23, kCmdHistogram, "Histogram"},
    {24, kCmdMbPopup, "MB Popup On/Off"},
    {25, kCmdDecodingOrder, "Decoding Order Playback"},
    {-1, 0, nullptr},
    {-1, 0, nullptr},
    {30, kCmdSupportMail, "Support mail"},
    {31, kCmdWebPage, "Product web page"},
};

// These commands form an exclusive group and are enabled together by kEnablePlayback. A command
// added here also needs a text in the kTexts map of BuildActions, where at() throws for a missing
// key.
constexpr int kPlaybackCommands[] = {kCmdStop,        kCmdPlay,         kCmdPause,
                                     kCmdStepForward, kCmdStepBackward, kCmdFastForward,
                                     kCmdFastRewind};
// Enabled together by kEnableView. kCmdMbRect is left out because EnableCommands handles it apart:
// it is switched on with the view, while the other overlays start switched off.
constexpr int kViewCommands[] = {
    kCmdMbBlocks,       kCmdMbMvs,         kCmdSliceBoundary, kCmdFps,          kCmdPictureAnalyzer,
    kCmdStartYuvOutput, kCmdGotoMb,        kCmdMbType,        kCmdMbSearch,     kCmdPixelInfo,
    kCmdMbInfo,         kCmdHeaderInfo,    kCmdSummaryInfo,   kCmdReferenceYuv, kCmdHistogram,
    kCmdMbPopup,        kCmdDecodingOrder, kCmdDamageMap};
// Enabled together by kEnableFields. The first three exclude one another through an action group;
// vertical zoom is a separate toggle.
constexpr int kFieldCommands[] = {kCmdFrameView, kCmdTopFieldView, kCmdBottomFieldView,
                                  kCmdVerticalZoom};
// The commands that change the stream or its current picture, which wait while Analyze File
// walks the stream.
constexpr int kStreamCommands[] = {kCmdOpen,
                                   kCmdClose,
                                   kCmdStop,
                                   kCmdPlay,
                                   kCmdPause,
                                   kCmdStepForward,
                                   kCmdStepBackward,
                                   kCmdFastForward,
                                   kCmdFastRewind,
                                   kCmdPlayPause,
                                   kCmdFirstPicture,
                                   kCmdLastPicture,
                                   kCmdPageBack,
                                   kCmdPageForward,
                                   kCmdGotoPicture,
                                   kCmdDecodingOrder,
                                   kCmdFrameView,
                                   kCmdTopFieldView,
                                   kCmdBottomFieldView,
                                   kCmdAnalyzeFile,
                                   kCmdStartYuvOutput,
                                   kCmdEndYuvOutput,
                                   kCmdReferenceYuv};

}  // namespace

// The order of construction matters. The controller comes before the information dialogs, which
// reach the stream through it; the dialogs come before BuildPanels, which puts them into panels;
// BuildActions comes before the menus, toolbar and context menu, which look the actions up by
// number; and the client area exists before the display and tips handles are given it.
MainWindow::MainWindow(const std::string& settingsPath, QWidget* parent)
    : QMainWindow(parent), settings_(settingsPath) {
  setWindowTitle(kTitle);
  setWindowIcon(ProgramIcon());
  setAcceptDrops(true);
  resize(1024, 720);
  settings_.CountLaunch();

  controller_ = new StreamController(this);
  busyLabel_ = new QLabel(this);
  rateLabel_ = new QLabel(this);
  statusBar()->addPermanentWidget(rateLabel_);
  statusBar()->addPermanentWidget(busyLabel_);
  connect(controller_, &StreamController::busyChanged, this,
          [this](bool busy) { busyLabel_->setText(busy ? "Decoding..." : QString()); });
  // The controller's signals are passed on as signals of the window, so listeners can connect to
  // the window without knowing the controller.
  connect(controller_, &StreamController::nalEvent, this, &MainWindow::nalEvent);
  connect(controller_, &StreamController::headerParsed, this, &MainWindow::headerParsed);
  auto* centre = new QWidget(this);
  client_ = new ClientArea(centre);
  timelineView_ = new TimelineView(timeline_, centre);
  auto* centreLayout = new QVBoxLayout(centre);
  centreLayout->setContentsMargins(0, 0, 0, 0);
  centreLayout->setSpacing(0);
  // The stretch factor 1 gives the client area the height left over; the timeline below it keeps
  // the height it asks for.
  centreLayout->addWidget(client_, 1);
  centreLayout->addWidget(timelineView_);
  setCentralWidget(centre);
  connect(timelineView_, &TimelineView::pictureRequested, this,
          [this](int number) { GoToPicture(number); });
  const InfoDialogSet* dialogs = new InfoDialogSet(this);
  // The enum values serve as array indexes, so InfoDialog has to run from 0 without gaps up to
  // kCount.
  for (int which = 0; which < static_cast<int>(InfoDialog::kCount); ++which)
    infoDialogs_[which] = dialogs->dialog(static_cast<InfoDialog>(which));
  displayControl_ = new DisplayControlDialog(this);
  displayControl_->SetChangeHandler([this] { DisplayControlChanged(); });
  graphs_ = new GraphsDialog(this);

  BuildActions();
  BuildMenus();
  BuildToolbar();
  BuildContextMenu();
  BuildPanels();
  EnableCommands(0);

  display_ = DISP_GetHandle();
  DISP_Init(display_, client_);
  tips_ = TIPS_GetHandle();
  // A result of 0 means failure. The window then warns and carries on, since the tips are no
  // condition for the rest of the setup.
  if (TIPS_Create(tips_, client_) == 0) WarningMsg(this, "Failed to create tips window");

  connect(client_, &ClientArea::clicked, this, [this](QPoint p) { Click(p); });
  connect(client_, &ClientArea::hovered, this, [this](QPoint p) { Hover(p); });
  connect(client_, &ClientArea::left, this, [this] { TIPS_Hide(tips_); });
  client_->SetOverpaint([this](QPainter& painter) { PaintSampleValues(painter); });
  connect(client_, &ClientArea::panned, this, [this](QPoint delta) { Pan(delta); });
  connect(client_, &ClientArea::zoomRequested, this,
          [this](int steps, QPoint point) { StepZoom(steps, point); });
  connect(client_, &ClientArea::resized, this, [this] { Layout(); });
  connect(client_, &ClientArea::contextMenuRequested, this,
          [this](QPoint global) { contextMenu_->popup(global); });
  // A negative index means that no tab is current, and the tab of the present stage needs no
  // redraw. Any other tab becomes the new stage, with the redraw level set before Redraw is
  // called.
  connect(client_->tabs(), &QTabBar::currentChanged, this, [this](int tab) {
    if (tab < 0 || tab == s_.stage) return;
    s_.stage = tab;
    s_.redrawLevel = 1;
    Redraw(true);
  });
  connect(client_->horizontalBar(), &QScrollBar::valueChanged, this, [this] { Scrolled(); });
  connect(client_->verticalBar(), &QScrollBar::valueChanged, this, [this] { Scrolled(); });
  connect(&timer_, &QTimer::timeout, this, [this] { TimerStep(); });
}

// The timer stops before the handles are released. The child widgets are deleted later, by the
// base class destructors, so the client area given to both handles still exists at this point.
MainWindow::~MainWindow() {
  timer_.stop();
  TIPS_Release(&tips_);
  DISP_ReleaseHandle(&display_);
}

AnalysisSession* MainWindow::session() const {
  return controller_->session();
}

const std::string& MainWindow::streamPath() const {
  return controller_->path();
}

// Registers the action under its command number, which is how menus, toolbar and EnableCommands
// find it again. Qt changes the check mark before it emits triggered, so RunCommand reads the new
// state from isChecked(). Calling setChecked() from code does not emit triggered, and so a reset
// of the check marks runs no command.
QAction* MainWindow::AddAction(int command, const QString& text, bool checkable) {
  auto* a = new QAction(text, this);
  a->setCheckable(checkable);
  actions_[command] = a;
  connect(a, &QAction::triggered, this, [this, command] { RunCommand(command); });
  return a;
}

// An unknown number gives null. Callers in this class use the result directly, so they may pass
// just the numbers that BuildActions registered.
QAction* MainWindow::action(int command) const {
  const auto it = actions_.find(command);
  return it != actions_.end() ? it->second : nullptr;
}

void MainWindow::BuildActions() {
  AddAction(kCmdOpen, "Open");
  AddAction(kCmdClose, "Close");
  AddAction(kCmdQuit, "Quit");
  AddAction(kCmdSummaryInfo, "Summary Info");
  AddAction(kCmdHeaderInfo, "Header Info");
  AddAction(kCmdMbInfo, "MB Info");
  AddAction(kCmdPixelInfo, "Pixel Info");
  AddAction(kCmdStartYuvOutput, "Start YUV Output");
  AddAction(kCmdEndYuvOutput, "End YUV Output");
  AddAction(kCmdStartMbDump, "Start MB Info Dump");
  AddAction(kCmdEndMbDump, "End MB info Dump");
  AddAction(kCmdDumpHeaderTree, "Dump Current Header Tree");
  AddAction(kCmdHistogram, "Histogram");
  AddAction(kCmdPictureAnalyzer, "Picture Analyzer");
  AddAction(kCmdMbSearch, "MB Search");
  AddAction(kCmdOneSegCheck, "ISDB-T 1Seg Check");
  AddAction(kCmdContainerStructure, "Container Structure");
  AddAction(kCmdAnalyzeFile, "Analyze File");
  AddAction(kCmdMbRect, "MB Rect", true);
  AddAction(kCmdMbBlocks, "MB blocks", true);
  AddAction(kCmdMbMvs, "MB MVs", true);
  AddAction(kCmdSliceBoundary, "Slice Boundary", true);
  AddAction(kCmdMbPopup, "MB Popup", true);
  AddAction(kCmdMbType, "MB Type", true);
  AddAction(kCmdDamageMap, "Damage Map", true);
  AddAction(kCmdDecodingOrder, "Dec Order Playback", true);
  AddAction(kCmdFrameView, "Frame View", true);
  AddAction(kCmdTopFieldView, "Top Field View", true);
  AddAction(kCmdBottomFieldView, "Bottom Field View", true);
  AddAction(kCmdVerticalZoom, "Vertical Zoom", true);
  AddAction(kCmdManual, "Manual");
  AddAction(kCmdAbout, "About H264Kelo");
  AddAction(kCmdWebPage, "Product web page");
  AddAction(kCmdSupportMail, "Support mail");
  AddAction(kCmdFps, "FPS Settings");
  AddAction(kCmdGotoMb, "Goto MB");
  AddAction(kCmdReferenceYuv, "Open Original YUV Ref File");
  AddAction(kCmdResetLayout, "Reset layout");
  AddAction(kCmdExportTimeline, "Export Timeline...");
  // Ctrl with the equals key is added because on many keyboards the plus sign needs Shift as well.
  AddAction(kCmdZoomIn, "Zoom In")->setShortcuts({QKeySequence::ZoomIn, Qt::CTRL | Qt::Key_Equal});
  AddAction(kCmdZoomOut, "Zoom Out")->setShortcut(QKeySequence::ZoomOut);
  AddAction(kCmdZoomFit, "Fit to Window")->setShortcut(Qt::Key_F);
  AddAction(kCmdZoomActual, "Actual Size (1:1)")->setShortcut(Qt::Key_1);
  AddAction(kCmdSampleValues, "Sample Values at 800% and Above", true)->setChecked(true);
  AddAction(kCmdDisplayWindow, "Display Window...");
  AddAction(kCmdPlayPause, "Play/Pause")->setShortcut(Qt::Key_Space);
  AddAction(kCmdFirstPicture, "First Picture")->setShortcut(Qt::Key_Home);
  AddAction(kCmdLastPicture, "Last Picture")->setShortcut(Qt::Key_End);
  AddAction(kCmdPageBack, "Back 10 Pictures")->setShortcut(Qt::Key_PageUp);
  AddAction(kCmdPageForward, "Forward 10 Pictures")->setShortcut(Qt::Key_PageDown);
  AddAction(kCmdGotoPicture, "Go to Picture...")->setShortcut(Qt::CTRL | Qt::Key_G);
  AddAction(kCmdMessageBoxes, "Stream Messages in Message Boxes", true);
  playbackGroup_ = new QActionGroup(this);
  // The map is static, so it is built on the first pass and reused by the others. QActionGroup is
  // exclusive by default: checking one playback action unchecks the one that was checked before.
  for (int command : kPlaybackCommands) {
    static const std::map<int, const char*> kTexts = {
        {kCmdStop, "Stop Playback"},         {kCmdPlay, "Begin/Resume Playback"},
        {kCmdPause, "Pause Playback"},       {kCmdStepForward, "Step Forward"},
        {kCmdStepBackward, "Step Backward"}, {kCmdFastForward, "Fast Forward"},
        {kCmdFastRewind, "Fast Rewind"}};
    playbackGroup_->addAction(AddAction(command, kTexts.at(command), true));
  }
  auto* fieldGroup = new QActionGroup(this);
  for (int command : {kCmdFrameView, kCmdTopFieldView, kCmdBottomFieldView})
    fieldGroup->addAction(action(command));
  // An exclusive group starts with nothing checked, so the frame view is chosen here as the
  // initial one.
  action(kCmdFrameView)->setChecked(true);
  // The texts are indexed by the distance from kCmdStatisticsOff, so the statistics commands must
  // be consecutive numbers in the order of these texts. RunCommand derives the statistics mode
  // from the same distance.
  constexpr const char* kStatisticsTexts[] = {"off", "MB Bit Number", "MB QP for Y", "MB QP for Cr",
                                              "MB QP for Cb"};
  for (int command = kCmdStatisticsOff; command <= kCmdStatisticsQpCb; ++command)
    AddAction(command, kStatisticsTexts[command - kCmdStatisticsOff]);
  AddAction(kCmdComponentsAll, "off");
  AddAction(kCmdComponentsY, "Y only");
  AddAction(kCmdComponentsCr, "Cr only");
  AddAction(kCmdComponentsCb, "Cb only");
  action(kCmdOpen)->setShortcut(QKeySequence::Open);
  // The plain arrows work as shortcuts and so step through pictures; keyPressEvent gets the
  // combinations with Shift and the vertical arrows, which have no shortcut here.
  action(kCmdStepForward)->setShortcuts({Qt::Key_Right, Qt::CTRL | Qt::Key_Right});
  action(kCmdStepBackward)->setShortcuts({Qt::Key_Left, Qt::CTRL | Qt::Key_Left});
  for (const auto& [command, a] : actions_) {
    a->setShortcutContext(Qt::WindowShortcut);
    addAction(a);  // the keys work wherever the focus is in the window
  }
}

// Needs the actions from BuildActions and must run before BuildPanels, which extends the View menu
// through viewMenu_.
void MainWindow::BuildMenus() {
  QMenu* file = menuBar()->addMenu("File");
  file->addAction(action(kCmdOpen));
  file->addAction(action(kCmdClose));
  recentMenu_ = file->addMenu("Recent Files");
  file->addSeparator();
  file->addAction(action(kCmdQuit));
  const std::vector<std::string> recent = settings_.RecentFiles();
  for (size_t i = 0; i < recent.size(); ++i) {
    QAction* entry = recentMenu_->addAction(QString::fromStdString(recent[i]));
    // Recent entries are not in the actions_ map. They carry their number as data and go to
    // OpenRecent instead of RunCommand, which is why SetAnalyzing has to disable their menu
    // separately.
    entry->setData(static_cast<int>(kCmdRecentFirst + i));
    connect(entry, &QAction::triggered, this, [this, entry] { OpenRecent(entry); });
  }
  // With fewer entries than slots this is the first free slot, for example 3 after three entries.
  // A full list gives 0, so the count starts again at the first slot.
  nextRecentSlot_ = static_cast<int>(recent.size()) % kRecentFileSlots;

  QMenu* info = menuBar()->addMenu("Info");
  for (int command : {kCmdSummaryInfo, kCmdHeaderInfo, kCmdMbInfo, kCmdPixelInfo})
    info->addAction(action(command));
  QMenu* tools = menuBar()->addMenu("Tools");
  for (int command : {kCmdStartYuvOutput, kCmdEndYuvOutput, kCmdStartMbDump, kCmdEndMbDump,
                      kCmdDumpHeaderTree, kCmdHistogram, kCmdPictureAnalyzer, kCmdMbSearch,
                      kCmdOneSegCheck, kCmdContainerStructure, kCmdAnalyzeFile, kCmdExportTimeline})
    tools->addAction(action(command));
  QMenu* navigate = menuBar()->addMenu("Navigate");
  for (int command : {kCmdPlayPause, kCmdStepForward, kCmdStepBackward, kCmdFirstPicture,
                      kCmdLastPicture, kCmdPageBack, kCmdPageForward, kCmdGotoPicture})
    navigate->addAction(action(command));
  QMenu* view = menuBar()->addMenu("View");
  viewMenu_ = view;
  for (int command : {kCmdMbRect, kCmdMbBlocks, kCmdMbMvs, kCmdSliceBoundary, kCmdMbPopup,
                      kCmdMbType, kCmdDamageMap, kCmdDecodingOrder})
    view->addAction(action(command));
  view->addSeparator();
  for (int command : kFieldCommands) view->addAction(action(command));
  view->addSeparator();
  for (int command :
       {kCmdZoomIn, kCmdZoomOut, kCmdZoomFit, kCmdZoomActual, kCmdSampleValues, kCmdDisplayWindow})
    view->addAction(action(command));
  // BuildPanels later appends the Panels submenu and the message box choice below this separator.
  view->addSeparator();
  QMenu* help = menuBar()->addMenu("Help");
  help->addAction(action(kCmdManual));
  help->addAction(action(kCmdAbout));
}

// Wraps the information dialogs and the other side views into panels, wires their signals to the
// window and restores the saved arrangement at the end. It relies on infoDialogs_ being filled and
// on the View menu being there.
void MainWindow::BuildPanels() {
  struct Place {
    InfoDialog which;
    const char* name;
    PanelPlace place;
  };
  // Where a place names another panel, that panel is added earlier: MbInfo stands before MbSearch,
  // and HeaderInfo before ContainerStructure. The panels added further down follow the same order.
  const Place places[] = {
      {InfoDialog::kMbInfo, "MbInfo", {Qt::RightDockWidgetArea, "", true}},
      {InfoDialog::kPixelInfo, "PixelInfo", {Qt::RightDockWidgetArea, "", true}},
      {InfoDialog::kMbSearch, "MbSearch", {Qt::RightDockWidgetArea, "MbInfo", false}},
      {InfoDialog::kHeaderInfo, "HeaderInfo", {Qt::LeftDockWidgetArea, "", true}},
      {InfoDialog::kContainerStructure,
       "ContainerStructure",
       {Qt::LeftDockWidgetArea, "HeaderInfo", false}},
      {InfoDialog::kSummary, "Summary", {Qt::BottomDockWidgetArea, "", true}},
  };
  QMenu* panelsMenu = viewMenu_->addMenu("Panels");
  for (const Place& p : places) {
    Panel* panel = panels_.Add(infoDialog(p.which), p.name, p.place);
    infoPanels_[static_cast<int>(p.which)] = panel;
    panelsMenu->addAction(panel->toggleViewAction());
  }
  legend_ = new LegendPanel(this);
  panelsMenu->addAction(panels_.Add(legend_, "Legend", {Qt::RightDockWidgetArea, "MbInfo", false})
                            ->toggleViewAction());
  messagePanel_ = new MessagePanel(this);
  panelsMenu->addAction(
      panels_.Add(messagePanel_, "Messages", {Qt::BottomDockWidgetArea, "Summary", true})
          ->toggleViewAction());
  // The macroblock is selected only if the window is at the requested picture once GoToPicture has
  // returned; otherwise the address would be applied to a different picture. A negative address
  // means that the message names no macroblock.
  connect(messagePanel_, &MessagePanel::pictureRequested, this, [this](int number, int mbAddr) {
    GoToPicture(number);
    if (mbAddr >= 0 && s_.currentPicture == number) SelectMacroblockAt(mbAddr);
  });
  conformancePanel_ = new ConformancePanel(this);
  panelsMenu->addAction(
      panels_.Add(conformancePanel_, "Conformance", {Qt::BottomDockWidgetArea, "", false})
          ->toggleViewAction());
  connect(conformancePanel_, &ConformancePanel::pictureRequested, this,
          [this](int number) { GoToPicture(number); });
  // The panel is given the path and kind that the controller holds when the signal arrives, so
  // both must be set before streamOpened is emitted.
  connect(this, &MainWindow::streamOpened, conformancePanel_,
          [this] { conformancePanel_->SetStream(controller_->path(), controller_->kind()); });
  connect(this, &MainWindow::streamClosed, conformancePanel_,
          [this] { conformancePanel_->Clear(); });
  // The cast is unchecked, so InfoDialogSet must keep returning a HeaderInfoDialog for
  // kHeaderInfo.
  hexView_ =
      new HexViewPanel(*this, *static_cast<HeaderInfoDialog*>(infoDialog(InfoDialog::kHeaderInfo)));
  panelsMenu->addAction(
      panels_.Add(hexView_, "HexView", {Qt::BottomDockWidgetArea, "Summary", false})
          ->toggleViewAction());
  comparePanel_ = new ComparePanel(*this);
  panelsMenu->addAction(
      panels_.Add(comparePanel_, "Compare", {Qt::RightDockWidgetArea, "MbInfo", false})
          ->toggleViewAction());
  panelsMenu->addSeparator();
  panelsMenu->addAction(action(kCmdResetLayout));
  viewMenu_->addAction(action(kCmdMessageBoxes));

  // The layout is restored after the last panel has been added, so that the saved state meets the
  // complete set of panels. If Restore reports failure, the default arrangement is used instead.
  const WindowLayout layout = LoadWindowLayout(settings_);
  action(kCmdMessageBoxes)->setChecked(layout.messageBoxes);
  if (!panels_.Restore(layout.geometry, layout.state)) ResetLayout();
}

void MainWindow::ResetLayout() {
  panels_.ResetLayout();
}

// Collects the three values that BuildPanels reads back at the next start. The message box choice
// has no member of its own; the check mark of its action holds it.
void MainWindow::SaveLayout() {
  SaveWindowLayout(settings_, WindowLayout{panels_.SaveGeometry(), panels_.SaveState(),
                                           action(kCmdMessageBoxes)->isChecked()});
}

void MainWindow::BuildToolbar() {
  toolbar_ = addToolBar("Toolbar");
  // Qt identifies toolbars in a saved window state by their object name, so this name should stay
  // the same from one version to the next.
  toolbar_->setObjectName("Toolbar");
  toolbar_->setMovable(false);
  toolbar_->setIconSize(QSize(kToolbarImageWidth, kToolbarImageHeight));
  const QPixmap strip = ToolbarStrip();
  for (const ToolButton& button : kToolButtons) {
    if (button.image < 0) {
      toolbar_->addSeparator();
      continue;
    }
    QAction* a = action(button.command);
    // Icon and tool tip are set on the shared action, so they also apply to the menu entry of the
    // same command.
    a->setIcon(ToolbarIcon(strip, button.image));
    a->setToolTip(button.tooltip);
    toolbar_->addAction(a);
  }
  toolbar_->addSeparator();
  zoomBox_ = new QComboBox(toolbar_);
  zoomBox_->setToolTip("Zoom");
  // Without this the box could take the keyboard focus and use the Up and Down keys itself, which
  // are meant to move the macroblock selection.
  zoomBox_->setFocusPolicy(Qt::NoFocus);
  // The value 0 marks the fit choice for the handler below. ShowZoom addresses this entry as index
  // 0, so it has to stay first.
  zoomBox_->addItem("Fit", 0.0);
  for (double zoom : {0.25, 0.5, 0.75, 1.0, 1.5, 2.0, 3.0, 4.0, 6.0, 8.0, 12.0, 16.0})
    zoomBox_->addItem(QString("%1%").arg(zoom * 100), zoom);
  toolbar_->addWidget(zoomBox_);
  // The activated signal comes from a choice by the user, not from setCurrentIndex. ShowZoom can
  // therefore update the box without setting the zoom again.
  connect(zoomBox_, &QComboBox::activated, this, [this](int index) {
    const double zoom = zoomBox_->itemData(index).toDouble();
    if (zoom == 0)
      FitZoom();
    else
      SetZoom(zoom);
  });
}

// The menu is built once from the shared actions and popped up on request, so its entries follow
// the enabled states that EnableCommands and SetAnalyzing set.
void MainWindow::BuildContextMenu() {
  contextMenu_ = new QMenu(this);
  QMenu* statistics = contextMenu_->addMenu("Statistics");
  for (int command = kCmdStatisticsOff; command <= kCmdStatisticsQpCb; ++command)
    statistics->addAction(action(command));
  QMenu* components = contextMenu_->addMenu("Select Components");
  for (int command : {kCmdComponentsAll, kCmdComponentsY, kCmdComponentsCr, kCmdComponentsCb})
    components->addAction(action(command));
  contextMenu_->addAction(action(kCmdOneSegCheck));
  contextMenu_->addAction(action(kCmdContainerStructure));
  contextMenu_->addAction(action(kCmdAnalyzeFile));
}

// Puts the commands into their starting state for the given flags: it enables the groups and
// resets the toggles, and 0 disables the three groups. No command runs, because setChecked() does
// not emit triggered; the matching fields of s_ are not changed here.
void MainWindow::EnableCommands(int flags) {
  for (int command : kPlaybackCommands) action(command)->setEnabled(flags & kEnablePlayback);
  action(kCmdMbRect)->setEnabled(flags & kEnableView);
  action(kCmdMbRect)->setChecked(flags & kEnableView);
  // This loop also enables decoding-order playback, so the exception for field streams has to come
  // after it.
  for (int command : kViewCommands) action(command)->setEnabled(flags & kEnableView);
  for (int command : kFieldCommands) action(command)->setEnabled(flags & kEnableFields);
  // Decoding-order playback is not offered for streams that may hold fields.
  if (flags & kEnableFields) action(kCmdDecodingOrder)->setEnabled(false);
  action(kCmdDecodingOrder)->setChecked(false);
  for (int command :
       {kCmdMbBlocks, kCmdMbMvs, kCmdSliceBoundary, kCmdMbPopup, kCmdMbType, kCmdDamageMap})
    action(command)->setChecked(false);
  ReleasePlaybackButtons();
  action(kCmdFrameView)->setChecked(true);
  action(kCmdVerticalZoom)->setChecked(false);
  if (legend_ != nullptr) legend_->Show(kOverlayMbRect, false, 0);
}

// --- Layout and presentation -------------------------------------------------------------

void MainWindow::ShowStageTabs() {
  QTabBar* tabs = client_->tabs();
  // Removing and adding tabs can change the current index. With signals on, the currentChanged
  // handler would take that for a choice by the user and overwrite s_.stage in the middle of the
  // rebuild.
  tabs->blockSignals(true);
  while (tabs->count() > 4) tabs->removeTab(tabs->count() - 1);
  if (s_.referenceOpen) {
    tabs->addTab("Orig YUV");
    tabs->addTab("Final-Orig");
  }
  // A stage whose tab has gone falls back to the first one. With the reference open, "Final-Orig"
  // has index 5; once it is closed four tabs remain, 5 is out of range and the stage becomes 0.
  if (s_.stage >= tabs->count()) s_.stage = 0;
  tabs->setCurrentIndex(s_.stage);
  tabs->blockSignals(false);
}

// The label is hidden while its text changes and comes back only for a text that is not empty, so
// an empty caption leaves no label on show.
void MainWindow::SetCaption(const QString& text) {
  QLabel* caption = client_->caption();
  caption->hide();
  caption->setText(text);
  caption->setVisible(!text.isEmpty());
}

void MainWindow::ShowZoom() {
  if (zoomBox_ == nullptr) return;
  // findData looks for the exact value. A zoom of 1.5 is found in the list, while 1.25 is not and
  // gives -1.
  const int index = s_.fitZoom ? 0 : zoomBox_->findData(s_.zoom);
  if (index >= 0) {
    zoomBox_->setCurrentIndex(index);
    zoomBox_->setItemText(0, "Fit");
  } else {
    // A zoom outside the list borrows the first entry: for 1.25 it reads "125%" and is selected.
    // The branch above gives the entry its name "Fit" back once a listed zoom is used.
    zoomBox_->setItemText(0, QString("%1%").arg(std::lround(s_.zoom * 100)));
    zoomBox_->setCurrentIndex(0);
  }
  // In fit mode the first entry also shows the resulting size: a zoom of 0.625 gives 62.5, which
  // lround rounds to "Fit 63%".
  if (s_.fitZoom) zoomBox_->setItemText(0, QString("Fit %1%").arg(std::lround(s_.zoom * 100)));
}

QString MainWindow::statusCaption() const {
  return client_->caption()->text();
}

// --- Commands ----------------------------------------------------------------------------

bool MainWindow::NeedStream(int command) {
  if (session() != nullptr) return true;
  // These three commands tell the user that a stream is needed; other commands without a stream
  // are dropped silently.
  if (command == kCmdStartMbDump || command == kCmdOneSegCheck || command == kCmdDumpHeaderTree)
    QMessageBox::information(this, "H264Kelo", "Please open a h.264/avc file first.");
  return false;
}

// Central dispatch for the actions. The first switch handles the commands that work without a
// stream and returns from them; the rest pass NeedStream, so the second switch can use session()
// without a null check. A new command belongs in the first switch if it has to work with nothing
// open.
void MainWindow::RunCommand(int command) {
  // SetAnalyzing already disables these actions. The check here also stops calls that do not come
  // from an action, such as the one kCmdPlayPause makes.
  if (analyzing_ && std::find(std::begin(kStreamCommands), std::end(kStreamCommands), command) !=
                        std::end(kStreamCommands))
    return;
  switch (command) {
    case kCmdOpen: {
      // A dropped file reaches the same method with its path; the menu command has none to give
      // and passes an empty one.
      OpenChosenFile(QString());
      return;
    }
    case kCmdClose:
      CloseStream();
      return;
    case kCmdQuit:
      QCoreApplication::quit();
      return;
    case kCmdAbout:
      ShowAbout();
      return;
    case kCmdManual:
      ShowManual();
      return;
    case kCmdResetLayout:
      ResetLayout();
      return;
    case kCmdMessageBoxes:
      // Nothing to run: the check mark itself is the setting, and SaveLayout reads it from the
      // action.
      return;
    case kCmdSampleValues:
      // The values are painted by the overpaint callback of the client area, so a repaint is
      // enough to show or remove them.
      client_->update();
      return;
    case kCmdWebPage:
      OpenShell(settings_.webPage(), "product web page");
      return;
    case kCmdSupportMail:
      // The "mailto:" prefix is added only to an address that is there. Otherwise OpenShell would
      // get a target that is not empty and would try to open it instead of reporting the missing
      // setting.
      OpenShell(
          settings_.supportMail().empty() ? std::string() : "mailto:" + settings_.supportMail(),
          "support mail address");
      return;
    default:
      break;
  }
  if (!NeedStream(command)) return;
  switch (command) {
    case kCmdPlay:
      StartTimer(1, true);
      break;
    case kCmdFastForward:
      // Repeated presses raise the speed one step at a time up to 3: from 1 to 2, then 3, and 3
      // again. Rewinding stays at speed 1.
      StartTimer(std::min(s_.speed + 1, 3), true);
      break;
    case kCmdFastRewind:
      StartTimer(1, false);
      break;
    case kCmdPause:
      StopTimer();
      s_.redrawLevel = 2;
      Redraw(false);
      break;
    case kCmdStop: {
      // Stop reopens the stream from its beginning. Path and kind are copied first, because path()
      // refers to a string inside the controller and CloseStream comes before OpenStream needs
      // them.
      const std::string path = controller_->path();
      const int kind = controller_->kind();
      CloseStream();
      OpenStream(path, kind);
      break;
    }
    case kCmdStepForward:
      RequestStep(true);
      break;
    case kCmdPlayPause:
      // Goes through RunCommand again, so the space bar does exactly what the Play and Pause
      // commands do.
      RunCommand(s_.timerRunning ? kCmdPause : kCmdPlay);
      break;
    case kCmdFirstPicture:
      GoToPicture(1);
      break;
    case kCmdLastPicture:
      GoToPicture(kLastPicture);
      break;
    case kCmdPageBack:
      // Picture numbers start at 1, so the step back is limited there: from picture 25 it goes to
      // 15, from picture 7 to 1.
      GoToPicture(std::max(1, s_.currentPicture - 10));
      break;
    case kCmdPageForward:
      GoToPicture(s_.currentPicture + 10);
      break;
    case kCmdGotoPicture:
      AskGotoPicture();
      break;
    case kCmdExportTimeline: {
      const QString path = QFileDialog::getSaveFileName(this, "Export Timeline", QString(),
                                                        "CSV (*.csv);;JSON (*.json)");
      // A cancelled file dialog gives an empty path, which ends the command without an error
      // message.
      if (!path.isEmpty() && !ExportTimeline(path.toStdString()))
        QMessageBox::warning(this, "Error", "Failed to write the timeline file");
      break;
    }
    case kCmdZoomIn:
      StepZoom(1);
      break;
    case kCmdZoomOut:
      StepZoom(-1);
      break;
    case kCmdZoomFit:
      FitZoom();
      break;
    case kCmdZoomActual:
      SetZoom(1);
      break;
    case kCmdStepBackward:
      RequestStep(false);
      break;
    case kCmdMbRect:
      ToggleOverlay(command, kOverlayMbRect);
      break;
    case kCmdMbBlocks:
      ToggleOverlay(command, kOverlayMbBlocks);
      break;
    case kCmdMbMvs:
      ToggleOverlay(command, kOverlayMbMvs);
      break;
    case kCmdSliceBoundary:
      ToggleOverlay(command, kOverlaySliceBoundary);
      break;
    case kCmdMbPopup:
      ToggleOverlay(command, kOverlayMbPopup);
      break;
    case kCmdMbType:
    case kCmdDamageMap:
      // These two have no bit in overlayFlags. Their state is the check mark of the action, which
      // ShowLegend reads, so there is nothing to store in s_.
      ShowLegend();
      s_.redrawLevel = 2;
      Redraw(true);
      break;
    case kCmdDecodingOrder:
      ToggleDecodingOrder();
      break;
    case kCmdFrameView:
    case kCmdTopFieldView:
    case kCmdBottomFieldView:
      SelectField(command);
      break;
    case kCmdVerticalZoom:
      ToggleVerticalZoom();
      break;
    case kCmdFps:
      AskFpsSetting();
      break;
    case kCmdGotoMb:
      AskGotoMb();
      break;
    case kCmdStartYuvOutput:
      StartYuvOutput();
      break;
    case kCmdEndYuvOutput:
      session()->OpenYuvOutput(nullptr);
      Q_EMIT pictureChanged();
      break;
    case kCmdReferenceYuv:
      ToggleReferenceYuv();
      break;
    case kCmdDisplayWindow:
      // An empty result leaves the current display window and the settings as they are.
      if (const std::optional<DisplayWindow> chosen =
              AskDisplayWindow(this, LoadDisplayWindow(settings_)))
        SetDisplayWindow(*chosen);
      break;
    case kCmdPictureAnalyzer:
      // The dialog is filled with the current choices before it appears, since they may have been
      // changed through the context menu.
      displayControl_->Show(s_.componentFlags, s_.statisticsMode, s_.bitPlanes);
      displayControl_->show();
      break;
    case kCmdHistogram:
      graphs_->show();
      s_.redrawLevel = 2;
      Redraw(false);
      // The graphs are refreshed after the redraw, and just for the first stage with a luma plane
      // present; in other cases they keep what they showed.
      if (s_.view.luma != nullptr && s_.stage == 0) graphs_->Refresh(s_.view);
      break;
    case kCmdMbInfo:
      ShowInfoDialog(InfoDialog::kMbInfo);
      break;
    case kCmdPixelInfo:
      ShowInfoDialog(InfoDialog::kPixelInfo);
      break;
    case kCmdHeaderInfo:
      ShowInfoDialog(InfoDialog::kHeaderInfo);
      break;
    case kCmdSummaryInfo:
      ShowInfoDialog(InfoDialog::kSummary);
      break;
    case kCmdMbSearch:
      ShowInfoDialog(InfoDialog::kMbSearch);
      break;
    case kCmdStartMbDump:
    case kCmdEndMbDump:
    case kCmdDumpHeaderTree:
    case kCmdOneSegCheck:
    case kCmdContainerStructure:
    case kCmdAnalyzeFile:
      // The window does not carry out these tools itself. It emits the command number, and the
      // listeners of the signal do the work.
      Q_EMIT toolRequested(command);
      break;
    default:
      // The mode is the distance from the first statistics command, so "off" gives 0 and "MB Bit
      // Number" gives 1. The component choices pass a bit mask, with one bit for a single
      // component and 0xFF for no restriction.
      if (command >= kCmdStatisticsOff && command <= kCmdStatisticsQpCb)
        SetStatisticsMode(command - kCmdStatisticsOff);
      else if (command == kCmdComponentsAll)
        SetComponents(0xFF);
      else if (command == kCmdComponentsY)
        SetComponents(4);
      else if (command == kCmdComponentsCr)
        SetComponents(2);
      else if (command == kCmdComponentsCb)
        SetComponents(1);
      break;
  }
}

// Copies the check mark of the action into its bit of overlayFlags and leaves the other bits
// alone. The action has already been toggled when this runs, so isChecked() is the state the user
// asked for.
void MainWindow::ToggleOverlay(int command, int bit) {
  if (action(command)->isChecked())
    s_.overlayFlags |= bit;
  else
    s_.overlayFlags &= ~bit;
  ShowLegend();
  // A popup that is open at this moment would otherwise stay until the mouse next moves or leaves,
  // so it is hidden at once.
  if (bit == kOverlayMbPopup && !(s_.overlayFlags & bit)) TIPS_Hide(tips_);
  s_.redrawLevel = 2;
  Redraw(false);
}

// Brings the two sources of overlay state together: flags and statistics mode from s_, type tint
// and damage map from the check marks. Call it after the state has changed, because it reads the
// current values.
void MainWindow::ShowLegend() {
  legend_->Show(s_.overlayFlags, action(kCmdMbType)->isChecked(), s_.statisticsMode,
                action(kCmdDamageMap)->isChecked());
}

// The mode is also written back to the display control dialog, so that the dialog agrees with a
// choice made in the context menu.
void MainWindow::SetStatisticsMode(int mode) {
  s_.statisticsMode = mode;
  ShowLegend();
  displayControl_->Show(s_.componentFlags, s_.statisticsMode, s_.bitPlanes);
  s_.redrawLevel = 2;
  Redraw(true);
}

void MainWindow::SetComponents(int flags) {
  s_.componentFlags = flags;
  displayControl_->Show(s_.componentFlags, s_.statisticsMode, s_.bitPlanes);
  s_.redrawLevel = 2;
  Redraw(true);
}

// The opposite direction of SetStatisticsMode and SetComponents: the dialog has changed, and its
// three values are copied into s_ together, whichever of them the user touched. The dialog is not
// filled again, as it already shows them.
void MainWindow::DisplayControlChanged() {
  s_.componentFlags = displayControl_->componentFlags();
  s_.statisticsMode = displayControl_->statisticsMode();
  s_.bitPlanes = displayControl_->bitPlanes();
  s_.redrawLevel = 2;
  Redraw(true);
}

// Saving and applying are independent: if the settings file cannot be written, the user is warned
// and the new window still takes effect for the open stream.
void MainWindow::SetDisplayWindow(const DisplayWindow& window) {
  if (!SaveDisplayWindow(settings_, window))
    QMessageBox::warning(this, "Error",
                         QString("Failed to write the settings file %1")
                             .arg(QString::fromStdString(settings_.path())));
  EngineSetDisplayWindow(session(), window.low, window.high);
  s_.redrawLevel = 2;
  Redraw(true);
}

void MainWindow::ShowInfoDialog(InfoDialog which) {
  ShowPanelOf(infoDialog(which));
}

// An empty target means that the setting is missing, so the message names the file and section
// where it can be entered. The second argument is used for that message alone.
void MainWindow::OpenShell(const std::string& target, const char* what) {
  if (target.empty()) {
    QMessageBox::information(this, "H264Kelo",
                             QString("The %1 is not configured (settings file %2, section "
                                     "\"Product Info\").")
                                 .arg(what, QString::fromStdString(settings_.path())));
    return;
  }
  QDesktopServices::openUrl(QUrl(QString::fromStdString(target)));
}

void MainWindow::ShowAbout() {
  // Both texts go into the message through one arg() call, so a percent sign with a digit inside
  // an address is not taken for a placeholder.
  const std::string web = settings_.webPage(), mail = settings_.supportMail();
  QMessageBox::about(
      this, "About H264Kelo 1.11",
      QString("H264Kelo 1.11\n\nAn analyser of H.264/AVC bitstreams: every picture at each "
              "stage of its reconstruction, with macroblock partitions, motion vectors, slice "
              "boundaries, statistics and header information.\n\nWeb page: %1\nSupport: %2")
          .arg(web.empty() ? "not configured" : QString::fromStdString(web),
               mail.empty() ? "not configured" : QString::fromStdString(mail)));
}

// The manual beside the program (the build) or where the install puts it, shown as Markdown in
// a window of its own.
void MainWindow::ShowManual() {
  const QString dir = QCoreApplication::applicationDirPath();
  QString manual;
  // The first candidate that exists wins, so a manual beside the program is preferred to an
  // installed one.
  for (const QString& candidate : {dir + "/manual.md", dir + "/../share/doc/h264kelo/manual.md"})
    if (QFileInfo::exists(candidate)) {
      manual = candidate;
      break;
    }
  if (manual.isEmpty()) {
    // No system call has set a fitting error at this point, so errno gets one before WarningMsg is
    // called, as the read failure below does with EIO.
    errno = ENOENT;
    WarningMsg(this, "Failed to open manual.md");
    return;
  }
  constexpr qint64 kMaxManualBytes = 4 << 20;
  errno = 0;
  std::FILE* in = std::fopen(manual.toLocal8Bit().constData(), "rb");
  if (in == nullptr) {
    WarningMsg(this, "Failed to read manual.md");
    return;
  }
  QByteArray text(kMaxManualBytes, Qt::Uninitialized);
  // The buffer starts at the limit of 4 MiB and shrinks to the bytes really read; a longer manual
  // is cut off there.
  text.resize(static_cast<qsizetype>(std::fread(text.data(), 1, kMaxManualBytes, in)));
  // The error state has to be read before fclose, after which the stream may no longer be used.
  const bool failed = std::ferror(in) != 0;
  std::fclose(in);
  if (failed) {
    if (errno == 0) errno = EIO;
    WarningMsg(this, "Failed to read manual.md");
    return;
  }
  // The window is created at the first call and reused later. As a child of the main window it is
  // deleted with it, while Qt::Window makes it a separate window on the screen. The text is loaded
  // afresh at each call.
  if (manualWindow_ == nullptr) {
    manualWindow_ = new QTextBrowser(this);
    manualWindow_->setWindowFlags(Qt::Window);
    manualWindow_->setWindowTitle("H264Kelo Manual");
    manualWindow_->setOpenExternalLinks(true);
    manualWindow_->resize(820, 720);
  }
  manualWindow_->setMarkdown(QString::fromUtf8(text));
  manualWindow_->show();
  manualWindow_->raise();
}

// --- Window events -----------------------------------------------------------------------

// The selection moves by one macroblock with Up and Down, and with Shift and any arrow (the
// arrows alone step, as their shortcuts say).
void MainWindow::keyPressEvent(QKeyEvent* event) {
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  switch (event->key()) {
    case Qt::Key_Right:
      // Offsets are given in luma samples, and a macroblock is 16 samples wide and high. Without
      // Shift the key is consumed here with no effect.
      if (shift) MoveSelection(16, 0);
      return;
    case Qt::Key_Left:
      if (shift) MoveSelection(-16, 0);
      return;
    case Qt::Key_Up:
      MoveSelection(0, -16);
      return;
    case Qt::Key_Down:
      MoveSelection(0, 16);
      return;
    default:
      break;
  }
  QMainWindow::keyPressEvent(event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  // dragEnterEvent accepts URLs of whatever kind, so the check for a local file is made here. When
  // several files are dropped, the first one is used.
  if (urls.isEmpty() || !urls.first().isLocalFile()) return;
  event->acceptProposedAction();
  // The path is copied into the queued call, because the event and its data no longer exist when
  // that call runs.
  const QString path = urls.first().toLocalFile();
  // Opened after the drop has finished, as command 220.
  QMetaObject::invokeMethod(
      this, [this, path] { OpenChosenFile(path); }, Qt::QueuedConnection);
}

void MainWindow::SetAnalyzing(bool on) {
  // A repeated call must not get through: a second "on" would record the commands as disabled, and
  // "off" would then leave them disabled for good.
  if (on == analyzing_) return;
  analyzing_ = on;
  if (on) {
    // Playback stops before the commands are locked, since a running timer would go on stepping
    // through the stream under the analysis.
    StopTimer();
    ReleasePlaybackButtons();
    enabledBeforeAnalysis_.clear();
    for (int command : kStreamCommands) {
      enabledBeforeAnalysis_[command] = action(command)->isEnabled();
      action(command)->setEnabled(false);
    }
    // Recent files and drops do not pass through the actions disabled above, so both ways of
    // opening a stream are closed separately.
    recentMenu_->setEnabled(false);
    setAcceptDrops(false);
    return;
  }
  // Commands get back the state they had, not simply "enabled": a field view that was unavailable
  // for this stream stays unavailable.
  for (const auto& [command, enabled] : enabledBeforeAnalysis_)
    action(command)->setEnabled(enabled);
  recentMenu_->setEnabled(true);
  setAcceptDrops(true);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (analyzing_) {  // the analysis holds the stream; the window closes after it
    event->ignore();
    return;
  }
  // The timer stops first, so no further step is started on the stream that is closed next. The
  // display's video is closed after that, and the settings are written last.
  timer_.stop();
  controller_->Close();
  DISP_CloseVideo(display_);
  std::vector<std::string> entries;
  // The menu is the source of the recent list: the text of an entry is its file path, as
  // BuildMenus set it.
  for (QAction* entry : recentMenu_->actions()) entries.push_back(entry->text().toStdString());
  settings_.SaveRecentFiles(entries);
  // Saved before the event is accepted, while the window and its panels are still arranged as the
  // user left them.
  SaveLayout();
  event->accept();
}

}  // namespace kelo
