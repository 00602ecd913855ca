#include "ui/qt/info_text_dialog.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QVBoxLayout>
#include <utility>

namespace kelo {

namespace {
constexpr int kSmallestFont = 8;
constexpr int kLargestFont = 16;
// The texts line their values up with tab characters, for tab stops about nine average
// characters apart: a narrow label takes one tab more than a wide one.
constexpr double kTabStopChars = 9.2;

void SetTabStops(QPlainTextEdit* edit) {
  edit->setTabStopDistance(kTabStopChars * QFontMetricsF(edit->font()).averageCharWidth());
}
}  // namespace

QString ShownText(const std::string& text) {
  QString shown = QString::fromStdString(text);
  shown.replace("\r\n", "\n");
  return shown;
}

InfoTextDialog::InfoTextDialog(const QString& caption, const QStringList& tabs, QWidget* parent)
    : QDialog(parent), tabs_(new QTabBar(this)), edit_(new QPlainTextEdit(this)) {
  setWindowTitle(caption);
  setModal(false);
  for (const QString& tab : tabs) tabs_->addTab(tab);
  tabs_->setExpanding(false);
  edit_->setReadOnly(true);
  edit_->setLineWrapMode(QPlainTextEdit::NoWrap);
  edit_->setContextMenuPolicy(Qt::CustomContextMenu);
  SetTabStops(edit_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(tabs_);
  layout->addWidget(edit_, 1);
  resize(420, 360);
  connect(tabs_, &QTabBar::currentChanged, this, [this] { Refresh(); });
  connect(edit_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& point) { ShowContextMenu(point); });
}

void InfoTextDialog::Refresh() {
  stale_ = !isVisible();
  if (stale_) return;  // built when shown
  std::string text = TabText(tabs_->currentIndex());
  // Laying a text out again is the dearest part of a step: a text that stayed the same from
  // one picture to the next is left as it is shown (and where it is scrolled to).
  if (text == text_ && !text_.empty()) return;
  text_ = std::move(text);
  edit_->setPlainText(ShownText(text_));
}

void InfoTextDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (stale_) Refresh();
}

void InfoTextDialog::Clear() {
  text_.clear();
  edit_->clear();
}

void InfoTextDialog::EnableFontSizes(int initialHeight) {
  fontSizes_ = true;
  SetFontHeight(initialHeight);
}

void InfoTextDialog::SetFontHeight(int height) {
  auto found = fonts_.find(height);
  if (found == fonts_.end()) {
    QFont font("Lucida Console");
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(height);
    found = fonts_.emplace(height, font).first;
  }
  edit_->setFont(found->second);
  SetTabStops(edit_);
}

void InfoTextDialog::ShowContextMenu(const QPoint& point) {
  QMenu menu(this);
  menu.addAction("Select All", edit_, &QPlainTextEdit::selectAll);
  QMenu* sizes = menu.addMenu("Change Font Size");
  sizes->setEnabled(fontSizes_);
  for (int height = kSmallestFont; height <= kLargestFont; ++height)
    sizes->addAction(QString::number(height), this, [this, height] { SetFontHeight(height); });
  menu.exec(edit_->mapToGlobal(point));
}

}  // namespace kelo
