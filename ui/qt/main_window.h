// The analyser's main window: menus, toolbar, stage tabs, status caption, the picture view
// with its overlays, playback and navigation, and the opening and closing of a stream.
#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>
#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "containers/file_kind.h"
#include "decoder/nal_event.h"
#include "ui/qt/overlays.h"
#include "ui/qt/panels.h"
#include "ui/qt/settings.h"
#include "ui/qt/stream_controller.h"
#include "ui/qt/timeline_data.h"
#include "ui/qt/viewer_state.h"

class QAction;
class QComboBox;
class QLabel;
class QPainter;
class QTextBrowser;
class QActionGroup;
class QDialog;
class QMenu;
class QToolBar;

namespace kelo {

class ClientArea;
class DisplayControlDialog;
struct DisplayWindow;
class GraphsDialog;
class LegendPanel;
class MessagePanel;
class ConformancePanel;
class ComparePanel;
class HexViewPanel;
class TimelineView;
struct DispHandle;
struct TipHandle;

// The modeless information dialogs the main window creates hidden.
enum class InfoDialog : int {
  kMbSearch,
  kHeaderInfo,
  kMbInfo,
  kPixelInfo,
  kSummary,
  kContainerStructure,
  kCount
};

// A copy of a view's luma with only some bit planes kept.
struct BitPlaneCopy {
  std::vector<Sample> luma;
  PictureView Masked(const PictureView& view, uint8_t bits);
};

class MainWindow final : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainWindow(const std::string& settingsPath = DefaultSettingsPath(),
                      QWidget* parent = nullptr);
  ~MainWindow() override;

  // Runs a command of the menus, the toolbar or the context menu.
  void RunCommand(int command);
  // The Open dialog's path: the file type dialog follows (commands 211, 220, a file on the
  // command line).
  void OpenChosenFile(const QString& path);
  // After the file type dialog: a container is converted first. False when nothing opened.
  bool OpenFileOfKind(const std::string& path, FileKind kind, const std::string& convertedPath,
                      bool syntaxParsing);
  // Opens an Annex B (kind 0) or RTP (kind 1) stream and shows its first picture.
  // `positions` of a converted container; an RTP dump's are read when none are given.
  bool OpenStream(const std::string& path, int kind,
                  std::shared_ptr<const ContainerPositions> positions = nullptr);
  // While Analyze File runs, the commands that would change the stream are disabled and
  // ignored, and playback stops.
  void SetAnalyzing(bool on);
  bool analyzing() const { return analyzing_; }
  void CloseStream();
  // Opens an original YUV file for the "Orig YUV" and "Final-Orig" stages.
  bool OpenReferenceYuv(const std::string& path);

  // One step forward, drawn when `display`; the new output number or -1.
  int Step(bool display);
  void StepBack();
  // Makes picture `number` (output number from 1) current and shows it: forward by decoding,
  // back through the resume table; beyond the end the last picture stays.
  void GoToPicture(int number);
  // Shows the current picture as a playback step does (after steps without display).
  void ShowCurrentPicture();
  static constexpr int kLastPicture = 1 << 30;
  // Client-area coordinates.
  void Click(QPoint point);
  // Selects the macroblock and scrolls it into view.
  void SelectMacroblock(int mbX, int mbY);
  // The same by its address in the selected picture (nothing for an address it lacks).
  void SelectMacroblockAt(int mbAddr);
  // Zoom: a scale (0.25 to 16), a step up or down the list of steps, fit to the view.
  void SetZoom(double zoom, QPoint anchor = QPoint(-1, -1));
  void StepZoom(int steps, QPoint anchor = QPoint(-1, -1));
  void FitZoom();
  // The composition-surface point under a client point (negative or beyond: off the picture).
  QPoint PictureAt(QPoint client) const;
  // The client rectangle the picture takes (the part inside the view and beyond it).
  QRect DisplayedPicture() const;
  void Hover(QPoint point);
  // The redraw of the picture view; convert rebuilds the frame surface.
  void Redraw(bool convert);

