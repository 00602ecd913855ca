// The information message of the engine ("Info") with its "Don't show next time" box.
#pragma once

#include <QDialog>

class QCheckBox;

namespace kelo {

class MessageDialog final : public QDialog {
  Q_OBJECT

 public:
  MessageDialog(const QString& text, QWidget* parent);
  bool dontShowAgain() const;

 private:
  QCheckBox* dontShow_;
};

}  // namespace kelo
