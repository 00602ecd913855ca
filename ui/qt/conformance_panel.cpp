/*
 * Verifies a stream on a worker thread and presents the report as a verdict, a table of violations
 * and a chart of buffer fullness. Verify starts the worker, which fills a Result of its own and
 * posts it to the GUI thread, where Show takes it over and fills the widgets. Each run has its own
 * shared cancel flag, tested by the worker and again by the posted call, so the result of a
 * stopped run is dropped. The chart keeps a bare pointer into the traces of result_, so it needs a
 * new trace whenever result_ is replaced or reset.
 */
#include "ui/qt/conformance_panel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

namespace kelo {

namespace {

// The order must match the header labels set in the constructor; kColumnCount stays last so that
// it equals the number of columns, 6.
enum Column { kPicture, kDecoding, kOffset, kClause, kRule, kValues, kColumnCount };

// The editable flag is left out, so cells can be selected but not changed.
QTableWidgetItem* Cell(const QString& text) {
  auto* item = new QTableWidgetItem(text);
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  return item;
}

// Rates and sizes are divided by 1000: NAL schedule 0 with cbr set, a bitRate of 2500000 and a
// cpbSize of 1000000 reads "NAL HRD 0: CBR 2500 kbit/s, 1000 kbit".
QString ScheduleName(const CpbSchedule& s) {
  return QString("%1 HRD %2: %3 %4 kbit/s, %5 kbit%6")
      .arg(s.nal ? "NAL" : "VCL")
      .arg(s.schedSelIdx)
      .arg(s.cbr ? "CBR" : "VBR")
      .arg(s.bitRate / 1000, 0, 'f', 0)
      .arg(s.cpbSize / 1000, 0, 'f', 0)
      .arg(s.inferred ? " (level default)" : "");
}

}  // namespace

CpbChart::CpbChart(QWidget* parent) : QWidget(parent) {
  setMinimumHeight(120);
}

// The trace is not copied: its owner must keep it alive until another trace or null is set.
void CpbChart::SetTrace(const CpbTrace* trace) {
  trace_ = trace;
  update();
}

void CpbChart::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().base());
  if (trace_ == nullptr || trace_->points.empty()) {
    p.drawText(rect(), Qt::AlignCenter, "No buffer model");
    return;
  }
  const std::vector<CpbPoint>& points = trace_->points;
  // The last removal ends the time axis. The lower bound keeps t1 - t0 above zero when that
  // removal is at time 0, because x() divides by it.
  const double t0 = 0, t1 = std::max(points.back().removal, 1e-6);
  double top = trace_->schedule.cpbSize;
  // A fullness above the buffer size raises the scale, so the curve crosses the dashed limit but
  // stays inside the chart.
  for (const CpbPoint& pt : points) top = std::max(top, pt.fullnessBefore);
  const QRectF area = QRectF(rect()).adjusted(40, 8, -8, -16);
  // In a 480 by 160 widget the area spans x 40 to 472 and y 8 to 144. With t1 = 2, a removal at 1
  // s lands at 40 + 0.5 * 432 = 256, and half of top lands at 144 - 0.5 * 136 = 76.
  auto x = [&](double t) { return area.left() + (t - t0) / (t1 - t0) * area.width(); };
  auto y = [&](double bits) { return area.bottom() - bits / top * area.height(); };
  p.setPen(QPen(Qt::red, 1, Qt::DashLine));
  p.drawLine(QPointF(area.left(), y(trace_->schedule.cpbSize)),
             QPointF(area.right(), y(trace_->schedule.cpbSize)));
  p.setPen(palette().text().color());
  p.drawText(QPointF(2, y(trace_->schedule.cpbSize) + 4),
             QString::number(trace_->schedule.cpbSize / 1000, 'f', 0) + "k");
  p.drawLine(area.bottomLeft(), area.bottomRight());
  // The fullness: it grows while bits arrive and drops at each removal.
  QPolygonF line;
  line << QPointF(x(0), y(0));
  // Two points at the same x draw the vertical drop of a removal; the line to the next pair is the
  // rise in between.
  for (const CpbPoint& pt : points) {
    line << QPointF(x(pt.removal), y(pt.fullnessBefore))
         << QPointF(x(pt.removal), y(pt.fullnessAfter));
  }
  p.setPen(QPen(palette().highlight().color(), 1.5));
  p.drawPolyline(line);
  // The removal instants under the axis.
  p.setPen(palette().text().color());
  for (const CpbPoint& pt : points)
    p.drawLine(QPointF(x(pt.removal), area.bottom()), QPointF(x(pt.removal), area.bottom() + 4));
  p.drawText(QPointF(area.right() - 60, area.bottom() + 14), QString("%1 s").arg(t1, 0, 'f', 2));
}