  const ViewerState& state() const { return s_; }
  // The open stream.
  StreamController& controller() const { return *controller_; }
  QAction* action(int command) const;
  QToolBar* toolbar() const { return toolbar_; }
  QComboBox* zoomBox() const { return zoomBox_; }
  QTextBrowser* manualWindow() const { return manualWindow_; }
  ClientArea* clientArea() const { return client_; }
  DispHandle* display() const { return display_; }
  QTimer& playTimer() { return timer_; }
  QLabel* busyLabel() const { return busyLabel_; }
  QLabel* rateLabel() const { return rateLabel_; }
  QString statusCaption() const;
  QDialog* infoDialog(InfoDialog which) const { return infoDialogs_[static_cast<int>(which)]; }
  // The dock panel that holds an information view, and opening it.
  Panel* panel(InfoDialog which) const { return infoPanels_[static_cast<int>(which)]; }
  void ShowInfoDialog(InfoDialog which);
  // The display window of samples above 8 bits (View > Display Window): stored in the settings,
  // given to the open stream and to every stream opened later, and the picture shown again.
  void SetDisplayWindow(const DisplayWindow& window);
  MessagePanel* messagePanel() const { return messagePanel_; }
  LegendPanel* legend() const { return legend_; }
  ConformancePanel* conformancePanel() const { return conformancePanel_; }
  HexViewPanel* hexView() const { return hexView_; }
  ComparePanel* comparePanel() const { return comparePanel_; }
  const TimelineData& timeline() const { return timeline_; }
  TimelineView* timelineView() const { return timelineView_; }
  // Adds the current picture to the timeline (every picture a step reaches), or an entry of
  // Analyze File.
  void RecordTimeline();
  void RecordTimeline(const TimelineEntry& entry);
  // Writes the timeline as JSON (a ".json" name) or CSV; false when it cannot be written.
  bool ExportTimeline(const std::string& path) const;
  const PanelSet& panels() const { return panels_; }
  // The default layout of the panels around the picture.
  void ResetLayout();
  DisplayControlDialog* displayControl() const { return displayControl_; }
  GraphsDialog* graphs() const { return graphs_; }
  QMenu* recentFilesMenu() const { return recentMenu_; }
  const std::wstring& tipText() const { return tipText_; }
  float psnr() const { return psnr_; }
  const std::string& streamPath() const;
  // While set (a search with "Mark out"), the macroblock mask tints the picture.
  void SetSearchMarks(bool on) { markSearchResults_ = on; }
  // The redraw with conversion that shows the marks.
  void RedrawMarks() {
    s_.redrawLevel = 2;
    Redraw(true);
  }
  std::vector<uint8_t>& mbMask() { return s_.mbMask; }
  // A call to run after the next timer step (the message queue of the search).
  void QueueAfterStep(std::function<void()> call) { messageQueue_.push_back(std::move(call)); }

 Q_SIGNALS:
  // A new picture is shown while paused, or the selection moved: the information views
  // rebuild their texts.
  void pictureChanged();
  void selectionChanged();
  // A playback step has shown a new picture (the dumps and the search follow it).
  void pictureStepped();
  // A step has made a picture current, shown or not (a step back decodes pictures again
  // without showing them).
  void pictureReached();
  // The picture of the selected stage is not available ("Data not available").
  void pictureUnavailable();
  void streamOpened();
  void streamClosed();
  // Engine events for the header trees.
  void nalEvent(const kelo::NalEvent& event);
  void headerParsed(int kind);
  // Tools that the information dialogs carry out (dumps, analysis, checks, container view).
  void toolRequested(int command);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // Construction.
  void BuildActions();
  void BuildMenus();
  void BuildToolbar();
  void BuildContextMenu();
  QAction* AddAction(int command, const QString& text, bool checkable = false);

  // Layout and presentation.
  void Layout();
  // The surfaces and the macroblock mask for a picture of pictureWidth x pictureHeight.
  bool SetUpPictureSurfaces();
  // A stream may change its picture size at an IDR picture: the surfaces follow the current
  // picture's size.
  void FollowPictureFormat();
  void Present();
  void Scrolled();
  void SelectAt(QPoint picture);
  // Scrolls so that the composition rectangle is inside the view.
  void ScrollIntoView(QRect picture);
  void Pan(QPoint delta);
  void UpdateStatusCaption();
  // The zoom box shows the scale in use.
  void ShowZoom();
  void SetCaption(const QString& text);
  void ShowStageTabs();
  int EngineStageOfTab() const;

