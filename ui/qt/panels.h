// The dockable panels around the picture: each wraps one information view (a dialog's
// contents, unchanged) in a QDockWidget that can float, tab with another or close. The
// default layout keeps the picture in the middle: MB Info and Pixel Info on the right,
// Header Info on the left, Summary and the messages below; the rest start closed.
#pragma once

#include <QByteArray>
#include <QDockWidget>
#include <QMainWindow>
#include <vector>

namespace kelo {

// Where a panel goes in the default layout: its side, the panel whose tab group it joins
// (by object name; empty: its own place on that side), and whether it is open.
struct PanelPlace {
  Qt::DockWidgetArea area = Qt::RightDockWidgetArea;
  const char* tabWith = "";
  bool openByDefault = false;
};

class Panel final : public QDockWidget {
  Q_OBJECT

 public:
  // Takes `content` (a dialog's widget) as its own; the dock's title is the content's title.
  Panel(QWidget* content, const QString& objectName, PanelPlace place, QMainWindow* window);

  QWidget* content() const { return widget(); }
  PanelPlace place() const { return place_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  PanelPlace place_;
  bool reshowing_ = false;
};

// Shows the panel that holds `content` (and brings it to the front of its tab group); hiding
// the content itself closes its panel.
void ShowPanelOf(QWidget* content);

class PanelSet {
 public:
  explicit PanelSet(QMainWindow* window) : window_(window) {}

  Panel* Add(QWidget* content, const QString& objectName, PanelPlace place);
  const std::vector<Panel*>& panels() const { return panels_; }
  // Docks every panel at its default place and size, tabs those that share a place, opens
  // those open by default and brings the open one of each tab group to the front.
  void ResetLayout();
  // The window's geometry and dock state, and restoring them (false: not restorable).
  QByteArray SaveGeometry() const { return window_->saveGeometry(); }
  QByteArray SaveState() const { return window_->saveState(kLayoutVersion); }
  bool Restore(const QByteArray& geometry, const QByteArray& state);

 private:
  static constexpr int kLayoutVersion = 1;
  QMainWindow* window_;
  std::vector<Panel*> panels_;
};

}  // namespace kelo
