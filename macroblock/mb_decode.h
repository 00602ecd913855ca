// Reconstruction of a parsed macroblock (prediction, inverse transforms, storing into the
// picture being decoded) and the analysis views it fills.
#pragma once

#include "base/sample.h"
#include "macroblock/mb_parse.h"

namespace kelo {

// Where a macroblock's samples lie in a plane: the top-left sample and the distance between
// its rows (twice the plane stride for field macroblocks of MBAFF frames).
template <typename S>
struct MbOriginOf {
  S* samples;
  ptrdiff_t stride;
};
using MbOrigin = MbOriginOf<Sample>;

// The origin of macroblock mbAddr in component `plane` (0 luma, 1 Cb, 2 Cr) of the picture,
// whose samples are of type S.
template <typename S = Sample>
MbOriginOf<S> OriginOf(const MbLayer& layer, int plane, int mbAddr);

// The origin of the current macroblock in the Predicted stage, which keeps the decoding layout:
// every macroblock, also a field macroblock of an MBAFF frame, at 16 x mbX, 16 x mbY. Null
// samples when the picture keeps no stages (it is not captured).
template <typename S>
MbOriginOf<S> PredictedOriginOf(const MbLayer& layer, int plane);

// Prediction and reconstruction of the current macroblock, stored into the picture (of 8-bit
// or 16-bit samples, as the slice's sampleBytes says).
void DecodeMacroblock(MbLayer& layer, MbRecord& mb);
// What DecodeMacroblock checks and records of the current macroblock, for a picture read for
// its macroblock records only: intra, I_PCM and SP macroblocks are decoded (their checks and
// records depend on the neighbours' availability, not on their samples), inter macroblocks of
// P and B slices only have their reference pictures checked; their samples are not made.
void CheckMacroblock(MbLayer& layer, MbRecord& mb);

// Parts of DecodeMacroblock (mb_decode_intra.cpp, mb_decode_inter.cpp), for samples of type S.
template <typename S>
void DecodeIntraLuma(MbLayer& layer, MbRecord& mb, int plane);
template <typename S>
void DecodeIntraChroma(MbLayer& layer, MbRecord& mb);
template <typename S>
void PredictInter(MbLayer& layer, MbRecord& mb);
// The checks of PredictInter without the prediction: every partition names its pictures.
void CheckInterReferences(MbLayer& layer, const MbRecord& mb);
// The SP decoding process (mb_decode_sp.cpp): the samples from prediction and levels of the
// inter macroblocks of SP slices (8.6.1, 8.6.2) and of SI macroblocks (8.6.2), the luma of the
// latter block by block after each intra prediction.
void ReconstructSp(MbLayer& layer, MbRecord& mb);
void ReconstructSpBlock4x4(MbLayer& layer, MbRecord& mb, int bx, int by);
void ReconstructSpChroma(MbLayer& layer, MbRecord& mb);

// Adds the residual of coef to pred for the 4x4 block (bx, by) of component `plane` and
// stores the samples (MbState::reconstructedBlocks notes the transformed blocks); `dpcm` is -1
// (none), 0 vertical or 1 horizontal (lossless only).
template <typename S>
void ReconstructBlock4x4(MbLayer& layer, MbRecord& mb, int plane, int bx, int by, int dpcm);
// The same for the 8x8 block q (0..3) of a macroblock with the 8x8 transform.
template <typename S>
void ReconstructBlock8x8(MbLayer& layer, MbRecord& mb, int plane, int q, int dpcm);

// The current macroblock's origin in component `plane`, set when its reconstruction begins.
template <typename S>
MbOriginOf<S> CurrentOrigin(const MbLayer& layer, int plane) {
  return {static_cast<S*>(layer.origin[plane]), layer.originStride[plane]};
}

}  // namespace kelo
