// The legend of the overlays in use: a colour swatch and a name for each colour the picture
// view draws with the current overlay choices.
#pragma once

#include <QWidget>

class QLabel;

namespace kelo {

class LegendPanel final : public QWidget {
  Q_OBJECT

 public:
  explicit LegendPanel(QWidget* parent);

  // overlayFlags of ViewerState; mbTypeTint: "MB Type" is on; statistics: the numbers shown.
  // damageTint: the Damage Map (macroblocks a loss event damaged) is on.
  void Show(int overlayFlags, bool mbTypeTint, int statisticsMode, bool damageTint = false);
  QString text() const;

 private:
  QLabel* label_;
};

}  // namespace kelo
