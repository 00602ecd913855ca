#include "ui/qt/panels.h"

#include <QEvent>
#include <QKeyEvent>
#include <map>

namespace kelo {

Panel::Panel(QWidget* content, const QString& objectName, PanelPlace place, QMainWindow* window)
    : QDockWidget(content->windowTitle(), window), place_(place) {
  setObjectName(objectName);
  setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
              QDockWidget::DockWidgetFloatable);
  content->setWindowFlags(Qt::Widget);
  setWidget(content);
  content->show();
  content->installEventFilter(this);
  toggleViewAction()->setText(content->windowTitle());
}

bool Panel::eventFilter(QObject* watched, QEvent* event) {
  if (watched != widget()) return false;
  // A dialog closes itself on Escape; inside a panel the key stays with the window.
  if (event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    event->ignore();
    return true;
  }
  // The contents hid themselves (a dialog's own close): the panel closes instead and keeps
  // its contents ready for the next opening.
  if (event->type() == QEvent::HideToParent && !reshowing_) {
    reshowing_ = true;
    hide();
    widget()->show();
    reshowing_ = false;
  }
  return false;
}

void ShowPanelOf(QWidget* content) {
  for (QWidget* w = content; w != nullptr; w = w->parentWidget()) {
    if (auto* panel = qobject_cast<Panel*>(w)) {
      content->show();
      panel->show();
      panel->raise();
      return;
    }
  }
  content->show();
  content->raise();
}

Panel* PanelSet::Add(QWidget* content, const QString& objectName, PanelPlace place) {
  auto* panel = new Panel(content, objectName, place, window_);
  window_->addDockWidget(place.area, panel);
  panel->hide();
  panels_.push_back(panel);
  return panel;
}

void PanelSet::ResetLayout() {
  for (Panel* panel : panels_) {
    panel->setFloating(false);
    window_->removeDockWidget(panel);
  }
  std::map<QString, Panel*> byName;
  for (Panel* panel : panels_) byName[panel->objectName()] = panel;
  for (Panel* panel : panels_) {
    const PanelPlace place = panel->place();
    const auto group = byName.find(place.tabWith);
    if (group != byName.end() && group->second != panel)
      window_->tabifyDockWidget(group->second, panel);
    else
      window_->addDockWidget(place.area, panel, Qt::Vertical);
    panel->setVisible(place.openByDefault);
  }
  QList<QDockWidget*> left, right, bottom;
  for (Panel* panel : panels_) {
    if (!panel->place().openByDefault) continue;
    if (*panel->place().tabWith == '\0') panel->raise();  // the first of its tab group in front
    const Qt::DockWidgetArea area = panel->place().area;
    (area == Qt::LeftDockWidgetArea    ? left
     : area == Qt::RightDockWidgetArea ? right
                                       : bottom)
        .push_back(panel);
  }
  // Side panels take about a quarter of the width each, the bottom ones a quarter of the
  // height: the picture keeps the middle.
  const int width = window_->width(), height = window_->height();
  if (!left.isEmpty()) window_->resizeDocks({left.first()}, {width / 4}, Qt::Horizontal);
  if (!right.isEmpty()) window_->resizeDocks({right.first()}, {width / 4}, Qt::Horizontal);
  if (!bottom.isEmpty()) window_->resizeDocks({bottom.first()}, {height / 4}, Qt::Vertical);
}

bool PanelSet::Restore(const QByteArray& geometry, const QByteArray& state) {
  if (state.isEmpty()) return false;
  if (!geometry.isEmpty()) window_->restoreGeometry(geometry);
  return window_->restoreState(state, kLayoutVersion);
}

}  // namespace kelo
