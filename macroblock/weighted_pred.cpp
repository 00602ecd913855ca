/*
 * Blends one or two prediction blocks into the final one by plain averaging, by one weight, or by
 * two. Each function works out the rounding, shift and offset once, picks the kernels for the
 * sample depth, and runs one of them over each vertical strip of the block. Weights and offsets
 * come from the caller, and nothing is kept between calls.
 */
#include "macroblock/weighted_pred.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "kernels/kernels_of.h"
#include "macroblock/width_chunks.h"

namespace kelo {

template <typename S>
void AverageBlocks(const S* p0, ptrdiff_t stride0, const S* p1, ptrdiff_t stride1, int width,
                   int height, S* dst, ptrdiff_t dstStride, const SampleDepth<S>& depth) {
  const auto& k = KernelsOf(depth);
  ForEachWidthChunk(width, [&]<int W>(int x) {
    k.average[WidthClass(W)](p0 + x, stride0, p1 + x, stride1, height, dst + x, dstStride);
  });
}

template <typename S>
void WeightBlock(const S* p, ptrdiff_t stride, int logWD, int w, int o, int width, int height,
                 S* dst, ptrdiff_t dstStride, const SampleDepth<S>& depth) {
  // With logWD < 1 the equation has no rounding and no shift; both forms share one loop. The
  // slice header bounds logWD to 0..7; the clamp keeps the shifts defined for any input.
  const int shift = std::clamp(logWD, 0, 7);
  // Half the divisor, or 0 where there is no shift, which avoids shifting by -1. With logWD = 5, w
  // = 40 and o = 2, a sample of 100 gives ((4000 + 16) >> 5) + 2 = 127.
  const int round = shift >= 1 ? 1 << (shift - 1) : 0;
  const auto& k = KernelsOf(depth);
  ForEachWidthChunk(width, [&]<int W>(int x) {
    k.weight[WidthClass(W)](p + x, stride, w, o, round, shift, height, dst + x, dstStride);
  });
}

template <typename S>
void WeightBlocks(const S* p0, ptrdiff_t stride0, const S* p1, ptrdiff_t stride1,
                  const PredWeights& wp, int width, int height, S* dst, ptrdiff_t dstStride,
                  const SampleDepth<S>& depth) {
  const int logWD = std::clamp(wp.logWD, 0, 7);
  // Two weighted samples are summed, so the shift is one larger than logWD and 2^logWD is half its
  // divisor. With logWD = 5 and weights of 32, samples 100 and 103 give 6528 >> 6 = 102, the same
  // as AverageBlocks.
  const int round = 1 << logWD;
  const int shift = logWD + 1;
  // The mean of the two offsets rounds halves upwards: 3 and 4 give 4, -3 and 0 give -1.
  const int offset = (wp.o0 + wp.o1 + 1) >> 1;
  const auto& k = KernelsOf(depth);
  ForEachWidthChunk(width, [&]<int W>(int x) {
    k.weight2[WidthClass(W)](p0 + x, stride0, p1 + x, stride1, wp.w0, wp.w1, offset, round, shift,
                             height, dst + x, dstStride);
  });
}

#define KELO_WEIGHTED_PRED(S)                                                                    \
  template void AverageBlocks(const S*, ptrdiff_t, const S*, ptrdiff_t, int, int, S*, ptrdiff_t, \
                              const SampleDepth<S>&);                                            \
  template void WeightBlock(const S*, ptrdiff_t, int, int, int, int, int, S*, ptrdiff_t,         \
                            const SampleDepth<S>&);                                              \
  template void WeightBlocks(const S*, ptrdiff_t, const S*, ptrdiff_t, const PredWeights&, int,  \
                             int, S*, ptrdiff_t, const SampleDepth<S>&);
// One use per sample type; a further type would need its own line here to link.
KELO_WEIGHTED_PRED(Sample)
KELO_WEIGHTED_PRED(WideSample)
#undef KELO_WEIGHTED_PRED

}  // namespace kelo
