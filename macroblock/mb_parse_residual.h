// coded_block_pattern, transform_size_8x8_flag of inter macroblocks, mb_qp_delta and the
// residual blocks of a macroblock (7.3.5, 7.3.5.3), dequantised into MbState.coef; and the
// samples of I_PCM macroblocks.
#pragma once

#include "macroblock/mb_parse.h"

namespace kelo {

void ReadCbpAndResidual(MbLayer& layer, MbRecord& mb);
// The I_PCM samples into MbState.coef; mid-grey, and the macroblock marked lost, when they
// were in a missing partition B.
void ReadPcmSamples(MbLayer& layer, MbRecord& mb);

// True when the macroblock's residual bypasses transform and scaling (qP'Y 0 with
// qpprime_y_zero_transform_bypass_flag).
inline bool IsLossless(const MbSliceParams& slice, const MbRecord& mb) {
  return slice.transformBypass && mb.qp + slice.qpBdOffsetY == 0;
}

// True when the macroblock's levels are kept unscaled for the SP decoding process (inter
// macroblocks of SP slices, SI macroblocks).
inline bool KeepsLevels(const MbSliceParams& slice, const MbRecord& mb) {
  return (slice.sliceType == kMbSliceSp && !IsIntraMbType(mb.mbType)) || mb.mbType == kMbSi;
}

}  // namespace kelo
