// Pixel Info: the samples of the selected macroblock at each reconstruction stage, in a
// fixed-pitch font whose size the context menu changes.
#pragma once

#include "ui/qt/info_text_dialog.h"

namespace kelo {

class InfoDialogSet;

class PixelInfoDialog final : public InfoTextDialog {
  Q_OBJECT

 public:
  PixelInfoDialog(const InfoDialogSet& set, QWidget* parent);

 protected:
  std::string TabText(int tab) override;

 private:
  const InfoDialogSet& set_;
};

}  // namespace kelo
