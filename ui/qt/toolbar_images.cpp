/*
 * Paints the toolbar images and the program icon with QPainter instead of loading image files.
 * ToolbarStrip calls Draw once per index, each time in a cell of its own with fresh painter state,
 * and ToolbarIcon cuts one cell out again. The index is thus the only link between an icon and its
 * drawing, so renumbering a case changes which icon shows it. ProgramIcon is independent of the
 * strip.
 */
#include "ui/qt/toolbar_images.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

namespace kelo {

namespace {

// Pen and brush come from the caller. The tip lies at h / 2 rounded down, so a height of 9 puts it
// 4 below the top.
void Triangle(QPainter& p, int x, int y, int w, int h, bool right) {
  QPolygon t;
  if (right)
    t << QPoint(x, y) << QPoint(x + w, y + h / 2) << QPoint(x, y + h);
  else
    t << QPoint(x + w, y) << QPoint(x, y + h / 2) << QPoint(x + w, y + h);
  p.drawPolygon(t);
}

// Leaves its font and pen set on the painter; the restore in ToolbarStrip undoes them.
void Letters(QPainter& p, const char* text, QColor colour, int pixelSize = 9) {
  QFont font("DejaVu Sans");
  font.setPixelSize(pixelSize);
  font.setBold(true);
  p.setFont(font);
  p.setPen(colour);
  p.drawText(QRect(0, 0, kToolbarImageWidth, kToolbarImageHeight), Qt::AlignCenter, text);
}

// The step must be positive or the loops never end. 7 draws one line each way at 8, 4 draws
// columns at 5, 9 and 13 and rows at 5 and 9, and 15 leaves only the frame.
void Grid(QPainter& p, int step) {
  p.setPen(QColor(40, 40, 40));
  p.setBrush(Qt::NoBrush);
  p.drawRect(1, 1, 13, 12);
  for (int x = 1 + step; x < 14; x += step) p.drawLine(x, 1, x, 13);
  for (int y = 1 + step; y < 13; y += step) p.drawLine(1, y, 14, y);
}

void Draw(QPainter& p, int index) {
  const QColor dark(30, 30, 30), blue(30, 80, 200), green(20, 150, 40), red(200, 40, 40);
  // Cases that set no pen or brush of their own draw solid dark shapes.
  p.setPen(dark);
  p.setBrush(dark);
  switch (index) {
    case 0:  // open: a folder
      p.setBrush(QColor(230, 190, 60));
      p.drawRect(1, 4, 13, 9);
      p.drawRect(1, 2, 5, 2);
      break;
    case 1:
      p.setBrush(red);
      p.drawRect(3, 3, 9, 9);
      break;
    case 2:
      p.setBrush(green);
      Triangle(p, 4, 2, 8, 11, true);
      break;
    case 3:
      p.drawRect(4, 3, 2, 9);
      p.drawRect(9, 3, 2, 9);
      break;
    case 4:
      Triangle(p, 3, 3, 6, 9, true);
      p.drawRect(11, 3, 1, 9);
      break;
    case 5:
      p.drawRect(3, 3, 1, 9);
      Triangle(p, 6, 3, 6, 9, false);
      break;
    case 6:
      Triangle(p, 1, 3, 6, 9, true);
      Triangle(p, 8, 3, 6, 9, true);
      break;
    case 7:
      Triangle(p, 1, 3, 6, 9, false);
      Triangle(p, 8, 3, 6, 9, false);
      break;
    case 8:
      Grid(p, 7);
      break;
    case 9:
      Grid(p, 4);
      break;
    case 10:  // motion vectors
      p.setPen(QPen(green, 1));
      p.drawLine(2, 12, 12, 3);
      p.drawLine(12, 3, 8, 3);
      p.drawLine(12, 3, 12, 7);
      p.setPen(QPen(red, 1));
      p.drawLine(2, 7, 8, 12);
      break;
    case 11:  // slice boundary
      p.setPen(QPen(blue, 2));
      p.drawPolyline(QPolygon({QPoint(1, 9), QPoint(7, 9), QPoint(7, 5), QPoint(14, 5)}));
      break;
    case 12:
      Letters(p, "fps", dark, 8);
      break;
    case 13:  // analyser: three bars
      p.setBrush(blue);
      p.drawRect(2, 8, 2, 5);
      p.drawRect(7, 4, 2, 9);
      p.drawRect(12, 6, 2, 7);
      break;
    case 14:  // save: a disk
      p.setBrush(blue);
      p.drawRect(2, 1, 11, 12);
      p.setBrush(Qt::white);
      p.drawRect(4, 2, 7, 4);
      break;
    case 15:  // goto: a cross-hair
      // Without this the dark brush set at the top would fill the circle.
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(3, 2, 9, 9);
      p.drawLine(7, 0, 7, 14);
      p.drawLine(0, 7, 15, 7);
      break;
    case 16:  // MB type tints
      // The four tints meet without gaps because fillRect draws no outline: 1 to 7 and 8 to 14
      // across, 1 to 6 and 7 to 13 down.
      p.fillRect(1, 1, 7, 6, QColor(255, 128, 128));
      p.fillRect(8, 1, 7, 6, QColor(128, 255, 128));
      p.fillRect(1, 7, 7, 7, QColor(128, 128, 255));
      p.fillRect(8, 7, 7, 7, QColor(255, 200, 80));
      break;
    case 17:  // search: a magnifier
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(dark, 2));
      p.drawEllipse(2, 2, 7, 7);
      p.drawLine(9, 9, 13, 13);
      break;
    case 18:
      Letters(p, "px", blue);
      break;
    case 19:
      Letters(p, "MB", blue, 8);
      break;
    case 20:
      Letters(p, "H", blue, 11);
      break;
    case 21:
      Letters(p, "\u03A3", blue, 12);
      break;
    case 22:
      Letters(p, "O", green, 11);
      break;
    case 23:  // histogram curve
      p.setPen(QPen(red, 1));
      p.drawPolyline(QPolygon({QPoint(1, 13), QPoint(4, 9), QPoint(6, 3), QPoint(8, 6),
                               QPoint(11, 10), QPoint(14, 12)}));
      p.setPen(dark);
      p.drawLine(1, 14, 14, 14);
      break;
    case 24:  // pop-up: a speech bubble
      p.setBrush(QColor(255, 255, 200));
      p.drawRect(1, 1, 13, 8);
      // The tail starts at y = 9, the bubble's lower edge, so the two join.
      Triangle(p, 3, 9, 4, 5, true);
      break;
    case 25:
      Letters(p, "12", dark, 9);
      break;
    case 26:
      Grid(p, 15);
      break;
    case 27:
      // Fills rows 2-3, 6-7 and 10-11; the next case fills rows 4-5, 8-9 and 12-13, so the two
      // patterns interlock.
      for (int y = 2; y < 14; y += 4) p.fillRect(1, y, 14, 2, blue);
      break;
    case 28:
      for (int y = 4; y < 14; y += 4) p.fillRect(1, y, 14, 2, green);
      break;
    case 29:
      Letters(p, "\u2195", dark, 12);
      break;
    case 30:  // mail: an envelope
      p.setBrush(Qt::white);
      p.drawRect(1, 3, 13, 9);
      p.drawLine(1, 3, 7, 8);
      p.drawLine(14, 3, 8, 8);
      break;
    case 31:  // web: a globe
      p.setBrush(QColor(120, 180, 255));
      p.drawEllipse(1, 1, 13, 13);
      p.drawLine(1, 7, 14, 7);
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(5, 1, 5, 13);
      break;
    case 32:  // both fields
      // y / 2 runs from 1 to 6, so the lines alternate from blue at 2 to green at 12.
      for (int y = 2; y < 14; y += 2) p.fillRect(1, y, 14, 1, (y / 2) % 2 ? blue : green);
      break;
    default:
      Letters(p, "?", dark, 11);
      break;
  }
}

}  // namespace

