// The tracking tip: a frameless tool-tip label that follows the mouse over its owner.
#include <QLabel>
#include <QPointer>
#include <QString>
#include <algorithm>
#include <new>

#include "kelo_utils.h"

namespace kelo {

namespace {
constexpr int kTipMaxWidth = 150;
}  // namespace

// Both pointers are QPointers, which turn null when their widget is destroyed. TIPS_Show and
// TIPS_Hide rely on that when the owner goes first and takes the label with it.
struct TipHandle {
  QPointer<QWidget> owner;
  QPointer<QLabel> tip;  // owned by the owner window
  bool shown = false;
  int lastX = -1, lastY = -1;
};

TipHandle* TIPS_GetHandle() {
  return new (std::nothrow) TipHandle;
}

int TIPS_Create(TipHandle* handle, QWidget* owner) {
  if (handle == nullptr || owner == nullptr) return 0;
  handle->owner = owner;
  auto* tip = new QLabel("TestTest", owner,
                         Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  tip->setObjectName("keloTip");
  // Text that looks like markup is shown literally.
  tip->setTextFormat(Qt::PlainText);
  tip->setMaximumWidth(kTipMaxWidth);
  tip->setMargin(2);
  tip->setStyleSheet("QLabel { background: #ffffe1; color: black; border: 1px solid black; }");
  handle->tip = tip;
  return 1;
}

void TIPS_Show(TipHandle* handle, const wchar_t* text, int x, int y) {
  if (handle == nullptr || handle->tip == nullptr || handle->owner == nullptr) return;
  if (!handle->shown) {
    handle->tip->show();
    handle->shown = true;
  }
  // A call at the last position stops here, so the text and placement set before stay as they are.
  if (x == handle->lastX && y == handle->lastY) return;
  handle->lastX = x;
  handle->lastY = y;
  QString label = text != nullptr ? QString::fromWCharArray(text) : QString();
  // A carriage return left at the end of a line would be measured along with it.
  label.replace("\r\n", "\n");
  // Lines up to the maximum width stay whole; only longer ones wrap at it.
  QLabel* tip = handle->tip;
  int widest = 0;
  for (const QString& line : label.split('\n'))
    widest = std::max(widest, tip->fontMetrics().horizontalAdvance(line));
  const int frame = 2 * (tip->margin() + tip->frameWidth()) + 2;
  tip->setWordWrap(widest + frame > kTipMaxWidth);
  tip->setText(label);
  if (tip->wordWrap()) {
    tip->setFixedWidth(kTipMaxWidth);
    tip->setFixedHeight(tip->heightForWidth(kTipMaxWidth));
  } else {
    // Lifts the fixed size a wrapped text may have left behind; otherwise adjustSize could not
    // shrink the label.
    tip->setMinimumSize(0, 0);
    tip->setMaximumSize(kTipMaxWidth, QWIDGETSIZE_MAX);
    tip->adjustSize();
  }
  // The label is a top-level window, so the owner's coordinates have to be turned into screen
  // coordinates.
  handle->tip->move(handle->owner->mapToGlobal(QPoint(x + 10, y - 20)));
}

void TIPS_Hide(TipHandle* handle) {
  if (handle == nullptr) return;
  if (handle->tip != nullptr) handle->tip->hide();
  handle->shown = false;
}

void TIPS_Release(TipHandle** handle) {
  if (handle == nullptr) return;
  // Deletes the handle only; the label remains a child of its owner. Clearing the caller's pointer
  // makes a second release do nothing.
  delete *handle;
  *handle = nullptr;
}

}  // namespace kelo
