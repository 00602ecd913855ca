#include "ui/qt/navigation_dialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace kelo {

std::optional<int> ParseFps(const QString& text) {
  bool ok = false;
  const int fps = text.trimmed().toInt(&ok);
  if (!ok || fps <= 0) return std::nullopt;
  return fps;
}

std::optional<QString> AskFps(QWidget* parent, int fps) {
  QDialog dialog(parent);
  dialog.setWindowTitle("Set FPS");
  auto* edit = new QLineEdit(QString::number(fps), &dialog);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  auto* layout = new QFormLayout(&dialog);
  layout->addRow("FPS:", edit);
  layout->addRow(buttons);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return edit->text();
}

std::optional<std::pair<int, int>> AskGoto(QWidget* parent, int mbX, int mbY) {
  QDialog dialog(parent);
  dialog.setWindowTitle("Goto");
  auto* x = new QSpinBox(&dialog);
  auto* y = new QSpinBox(&dialog);
  for (QSpinBox* box : {x, y}) box->setRange(-9999, 9999);
  x->setValue(mbX);
  y->setValue(mbY);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, &dialog);
  QPushButton* go = buttons->addButton("GO", QDialogButtonBox::AcceptRole);
  go->setDefault(true);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  auto* layout = new QFormLayout(&dialog);
  layout->addRow("MB_X:", x);
  layout->addRow("MB_Y:", y);
  layout->addRow(buttons);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return std::make_pair(x->value(), y->value());
}

}  // namespace kelo
