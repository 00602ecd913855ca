// The messages of the stream as a panel: one row per engine warning or error with the
// picture its step made current, the macroblock and the slice's byte offset when known, its
// code and its text. A click on a row goes to its picture and selects its macroblock.
#pragma once

#include <QWidget>
#include <vector>

#include "ui/qt/stream_controller.h"

class QTableWidget;

namespace kelo {

// Rows kept; the oldest go first.
inline constexpr int kMaxMessageRows = 5000;

class MessagePanel final : public QWidget {
  Q_OBJECT

 public:
  explicit MessagePanel(QWidget* parent);

  void Append(const std::vector<StreamMessage>& messages);
  void Clear();
  QTableWidget* table() const { return table_; }

 Q_SIGNALS:
  // mbAddr -1: the row names no macroblock.
  void pictureRequested(int number, int mbAddr);

 private:
  QTableWidget* table_;
};

}  // namespace kelo
