// "Select File Type": the kind of a chosen input file, the Annex B file a container is
// converted into, and whether the container's structure is described.
#pragma once

#include <QDialog>
#include <string>

#include "containers/file_kind.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QToolButton;

namespace kelo {

class FileTypeDialog final : public QDialog {
  Q_OBJECT

 public:
  FileTypeDialog(const std::string& inputPath, QWidget* parent);

  FileKind kind() const;
  void SetKind(FileKind kind);
  std::string outputPath() const;
  bool syntaxParsing() const;

 private:
  void KindChanged();
  void Browse();

  std::string inputPath_;
  QListWidget* kinds_;
  QLineEdit* output_;
  QToolButton* browse_;
  QCheckBox* syntax_;
};

}  // namespace kelo
