// The strip under the picture: one bar per picture in display order, its height the picture's
// bits, its colour the type (I red, P blue, B green), IDR pictures marked by a dark cap and
// reference pictures by a full-height bar outline, the current picture highlighted. A click or
// a drag goes to a picture; the hover tip gives number, type, POC, bits and QP; the line above
// the bars gives the average and peak bit rate over one second.
#pragma once

#include <QWidget>

#include "ui/qt/timeline_data.h"

namespace kelo {

class TimelineView final : public QWidget {
  Q_OBJECT

 public:
  explicit TimelineView(const TimelineData& data, QWidget* parent);

  void SetCurrent(int number);
  void SetFps(int fps);
  // The picture under the point's column, or 0.
  int PictureAt(int x) const;
  // The column of the picture's bar.
  int BarLeft(int number) const;
  double barWidth() const;
  QString ratesText() const;
  QSize sizeHint() const override { return QSize(400, 96); }

 Q_SIGNALS:
  void pictureRequested(int number);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  // Pictures the strip has room for at the least: short streams keep readable bars.
  static constexpr int kMinColumns = 60;
  static constexpr int kTextHeight = 16;

  const TimelineData& data_;
  int current_ = 0;
  int fps_ = 25;
};

}  // namespace kelo
