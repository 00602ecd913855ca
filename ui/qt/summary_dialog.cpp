#include "ui/qt/summary_dialog.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressDialog>
#include <QUrl>
#include <cstdio>

#include "ui/qt/info_dialogs.h"
#include "ui/qt/wait_cursor.h"
#include "ui/text/stats_file.h"
#include "ui/text/summary_text.h"

namespace kelo {

SummaryDialog::SummaryDialog(InfoDialogSet& set, QWidget* parent)
    : InfoTextDialog("Summary", {"Picture", "Stream", "Picture statistics"}, parent), set_(set) {}

std::string SummaryDialog::TabText(int tab) {
  const AnalysisSession* s = set_.stream();
  if (s == nullptr) return std::string();
  if (tab == 0) return PictureSummaryText(s, set_.ViewState());
  if (tab == 1) return StreamSummaryText(s, set_.ViewState());
  if (tab == 2) return PictureStatisticsText(s, set_.ViewState());
  return std::string();
}

void SummaryDialog::AnalyzeFile(const QString& outputPath) {
  MainWindow& window = set_.window();
  AnalysisSession* s = set_.stream();
  if (s == nullptr) return;
  if (QMessageBox::question(&window, "H264Kelo",
                            "This operation may take some time and may reset frame no to 0, are "
                            "you sure to continue?",
                            QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes ||
      analyzed_)
    return;
  QString path = outputPath;
  if (path.isEmpty()) {
    QFileDialog dialog(&window, "Analyze File");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter("All (*)");
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      path = dialog.selectedFiles().first();
  }
  std::FILE* out = path.isEmpty() ? nullptr : std::fopen(path.toLocal8Bit().constData(), "w");
  if (out == nullptr) {
    QMessageBox::warning(&window, "Error", "Failed to open output file");
    return;
  }
  const ViewerState& state = window.state();
  const PositionRecord* first = window.controller().resumeRecord(1);
  const PositionRecord start = first != nullptr ? *first : PositionRecord{};
  QProgressDialog progress("Analyzing the stream...", "Cancel", 0, 0, &window);
  progress.setWindowTitle("Analyze File");
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(0);
  window.SetAnalyzing(true);
  {
    WaitCursor wait;
    kelo::AnalyzeFile(
        *s, start, state.fieldSel,
        [&](int number, const PictureStats& stats) {
          std::fputs(AnalyzeLine(number, stats).c_str(), out);
          set_.PictureReached();
          window.RecordTimeline();
          progress.setLabelText(QString("Analyzing the stream: picture %1").arg(number));
        },
        [&] {
          QCoreApplication::processEvents();
          return progress.wasCanceled();
        });
  }
  window.SetAnalyzing(false);
  const bool cancelled = progress.wasCanceled();
  progress.close();
  std::fclose(out);
  analyzed_ = !cancelled;
  window.Step(true);  // the first picture again
  QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

}  // namespace kelo
