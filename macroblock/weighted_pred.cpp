#include "macroblock/weighted_pred.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "kernels/sample_kernels.h"
#include "macroblock/width_chunks.h"

namespace kelo {

void AverageBlocks(const Sample* p0, ptrdiff_t stride0, const Sample* p1, ptrdiff_t stride1,
                   int width, int height, Sample* dst, ptrdiff_t dstStride) {
  const SampleKernels& k = Kernels();
  ForEachWidthChunk(width, [&]<int W>(int x) {
    k.average[WidthClass(W)](p0 + x, stride0, p1 + x, stride1, height, dst + x, dstStride);
  });
}

void WeightBlock(const Sample* p, ptrdiff_t stride, int logWD, int w, int o, int width, int height,
                 Sample* dst, ptrdiff_t dstStride) {
  // With logWD < 1 the equation has no rounding and no shift; both forms share one loop. The
  // slice header bounds logWD to 0..7; the clamp keeps the shifts defined for any input.
  const int shift = std::clamp(logWD, 0, 7);
  const int round = shift >= 1 ? 1 << (shift - 1) : 0;
  const SampleKernels& k = Kernels();
  ForEachWidthChunk(width, [&]<int W>(int x) {
    k.weight[WidthClass(W)](p + x, stride, w, o, round, shift, height, dst + x, dstStride);
  });
}

void WeightBlocks(const Sample* p0, ptrdiff_t stride0, const Sample* p1, ptrdiff_t stride1,
                  const PredWeights& wp, int width, int height, Sample* dst, ptrdiff_t dstStride) {
  const int logWD = std::clamp(wp.logWD, 0, 7);
  const int round = 1 << logWD;
  const int shift = logWD + 1;
  const int offset = (wp.o0 + wp.o1 + 1) >> 1;
  const SampleKernels& k = Kernels();
  ForEachWidthChunk(width, [&]<int W>(int x) {
    k.weight2[WidthClass(W)](p0 + x, stride0, p1 + x, stride1, wp.w0, wp.w1, offset, round, shift,
                             height, dst + x, dstStride);
  });
}

}  // namespace kelo
