// The client area of the main window: the stage tabs, the status caption, the scroll bars and
// the picture, which the display library paints at its origin.
#pragma once

#include <QWidget>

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

 Q_SIGNALS:
  void clicked(QPoint point);
  void hovered(QPoint point);
  void left();
  void resized();
  void contextMenuRequested(QPoint globalPoint);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  QTabBar* tabs_;
  QLabel* caption_;
  QScrollBar* horizontal_;
  QScrollBar* vertical_;
};

}  // namespace kelo
