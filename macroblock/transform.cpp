/*
 * Computes residuals from coefficients and adds them to the prediction. The 4x4 and 8x8 transforms
 * and the final addition are handed to the kernel tables, while the DC transforms and the lossless
 * accumulation run here in plain code. The DC functions clamp the levels, apply the Hadamard
 * steps, and scale each result for one 4x4 block. No function keeps state between calls.
 */
#include "macroblock/transform.h"

#include <cstdint>

#include "kernels/kernels_of.h"
#include "macroblock/width_chunks.h"

namespace kelo {
namespace {

// The result of a one-dimensional 4-point transform.
struct Core4 {
  int y0, y1, y2, y3;
};

// 4-point Hadamard transform (the rows of the matrix [1 1 1 1; 1 1 -1 -1; 1 -1 -1 1; 1 -1 1 -1]).
inline Core4 Hadamard4(int x0, int x1, int x2, int x3) {
  // The matrix is symmetric, so the same function serves rows and columns. Input 1, 2, 3, 4 gives
  // 10, -4, 0, -2.
  return {x0 + x1 + x2 + x3, x0 + x1 - x2 - x3, x0 - x1 - x2 + x3, x0 - x1 + x2 - x3};
}

// DC scaling with the rounding variants of qP below and from 36 on:
// (f * scale) << (qP / 6 - 6), or (f * scale + 2^(5 - qP/6)) >> (6 - qP / 6).
int ScaleDc(int f, int scale, int qP, int bound) {
  // The product is formed in 64 bits and clamped only after scaling. With f = 10 and scale = 160,
  // qP 28 gives (1600 + 2) >> 2 = 400, and qP 42 gives 1600 * 2 = 3200.
  const int64_t x = static_cast<int64_t>(f) * scale;
  const int shift = qP / 6;
  return ClampCoeff(shift >= 6 ? x * (int64_t{1} << (shift - 6))
                               : (x + (int64_t{1} << (5 - shift))) >> (6 - shift),
                    bound);
}

}  // namespace

void InverseTransform4x4(const int d[16], int r[16]) {
  Kernels().inverse4x4(d, r);
}

void InverseTransform8x8(const int d[64], int r[64]) {
  Kernels().inverse8x8(d, r);
}

void InverseLumaDc(const int c[16], int qP, const LevelScale4x4& ls, int dc[16], int bound) {
  int t[16];
  for (int i = 0; i < 4; ++i) {
    // Clamping the levels first limits each sum to four times the bound; the row results are
    // clamped again only after the column pass.
    const Core4 row = Hadamard4(ClampCoeff(c[i * 4], bound), ClampCoeff(c[i * 4 + 1], bound),
                                ClampCoeff(c[i * 4 + 2], bound), ClampCoeff(c[i * 4 + 3], bound));
    t[i * 4] = row.y0;
    t[i * 4 + 1] = row.y1;
    t[i * 4 + 2] = row.y2;
    t[i * 4 + 3] = row.y3;
  }
  // All 16 inputs are DC levels, so each uses the scale of position 0.
  const int scale = ls.v[qP % 6][0];
  for (int j = 0; j < 4; ++j) {
    const Core4 col = Hadamard4(t[j], t[4 + j], t[8 + j], t[12 + j]);
    dc[j] = ScaleDc(ClampCoeff(col.y0, bound), scale, qP, bound);
    dc[4 + j] = ScaleDc(ClampCoeff(col.y1, bound), scale, qP, bound);
    dc[8 + j] = ScaleDc(ClampCoeff(col.y2, bound), scale, qP, bound);
    dc[12 + j] = ScaleDc(ClampCoeff(col.y3, bound), scale, qP, bound);
  }
}

void InverseChromaDc420(const int c[4], int qP, const LevelScale4x4& ls, int dc[4], int bound) {
  const int c0 = ClampCoeff(c[0], bound);
  const int c1 = ClampCoeff(c[1], bound);
  const int c2 = ClampCoeff(c[2], bound);
  const int c3 = ClampCoeff(c[3], bound);
  // In raster order: the sum, the left-right difference, the top-bottom difference and the
  // diagonal one. Levels 8, 4, 2, 0 give 14, 6, 10, 2.
  const int f[4] = {c0 + c1 + c2 + c3, c0 - c1 + c2 - c3, c0 + c1 - c2 - c3, c0 - c1 - c2 + c3};
  const int scale = ls.v[qP % 6][0];
  for (int k = 0; k < 4; ++k) {
    // There is no rounding term here: f = 14, scale = 160 and qP = 12 give (2240 << 2) >> 5 = 280.
    dc[k] = ClampCoeff(((static_cast<int64_t>(f[k]) * scale) << (qP / 6)) >> 5, bound);
  }
}

void InverseChromaDc422(const int c[8], int qP, const LevelScale4x4& ls, int dc[8], int bound) {
  int t[8];
  // The 4-point transform runs down both columns; the loop further down finishes each row with a
  // 2-point sum and difference.
  for (int j = 0; j < 2; ++j) {
    const Core4 col = Hadamard4(ClampCoeff(c[j], bound), ClampCoeff(c[2 + j], bound),
                                ClampCoeff(c[4 + j], bound), ClampCoeff(c[6 + j], bound));
    t[j] = col.y0;
    t[2 + j] = col.y1;
    t[4 + j] = col.y2;
    t[6 + j] = col.y3;
  }
  // The raised qP selects both the scale row and the shift: qP 33 becomes 36, so row 0 and the
  // left-shift form of ScaleDc.
  const int qPDc = qP + 3;
  const int scale = ls.v[qPDc % 6][0];
  for (int i = 0; i < 4; ++i) {
    const int a = t[i * 2];
    const int b = t[i * 2 + 1];
    dc[i * 2] = ScaleDc(ClampCoeff(a + b, bound), scale, qPDc, bound);
    dc[i * 2 + 1] = ScaleDc(ClampCoeff(a - b, bound), scale, qPDc, bound);
  }
}

// Works in place. Raster order ensures that the previous value is already accumulated when it is
// read: a row of 3, 1, -2 becomes 3, 4, 2.
void TransformBypassDpcm(int* r, int stride, int width, int height, bool horizontal, int bound) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool first = horizontal ? x == 0 : y == 0;
      int& v = r[y * stride + x];
      const int previous =
          first ? 0 : (horizontal ? r[y * stride + x - 1] : r[(y - 1) * stride + x]);
      v = ClampCoeff(int64_t{previous} + ClampCoeff(v, bound), bound);
    }
  }
}

template <typename S>
void AddResidual(const S* pred, ptrdiff_t predStride, const int* r, int rStride, int width,
                 int height, S* dst, ptrdiff_t dstStride, const SampleDepth<S>& depth) {
  const auto& k = KernelsOf(depth);
  // Splits the block into vertical strips of widths the kernels cover; x moves all three pointers
  // while the strides stay the same.
  ForEachWidthChunk(width, [&]<int W>(int x) {
    k.addResidual[WidthClass(W)](pred + x, predStride, r + x, rStride, height, dst + x, dstStride);
  });
}

// The template body is in this source file, so these instantiations provide the sample types other
// sources can link against.
template void AddResidual(const Sample*, ptrdiff_t, const int*, int, int, int, Sample*, ptrdiff_t,
                          const SampleDepth<Sample>&);
template void AddResidual(const WideSample*, ptrdiff_t, const int*, int, int, int, WideSample*,
                          ptrdiff_t, const SampleDepth<WideSample>&);

}  // namespace kelo