QPixmap ToolbarStrip() {
  QPixmap strip(kToolbarImageWidth * kToolbarImageCount, kToolbarImageHeight);
  strip.fill(Qt::transparent);
  QPainter painter(&strip);
  painter.setRenderHint(QPainter::Antialiasing, false);
  for (int i = 0; i < kToolbarImageCount; ++i) {
    painter.save();
    painter.translate(i * kToolbarImageWidth, 0);
    // The clip is set after the translation, so it is the cell's own area; without it a stroke or
    // letter could spill into the next image.
    painter.setClipRect(0, 0, kToolbarImageWidth, kToolbarImageHeight);
    Draw(painter, i);
    painter.restore();
  }
  return strip;
}

QIcon ToolbarIcon(const QPixmap& strip, int index) {
  // Index 3, for example, takes x from 48 to 63.
  return QIcon(strip.copy(index * kToolbarImageWidth, 0, kToolbarImageWidth, kToolbarImageHeight));
}

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 32, 64}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The coordinates below are on a 64 x 64 grid; 64.0 keeps the factor from truncating to 0 at
    // sizes 16 and 32.
    painter.scale(size / 64.0, size / 64.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x26, 0x32, 0x38));
    painter.drawRoundedRect(QRectF(2, 6, 60, 52), 5, 5);
    painter.fillRect(QRectF(6, 10, 52, 44), QColor(0x4f, 0x7f, 0x9f));
    painter.setPen(QPen(QColor(0xcf, 0xd8, 0xdc), 1));
    for (int x : {19, 32, 45}) painter.drawLine(x, 10, x, 54);
    for (int y : {21, 32, 43}) painter.drawLine(6, y, 58, y);
    painter.setPen(QPen(QColor(0xff, 0x17, 0x44), 2));
    painter.setBrush(QColor(0xe5, 0x39, 0x35, 140));
    painter.drawRect(QRectF(32, 21, 13, 11));
    painter.setPen(QPen(QColor(0xff, 0xeb, 0x3b), 3, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(12, 48, 30, 28);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xff, 0xeb, 0x3b));
    painter.drawEllipse(QPointF(12, 48), 3, 3);
    // The painter must finish before the pixmap is handed on.
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace kelo
