// Summary: the "Picture", "Stream" and "Picture statistics" texts, and "Analyze File", which
// writes one line of statistics per picture of the whole stream.
#pragma once

#include "ui/qt/info_text_dialog.h"

namespace kelo {

class InfoDialogSet;

class SummaryDialog final : public InfoTextDialog {
  Q_OBJECT

 public:
  SummaryDialog(InfoDialogSet& set, QWidget* parent);

  // Command 309. `outputPath` skips the save dialog (empty: ask).
  void AnalyzeFile(const QString& outputPath = QString());
  // A new stream has not been analysed yet.
  void ForgetAnalysis() { analyzed_ = false; }

 protected:
  std::string TabText(int tab) override;

 private:
  InfoDialogSet& set_;
  bool analyzed_ = false;
};

}  // namespace kelo
