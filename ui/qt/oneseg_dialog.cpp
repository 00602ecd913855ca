/*
 * Runs the check on the current picture and shows its outcome, after making sure that a session
 * exists.
 */
#include "ui/qt/oneseg_dialog.h"

#include <QMessageBox>

#include "engine/accessors.h"
#include "ui/text/oneseg_check.h"

namespace kelo {

void RunOneSegCheck(QWidget* owner, const AnalysisSession* s, int fieldSel) {
  if (s == nullptr) {
    QMessageBox::information(owner, "H264Kelo", "Please open a h.264/avc file first.");
    return;
  }
  // The question appears only when no slice header is available; closing it counts as refusal, and
  // only Yes goes on.
  if (EngineGetSliceHeader(s, 0, fieldSel) == nullptr &&
      QMessageBox::question(owner, "H264Kelo", kOneSegNoFrameQuestion,
                            QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  const OneSegResult result = CheckOneSeg(s, fieldSel);
  QMessageBox::information(owner, result.caption(), QString::fromStdString(result.text));
}

}  // namespace kelo