ConformancePanel::ConformancePanel(QWidget* parent)
    : QWidget(parent),
      verifyButton_(new QPushButton("Verify stream", this)),
      status_(new QLabel(this)),
      schedules_(new QComboBox(this)),
      table_(new QTableWidget(this)),
      chart_(new CpbChart(this)) {
  setWindowTitle("Conformance");
  table_->setColumnCount(kColumnCount);
  table_->setHorizontalHeaderLabels({"Picture", "Decoding", "Offset", "Clause", "Rule", "Values"});
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setWordWrap(false);
  auto* top = new QHBoxLayout;
  top->addWidget(verifyButton_);
  top->addWidget(status_, 1);
  top->addWidget(schedules_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(top);
  layout->addWidget(table_, 2);
  layout->addWidget(chart_, 1);
  verifyButton_->setEnabled(false);
  connect(verifyButton_, &QPushButton::clicked, this, [this] { Verify(); });
  // The number is read from the row's kPicture cell whichever column was clicked. Rows showing "-"
  // there hold 0 or less and request nothing.
  connect(table_, &QTableWidget::cellClicked, this, [this](int row, int) {
    const int number = table_->item(row, kPicture)->data(Qt::UserRole).toInt();
    if (number > 0) Q_EMIT pictureRequested(number);
  });
  // Clearing the list reports index -1, which takes the trace off the chart. The first item added
  // becomes current and is looked up here, so result_ must be set before the list is filled.
  connect(schedules_, &QComboBox::currentIndexChanged, this, [this](int index) {
    const bool valid =
        result_ && index >= 0 && index < static_cast<int>(result_->report.traces.size());
    chart_->SetTrace(valid ? &result_->report.traces[index] : nullptr);
  });
}

// A std::thread that is still joinable ends the program when destroyed, and the worker uses this
// panel, so it is joined first.
ConformancePanel::~ConformancePanel() {
  Stop();
}

void ConformancePanel::Stop() {
  // The flag must be set before the join, or the join would wait for the whole verification. A
  // result already queued sees the same flag and is not shown.
  if (cancel_) cancel_->store(true);
  if (worker_.joinable()) worker_.join();
  cancel_.reset();
}

void ConformancePanel::Clear() {
  Stop();
  path_.clear();
  verifyButton_->setEnabled(false);
  result_.reset();
  schedules_->clear();
  chart_->SetTrace(nullptr);
  table_->setRowCount(0);
  status_->clear();
  verdict_.clear();
}

void ConformancePanel::SetStream(const std::string& path, int kind) {
  Clear();
  path_ = path;
  kind_ = kind;
  verifyButton_->setEnabled(!path.empty());
}

void ConformancePanel::Verify() {
  Stop();
  if (path_.empty()) return;
  const std::string path = path_;
  const int kind = kind_;
  verifyButton_->setEnabled(false);
  status_->setText("Verifying...");
  cancel_ = std::make_shared<std::atomic<bool>>(false);
  // The worker and the posted call share ownership of the flag, so it outlives the reset of
  // cancel_ in Stop.
  std::shared_ptr<std::atomic<bool>> cancel = cancel_;
  worker_ = std::thread([this, path, kind, cancel] {
    auto result = std::make_shared<Result>();
    StreamVerifier verifier;
    bool complete = true;
    try {
      // The pictures' records on every core while the access units are read.
      BatchOptions batch;
      batch.path = path;
      batch.kind = kind;
      // hardware_concurrency may return 0 when the count is unknown; at least one worker is asked
      // for.
      batch.workers = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
      batch.use = PictureUse::kRecordsOnly;
      verifier.ScanWhile(path, kind, [&] {
        RunBatch(batch, verifier.DecodedPictureWalk(cancel.get()), BatchOutput{});
      });
      complete = !cancel->load();
      result->report = verifier.Finish();
    } catch (const StreamError& e) {
      result->report.violations.push_back({-1, -1, "", "the stream could not be read", e.text});
    } catch (const std::exception& e) {
      result->report.violations.push_back({-1, -1, "", "the verification failed", e.what()});
    }
    // A cancelled run has only part of the pictures' records, so its report is discarded. The flag
    // is read again here because Stop may have come during Finish or an exception may have skipped
    // the first read.
    if (!complete || cancel->load()) return;
    // The numbers are looked up now because the verifier lives only in this thread function; entry
    // i belongs to violation i.
    for (const Violation& v : result->report.violations)
      result->outputNumbers.push_back(verifier.OutputNumberOf(v.accessUnit));
    QMetaObject::invokeMethod(
        this,
        [this, result, cancel] {
          if (!cancel->load()) Show(result);
        },
        Qt::QueuedConnection);
  });
}

void ConformancePanel::Show(std::shared_ptr<Result> result) {
  // Posting this call was the worker's last step, so the join only waits for its function to
  // return.
  if (worker_.joinable()) worker_.join();
  result_ = std::move(result);
  const VerifyReport& r = result_->report;
  verifyButton_->setEnabled(true);
  // The total includes the omitted violations, which get no row: 100 listed and 20 omitted read as
  // 120 violations.
  const int broken = static_cast<int>(r.violations.size()) + r.omitted;
  verdict_ = r.conforms()
                 ? QString("Conforms: %1 access units, %2 profile, level %3")
                       .arg(r.accessUnits)
                       .arg(QString::fromStdString(r.profile), QString::fromStdString(r.level))
                 : QString("Does not conform: %1 violations").arg(broken);
  status_->setText(verdict_);
  table_->setUpdatesEnabled(false);
  table_->setRowCount(static_cast<int>(r.violations.size()));
  for (int row = 0; row < static_cast<int>(r.violations.size()); ++row) {
    const Violation& v = r.violations[row];
    const int output = result_->outputNumbers[row];
    QTableWidgetItem* picture = Cell(output > 0 ? QString::number(output) : QString("-"));
    picture->setData(Qt::UserRole, output);
    table_->setItem(row, kPicture, picture);
    table_->setItem(row, kDecoding,
                    Cell(v.accessUnit >= 0 ? QString::number(v.accessUnit + 1) : QString("-")));
    table_->setItem(row, kOffset, Cell(v.position >= 0 ? QString::number(v.position) : "-"));
    table_->setItem(row, kClause, Cell(QString::fromStdString(v.clause)));
    table_->setItem(row, kRule, Cell(QString::fromStdString(v.rule)));
    table_->setItem(row, kValues, Cell(QString::fromStdString(v.values)));
  }
  table_->resizeColumnsToContents();
  table_->setUpdatesEnabled(true);
  schedules_->clear();
  for (const CpbTrace& trace : r.traces) schedules_->addItem(ScheduleName(trace.schedule));
  chart_->SetTrace(r.traces.empty() ? nullptr : &r.traces.front());
  Q_EMIT finished();
}

}  // namespace kelo
