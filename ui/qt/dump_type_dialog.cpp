/*
 * Asks for one of several kinds of output and the file to save it to. The caller supplies the
 * caption and the kinds, runs the dialog and reads kind and path afterwards; the path can be typed
 * or filled in by Browse, and accept does not let the dialog close with OK while it is empty.
 */
#include "ui/qt/dump_type_dialog.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QStyle>
#include <QToolButton>

namespace kelo {

DumpTypeDialog::DumpTypeDialog(const QString& caption, const QStringList& kinds, QWidget* parent)
    : QDialog(parent), kinds_(new QListWidget(this)), path_(new QLineEdit(this)) {
  setWindowTitle(caption);
  kinds_->addItems(kinds);
  // Sized to show all kinds without scrolling, taking the first row's height for each. The kinds
  // must be added before, as an empty list has no row to measure.
  kinds_->setFixedHeight(kinds_->sizeHintForRow(0) * static_cast<int>(kinds.size()) + 6);
  kinds_->setCurrentRow(0);
  path_->setMinimumWidth(320);
  auto* browse = new QToolButton(this);
  browse->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
  browse->setToolTip("Save the information as");
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel("Please select a type: ", this), 0, 0, 1, 2);
  layout->addWidget(kinds_, 1, 0, 1, 2);
  layout->addWidget(path_, 2, 0);
  layout->addWidget(browse, 2, 1);
  layout->addWidget(buttons, 3, 0, 1, 2);
  connect(browse, &QToolButton::clicked, this, [this] { Browse(); });
  connect(buttons, &QDialogButtonBox::accepted, this, &DumpTypeDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// The row is -1 when none is current; that counts as the first kind.
int DumpTypeDialog::kind() const {
  return std::max(0, kinds_->currentRow());
}

void DumpTypeDialog::SetKind(int kind) {
  kinds_->setCurrentRow(kind);
}

std::string DumpTypeDialog::path() const {
  return path_->text().toStdString();
}

void DumpTypeDialog::SetPath(const QString& path) {
  path_->setText(path);
}

// Replaces the dialog's own accept, so OK passes through this test; returning early keeps the
// dialog open with its entries.
void DumpTypeDialog::accept() {
  if (path_->text().isEmpty()) {
    QMessageBox::warning(this, "Warning", "No File Selected, please Select a file");
    return;
  }
  QDialog::accept();
}

// The file dialog starts from the path entered so far. Cancelling it returns an empty string,
// which must not erase that path.
void DumpTypeDialog::Browse() {
  const QString path = QFileDialog::getSaveFileName(this, windowTitle(), path_->text());
  if (!path.isEmpty()) path_->setText(path);
}

}  // namespace kelo
