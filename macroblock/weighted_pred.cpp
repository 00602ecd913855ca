#include "macroblock/weighted_pred.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "macroblock/weights.h"
#include "macroblock/width_chunks.h"

namespace kelo {
namespace {

// Row kernels on chunks of width W.
template <int W>
void AverageRows(const Sample* __restrict a, ptrdiff_t as, const Sample* __restrict b, ptrdiff_t bs,
                 int height, Sample* __restrict d, ptrdiff_t ds) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < W; ++x)
      d[y * ds + x] = static_cast<Sample>((a[y * as + x] + b[y * bs + x] + 1) >> 1);
  }
}

// The weighting kernels accumulate in Acc: 16-bit lanes (twice as many per vector) when every
// intermediate value of the given weights fits, 32 bits otherwise.
template <typename Acc, int W>
void WeightRows(const Sample* __restrict s, ptrdiff_t ss, int w, int o, int round, int shift,
                int height, Sample* __restrict d, ptrdiff_t ds) {
  const Acc wa = static_cast<Acc>(w);
  const Acc ra = static_cast<Acc>(round);
  const Acc oa = static_cast<Acc>(o);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < W; ++x) {
      const Acc v = static_cast<Acc>(s[y * ss + x] * wa + ra);
      d[y * ds + x] = Clip1(static_cast<Acc>((v >> shift) + oa));
    }
  }
}

template <typename Acc, int W>
void WeightRows2(const Sample* __restrict a, ptrdiff_t as, const Sample* __restrict b, ptrdiff_t bs,
                 int w0, int w1, int o, int round, int shift, int height, Sample* __restrict d,
                 ptrdiff_t ds) {
  const Acc w0a = static_cast<Acc>(w0);
  const Acc w1a = static_cast<Acc>(w1);
  const Acc ra = static_cast<Acc>(round);
  const Acc oa = static_cast<Acc>(o);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < W; ++x) {
      const Acc v = static_cast<Acc>(a[y * as + x] * w0a + b[y * bs + x] * w1a + ra);
      d[y * ds + x] = Clip1(static_cast<Acc>((v >> shift) + oa));
    }
  }
}

// Whether sum(|weight|) * 255 + round, and that shifted plus |offset|, stay within int16.
bool FitsInt16(int weightMagnitude, int round, int shift, int offset) {
  const int64_t products = int64_t{weightMagnitude} * kSampleMax + round;
  return products <= INT16_MAX && (products >> shift) + std::abs(int64_t{offset}) <= INT16_MAX;
}

}  // namespace

void AverageBlocks(const Sample* p0, ptrdiff_t stride0, const Sample* p1, ptrdiff_t stride1,
                   int width, int height, Sample* dst, ptrdiff_t dstStride) {
  ForEachWidthChunk(width, [&]<int W>(int x) {
    AverageRows<W>(p0 + x, stride0, p1 + x, stride1, height, dst + x, dstStride);
  });
}

void WeightBlock(const Sample* p, ptrdiff_t stride, int logWD, int w, int o, int width, int height,
                 Sample* dst, ptrdiff_t dstStride) {
  // With logWD < 1 the equation has no rounding and no shift; both forms share one loop. The
  // slice header bounds logWD to 0..7; the clamp keeps the shifts defined for any input.
  const int shift = std::clamp(logWD, 0, 7);
  const int round = shift >= 1 ? 1 << (shift - 1) : 0;
  const bool narrow = FitsInt16(std::abs(w), round, shift, o);
  ForEachWidthChunk(width, [&]<int W>(int x) {
    if (narrow) {
      WeightRows<int16_t, W>(p + x, stride, w, o, round, shift, height, dst + x, dstStride);
    } else {
      WeightRows<int, W>(p + x, stride, w, o, round, shift, height, dst + x, dstStride);
    }
  });
}

void WeightBlocks(const Sample* p0, ptrdiff_t stride0, const Sample* p1, ptrdiff_t stride1,
                  const PredWeights& wp, int width, int height, Sample* dst, ptrdiff_t dstStride) {
  const int logWD = std::clamp(wp.logWD, 0, 7);
  const int round = 1 << logWD;
  const int shift = logWD + 1;
  const int offset = (wp.o0 + wp.o1 + 1) >> 1;
  const bool narrow = FitsInt16(std::abs(wp.w0) + std::abs(wp.w1), round, shift, offset);
  ForEachWidthChunk(width, [&]<int W>(int x) {
    if (narrow) {
      WeightRows2<int16_t, W>(p0 + x, stride0, p1 + x, stride1, wp.w0, wp.w1, offset, round, shift,
                              height, dst + x, dstStride);
    } else {
      WeightRows2<int, W>(p0 + x, stride0, p1 + x, stride1, wp.w0, wp.w1, offset, round, shift,
                          height, dst + x, dstStride);
    }
  });
}

PredWeights ImplicitWeights(int currPoc, int poc0, int poc1, bool anyLongTerm) {
  const BiPredWeights w = ImplicitBiPredWeights(currPoc, poc0, poc1, anyLongTerm);
  PredWeights wp;
  wp.logWD = 5;
  wp.w0 = w.w0;
  wp.w1 = w.w1;
  return wp;
}

}  // namespace kelo
