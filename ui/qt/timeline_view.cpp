/*
 * Draws the recorded pictures as a strip of bars and turns mouse positions back into picture
 * numbers. barWidth sets the scale that painting, clicks and tips share, so a bar and its hit area
 * stay together. The view changes no data and does not move the current picture itself: it emits
 * pictureRequested, and the highlight moves when SetCurrent is called.
 */
#include "ui/qt/timeline_view.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

namespace kelo {

namespace {

QColor TypeColour(char type) {
  switch (type) {
    case 'I':
      return QColor(220, 50, 47);
    case 'P':
      return QColor(38, 110, 210);
    case 'B':
      return QColor(60, 170, 80);
    default:
      return QColor(150, 150, 150);
  }
}

QString Kilobits(double bits) {
  return bits >= 1e6 ? QString("%1 Mbit/s").arg(bits / 1e6, 0, 'f', 2)
                     : QString("%1 kbit/s").arg(bits / 1e3, 0, 'f', 1);
}

}  // namespace

// Keeps only a reference, so the data must outlive the view.
TimelineView::TimelineView(const TimelineData& data, QWidget* parent)
    : QWidget(parent), data_(data) {
  setMouseTracking(true);
  setMinimumHeight(60);
  setFocusPolicy(Qt::NoFocus);
  // Qt no longer clears the background, so paintEvent must fill the whole rectangle first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TimelineView::SetCurrent(int number) {
  // An unchanged number repaints nothing, even if the data has grown.
  if (number == current_) return;
  current_ = number;
  update();
}

void TimelineView::SetFps(int fps) {
  fps_ = std::max(1, fps);
  update();
}

double TimelineView::barWidth() const {
  return static_cast<double>(width()) / std::max(kMinColumns, data_.size());
}

// The inverse of BarLeft. In a strip 600 pixels wide with 20 pictures a column is 10 wide, so x =
// 25 gives 1 + 2 = 3. The negative check is needed because -5 / 10 would truncate to 0 and select
// picture 1.
int TimelineView::PictureAt(int x) const {
  if (data_.size() == 0 || x < 0) return 0;
  const int number = 1 + static_cast<int>(x / barWidth());
  return number <= data_.size() ? number : 0;
}

int TimelineView::BarLeft(int number) const {
  return static_cast<int>((number - 1) * barWidth());
}

QString TimelineView::ratesText() const {
  const BitRates rates = data_.Rates(fps_);
  return QString("%1 pictures   average %2   peak %3 (1 s at %4 fps)")
      .arg(data_.size())
      .arg(Kilobits(rates.average), Kilobits(rates.peak))
      .arg(fps_);
}

void TimelineView::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(32, 32, 36));
  painter.setPen(QColor(220, 220, 220));
  painter.drawText(QRect(4, 0, width() - 8, kTextHeight), Qt::AlignVCenter | Qt::AlignLeft,
                   ratesText());
  const int64_t most = data_.maxBits();
  // Also keeps the bar height below from dividing by zero.
  if (most <= 0) return;
  const int top = kTextHeight + 2, bottom = height() - 2;
  const int room = std::max(1, bottom - top);
  const double w = barWidth();
  // Columns 4 or more pixels wide give one up as a gap: 10 draws 9, 3.3 draws 3, and 0.5 still
  // draws 1.
  const int barW = std::max(1, static_cast<int>(w) - (w >= 4 ? 1 : 0));
  for (int number = 1; number <= data_.size(); ++number) {
    const TimelineEntry* entry = data_.At(number);
    if (entry == nullptr) continue;
    const int x = BarLeft(number);
    const int h = std::max(1, static_cast<int>(room * entry->bits / most));
    if (number == current_) painter.fillRect(x, top, std::max(barW, 2), room, QColor(90, 90, 60));
    painter.fillRect(x, bottom - h, barW, h, TypeColour(entry->type));
    if (entry->reference && barW >= 3) {
      painter.setPen(QColor(240, 240, 240, 120));
      painter.drawLine(x, bottom - h, x + barW - 1, bottom - h);
    }
    if (entry->idr) painter.fillRect(x, top, barW, 3, QColor(255, 215, 0));
  }
  // Drawn after the loop so that no neighbouring bar covers the frame.
  if (current_ > 0 && current_ <= data_.size()) {
    painter.setPen(QPen(QColor(255, 255, 0), 1));
    const int x = BarLeft(current_);
    painter.drawRect(x, top, std::max(barW, 2) - 1, room - 1);
  }
}

void TimelineView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const int number = PictureAt(event->position().toPoint().x());
  if (number > 0) Q_EMIT pictureRequested(number);
}

void TimelineView::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  const int number = PictureAt(event->position().toPoint().x());
  // A drag inside the current bar asks for nothing again, provided SetCurrent has followed the
  // last request.
  if (number > 0 && number != current_) Q_EMIT pictureRequested(number);
}

bool TimelineView::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    // PictureAt gives 0 outside the bars, and At turns 0 or a gap into null.
    const TimelineEntry* entry = data_.At(PictureAt(help->pos().x()));
    if (entry == nullptr) {
      QToolTip::hideText();
    } else {
      QToolTip::showText(help->globalPos(),
                         QString("Picture %1 (Dec %2)%3\n%4 picture%5, POC %6\n%7 bits, QP %8")
                             .arg(entry->number)
                             .arg(entry->decodingNumber)
                             .arg(entry->idr ? ", IDR" : "")
                             .arg(QChar(entry->type))
                             .arg(entry->reference ? ", reference" : "")
                             .arg(entry->poc)
                             .arg(entry->bits)
                             .arg(entry->qp),
                         this);
    }
    return true;
  }
  // The base class passes paint and mouse events on to the handlers above.
  return QWidget::event(event);
}

}  // namespace kelo
