/*
 * Creates the information dialogs of the main window and keeps them in step with it. Window
 * signals are routed here to refresh, clear or extend the dialogs, and toolRequested commands are
 * passed to the dialog or action that handles them. The set also holds state that outlasts one
 * picture: the open macroblock dump and the tool flags gathered so far, both dropped when the
 * stream closes. Dialogs read the window through ViewState, a snapshot built anew on each call.
 */
#include "ui/qt/info_dialogs.h"

#include <QMessageBox>
#include <algorithm>
#include <cerrno>

#include "engine/accessors.h"
#include "kelo_utils.h"
#include "ui/qt/commands.h"
#include "ui/qt/container_view_dialog.h"
#include "ui/qt/dump_type_dialog.h"
#include "ui/qt/header_info_dialog.h"
#include "ui/qt/mb_info_dialog.h"
#include "ui/qt/mb_search_dialog.h"
#include "ui/qt/message_panel.h"
#include "ui/qt/oneseg_dialog.h"
#include "ui/qt/pixel_info_dialog.h"
#include "ui/qt/summary_dialog.h"

namespace kelo {

// The dialogs receive *this while the set is still being built, so their constructors may store
// the reference but must not rely on members initialised later.
InfoDialogSet::InfoDialogSet(MainWindow* window)
    : QObject(window),
      window_(window),
      mbInfo_(new MbInfoDialog(*this, window)),
      pixelInfo_(new PixelInfoDialog(*this, window)),
      headerInfo_(new HeaderInfoDialog(*this, window)),
      summary_(new SummaryDialog(*this, window)),
      mbSearch_(new MbSearchDialog(*this, window)),
      containerView_(new ContainerViewDialog(*this, window)) {
  // The texts are refreshed before the header trees, which PictureShown marks dirty and rebuilds
  // at once.
  connect(window, &MainWindow::pictureChanged, this, [this] {
    RefreshShownTexts();
    headerInfo_->PictureShown();
  });
  connect(window, &MainWindow::selectionChanged, this, [this] {
    mbInfo_->Refresh();
    pixelInfo_->Refresh();
  });
  connect(window, &MainWindow::pictureStepped, this, [this] { PictureStepped(); });
  connect(window, &MainWindow::pictureReached, this, [this] { PictureReached(); });
  connect(window, &MainWindow::nalEvent, headerInfo_, &HeaderInfoDialog::AddNalEvent);
  connect(window, &MainWindow::headerParsed, headerInfo_, &HeaderInfoDialog::HeaderParsed);
  connect(window, &MainWindow::streamOpened, this, [this] {
    // The byte source follows the stream: opened here with its path, and given an empty path when
    // the stream closes.
    mbInfo_->OpenStreamBytes(window_->streamPath());
    window_->messagePanel()->Clear();
    summary_->ForgetAnalysis();
    headerInfo_->Refresh();
  });
  connect(window, &MainWindow::streamClosed, this, [this] {
    // Closing the dump and zeroing the flags here keeps pictures and tools of one stream out of
    // the next one's results.
    mbDump_.Close();
    streamTools_ = 0;
    mbInfo_->OpenStreamBytes(std::string());
    for (InfoTextDialog* text :
         {static_cast<InfoTextDialog*>(mbInfo_), static_cast<InfoTextDialog*>(pixelInfo_),
          static_cast<InfoTextDialog*>(summary_)})
      text->Clear();
    headerInfo_->Clear();
    mbSearch_->ClearResult();
    containerView_->Clear();
  });
  connect(window, &MainWindow::toolRequested, this, [this](int command) { RunTool(command); });
}

// kCount is no dialog and yields null, as does a value outside the enum.
QDialog* InfoDialogSet::dialog(InfoDialog which) const {
  switch (which) {
    case InfoDialog::kMbSearch:
      return mbSearch_;
    case InfoDialog::kHeaderInfo:
      return headerInfo_;
    case InfoDialog::kMbInfo:
      return mbInfo_;
    case InfoDialog::kPixelInfo:
      return pixelInfo_;
    case InfoDialog::kSummary:
      return summary_;
    case InfoDialog::kContainerStructure:
      return containerView_;
    case InfoDialog::kCount:
      break;
  }
  return nullptr;
}

InfoViewState InfoDialogSet::ViewState() const {
  const ViewerState& state = window_->state();
  InfoViewState v;
  v.selX = state.selX;
  v.selY = state.selY;
  v.fieldSel = state.fieldSel;
  v.currentPicture = state.currentPicture;
  v.referenceOpen = state.referenceOpen;
  v.psnr = window_->psnr();
  v.fileName = window_->streamPath();
  // The reference path is filled in only with a stream present and the reference open; otherwise
  // it stays as default constructed, like dumpPath without an open dump.
  if (stream() != nullptr && state.referenceOpen) v.referencePath = stream()->referenceYuv().path();
  if (mbDump_.isOpen()) v.dumpPath = mbDump_.path();
  v.streamTools = streamTools_;
  return v;
}

void InfoDialogSet::RefreshShownTexts() {
  mbInfo_->Refresh();
  pixelInfo_->Refresh();
  summary_->Refresh();
}

void InfoDialogSet::PictureReached() {
  const AnalysisSession* s = stream();
  // Flags are only ever added, over field selections 1 to 3, so streamTools_ covers every picture
  // reached since the stream was opened rather than the current one.
  for (int fieldSel = 1; fieldSel <= 3; ++fieldSel) streamTools_ |= EngineGetToolFlags(s, fieldSel);
  // The search marks belong to the picture searched.
  std::vector<uint8_t>& mask = window_->mbMask();
  // Every entry is set to 0xFF while the vector keeps its size.
  std::fill(mask.begin(), mask.end(), 0xFF);
}

void InfoDialogSet::PictureStepped() {
  const AnalysisSession* s = stream();
  if (s == nullptr) return;
  // Pictures are appended only as they are stepped to while a dump is open, using the field
  // selection in force at that moment.
  if (mbDump_.isOpen())
    mbDump_.AppendPicture(s, window_->state().fieldSel, window_->state().currentPicture);
  mbSearch_->ClearResult();
}

void InfoDialogSet::StartMbDump() {
  if (stream() == nullptr) {
    QMessageBox::information(window_, "H264Kelo", "Please open a h.264/avc file first.");
    return;
  }
  DumpTypeDialog dialog("Select Dump Info Type", MbDumpKindTexts(), window_);
  // An open dump offers its own path again as the default.
  if (mbDump_.isOpen()) dialog.SetPath(QString::fromStdString(mbDump_.path()));
  if (dialog.exec() != QDialog::Accepted) return;
  errno = 0;
  // The chosen row is cast straight to MbDumpKind, so MbDumpKindTexts must list its texts in the
  // order of that enum.
  if (!mbDump_.Open(dialog.path(), static_cast<MbDumpKind>(dialog.kind())))
    WarningMsg(window_, "Failed to open MB Info dump file");
  // Runs after a failed open too, because the dump state that ViewState reports may have changed.
  summary_->Refresh();
}

void InfoDialogSet::EndMbDump() {
  // Closed before the refresh, so that ViewState no longer reports a dump path.
  mbDump_.Close();
  summary_->Refresh();
}

void InfoDialogSet::RunTool(int command) {
  switch (command) {
    case kCmdStartMbDump:
      StartMbDump();
      break;
    case kCmdEndMbDump:
      EndMbDump();
      break;
    case kCmdDumpHeaderTree:
      headerInfo_->DumpCurrentTree();
      break;
    case kCmdOneSegCheck:
      RunOneSegCheck(window_, stream(), window_->state().fieldSel);
      break;
    case kCmdAnalyzeFile:
      summary_->AnalyzeFile();
      break;
    case kCmdContainerStructure:
      containerView_->ShowStructure();
      break;
    // Commands without a case here are ignored.
    default:
      break;
  }
}

}  // namespace kelo
