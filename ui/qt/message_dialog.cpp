/*
 * Shows one message with an OK button and keeps the state of its check box readable for the caller
 * after the dialog closes, whether by OK or otherwise.
 */
#include "ui/qt/message_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace kelo {

MessageDialog::MessageDialog(const QString& text, QWidget* parent) : QDialog(parent) {
  setWindowTitle("Info");
  auto* label = new QLabel(text, this);
  // Keeps Qt from interpreting message text that happens to look like markup.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setMinimumWidth(320);
  dontShow_ = new QCheckBox("Don't show next time", this);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(dontShow_);
  layout->addWidget(buttons);
}

bool MessageDialog::dontShowAgain() const {
  return dontShow_->isChecked();
}

}  // namespace kelo
