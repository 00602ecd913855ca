// Weighted sample prediction: combines the interpolated prediction blocks of list 0 and list 1
// into the final inter prediction (default, explicit and implicit weighting).
#pragma once

#include <cstddef>

#include "base/sample.h"

namespace kelo {

// Weights and offsets of one component (offsets already scaled to the bit depth).
struct PredWeights {
  int logWD = 0;
  int w0 = 1;
  int w1 = 1;
  int o0 = 0;
  int o1 = 0;
};

// Default bi-prediction: dst = (p0 + p1 + 1) >> 1. Single-list default prediction is the
// interpolated block itself.
template <typename S>
void AverageBlocks(const S* p0, ptrdiff_t stride0, const S* p1, ptrdiff_t stride1, int width,
                   int height, S* dst, ptrdiff_t dstStride, const SampleDepth<S>& depth = {});

// Explicit prediction from one list (weight w and offset o of that list):
// Clip1(((p * w + 2^(logWD-1)) >> logWD) + o), or Clip1(p * w + o) when logWD < 1.
template <typename S>
void WeightBlock(const S* p, ptrdiff_t stride, int logWD, int w, int o, int width, int height,
                 S* dst, ptrdiff_t dstStride, const SampleDepth<S>& depth = {});

// Explicit or implicit bi-prediction:
// Clip1(((p0 * w0 + p1 * w1 + 2^logWD) >> (logWD + 1)) + ((o0 + o1 + 1) >> 1)).
template <typename S>
void WeightBlocks(const S* p0, ptrdiff_t stride0, const S* p1, ptrdiff_t stride1,
                  const PredWeights& wp, int width, int height, S* dst, ptrdiff_t dstStride,
                  const SampleDepth<S>& depth = {});

}  // namespace kelo
