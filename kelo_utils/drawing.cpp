// The overlay primitives on the composition surface, text on the frame surface, and the
// stock colours.
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QString>
#include <cstdlib>

#include "kelo_utils.h"
#include "kelo_utils/disp_handle.h"

namespace kelo {

// Draws shapes on the composition surface and text on the frame surface, and supplies colours by
// index. Because DISP_UpdateVideo copies the frame over the composition, text must be drawn before
// that call to be shown, and shapes after it or they are lost. Nothing here asks for a repaint;
// the result appears with the next DISP_UpdateRect. Shapes go through SurfaceWriter, which drops
// pixels outside the surface, so callers may pass coordinates beyond the edges.
void DISP_FillRect(DispHandle* handle, uint32_t colour, const DispRect* /*rect*/) {
  if (handle == nullptr || handle->composition.isNull()) return;
  handle->composition.fill(SurfacePixel(colour));
}

void DISP_DrawRect(DispHandle* handle, int x, int y, int width, int height, uint32_t colour) {
  if (handle == nullptr || handle->composition.isNull()) return;
  QImage& s = handle->composition;
  // Taking the rows detaches the composition from a primary that shares it, so the picture already
  // presented does not change.
  const SurfaceWriter out(s);
  const uint32_t pixel = SurfacePixel(colour);
  // A box that ends at the picture's edge keeps its right side: with x 336 and width 16 on a 352
  // pixel wide surface, column 352 becomes 351.
  const int right = std::clamp(x + width, 0, s.width() - 1);
  const int bottom = std::clamp(y + height, 0, s.height() - 1);
  // Starting one past the top and stopping before the bottom leaves the corners unset.
  for (int row = y + 1; row < y + height; ++row) {
    out.Put(x, row, pixel);
    out.Put(right, row, pixel);
  }
  for (int column = x + 1; column < x + width; ++column) {
    out.Put(column, y, pixel);
    out.Put(column, bottom, pixel);
  }
}

void DISP_DrawPixel(DispHandle* handle, int x, int y, uint32_t colour) {
  if (handle == nullptr || handle->composition.isNull()) return;
  PutPixel(handle->composition, x, y, SurfacePixel(colour));
}

void DISP_DrawLine(DispHandle* handle, int x1, int y1, int x2, int y2, uint32_t colourRef,
                   int markStart) {
  if (handle == nullptr || handle->composition.isNull()) return;
  const SurfaceWriter out(handle->composition);
  const uint32_t pixel = PixelOfColourRef(colourRef);
  // Bresenham from the start up to, not including, the end point.
  const int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
  const int stepX = x1 < x2 ? 1 : -1, stepY = y1 < y2 ? 1 : -1;
  // From (0, 0) to (4, 2), dx is 4, dy is -2 and the error starts at 2. The loop sets (0, 0), (1,
  // 1), (2, 1) and (3, 2).
  int error = dx + dy;
  for (int x = x1, y = y1; x != x2 || y != y2;) {
    out.Put(x, y, pixel);
    // Both tests must use the error from before either step; when both hold, the line moves
    // diagonally.
    const int twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      x += stepX;
    }
    if (twice <= dx) {
      error += dx;
      y += stepY;
    }
  }
  // As a colour reference this has full blue and green and no red, so the pixel is cyan. It is set
  // last to replace the line's own first pixel, and also appears when start and end coincide and
  // the loop draws nothing.
  if (markStart != 0) out.Put(x1, y1, PixelOfColourRef(0xFFFF00));
}

void DISP_TextOut(DispHandle* handle, int x, int y, uint32_t colourRef, int fontHeight,
                  const wchar_t* text) {
  if (handle == nullptr || handle->frame.isNull() || text == nullptr || fontHeight <= 0) return;
  QFont font("Times New Roman");
  font.setStyleHint(QFont::Serif);
  font.setPixelSize(fontHeight);
  font.setWeight(QFont::Normal);
  QPainter painter(&handle->frame);
  painter.setFont(font);
  painter.setPen(QColor::fromRgb(PixelOfColourRef(colourRef)));
  // With top alignment y is the top of the text, not its baseline. Text longer than the rectangle
  // is cut only by the surface edge.
  painter.drawText(QRect(x, y, handle->frame.width(), handle->frame.height()),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, QString::fromWCharArray(text));
}

void DISP_TextBox(DispHandle* handle, int x, int y, uint32_t colourRef, uint32_t backgroundRef,
                  int fontHeight, const wchar_t* text) {
  if (handle == nullptr || handle->frame.isNull() || text == nullptr || fontHeight <= 0) return;
  // Family and height must match those in DISP_TextOut, or the box will not fit the text.
  QFont font("Times New Roman");
  font.setStyleHint(QFont::Serif);
  font.setPixelSize(fontHeight);
  const QString shown = QString::fromWCharArray(text);
  const QRect bounds = QFontMetrics(font).boundingRect(shown);
  {
    // The inner scope ends this painter before DISP_TextOut opens its own, since an image can have
    // only one active painter.
    QPainter painter(&handle->frame);
    painter.fillRect(QRect(x - 1, y - 1, bounds.width() + 2, QFontMetrics(font).height() + 1),
                     QColor::fromRgb(PixelOfColourRef(backgroundRef)));
  }
  DISP_TextOut(handle, x, y, colourRef, fontHeight, text);
}

uint32_t DISP_GetStockColor(int index) {
  static constexpr uint32_t kStock[9] = {0x00FF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFF0000,
                                         0xFFFF00, 0x404080, 0x808000, 0x004080};
  // Negative indices also go on to the computed colours.
  if (index >= 0 && index < 9) return kStock[index];
  // Computed in 32-bit two's complement; every component taken modulo 256.
  const uint32_t n = static_cast<uint32_t>(index);
  const uint32_t s = static_cast<uint32_t>(static_cast<int32_t>(n * n) >> 1);
  auto c = [](uint32_t v) { return v & 0xFFu; };
  // Index 12 has low bits 0 and s = 72, giving 0x183848. Index 9 has low bits 1 and s = 40, giving
  // 0x285209.
  switch (n & 3u) {
    case 0:
      return c(2 * n) << 16 | c(2 * (n + 16)) << 8 | c(s);
    case 1:
      return c(s) << 16 | c(2 * (n + 32)) << 8 | c(n);
    default:
      return c(n) << 16 | c(s) << 8 | c(n + 19);
  }
}

}  // namespace kelo
