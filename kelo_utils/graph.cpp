// KeloDrawGraph and WarningMsg.
#include <QMessageBox>
#include <QPainter>
#include <QPolygon>
#include <cerrno>
#include <cstring>

#include "kelo_utils.h"
#include "kelo_utils/disp_handle.h"

namespace kelo {

// Draws two axes and, depending on the mode, a curve or bars through the caller's painter, whose
// state is saved and restored. Separately, it reports the current errno in a message box.
int KeloDrawGraph(QPainter* dc, int x0, int yTop, int x1, int yBase, uint32_t colourRef, int mode,
                  const int* data, int n) {
  if (dc == nullptr) return 1;
  const QColor colour = QColor::fromRgb(PixelOfColourRef(colourRef));
  dc->save();
  dc->setPen(QPen(colour, 1));
  dc->drawLine(x0, yTop, x0, yBase);
  dc->drawLine(x0, yBase, x1, yBase);
  if (mode == 0 && data != nullptr) {
    QPolygon curve(256);
    // Entry v lands at x0 + v, and only its low byte counts, so 300 is drawn 44 high.
    for (int i = 0; i < 256; ++i) curve.setPoint(i, x0 + 255 - i, yBase - (data[255 - i] & 0xFF));
    dc->drawPolyline(curve);
  } else if (mode == 1 && data != nullptr) {
    constexpr int kRecordInts = 9;
    // The last record is left out, so n of 1 or less draws no bars.
    for (int k = n - 2; k >= 0; --k) {
      const int value = data[k * kRecordInts + 5] / 1000;
      dc->fillRect(QRect(x0 + 3 * k, yBase - value, 3, value), colour);
    }
  }
  dc->restore();
  return 1;
}

int WarningMsg(QWidget* window, const char* caption) {
  // Read first, because building the message box may change errno.
  const int code = errno;
  QMessageBox::critical(window, caption != nullptr ? caption : "", std::strerror(code));
  return 0;
}

}  // namespace kelo
