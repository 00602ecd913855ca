// MB Info: the "MB Info", "Pred Info", "RefList Info" and "Bs Info" texts of the selected
// macroblock, with the raw macroblock bytes read from the opened stream file.
#pragma once

#include <memory>

#include "ui/qt/info_text_dialog.h"
#include "ui/text/stream_bytes.h"

namespace kelo {

class InfoDialogSet;

class MbInfoDialog final : public InfoTextDialog {
  Q_OBJECT

 public:
  MbInfoDialog(const InfoDialogSet& set, QWidget* parent);

  // The stream file whose bytes the "MB Info" text lists; an empty path closes it.
  void OpenStreamBytes(const std::string& path);

 protected:
  std::string TabText(int tab) override;

 private:
  const InfoDialogSet& set_;
  std::unique_ptr<StreamBytes> bytes_;
};

}  // namespace kelo
