// Opening and closing a stream, the remembered files, the engine's messages, the YUV output
// and the reference YUV file.
#include <QAction>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QTabBar>
#include <filesystem>

#include "base/temp_dir.h"
#include "containers/annexb_input.h"
#include "engine/accessors.h"
#include "engine/reference_yuv.h"
#include "kelo_utils.h"
#include "ui/qt/client_area.h"
#include "ui/qt/commands.h"
#include "ui/qt/display_control_dialog.h"
#include "ui/qt/display_window_dialog.h"
#include "ui/qt/file_names.h"
#include "ui/qt/file_type_dialog.h"
#include "ui/qt/graphs_dialog.h"
#include "ui/qt/main_window.h"
#include "ui/qt/message_dialog.h"
#include "ui/qt/message_panel.h"
#include "ui/qt/stream_controller.h"
#include "ui/qt/timeline_view.h"
#include "ui/qt/wait_cursor.h"

namespace kelo {

namespace {

// Both prefixes are five characters long, the count in kPrefixLength, so one substr strips either
// of them from a menu entry. A prefix of another length would cut into the path.
constexpr const char* kAnnexBPrefix = "A/B: ";
constexpr const char* kRtpPrefix = "RTP: ";
constexpr size_t kPrefixLength = 5;
constexpr int kMaxRecentEntries = 4;
constexpr size_t kMaxMessagesShown = 20;

// Gives an empty string when there is no private directory; StreamController::Open then passes a
// null syntax path to the session and goes on without that file.
std::string TempFile(const char* name) {
  const std::string& dir = PrivateTempDir();
  return dir.empty() ? std::string() : (std::filesystem::path(dir) / name).string();
}

// The stream's picture rate from its timing information (two ticks a frame), else 25.
int StreamFps(const SeqParamSet& sps) {
  const VuiParameters& vui = sps.vui;
  // A zero num_units_in_tick would make the division below meaningless, so it counts as missing
  // timing.
  if (!sps.valid || !vui.timing_info_present_flag || vui.num_units_in_tick == 0) return 25;
  const double fps = vui.time_scale / (2.0 * vui.num_units_in_tick);
  // Rounds to the nearest whole rate: a time_scale of 60000 with 1001 units a tick gives 29.97, so
  // 30. A rate outside 1 to 1000 is taken as bad timing data and becomes 25.
  return fps >= 1 && fps <= 1000 ? static_cast<int>(fps + 0.5) : 25;
}

}  // namespace

// An empty `chosen` means the user picks the file in a dialog. The open stream is closed before
// that, so cancelling a later dialog leaves the window without a stream.
void MainWindow::OpenChosenFile(const QString& chosen) {
  if (analyzing_) return;
  if (session() != nullptr) {
    const QString name =
        QString::fromStdString(std::filesystem::path(controller_->path()).filename().string());
    if (QMessageBox::question(this, "Close file?", QString("%1 is opened, close it?").arg(name),
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
      return;
    CloseStream();
  }
  QString path = chosen;
  if (path.isEmpty()) {
    QFileDialog dialog(this, "Open");
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({"All (*)", "H.264 (*.h264 *.264)"});
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    path = dialog.selectedFiles().first();
  }
  const std::string name = LocalFileName(path);
  FileTypeDialog types(name, this);
  if (types.exec() != QDialog::Accepted) return;
  OpenFileOfKind(name, types.kind(), types.outputPath(), types.syntaxParsing());
}

// Turns the input into a stream the decoder reads, converting container kinds to an output file
// first, and hands the result to OpenStream. False when the user gives no output name, the
// preparation fails or the stream does not open.
bool MainWindow::OpenFileOfKind(const std::string& path, FileKind kind,
                                const std::string& convertedPath, bool syntaxParsing) {
  s_.inputKind = static_cast<int>(kind);
  AnnexBRequest request;
  request.path = path;
  request.kind = kind;
  request.structureFiles = syntaxParsing;
  // The FLV structure file numbers its tags across the files of one run of the program.
  static DemuxCarry runCarry;
  request.carry = &runCarry;
  if (ContainerKindOf(kind)) {
    // The output name is settled before any conversion work starts, so Cancel here leaves the disk
    // and the open stream untouched.
    const std::optional<std::string> output =
        ChooseOutput(convertedPath.empty() ? SafeOutputPath(path) : convertedPath);
    if (!output) return false;
    request.outputPath = *output;
  }
  std::string reason;
  std::optional<AnnexBInput> input;
  {
    // The inner scope destroys the wait cursor before the warning below can appear.
    WaitCursor wait;
    input = PrepareAnnexBInput(request, &reason);
  }
  if (!input) {
    QMessageBox::warning(this, "Error",
                         QString("Conversion of %1 failed: %2")
                             .arg(QString::fromStdString(path), QString::fromStdString(reason)));
    return false;
  }
  if (!ContainerKindOf(kind)) return OpenStream(input->path, input->streamKind, input->positions);
  // Set before OpenStream so that the handlers of streamOpened already find it, and again
  // afterwards, because OpenStream may run CloseStream, which resets parts of s_. Without syntax
  // parsing the value is 0.
  s_.structureKind = syntaxParsing ? StructureKindOf(kind) : 0;
  const int structureKind = s_.structureKind;
  const bool opened = OpenStream(input->path, input->streamKind, input->positions);
  if (opened) s_.structureKind = structureKind;
  return opened;
}

// An existing file of the output's name is replaced only when the user says so; otherwise
// the stream goes to the first free name "<name>-<n>.264" beside it.
std::optional<std::string> MainWindow::ChooseOutput(const std::string& proposed) {
  // The error_code overloads of exists keep a failed check from throwing out of the command.
  std::error_code error;
  if (!std::filesystem::exists(proposed, error)) return proposed;
  const std::filesystem::path p(proposed);
  std::string free;
  // Tries up to 999 names and keeps the extension: for "clip.264" with "clip-1.264" taken, the
  // result is "clip-2.264". `free` stays empty when each of them is taken, which changes the text
  // and the meaning of No below.
  for (int n = 1; n < 1000 && free.empty(); ++n) {
    const std::filesystem::path candidate =
        p.parent_path() / (p.stem().string() + "-" + std::to_string(n) + p.extension().string());
    if (!std::filesystem::exists(candidate, error)) free = candidate.string();
  }
  QMessageBox box(
      QMessageBox::Question, "H264Kelo",
      QString("%1 already exists. Replace it?").arg(QString::fromStdString(p.filename().string())),
      QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
  box.setInformativeText(
      free.empty()
          ? QString("No: choose another name in the Open dialog.")
          : QString("No: write the stream to %1 instead.").arg(QString::fromStdString(free)));
  box.setDefaultButton(QMessageBox::No);
  box.exec();
  // Cancel, and No without a free name, both end in nullopt, which OpenFileOfKind treats as a
  // request to stop.
  const QMessageBox::StandardButton answer = box.standardButton(box.clickedButton());
  if (answer == QMessageBox::Yes) return proposed;
  if (answer == QMessageBox::No && !free.empty()) return free;
  return std::nullopt;
}

// Replaces the open stream by the given one and brings the window to its first picture. The order
// matters: the picture format must be known before the surfaces are made, and the surfaces must
// exist before Step runs. A failure on the way leaves no stream open.
bool MainWindow::OpenStream(const std::string& given, int kind,
                            std::shared_ptr<const ContainerPositions> positions) {
  if (analyzing_) return false;
  if (session() != nullptr) CloseStream();
  // Remembered and shown as an absolute path, whatever the working directory later is.
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(given, error);
  const std::string path = error ? given : absolute.lexically_normal().string();
  bool opened = false;
  {
    WaitCursor wait;
    // An RTP file opened directly, as from the recent menu, arrives without positions, so they are
    // scanned here. When the scan finds none, the stream is opened with a null pointer.
    if (!positions && kind == 1) {
      if (std::optional<ContainerPositions> rtp = ScanRtpPositions(path))
        positions = std::make_shared<const ContainerPositions>(std::move(*rtp));
    }
    opened = controller_->Open(path, kind, TempFile("sei.txt"), std::move(positions));
  }
  const DisplayWindow window = LoadDisplayWindow(settings_);
  EngineSetDisplayWindow(session(), window.low, window.high);
  int formatCode = 0;
  // The format is asked for only after a successful open. A stream that opened but has no picture
  // format is closed again too, so session() is null after either failure.
  if (!opened ||
      !EngineGetPictureFormat(session(), &s_.pictureWidth, &s_.pictureHeight, &formatCode)) {
    controller_->Close();
    QMessageBox::critical(this, "Error",
                          "Open failed, please check whether it is a valid H.264/AVC file");
    return false;
  }
  const SeqParamSet sps = EngineGetPictureSps(session());
  // The field commands are offered only when the sequence may hold field or field-coded macroblock
  // pictures, that is when frame_mbs_only_flag is 0 in a valid SPS.
  EnableCommands(kEnablePlayback | kEnableView |
                 (sps.valid && !sps.frame_mbs_only_flag ? kEnableFields : 0));
  s_.selX = s_.selY = 0;

  if (!SetUpPictureSurfaces()) {
    WarningMsg(this, "Failed to init video surface");
    // The commands are already enabled here, so the full CloseStream is needed; the failure above
    // comes before that and closes only the controller.
    CloseStream();
    return false;
  }
  ShowStageTabs();
  Layout();

  setWindowTitle(QString::fromStdString(path));
  if (!controller_->hasStreamBytes())
    QMessageBox::warning(this, "Error", "Failed to open h264 file for data ref");
  // Reached only by streams that opened and have surfaces, so a file that failed never enters the
  // recent menu this way.
  RememberFile(path, kind);
  // The timeline is emptied and given its rate before Step runs, so no entry of the former stream
  // mixes with the new ones.
  timeline_.Clear();
  timelineView_->SetFps(StreamFps(EngineGetPictureSps(session())));
  Q_EMIT streamOpened();
  Step(true);
  // The controller dropped the messages of the open itself, so what is delivered here arose after
  // it.
  DeliverMessages();
  return true;
}

// Expects s_.pictureWidth and s_.pictureHeight to be set already. Used for a new stream and again
// by FollowPictureFormat when the size changes within one.
bool MainWindow::SetUpPictureSurfaces() {
  Layout();
  if (DISP_InitVideo(display_, s_.originX, s_.originY, s_.pictureWidth, s_.pictureHeight) == 0)
    return false;
  // One entry for each 16x16 macroblock, all set to 0xFF: 1920x1088 gives 120 x 68 = 8160 entries.
  // The size must follow the picture, so the mask is rebuilt along with the surface.
  s_.mbMask.assign(static_cast<size_t>(s_.pictureWidth / 16) * (s_.pictureHeight / 16), 0xFF);
  return true;
}

// Adapts the window when the current picture has another size than the last one. Does nothing when
// the format is unknown or unchanged, which keeps the surfaces and the mask as they are.
void MainWindow::FollowPictureFormat() {
  int width = 0, height = 0, formatCode = 0;
  if (!EngineGetPictureFormat(session(), &width, &height, &formatCode) ||
      (width == s_.pictureWidth && height == s_.pictureHeight))
    return;
  s_.pictureWidth = width;
  s_.pictureHeight = height;
  // Keeps the selected macroblock inside the new picture: going from 1920 to 1280 wide, column 100
  // becomes 1280 / 16 - 1 = 79.
  s_.selX = std::min(s_.selX, width / 16 - 1);
  s_.selY = std::min(s_.selY, height / 16 - 1);
  if (!SetUpPictureSurfaces()) WarningMsg(this, "Failed to init video surface");
  Layout();
}

// Brings the window back to its state without a stream. Refused while an analysis runs.
void MainWindow::CloseStream() {
  if (analyzing_) return;
  // The timer stops before the session goes away, so that no tick tries to step a closed stream.
  StopTimer();
  controller_->Close();
  DISP_FillRect(display_, 0xFFFFFFFFu, nullptr);
  DISP_CloseVideo(display_);
  SetCaption(QString());
  s_.view = PictureView{};
  setWindowTitle("h264kelo");
  s_.mbMask.clear();
  s_.analyzed = false;
  for (InfoDialog hidden : {InfoDialog::kMbSearch, InfoDialog::kContainerStructure})
    infoDialog(hidden)->hide();
  graphs_->hide();
  displayControl_->hide();
  s_.RestoreInitialViewOptions();
  s_.stage = 0;
  messageQueue_.clear();
  timeline_.Clear();
  timelineView_->SetCurrent(0);
  TIPS_Hide(tips_);
  // -1 is no macroblock position, so the next tip cannot be mistaken for the one already shown.
  tipMbX_ = tipMbY_ = -1;
  ShowStageTabs();
  EnableCommands(0);
  Layout();
  // Emitted last: its handlers find a null session and the state already reset.
  Q_EMIT streamClosed();
}

// Adds the file to the menu and to the settings, which are kept in step through the slot number.
void MainWindow::RememberFile(const std::string& path, int kind) {
  const QList<QAction*> entries = recentMenu_->actions();
  // Compares only the path behind the prefix, so a file already listed as one kind is not added
  // again when opened as the other.
  for (const QAction* entry : entries)
    if (entry->text().toStdString().substr(kPrefixLength) == path) return;
  const std::string text = (kind == 1 ? kRtpPrefix : kAnnexBPrefix) + path;
  const int slot = nextRecentSlot_;
  // A path that cannot be written on one line of the settings file is not remembered.
  if (!settings_.StoreRecentFile(slot, text)) return;
  // Moves on only after a successful store, so a refused path uses up no slot. The slots form a
  // ring: after 3 comes 0, whose value is overwritten.
  nextRecentSlot_ = (nextRecentSlot_ + 1) % kRecentFileSlots;
  QAction* entry = recentMenu_->addAction(QString::fromStdString(text));
  entry->setData(kCmdRecentFirst + slot);
  connect(entry, &QAction::triggered, this, [this, entry] { OpenRecent(entry); });
  // New entries are appended, so the first action is the oldest. removeAction only takes it out of
  // the menu; the object has to be deleted separately.
  if (recentMenu_->actions().size() > kMaxRecentEntries) {
    QAction* oldest = recentMenu_->actions().first();
    recentMenu_->removeAction(oldest);
    oldest->deleteLater();
  }
}

void MainWindow::OpenRecent(QAction* entry) {
  const std::string text = entry->text().toStdString();
  // Whatever does not start with the Annex B prefix counts as RTP.
  const int kind = text.rfind(kAnnexBPrefix, 0) == 0 ? 0 : 1;
  const std::string path = text.size() > kPrefixLength ? text.substr(kPrefixLength) : std::string();
  // Tests by opening for reading, so an entry whose file exists but cannot be read is dropped from
  // the menu as well.
  if (std::FILE* probe = std::fopen(path.c_str(), "rb")) {
    std::fclose(probe);
  } else {
    recentMenu_->removeAction(entry);
    // This runs inside the entry's own triggered signal, so the deletion is left to the event
    // loop; deleting at once would destroy the sender during its call.
    entry->deleteLater();
    QMessageBox::warning(this, "Error", "This file does not exist any more.");
    return;
  }
  if (session() != nullptr) {
    const QString name =
        QString::fromStdString(std::filesystem::path(controller_->path()).filename().string());
    if (QMessageBox::question(this, "Close file?", QString("%1 is opened, close it?").arg(name),
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
      return;
  }
  s_.inputKind = kind;
  // The old stream is not closed here, since OpenStream does it once the user has agreed.
  OpenStream(path, kind);
}

// The engine's messages of the last call, listed in the message panel once it has returned.
// With message boxes chosen they are also shown in one, outside the decoder, while the timer
// pauses.
void MainWindow::DeliverMessages() {
  const std::vector<StreamMessage> messages = controller_->TakeMessages();
  if (messages.empty()) return;
  // The panel receives each message, also when the box is switched off or suppressed.
  messagePanel_->Append(messages);
  if (!action(kCmdMessageBoxes)->isChecked() || s_.suppressMessages) return;
  // The dialog runs an event loop of its own, in which a running timer would go on stepping and
  // bring further messages.
  const bool wasRunning = timer_.isActive();
  timer_.stop();
  QString text;
  // The box is cut at 20 lines: 25 messages give 20 of them and "... and 5 more messages".
  for (size_t i = 0; i < messages.size() && i < kMaxMessagesShown; ++i)
    text += QString::fromStdString(messages[i].text).trimmed() + "\n";
  if (messages.size() > kMaxMessagesShown)
    text += QString("... and %1 more messages\n").arg(messages.size() - kMaxMessagesShown);
  MessageDialog dialog(text.trimmed(), this);
  dialog.exec();
  if (dialog.dontShowAgain()) s_.suppressMessages = true;
  // Restarted only if it ran before and a stream is still open after the dialog. The interval is
  // in milliseconds: speed 2 at 25 pictures a second gives 20.
  if (wasRunning && session() != nullptr) timer_.start(1000 / (s_.speed * s_.fps));
}

// Needs an open stream, because the session is used directly.
void MainWindow::StartYuvOutput() {
  QFileDialog dialog(this, "Save YUV Output");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilter("All (*)");
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const std::string path = dialog.selectedFiles().first().toStdString();
  if (session()->OpenYuvOutput(path.c_str()) == 0)
    QMessageBox::warning(this, "Error", "Failed to open yuv output file");
  Q_EMIT pictureChanged();
}

void MainWindow::ToggleReferenceYuv() {
  if (s_.referenceOpen) {
    const QString name = QString::fromStdString(session()->referenceYuv().path());
    if (QMessageBox::question(this, "FYI", QString("Close %1?").arg(name),
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
      return;
    // A null path closes the reference.
    EngineOpenReferenceYuv(session(), nullptr);
    s_.referenceOpen = false;
  } else {
    const QString path = QFileDialog::getOpenFileName(this, "Open Original YUV Ref File");
    if (path.isEmpty()) return;
    OpenReferenceYuv(path.toStdString());
    // OpenReferenceYuv calls ReferenceChanged itself, so falling through would redraw everything a
    // second time.
    return;
  }
  ReferenceChanged();
}

bool MainWindow::OpenReferenceYuv(const std::string& path) {
  if (session() == nullptr) return false;
  const QString refusal = ReferenceSizeProblem(path);
  if (!refusal.isEmpty()) {
    QMessageBox::warning(this, "Error", refusal);
    return false;  // an open reference stays as it was
  }
  // Past the size check the old reference is given up: if the open fails, the flag is false and
  // the refresh below still runs, so the view stops showing it.
  s_.referenceOpen = EngineOpenReferenceYuv(session(), path.c_str()) != 0;
  if (!s_.referenceOpen)
    QMessageBox::warning(this, "Error", "Failed to open the original YUV file");
  ReferenceChanged();
  return s_.referenceOpen;
}

// The view, the PSNR and the texts that show it follow the new reference at once.
void MainWindow::ReferenceChanged() {
  ShowStageTabs();
  Layout();
  s_.redrawLevel = 2;
  Redraw(true);
  Q_EMIT pictureChanged();
}

// Returns the text of the refusal, or an empty string when the size fits or cannot be judged.
QString MainWindow::ReferenceSizeProblem(const std::string& path) const {
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(path, error);
  if (error) return QString();  // the open reports a file it cannot read
  // A 4:2:0 frame with one byte a sample takes width x height x 3 / 2 bytes: 352x288 gives 152064.
  // The cast comes first so that the product is formed in the wide type.
  const uintmax_t frame = static_cast<uintmax_t>(s_.pictureWidth) * s_.pictureHeight * 3 / 2;
  // Also keeps the remainder below from dividing by zero.
  if (frame == 0) return QString();
  const QString shape = QString("%1x%2 4:2:0 frames of %3 bytes")
                            .arg(s_.pictureWidth)
                            .arg(s_.pictureHeight)
                            .arg(static_cast<qulonglong>(frame));
  const QString name = QString::fromStdString(std::filesystem::path(path).filename().string());
  if (size < frame)
    return QString("%1 holds %2 bytes, less than one frame: the stream needs %3.")
        .arg(name)
        .arg(static_cast<qulonglong>(size))
        .arg(shape);
  // With 352x288, 304128 bytes are two frames and pass, while 300000 leave a remainder and are
  // refused.
  if (size % frame != 0)
    return QString("%1 holds %2 bytes, which is not a whole number of %3.")
        .arg(name)
        .arg(static_cast<qulonglong>(size))
        .arg(shape);
  return QString();
}

}  // namespace kelo
