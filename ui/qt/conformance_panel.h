// The conformance panel: verifies the open stream against the buffer model of the hypothetical
// reference decoder, its level and its profile on a thread of its own, lists the broken rules
// (a click goes to the picture) and charts the coded picture buffer's fullness over time with
// the buffer size and the removal instants.
#pragma once

#include <QWidget>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "verify/verifier.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace kelo {

// The fullness of one schedule's buffer: a sawtooth of the bits before and after each removal.
class CpbChart final : public QWidget {
 public:
  explicit CpbChart(QWidget* parent);
  void SetTrace(const CpbTrace* trace);
  const CpbTrace* trace() const { return trace_; }
  QSize sizeHint() const override { return {480, 160}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const CpbTrace* trace_ = nullptr;
};

class ConformancePanel final : public QWidget {
  Q_OBJECT

 public:
  explicit ConformancePanel(QWidget* parent);
  ~ConformancePanel() override;

  // The stream the "Verify stream" button verifies (kind 0 Annex B, 1 RTP); empties the panel.
  void SetStream(const std::string& path, int kind);
  // Verifies that stream in the background; a verification still running is cancelled first.
  // `finished` follows when the report is shown.
  void Verify();
  // Stops a running verification and empties the panel (the stream was closed).
  void Clear();

  QTableWidget* table() const { return table_; }
  const CpbChart* chart() const { return chart_; }
  const QString& verdict() const { return verdict_; }

 Q_SIGNALS:
  void pictureRequested(int number);
  void finished();

 private:
  struct Result {
    VerifyReport report;
    std::vector<int> outputNumbers;  // per violation
  };
  void Stop();
  void Show(std::shared_ptr<Result> result);

  QPushButton* verifyButton_;
  QLabel* status_;
  QComboBox* schedules_;
  QTableWidget* table_;
  CpbChart* chart_;
  QString verdict_;
  std::string path_;
  int kind_ = 0;
  std::shared_ptr<Result> result_;
  std::thread worker_;
  std::shared_ptr<std::atomic<bool>> cancel_;
};

}  // namespace kelo
