/*
 * Turns raw Qt input on the picture area into signals for the owner and holds the tab, caption and
 * scroll bar widgets laid over it. A press either starts a pan or emits clicked; while panning_ is
 * set, moves emit distances instead of hover points, until a release clears it. Painting does
 * nothing until an overpaint_ callback has been set.
 */
#include "ui/qt/client_area.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTabBar>
#include <QWheelEvent>

namespace kelo {

ClientArea::ClientArea(QWidget* parent) : QWidget(parent) {
  // Without tracking, Qt sends moves only while a button is held, so hovered would not follow a
  // free pointer.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setAutoFillBackground(true);
  tabs_ = new QTabBar(this);
  tabs_->setFocusPolicy(Qt::NoFocus);
  tabs_->setExpanding(true);
  for (const char* name : {"Final", "Pre-LoopFilter", "Predicted", "Residual"}) tabs_->addTab(name);
  tabs_->hide();
  caption_ = new QLabel(this);
  caption_->setAlignment(Qt::AlignCenter);
  caption_->setStyleSheet("QLabel { color: #ff0000; background: transparent; }");
  caption_->setAttribute(Qt::WA_TransparentForMouseEvents);
  horizontal_ = new QScrollBar(Qt::Horizontal, this);
  vertical_ = new QScrollBar(Qt::Vertical, this);
  horizontal_->hide();
  vertical_->hide();
}

void ClientArea::mousePressEvent(QMouseEvent* event) {
  setFocus();
  const QPoint point = event->position().toPoint();
  if (event->button() == Qt::MiddleButton ||
      (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier))) {
    panning_ = true;
    panFrom_ = point;
    setCursor(Qt::ClosedHandCursor);
    return;
  }
  if (event->button() == Qt::LeftButton) Q_EMIT clicked(point);
}

void ClientArea::mouseMoveEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  if (panning_) {
    Q_EMIT panned(point - panFrom_);
    // Moving the start point makes each signal carry only the newest step: x positions 10, 14, 15
    // give 4 and 1, not 4 and 5.
    panFrom_ = point;
    return;
  }
  Q_EMIT hovered(point);
}

void ClientArea::mouseReleaseEvent(QMouseEvent* /*event*/) {
  if (!panning_) return;
  panning_ = false;
  unsetCursor();
}

void ClientArea::wheelEvent(QWheelEvent* event) {
  // A standard wheel notch is 120 units, so a delta of 240 is two steps.
  const int steps = event->angleDelta().y() / 120;
  if (event->modifiers() & Qt::ControlModifier) {
    if (steps != 0) Q_EMIT zoomRequested(steps, event->position().toPoint());
  } else if (vertical_->isVisible()) {
    // One notch of 120 moves the bar by 60; QScrollBar clamps the value at its ends.
    vertical_->setValue(vertical_->value() - event->angleDelta().y() / 2);
  } else if (horizontal_->isVisible()) {
    horizontal_->setValue(horizontal_->value() - event->angleDelta().y() / 2);
  }
  event->accept();
}

void ClientArea::leaveEvent(QEvent* /*event*/) {
  Q_EMIT left();
}

void ClientArea::paintEvent(QPaintEvent* /*event*/) {
  if (!overpaint_) return;
  QPainter painter(this);
  overpaint_(painter);
}

void ClientArea::resizeEvent(QResizeEvent* /*event*/) {
  Q_EMIT resized();
}

void ClientArea::contextMenuEvent(QContextMenuEvent* event) {
  Q_EMIT contextMenuRequested(event->globalPos());
}

}  // namespace kelo
