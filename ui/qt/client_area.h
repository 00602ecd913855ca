// The client area of the main window: the stage tabs, the status caption, the scroll bars and
// the picture, which the display library paints at its origin.
#pragma once

#include <QWidget>
#include <functional>

class QPainter;

class QLabel;
class QScrollBar;
class QTabBar;

namespace kelo {

class ClientArea final : public QWidget {
  Q_OBJECT

 public:
  explicit ClientArea(QWidget* parent);

  QTabBar* tabs() const { return tabs_; }
  QLabel* caption() const { return caption_; }
  QScrollBar* horizontalBar() const { return horizontal_; }
  QScrollBar* verticalBar() const { return vertical_; }
  // Painted over the picture after the display library has painted it.
  void SetOverpaint(std::function<void(QPainter&)> overpaint) { overpaint_ = std::move(overpaint); }

 Q_SIGNALS:
  void clicked(QPoint point);
  void hovered(QPoint point);
  void left();
  void resized();
  void contextMenuRequested(QPoint globalPoint);
  // Dragging with the middle button, or the left one with Shift held, pans by the distance.
  void panned(QPoint delta);
  // Ctrl and the wheel: steps up (positive) or down at the point.
  void zoomRequested(int steps, QPoint point);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QTabBar* tabs_;
  QLabel* caption_;
  QScrollBar* horizontal_;
  QScrollBar* vertical_;
  std::function<void(QPainter&)> overpaint_;
  bool panning_ = false;
  QPoint panFrom_;
};

}  // namespace kelo
