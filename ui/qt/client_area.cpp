#include "ui/qt/client_area.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTabBar>

namespace kelo {

ClientArea::ClientArea(QWidget* parent) : QWidget(parent) {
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
  if (event->button() == Qt::LeftButton) Q_EMIT clicked(event->position().toPoint());
}

void ClientArea::mouseMoveEvent(QMouseEvent* event) {
  Q_EMIT hovered(event->position().toPoint());
}

void ClientArea::leaveEvent(QEvent* /*event*/) {
  Q_EMIT left();
}

void ClientArea::resizeEvent(QResizeEvent* /*event*/) {
  Q_EMIT resized();
}

void ClientArea::contextMenuEvent(QContextMenuEvent* event) {
  Q_EMIT contextMenuRequested(event->globalPos());
}

}  // namespace kelo
