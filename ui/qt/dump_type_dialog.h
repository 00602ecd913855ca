// The file type dialog in its dump and header modes: a list of what to write, the output
// path with its browse button. OK with an empty path warns and keeps the dialog open.
#pragma once

#include <QDialog>
#include <QStringList>
#include <string>

class QLineEdit;
class QListWidget;

namespace kelo {

class DumpTypeDialog final : public QDialog {
  Q_OBJECT

 public:
  DumpTypeDialog(const QString& caption, const QStringList& kinds, QWidget* parent);

  int kind() const;
  void SetKind(int kind);
  std::string path() const;
  void SetPath(const QString& path);

  void accept() override;

 private:
  void Browse();

  QListWidget* kinds_;
  QLineEdit* path_;
};

// The two modes.
inline QStringList MbDumpKindTexts() {
  return {"MB Pred Info", "Residual Pixel Info", "DCT Coef Info"};
}
inline QStringList HeaderTreeKindTexts() {
  return {"NAL Tree", "SPS Tree", "PPS Tree", "SEI Tree", "Slice Header Tree"};
}

}  // namespace kelo
