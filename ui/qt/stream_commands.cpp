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
#include "containers/demux.h"
#include "engine/engine_api.h"
#include "engine/reference_yuv.h"
#include "kelo_utils.h"
#include "ui/qt/client_area.h"
#include "ui/qt/commands.h"
#include "ui/qt/display_control_dialog.h"
#include "ui/qt/file_type_dialog.h"
#include "ui/qt/graphs_dialog.h"
#include "ui/qt/main_window.h"
#include "ui/qt/message_dialog.h"
#include "ui/qt/wait_cursor.h"

namespace kelo {

namespace {

constexpr const char* kAnnexBPrefix = "A/B: ";
constexpr const char* kRtpPrefix = "RTP: ";
constexpr size_t kPrefixLength = 5;
constexpr int kMaxRecentEntries = 4;
constexpr size_t kMaxMessagesShown = 20;

std::string TempFile(const char* name) {
  const std::string& dir = PrivateTempDir();
  return dir.empty() ? std::string() : (std::filesystem::path(dir) / name).string();
}

}  // namespace

void MainWindow::OpenChosenFile(const QString& chosen) {
  if (s_.stream != nullptr) {
    const QString name =
        QString::fromStdString(std::filesystem::path(streamPath_).filename().string());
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
  FileTypeDialog types(path.toStdString(), this);
  if (types.exec() != QDialog::Accepted) return;
  OpenFileOfKind(path.toStdString(), types.kind(), types.outputPath(), types.syntaxParsing());
}

bool MainWindow::OpenFileOfKind(const std::string& path, FileKind kind,
                                const std::string& convertedPath, bool syntaxParsing) {
  s_.inputKind = static_cast<int>(kind);
  const std::optional<ContainerKind> container = ContainerKindOf(kind);
  if (!container) return OpenStream(path, kind == FileKind::kRtp ? 1 : 0);
  DemuxJob job;
  job.inputPath = path;
  job.outputPath = convertedPath.empty() ? SafeOutputPath(path) : convertedPath;
  job.containerKind = *container;
  if (syntaxParsing) {
    job.structurePath = StructureFilePath();
    if (kind == FileKind::kTransportStream) job.pesPath = PesFilePath();
  }
  std::string reason;
  bool converted = false;
  {
    WaitCursor wait;
    DemuxCarry carry;
    converted = DemuxRun(job, carry, &reason);
  }
  if (!converted) {
    QMessageBox::warning(this, "Error",
                         QString("Conversion of %1 failed: %2")
                             .arg(QString::fromStdString(path), QString::fromStdString(reason)));
    return false;
  }
  s_.structureKind = syntaxParsing ? StructureKindOf(kind) : 0;
  const int structureKind = s_.structureKind;
  const bool opened = OpenStream(job.outputPath, 0);
  if (opened) s_.structureKind = structureKind;
  return opened;
}

bool MainWindow::OpenStream(const std::string& path, int kind) {
  if (s_.stream != nullptr) CloseStream();
  s_.stream = EngineReset();
  EngineSetErrorCallback(s_.stream, [this](uint32_t code, const std::string& text) {
    if (code != 0) pendingMessages_.push_back(text);
  });
  EngineSetNalCallback(s_.stream, [this](const NalEvent& event) { Q_EMIT nalEvent(event); });
  EngineSetHeaderCallback(s_.stream,
                          [this](int headerKind, int) { Q_EMIT headerParsed(headerKind); });
  int opened = 0;
  {
    WaitCursor wait;
    const std::string syntaxPath = TempFile("sei.txt");
    opened = EngineOpen(s_.stream, path.c_str(), kind,
                        syntaxPath.empty() ? nullptr : syntaxPath.c_str());
  }
  pendingMessages_.clear();  // the failure message below says it all
  int formatCode = 0;
  if (opened == 0 ||
      !EngineGetPictureFormat(s_.stream, &s_.pictureWidth, &s_.pictureHeight, &formatCode)) {
    EngineClose(&s_.stream);
    QMessageBox::critical(this, "Error",
                          "Open failed, please check whether it is a valid H.264/AVC file");
    return false;
  }
  const SeqParamSet sps = EngineGetPictureSps(s_.stream);
  EnableCommands(kEnablePlayback | kEnableView |
                 (sps.valid && !sps.frame_mbs_only_flag ? kEnableFields : 0));
  s_.selX = s_.selY = 0;
  streamPath_ = path;
  streamKind_ = kind;

  if (!SetUpPictureSurfaces()) {
    WarningMsg(this, "Failed to init video surface");
    CloseStream();
    return false;
  }
  PlaceInfoDialogs();
  ShowStageTabs();
  Layout();
  s_.resumeTable.assign(kResumeBlock, PositionRecord{});
  s_.resumeFilled = 0;

  setWindowTitle(QString::fromStdString(path));
  s_.dataFile = std::fopen(path.c_str(), "rb");
  if (s_.dataFile == nullptr)
    QMessageBox::warning(this, "Error", "Failed to open h264 file for data ref");
  RememberFile(path, kind);
  Q_EMIT streamOpened();
  Step(true);
  DeliverMessages();
  return true;
}

bool MainWindow::SetUpPictureSurfaces() {
  Layout();
  if (DISP_InitVideo(display_, s_.originX, s_.originY, s_.pictureWidth, s_.pictureHeight) == 0)
    return false;
  s_.mbMask.assign(static_cast<size_t>(s_.pictureWidth / 16) * (s_.pictureHeight / 16), 0xFF);
  return true;
}

void MainWindow::FollowPictureFormat() {
  int width = 0, height = 0, formatCode = 0;
  if (!EngineGetPictureFormat(s_.stream, &width, &height, &formatCode) ||
      (width == s_.pictureWidth && height == s_.pictureHeight))
    return;
  s_.pictureWidth = width;
  s_.pictureHeight = height;
  s_.selX = std::min(s_.selX, width / 16 - 1);
  s_.selY = std::min(s_.selY, height / 16 - 1);
  if (!SetUpPictureSurfaces()) WarningMsg(this, "Failed to init video surface");
  Layout();
}

void MainWindow::CloseStream() {
  StopTimer();
  if (s_.stream != nullptr) EngineClose(&s_.stream);
  DISP_FillRect(display_, 0xFFFFFFFFu, nullptr);
  DISP_CloseVideo(display_);
  SetCaption(QString());
  s_.view = PictureView{};
  setWindowTitle("h264kelo");
  s_.mbMask.clear();
  if (s_.dataFile != nullptr) std::fclose(s_.dataFile);
  s_.dataFile = nullptr;
  s_.resumeTable.clear();
  s_.resumeFilled = 0;
  s_.analyzed = false;
  for (InfoDialog hidden : {InfoDialog::kMbSearch, InfoDialog::kContainerStructure})
    infoDialog(hidden)->hide();
  graphs_->hide();
  displayControl_->hide();
  s_.RestoreInitialViewOptions();
  s_.stage = 0;
  pendingMessages_.clear();
  messageQueue_.clear();
  TIPS_Hide(tips_);
  tipMbX_ = tipMbY_ = -1;
  ShowStageTabs();
  EnableCommands(0);
  Layout();
  Q_EMIT streamClosed();
}

void MainWindow::PlaceInfoDialogs() {
  const QPoint client = client_->mapToGlobal(QPoint(0, 0));
  const int width = client_->width();
  auto place = [&](InfoDialog which, int x, int y) {
    infoDialog(which)->move(client + QPoint(x, y));
  };
  QDialog* mbInfo = infoDialog(InfoDialog::kMbInfo);
  place(InfoDialog::kMbInfo, width - mbInfo->width(), 70);
  place(InfoDialog::kPixelInfo, width - infoDialog(InfoDialog::kPixelInfo)->width(), 400);
  infoDialog(InfoDialog::kSummary)->resize(width, 300);
  place(InfoDialog::kSummary, 0, 100);
  place(InfoDialog::kHeaderInfo, 0, 470);
  if (firstOpenDone_) return;
  firstOpenDone_ = true;
  for (InfoDialog shown :
       {InfoDialog::kMbInfo, InfoDialog::kPixelInfo, InfoDialog::kSummary, InfoDialog::kHeaderInfo})
    infoDialog(shown)->show();
}

void MainWindow::RememberFile(const std::string& path, int kind) {
  const QList<QAction*> entries = recentMenu_->actions();
  for (const QAction* entry : entries)
    if (entry->text().toStdString().substr(kPrefixLength) == path) return;
  const std::string text = (kind == 1 ? kRtpPrefix : kAnnexBPrefix) + path;
  const int slot = nextRecentSlot_;
  nextRecentSlot_ = (nextRecentSlot_ + 1) % kRecentFileSlots;
  settings_.StoreRecentFile(slot, text);
  QAction* entry = recentMenu_->addAction(QString::fromStdString(text));
  entry->setData(kCmdRecentFirst + slot);
  connect(entry, &QAction::triggered, this, [this, entry] { OpenRecent(entry); });
  if (recentMenu_->actions().size() > kMaxRecentEntries) {
    QAction* oldest = recentMenu_->actions().first();
    recentMenu_->removeAction(oldest);
    oldest->deleteLater();
  }
}

void MainWindow::OpenRecent(QAction* entry) {
  const std::string text = entry->text().toStdString();
  const int kind = text.rfind(kAnnexBPrefix, 0) == 0 ? 0 : 1;
  const std::string path = text.size() > kPrefixLength ? text.substr(kPrefixLength) : std::string();
  if (std::FILE* probe = std::fopen(path.c_str(), "rb")) {
    std::fclose(probe);
  } else {
    recentMenu_->removeAction(entry);
    entry->deleteLater();
    QMessageBox::warning(this, "Error", "This file does not exist any more.");
    return;
  }
  if (s_.stream != nullptr) {
    const QString name =
        QString::fromStdString(std::filesystem::path(streamPath_).filename().string());
    if (QMessageBox::question(this, "Close file?", QString("%1 is opened, close it?").arg(name),
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
      return;
  }
  s_.inputKind = kind;
  OpenStream(path, kind);
}

// The engine's messages of the last call, shown once it has returned so that no dialog runs
// inside the decoder. The timer pauses while the message is shown.
void MainWindow::DeliverMessages() {
  if (pendingMessages_.empty()) return;
  std::vector<std::string> messages;
  messages.swap(pendingMessages_);
  if (s_.suppressMessages) return;
  const bool wasRunning = timer_.isActive();
  timer_.stop();
  QString text;
  for (size_t i = 0; i < messages.size() && i < kMaxMessagesShown; ++i)
    text += QString::fromStdString(messages[i]).trimmed() + "\n";
  if (messages.size() > kMaxMessagesShown)
    text += QString("... and %1 more messages\n").arg(messages.size() - kMaxMessagesShown);
  MessageDialog dialog(text.trimmed(), this);
  dialog.exec();
  if (dialog.dontShowAgain()) s_.suppressMessages = true;
  if (wasRunning && s_.stream != nullptr) timer_.start(1000 / (s_.speed * s_.fps));
}

void MainWindow::StartYuvOutput() {
  QFileDialog dialog(this, "Save YUV Output");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilter("All (*)");
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const std::string path = dialog.selectedFiles().first().toStdString();
  if (s_.stream->OpenYuvOutput(path.c_str()) == 0)
    QMessageBox::warning(this, "Error", "Failed to open yuv output file");
  Q_EMIT pictureChanged();
}

void MainWindow::ToggleReferenceYuv() {
  if (s_.referenceOpen) {
    const QString name = QString::fromStdString(s_.stream->referenceYuv().path());
    if (QMessageBox::question(this, "FYI", QString("Close %1?").arg(name),
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
      return;
    EngineOpenReferenceYuv(s_.stream, nullptr);
    s_.referenceOpen = false;
  } else {
    const QString path = QFileDialog::getOpenFileName(this, "Open Original YUV Ref File");
    if (path.isEmpty()) return;
    OpenReferenceYuv(path.toStdString());
    return;
  }
  ShowStageTabs();
  Layout();
  s_.redrawLevel = 2;
  Redraw(true);
}

bool MainWindow::OpenReferenceYuv(const std::string& path) {
  if (s_.stream == nullptr) return false;
  s_.referenceOpen = EngineOpenReferenceYuv(s_.stream, path.c_str()) != 0;
  if (!s_.referenceOpen)
    QMessageBox::warning(this, "Error", "Failed to open the original YUV file");
  ShowStageTabs();
  Layout();
  s_.redrawLevel = 2;
  Redraw(true);
  return s_.referenceOpen;
}

}  // namespace kelo
