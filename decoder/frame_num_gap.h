// Frames inferred for a gap in frame_num (8.2.5.2).
#pragma once

#include "decoder/dpb.h"
#include "decoder/poc.h"
#include "syntax/sps.h"

namespace kelo {

// Stores one "non-existing" short-term reference frame for every frame_num value from
// prevRefFrameNum + 1 up to, not including, frameNum (modulo MaxFrameNum), each marked by the
// sliding window. Their order counts come from `poc` with zero deltas (types 1 and 2), or are
// `previousCounts`, those of the previous picture (type 0). The frames are never output; they
// share one zero-filled sample buffer and carry no macroblock or motion tables. Returns the
// frame_num of the last inferred frame (prevRefFrameNum when there is no gap).
unsigned FillFrameNumGap(Dpb& dpb, PocState& poc, const SeqParamSet& sps, unsigned prevRefFrameNum,
                         unsigned frameNum, const PocResult& previousCounts);

}  // namespace kelo
