#include "ui/qt/graphs_dialog.h"

#include <QPainter>

#include "kelo_utils.h"

namespace kelo {

GraphsDialog::GraphsDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Graphs");
  setFixedSize(320, 230);
}

void GraphsDialog::Refresh(const PictureView& view) {
  CalcHist(&view, histogram_);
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
