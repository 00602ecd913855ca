// Comparing the current pictures of two sessions, or a session's picture with its reference
// YUV frame: PSNR per plane and the first macroblock (in decoding order) whose samples differ,
// with the first reconstruction stage at which they do when both sides are decoded streams.
#pragma once

#include <optional>

#include "engine/session.h"

namespace kelo {

struct PicturePsnr {
  double plane[3] = {};  // Y, Cb, Cr in dB; infinity when the plane is identical
  bool identical = true;
  bool sameSize = true;
};

// PSNR of `b` against `a` per plane, 20 log10(255 / sqrt(mse)).
PicturePsnr ComparePictureViews(const PictureView& a, const PictureView& b);

struct MbDivergence {
  int mbX = 0, mbY = 0, address = 0;
  int stage = 0;  // the first ViewStage that differs: Predicted, Residual, PreLoopFilter, Final
};

// The first macroblock of the current pictures whose final samples differ, with the first
// stage that differs. With `b` null the reference YUV frame of `a` is the other side (stage
// Final only).
std::optional<MbDivergence> FirstDivergentMacroblock(const AnalysisSession& a,
                                                     const AnalysisSession* b);

// "prediction", "residual", "before deblocking", "final".
const char* StageName(int stage);

}  // namespace kelo
