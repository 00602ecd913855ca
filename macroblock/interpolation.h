// Fractional sample interpolation of inter prediction: the luma quarter-sample 6-tap filter and
// the chroma eighth-sample bilinear filter. Reference sample coordinates are clamped into the
// reference plane, so motion vectors may point anywhere.
#pragma once

#include <cstddef>

#include "base/sample.h"
#include "records/ref_plane.h"

namespace kelo {

// Predicts a width x height luma block (any size; the 6-tap filter reads 2 samples before and 3
// after). (qx, qy) is the position of the block's top-left sample in quarter samples of the
// reference plane: 4 * (block position) + motion vector. The same process serves Cb and Cr of
// 4:4:4 pictures.
// Samples of the given depth.
template <typename S>
void InterpolateLuma(const RefPlaneOf<S>& ref, int qx, int qy, int width, int height, S* dst,
                     ptrdiff_t dstStride, const SampleDepth<S>& depth = {});

// Predicts a width x height chroma block of a 4:2:0 or 4:2:2 picture. (ex, ey) is the position
// of the block's top-left sample in eighth chroma samples: 8 * (chroma block position) plus the
// chroma vector in eighth samples (4:2:2 vertical vectors are in quarter samples: pass twice
// their value, which gives the fraction (mv & 3) << 1).
template <typename S>
void InterpolateChroma(const RefPlaneOf<S>& ref, int ex, int ey, int width, int height, S* dst,
                       ptrdiff_t dstStride, const SampleDepth<S>& depth = {});

// InterpolateChroma of the Cb and the Cr plane of one reference at once.
template <typename S>
void InterpolateChromaPair(const RefPlaneOf<S>& cb, const RefPlaneOf<S>& cr, int ex, int ey,
                           int width, int height, S* dstCb, S* dstCr, ptrdiff_t dstStride,
                           const SampleDepth<S>& depth = {});

}  // namespace kelo
