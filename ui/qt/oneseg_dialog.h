// "ISDB-T 1Seg Check" (command 306): the check of the current picture with its question and
// result boxes.
#pragma once

class QWidget;

namespace kelo {

class AnalysisSession;

void RunOneSegCheck(QWidget* owner, const AnalysisSession* s, int fieldSel);

}  // namespace kelo
