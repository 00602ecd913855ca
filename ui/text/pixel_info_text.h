// The text of the Pixel Info dialog: the samples of one macroblock at one reconstruction stage
// (0 Final, 1 Pre-LoopFilter, 2 Predicted, 3 Residual, 4 Coef, 5 Orig YUV, 6 Final-Orig).
#pragma once

#include <string>

#include "engine/session.h"
#include "ui/text/mb_info_text.h"

namespace kelo {

inline constexpr size_t kPixelInfoCapacity = 8000;

// referenceOpen: whether a reference YUV file is open (stages 5 and 6 need one).
std::string PixelInfoText(const AnalysisSession* s, const MbSelection& mb, int stage,
                          bool referenceOpen);

}  // namespace kelo