  // Commands.
  void EnableCommands(int flags);
  void ToggleOverlay(int command, int bit);
  void Toggle(int command);
  void SetStatisticsMode(int mode);
  void ShowLegend();
  void PaintSampleValues(QPainter& painter);
  void SetComponents(int flags);
  void DisplayControlChanged();
  void StartYuvOutput();
  void ToggleReferenceYuv();
  void ReferenceChanged();
  // Why a reference file cannot serve the stream's pictures, or an empty text.
  QString ReferenceSizeProblem(const std::string& path) const;
  // The converted stream's file name: the proposal, or another name when a file of that name
  // exists and the user does not want it replaced; nothing when the user cancels.
  std::optional<std::string> ChooseOutput(const std::string& proposed);
  void OpenShell(const std::string& target, const char* what);
  void ShowAbout();
  void ShowManual();
  bool NeedStream(int command);

  // Streams and settings.
  void OpenRecent(QAction* entry);
  void RememberFile(const std::string& path, int kind);
  void BuildPanels();
  void SaveLayout();
  void DeliverMessages();

  // Playback.
  void StartTimer(int speed, bool forward);
  void StopTimer();
  // No playback button stays pressed (at the end of the stream, and when a stream opens).
  void ReleasePlaybackButtons();
  void TimerStep();
  void RunTimerStep();
  void ShowPlaybackRate();
  void RequestStep(bool forward);
  void ToggleDecodingOrder();
  void SelectField(int command);
  void ToggleVerticalZoom();
  void AskFpsSetting();
  void AskGotoMb();
  void AskGotoPicture();
  void MoveSelection(int dx, int dy);

  // The session of the open stream, or null.
  AnalysisSession* session() const;

  // The overlay shapes of the picture (or field) shown, gathered again only for another one.
  const OverlayShapes& ShapesOf(const OverlayFrame& frame);

  ViewerState s_;
  std::vector<uint8_t> damageTints_;  // the Damage Map of the picture drawn last
  OverlayShapes overlayShapes_;
  std::weak_ptr<const DecodedPicture> shapesPicture_;
  int shapesFieldSel_ = -1;
  StreamController* controller_ = nullptr;
  Settings settings_;
  DispHandle* display_ = nullptr;
  TipHandle* tips_ = nullptr;
  ClientArea* client_ = nullptr;
  QToolBar* toolbar_ = nullptr;
  QComboBox* zoomBox_ = nullptr;
  QTextBrowser* manualWindow_ = nullptr;
  QMenu* recentMenu_ = nullptr;
  QMenu* viewMenu_ = nullptr;
  QMenu* contextMenu_ = nullptr;
  std::map<int, QAction*> actions_;
  QActionGroup* playbackGroup_ = nullptr;
  std::array<QDialog*, static_cast<int>(InfoDialog::kCount)> infoDialogs_{};
  std::array<Panel*, static_cast<int>(InfoDialog::kCount)> infoPanels_{};
  PanelSet panels_{this};
  MessagePanel* messagePanel_ = nullptr;
  LegendPanel* legend_ = nullptr;
  ConformancePanel* conformancePanel_ = nullptr;
  HexViewPanel* hexView_ = nullptr;
  ComparePanel* comparePanel_ = nullptr;
  TimelineData timeline_;
  TimelineView* timelineView_ = nullptr;
  DisplayControlDialog* displayControl_ = nullptr;
  GraphsDialog* graphs_ = nullptr;
  QTimer timer_;
  int nextRecentSlot_ = 0;
  std::deque<std::function<void()>> messageQueue_;
  BitPlaneCopy bitPlaneCopy_;
  float psnr_ = 0;
  int tipMbX_ = -1, tipMbY_ = -1;
  int hoverMbX_ = -1, hoverMbY_ = -1;
  std::wstring tipText_;
  bool markSearchResults_ = false;
  bool analyzing_ = false;
  bool stepping_ = false;  // a timer step is running (and may wait for the worker)
  QLabel* busyLabel_ = nullptr;
  QLabel* rateLabel_ = nullptr;
  QElapsedTimer playClock_;
  std::deque<qint64> shownTimes_;
  std::map<int, bool> enabledBeforeAnalysis_;
};

}  // namespace kelo
