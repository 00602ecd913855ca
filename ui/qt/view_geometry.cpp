// The picture's geometry in the client area: its scale, its place, the scroll bars, what part
// is presented, and the mapping of client points to picture points.
#include <QLabel>
#include <QScrollBar>
#include <QTabBar>
#include <algorithm>
#include <cmath>

#include "kelo_utils.h"
#include "ui/qt/client_area.h"
#include "ui/qt/main_window.h"

namespace kelo {

namespace {

// The stage tabs and the caption take the client area's top.
constexpr int kPictureTop = 66;
// Must stay ascending, because StepZoom searches it by bisection, and its ends must match the two
// limits below.
constexpr double kZoomSteps[] = {0.25, 0.5, 0.75, 1, 1.5, 2, 3, 4, 6, 8, 12, 16};
constexpr double kMinZoom = 0.25, kMaxZoom = 16;

}  // namespace

// Undoes origin, scroll and zoom. Rounding down rather than towards zero keeps points left of the
// picture negative: with origin 100, no scroll and zoom 2, x = 105 gives 2 and x = 99 gives -1.
// The result is not limited to the picture, so callers must check it.
QPoint MainWindow::PictureAt(QPoint client) const {
  const double x = (client.x() - s_.originX + s_.scrollX) / s_.zoom;
  const double y = (client.y() - s_.originY + s_.scrollY) / s_.zoom;
  return QPoint(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
}

QRect MainWindow::DisplayedPicture() const {
  return QRect(s_.originX - s_.scrollX, s_.originY - s_.scrollY,
               static_cast<int>(std::lround(s_.pictureWidth * s_.zoom)),
               static_cast<int>(std::lround(s_.pictureHeight * s_.zoom)));
}

void MainWindow::Layout() {
  const int w = client_->width(), h = client_->height();
  QScrollBar* vertical = client_->verticalBar();
  QScrollBar* horizontal = client_->horizontalBar();
  const int bar = vertical->sizeHint().width();
  const bool open = session() != nullptr && s_.pictureWidth > 0 && s_.pictureHeight > 0;
  if (open && s_.fitZoom)
    s_.zoom = std::clamp(std::min(static_cast<double>(w) / s_.pictureWidth,
                                  static_cast<double>(h - kPictureTop) / s_.pictureHeight),
                         kMinZoom, kMaxZoom);
  const int shownWidth = static_cast<int>(std::lround(s_.pictureWidth * s_.zoom));
  const int shownHeight = static_cast<int>(std::lround(s_.pictureHeight * s_.zoom));
  // A bar takes room from the other direction, which may then need its own bar.
  bool needH = open && shownWidth > w;
  bool needV = open && shownHeight + kPictureTop > h - (needH ? bar : 0);
  // With a view of 800 x 600, bars of 16 and a picture shown at 790 x 540, the width fits at
  // first, 540 + 66 exceeds 600, and then 790 exceeds 784, so both bars appear. needV needs no
  // second check: needH can only turn on here when needV is already set.
  needH = open && shownWidth > w - (needV ? bar : 0);
  const int viewWidth = w - (needV ? bar : 0), viewHeight = h - (needH ? bar : 0);
  s_.originX = std::max(0, (viewWidth - shownWidth) / 2);
  s_.originY = std::max((viewHeight - shownHeight) / 2, kPictureTop);
  const int hRange = needH ? shownWidth - viewWidth : 0;
  const int vRange = needV ? shownHeight + s_.originY - viewHeight : 0;
  // Stops setRange and setValue from emitting valueChanged while state and bars still disagree.
  vertical->blockSignals(true);
  horizontal->blockSignals(true);
  vertical->setRange(0, vRange);
  vertical->setPageStep(std::max(10, viewHeight - kPictureTop));
  vertical->setSingleStep(std::max(1, static_cast<int>(16 * s_.zoom)));
  vertical->setVisible(needV);
  vertical->setGeometry(w - bar, 0, bar, viewHeight);
  horizontal->setRange(0, hRange);
  horizontal->setPageStep(std::max(10, viewWidth));
  horizontal->setSingleStep(std::max(1, static_cast<int>(16 * s_.zoom)));
  horizontal->setVisible(needH);
  horizontal->setGeometry(0, h - bar, viewWidth, bar);
  s_.scrollX = std::clamp(s_.scrollX, 0, hRange);
  s_.scrollY = std::clamp(s_.scrollY, 0, vRange);
  horizontal->setValue(s_.scrollX);
  vertical->setValue(s_.scrollY);
  vertical->blockSignals(false);
  horizontal->blockSignals(false);
  // originY is at least 66, so the caption starts at y = 40 at the least, clear of the tabs that
  // end at 33.
  client_->caption()->setGeometry((w - 240) / 2, s_.originY - 26, 240, 16);
  QTabBar* tabs = client_->tabs();
  const int tabWidth = tabs->count() == kStageTabCount ? 480 : 350;
  tabs->setGeometry((w - tabWidth) / 2, 3, tabWidth, 30);
  tabs->setVisible(session() != nullptr);
  ShowZoom();
  // Present reads the bars' visibility and the scroll position, so it comes after both are set.
  if (session() != nullptr) Present();
  client_->update();
}

// Scrolling changes no size or range, so the position is copied from the bars and no Layout is
// needed.
void MainWindow::Scrolled() {
  s_.scrollX = iClip(0, client_->horizontalBar()->maximum(), client_->horizontalBar()->value());
  s_.scrollY = iClip(0, client_->verticalBar()->maximum(), client_->verticalBar()->value());
  Redraw(false);
}

// Presents the part of the composition inside the view: the view's rectangle in picture
// samples, rounded outwards, painted where its first sample falls.
void MainWindow::Present() {
  const QScrollBar* horizontal = client_->horizontalBar();
  const QScrollBar* vertical = client_->verticalBar();
  const int viewRight = client_->width() - (vertical->isVisible() ? vertical->width() : 0);
  const int viewBottom = client_->height() - (horizontal->isVisible() ? horizontal->height() : 0);
  // Starts at originY, not 0, so that a picture scrolled up does not paint over the tabs and
  // caption.
  const QRect view(0, s_.originY, viewRight, std::max(0, viewBottom - s_.originY));
  const QRect shown = DisplayedPicture().intersected(view);
  if (shown.isEmpty()) return;
  const double z = s_.zoom;
  // With zoom 3, origin 0 and scroll 100, the first sample is floor(33.3) = 33, and
  // DISP_SetOrigPoint gets 99 - 100 = -1: the sample begins one pixel outside the view, where the
  // clip rectangle ends.
  const int x0 =
      std::max(0, static_cast<int>(std::floor((shown.left() - s_.originX + s_.scrollX) / z)));
  const int y0 =
      std::max(0, static_cast<int>(std::floor((shown.top() - s_.originY + s_.scrollY) / z)));
  const int x1 =
      std::min(s_.pictureWidth,
               static_cast<int>(std::ceil((shown.right() + 1 - s_.originX + s_.scrollX) / z)));
  const int y1 =
      std::min(s_.pictureHeight,
               static_cast<int>(std::ceil((shown.bottom() + 1 - s_.originY + s_.scrollY) / z)));
  DISP_SetOrigPoint(display_, static_cast<int>(std::lround(s_.originX - s_.scrollX + x0 * z)),
                    static_cast<int>(std::lround(s_.originY - s_.scrollY + y0 * z)));
  const DispRect clip{shown.left(), shown.top(), shown.right() + 1, shown.bottom() + 1};
  DISP_SetZoom(display_, z, &clip);
  const DispRect part{x0, y0, x1, y1};
  DISP_UpdateRect(display_, &part);
}

void MainWindow::SetZoom(double zoom, QPoint anchor) {
  zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
  // Otherwise Layout would replace the zoom with the fitted one.
  s_.fitZoom = false;
  if (anchor.x() < 0) anchor = QPoint(client_->width() / 2, client_->height() / 2);
  // The picture point under the anchor stays under it.
  const double px = (anchor.x() - s_.originX + s_.scrollX) / s_.zoom;
  const double py = (anchor.y() - s_.originY + s_.scrollY) / s_.zoom;
  s_.zoom = zoom;
  // The first Layout finds the new origin, which the scroll formula needs; the second clamps the
  // scroll and sets the bars. From zoom 1 to 2 with origin and scroll 0, a point at 300 gives a
  // scroll of 600 - 300 = 300 and stays at 300.
  Layout();
  s_.scrollX = static_cast<int>(std::lround(px * zoom + s_.originX - anchor.x()));
  s_.scrollY = static_cast<int>(std::lround(py * zoom + s_.originY - anchor.y()));
  Layout();
  Redraw(false);
}

void MainWindow::StepZoom(int steps, QPoint anchor) {
  const double* begin = std::begin(kZoomSteps);
  const double* end = std::end(kZoomSteps);
  double zoom = s_.zoom;
  for (; steps > 0; --steps) {
    // The small margin steps off a zoom that is already on the list: 1 goes to 1.5. A zoom between
    // steps, such as 1.3, goes to 1.5 upwards and to 1 downwards.
    const double* next = std::upper_bound(begin, end, zoom + 1e-9);
    zoom = next != end ? *next : kMaxZoom;
  }
  for (; steps < 0; ++steps) {
    const double* below = std::lower_bound(begin, end, zoom - 1e-9);
    zoom = below != begin ? *(below - 1) : kMinZoom;
  }
  SetZoom(zoom, anchor);
}

void MainWindow::FitZoom() {
  // Stays set, so later Layout calls refit the picture until SetZoom clears it.
  s_.fitZoom = true;
  s_.scrollX = s_.scrollY = 0;
  Layout();
  Redraw(false);
}

void MainWindow::ScrollIntoView(QRect picture) {
  const QScrollBar* horizontal = client_->horizontalBar();
  const QScrollBar* vertical = client_->verticalBar();
  if (!horizontal->isVisible() && !vertical->isVisible()) return;
  const double z = s_.zoom;
  const int viewWidth = client_->width() - (vertical->isVisible() ? vertical->width() : 0);
  const int viewHeight = client_->height() - (horizontal->isVisible() ? horizontal->height() : 0);
  const int left = static_cast<int>(picture.left() * z) + s_.originX;
  const int right = static_cast<int>((picture.right() + 1) * z) + s_.originX;
  const int top = static_cast<int>(picture.top() * z) + s_.originY;
  const int bottom = static_cast<int>((picture.bottom() + 1) * z) + s_.originY;
  int x = s_.scrollX, y = s_.scrollY;
  if (left - x < 0) x = left;
  // Checked after the left edge, so for a rectangle wider than the view the right edge wins.
  if (right - x > viewWidth) x = right - viewWidth;
  // The area above originY is not part of the view. With zoom 2 and originY 66, picture row 100
  // lies at 266; a scroll of 250 would show it at 16, so the scroll becomes 200.
  if (top - y < s_.originY) y = top - s_.originY;
  if (bottom - y > viewHeight) y = bottom - viewHeight;
  if (x == s_.scrollX && y == s_.scrollY) return;
  s_.scrollX = x;
  s_.scrollY = y;
  Layout();
  Redraw(false);
}

void MainWindow::Pan(QPoint delta) {
  // Minus makes the picture follow the movement. The bars clamp the value and signal the change;
  // the state follows when Scrolled reads them.
  client_->horizontalBar()->setValue(client_->horizontalBar()->value() - delta.x());
  client_->verticalBar()->setValue(client_->verticalBar()->value() - delta.y());
}

}  // namespace kelo
