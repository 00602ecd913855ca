/*
 * Lets the user pick the type of an input file and, for container types, an output path and a
 * syntax option. The current row of the list is the FileKind value itself. Each change of row runs
 * KindChanged, which enables or disables the output controls and refills the path; the getters
 * then read the choice straight from the widgets.
 */
#include "ui/qt/file_type_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStyle>
#include <QToolButton>

namespace kelo {

FileTypeDialog::FileTypeDialog(const std::string& inputPath, QWidget* parent)
    : QDialog(parent), inputPath_(inputPath) {
  setWindowTitle("Select File Type");
  kinds_ = new QListWidget(this);
  for (const char* text : kFileKindTexts) kinds_->addItem(text);
  // sizeHintForRow needs a row to measure, so the items are added first.
  kinds_->setFixedHeight(kinds_->sizeHintForRow(0) * kFileKindCount + 6);
  output_ = new QLineEdit(this);
  output_->setMinimumWidth(320);
  browse_ = new QToolButton(this);
  browse_->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
  browse_->setToolTip("Save the elementary stream as");
  syntax_ = new QCheckBox("Enable Syntax parsing", this);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel("Please select a type: ", this), 0, 0, 1, 2);
  layout->addWidget(kinds_, 1, 0, 1, 2);
  layout->addWidget(output_, 2, 0);
  layout->addWidget(browse_, 2, 1);
  layout->addWidget(syntax_, 3, 0, 1, 2);
  layout->addWidget(buttons, 4, 0, 1, 2);

  connect(kinds_, &QListWidget::currentRowChanged, this, [this] { KindChanged(); });
  connect(browse_, &QToolButton::clicked, this, [this] { Browse(); });
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Qt emits currentRowChanged only when the row changes, so the direct KindChanged call below
  // sets up the fields whichever row was current.
  SetKind(PreselectFileKind(inputPath));
  KindChanged();
}

FileKind FileTypeDialog::kind() const {
  // currentRow is -1 when nothing is current; that counts as kind 0.
  return static_cast<FileKind>(std::max(0, kinds_->currentRow()));
}

void FileTypeDialog::SetKind(FileKind kind) {
  kinds_->setCurrentRow(static_cast<int>(kind));
}

std::string FileTypeDialog::outputPath() const {
  return output_->text().toStdString();
}

bool FileTypeDialog::syntaxParsing() const {
  return syntax_->isChecked();
}

void FileTypeDialog::KindChanged() {
  const bool container = ContainerKindOf(kind()).has_value();
  output_->setEnabled(container);
  browse_->setEnabled(container);
  syntax_->setEnabled(container);
  // A change of kind replaces a typed or browsed path too.
  output_->setText(container ? QString::fromStdString(SafeOutputPath(inputPath_)) : QString());
}

void FileTypeDialog::Browse() {
  const QString path =
      QFileDialog::getSaveFileName(this, "Save elementary stream", output_->text());
  // Cancelling returns an empty string and leaves the path alone.
  if (!path.isEmpty()) output_->setText(path);
}

}  // namespace kelo
