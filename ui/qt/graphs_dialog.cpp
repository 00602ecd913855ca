#include "ui/qt/graphs_dialog.h"

#include <QPainter>
#include <algorithm>
#include <vector>

#include "base/sample.h"
#include "kelo_utils.h"

namespace kelo {

GraphsDialog::GraphsDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Graphs");
  setFixedSize(320, 230);
}

void GraphsDialog::Refresh(const PictureView& view) {
  // One bin per value of the samples, drawn in 256 columns: each column shows the largest of
  // the bins it covers (2^(BitDepth - 8) of them above 8 bits).
  std::vector<int> bins(size_t{1} << kMaxBitDepth);
  const int n = CalcHistOfDepth(&view, bins.data(), static_cast<int>(bins.size()));
  const int perColumn = std::max(1, n / 256);
  for (int i = 0; i < 256; ++i) {
    const auto first = bins.begin() + i * perColumn;
    histogram_[i] = i * perColumn < n ? *std::max_element(first, first + perColumn) : 0;
  }
  update();
}

void GraphsDialog::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  painter.setPen(Qt::black);
  painter.drawText(QRect(10, 20, width() - 20, 20), Qt::AlignLeft,
                   "Histogram for decoded picture: ");
  KeloDrawGraph(&painter, 30, 70, 286, 198, 0x0000FF, 0, histogram_, 256);
}

}  // namespace kelo
