/*
 * Shows summary texts of the current stream in tabs and runs the analysis of a whole file. The
 * analysis walks the stream in sessions of its own and writes one line a picture to a chosen file,
 * while the window receives timeline entries and tool flags. Worker threads pack both into one
 * string for each picture, the run's thread unpacks it, and a timer on the window's thread
 * collects the results under a mutex. The output file and the shared data must outlive the run, so
 * they are released only after it has been waited for.
 */
#include "ui/qt/summary_dialog.h"

#include <QDesktopServices>
#include <QEventLoop>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "ui/qt/info_dialogs.h"
#include "ui/qt/timeline_data.h"
#include "ui/text/analysis_run.h"
#include "ui/text/stats_file.h"
#include "ui/text/summary_text.h"

namespace kelo {

namespace {

// The progress dialog follows the run this often.
constexpr int kProgressMs = 40;

// What a picture of the run gives the window beside its line.
struct PictureOfRun {
  TimelineEntry entry;
  uint32_t tools = 0;
};
// The struct travels as raw bytes at the head of a string, which memcpy allows only for trivially
// copyable types.
static_assert(std::is_trivially_copyable_v<PictureOfRun>);

}  // namespace

// The order of the titles fixes the tab numbers that TabText tests.
SummaryDialog::SummaryDialog(InfoDialogSet& set, QWidget* parent)
    : InfoTextDialog("Summary", {"Picture", "Stream", "Picture statistics"}, parent), set_(set) {}

// Builds the text anew from the stream and view state at each call; empty without a stream.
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
  // The walk runs on sessions of its own: the window's stream stays where it is and its
  // worker goes on. Each picture's line, timeline entry and tools are described on the walk's
  // workers; the lines go to the file on the run's thread, the entries and tools come here
  // through `pending`.
  struct Pending {
    std::mutex mutex;
    std::vector<TimelineEntry> entries;
    uint32_t tools = 0;
  } pending;
  const int fieldSel = window.state().fieldSel;
  AnalysisRun run;
  // hardware_concurrency may return 0 when the count is unknown, hence the minimum of one worker.
  const bool started = run.Start(
      window.controller().path(), window.controller().kind(), s->orderMode(), fieldSel,
      static_cast<int>(std::max(1u, std::thread::hardware_concurrency())),
      [](const AnalysisSession& a, int number, const PictureStats& stats) {
        PictureOfRun picture{TimelineEntryOf(&a), 0};
        for (int field = 1; field <= 3; ++field) picture.tools |= EngineGetToolFlags(&a, field);
        // Layout of the string: first sizeof picture bytes of the struct, then the text line. The
        // receiving function below splits it at the same place.
        std::string description(sizeof picture, '\0');
        std::memcpy(description.data(), &picture, sizeof picture);
        return description + AnalyzeLine(number, stats);
      },
      [&](std::string_view description) {
        PictureOfRun picture;
        std::memcpy(&picture, description.data(), sizeof picture);
        const std::string_view line = description.substr(sizeof picture);
        // Written outside the lock, since only the run's thread uses the file until the run is
        // over.
        std::fwrite(line.data(), 1, line.size(), out);
        std::lock_guard<std::mutex> lock(pending.mutex);
        pending.entries.push_back(picture.entry);
        pending.tools |= picture.tools;
      });
  if (!started) {
    std::fclose(out);
    QMessageBox::warning(&window, "Error",
                         "Open failed, please check whether it is a valid H.264/AVC file");
    return;
  }
  QProgressDialog progress("Analyzing the stream...", "Cancel", 0, 1000, &window);
  progress.setWindowTitle("Analyze File");
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(0);
  // Without these two settings the dialog would reset and close itself on reaching 1000, before
  // the loop below has ended.
  progress.setAutoClose(false);
  progress.setAutoReset(false);
  window.SetAnalyzing(true);
  const auto takePending = [&] {
    std::vector<TimelineEntry> entries;
    uint32_t tools = 0;
    {
      std::lock_guard<std::mutex> lock(pending.mutex);
      // Swapping keeps the lock short, and the window is updated after it is released. Emptying
      // both members hands each result over once.
      entries.swap(pending.entries);
      tools = std::exchange(pending.tools, 0u);
    }
    for (const TimelineEntry& entry : entries) window.RecordTimeline(entry);
    set_.AddStreamTools(tools);
  };
  {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      takePending();
      // Cancel only asks the run to stop; the loop goes on until the run reports that it has
      // finished.
      if (progress.wasCanceled()) run.Cancel();
      progress.setValue(run.permille());
      progress.setLabelText(QString("Analyzing the stream: picture %1").arg(run.pictures()));
      if (run.finished()) loop.quit();
    });
    poll.start(kProgressMs);
    loop.exec();
  }
  // Results may arrive after the last tick, so they are collected once more when the run's thread
  // can add nothing further.
  run.Wait();
  takePending();
  window.SetAnalyzing(false);
  const bool cancelled = run.cancelled();
  progress.close();
  std::fclose(out);
  // A cancelled run does not count, so the analysis can be started again.
  analyzed_ = !cancelled;
  window.GoToPicture(1);  // the viewer is back at the start
  // Opened after fclose, which has flushed the last lines to the file.
  QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

}  // namespace kelo
