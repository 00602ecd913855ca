/*
 * Asks for a frame rate, a macroblock position or a picture number in small modal dialogs, and
 * parses the frame rate entry. Each dialog lives on the stack and owns its widgets, so the answers
 * are read out before the function returns; any way of closing it other than accepting gives an
 * empty optional.
 */
#include "ui/qt/navigation_dialogs.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace kelo {

// Surrounding blanks are allowed but the rest must be a whole number above zero: " 25 " gives 25,
// while "29.97", "0" and an empty entry give nothing.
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
  // The text is returned as typed, unchecked; ParseFps() decides whether it is a usable rate.
  return edit->text();
}

std::optional<std::pair<int, int>> AskGoto(QWidget* parent, int mbX, int mbY) {
  QDialog dialog(parent);
  dialog.setWindowTitle("Goto");
  auto* x = new QSpinBox(&dialog);
  auto* y = new QSpinBox(&dialog);
  // The range has to be set before the values, because a spin box starts with 0 to 99 and would
  // cut a larger coordinate such as 119 down to 99.
  for (QSpinBox* box : {x, y}) box->setRange(-9999, 9999);
  x->setValue(mbX);
  y->setValue(mbY);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, &dialog);
  // The accept role is what makes this custom button raise the accepted signal connected below.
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

std::optional<PictureChoice> AskPicture(QWidget* parent, int number) {
  QDialog dialog(parent);
  dialog.setWindowTitle("Go to picture");
  auto* box = new QSpinBox(&dialog);
  box->setRange(1, 9999999);
  // A picture number below 1, as when no picture is current, starts the box at 1.
  box->setValue(std::max(1, number));
  auto* order = new QComboBox(&dialog);
  order->addItems({"Display number", "Decoding number"});
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  auto* layout = new QFormLayout(&dialog);
  layout->addRow("Picture:", box);
  layout->addRow("Counted by:", order);
  layout->addRow(buttons);
  box->selectAll();
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // Index 1 is the second entry, "Decoding number".
  return PictureChoice{box->value(), order->currentIndex() == 1};
}

}  // namespace kelo
