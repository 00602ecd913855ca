#include "macroblock/transform.h"

#include <cstdint>

#include "kernels/sample_kernels.h"
#include "macroblock/width_chunks.h"

namespace kelo {
namespace {

// The result of a one-dimensional 4-point transform.
struct Core4 {
  int y0, y1, y2, y3;
};

// 4-point Hadamard transform (the rows of the matrix [1 1 1 1; 1 1 -1 -1; 1 -1 -1 1; 1 -1 1 -1]).
inline Core4 Hadamard4(int x0, int x1, int x2, int x3) {
  return {x0 + x1 + x2 + x3, x0 + x1 - x2 - x3, x0 - x1 - x2 + x3, x0 - x1 + x2 - x3};
}

// DC scaling with the rounding variants of qP below and from 36 on:
// (f * scale) << (qP / 6 - 6), or (f * scale + 2^(5 - qP/6)) >> (6 - qP / 6).
int ScaleDc(int f, int scale, int qP) {
  const int64_t x = static_cast<int64_t>(f) * scale;
  const int shift = qP / 6;
  return ClampCoeff(shift >= 6 ? x * (int64_t{1} << (shift - 6))
                               : (x + (int64_t{1} << (5 - shift))) >> (6 - shift));
}

}  // namespace

void InverseTransform4x4(const int d[16], int r[16]) {
  Kernels().inverse4x4(d, r);
}

void InverseTransform8x8(const int d[64], int r[64]) {
  Kernels().inverse8x8(d, r);
}

void InverseLumaDc(const int c[16], int qP, const LevelScale4x4& ls, int dc[16]) {
  int t[16];
  for (int i = 0; i < 4; ++i) {
    const Core4 row = Hadamard4(ClampCoeff(c[i * 4]), ClampCoeff(c[i * 4 + 1]),
                                ClampCoeff(c[i * 4 + 2]), ClampCoeff(c[i * 4 + 3]));
    t[i * 4] = row.y0;
    t[i * 4 + 1] = row.y1;
    t[i * 4 + 2] = row.y2;
    t[i * 4 + 3] = row.y3;
  }
  const int scale = ls.v[qP % 6][0];
  for (int j = 0; j < 4; ++j) {
    const Core4 col = Hadamard4(t[j], t[4 + j], t[8 + j], t[12 + j]);
    dc[j] = ScaleDc(ClampCoeff(col.y0), scale, qP);
    dc[4 + j] = ScaleDc(ClampCoeff(col.y1), scale, qP);
    dc[8 + j] = ScaleDc(ClampCoeff(col.y2), scale, qP);
    dc[12 + j] = ScaleDc(ClampCoeff(col.y3), scale, qP);
  }
}

void InverseChromaDc420(const int c[4], int qP, const LevelScale4x4& ls, int dc[4]) {
  const int c0 = ClampCoeff(c[0]);
  const int c1 = ClampCoeff(c[1]);
  const int c2 = ClampCoeff(c[2]);
  const int c3 = ClampCoeff(c[3]);
  const int f[4] = {c0 + c1 + c2 + c3, c0 - c1 + c2 - c3, c0 + c1 - c2 - c3, c0 - c1 - c2 + c3};
  const int scale = ls.v[qP % 6][0];
  for (int k = 0; k < 4; ++k) {
    dc[k] = ClampCoeff(((static_cast<int64_t>(f[k]) * scale) << (qP / 6)) >> 5);
  }
}

void InverseChromaDc422(const int c[8], int qP, const LevelScale4x4& ls, int dc[8]) {
  int t[8];
  for (int j = 0; j < 2; ++j) {
    const Core4 col = Hadamard4(ClampCoeff(c[j]), ClampCoeff(c[2 + j]), ClampCoeff(c[4 + j]),
                                ClampCoeff(c[6 + j]));
    t[j] = col.y0;
    t[2 + j] = col.y1;
    t[4 + j] = col.y2;
    t[6 + j] = col.y3;
  }
  const int qPDc = qP + 3;
  const int scale = ls.v[qPDc % 6][0];
  for (int i = 0; i < 4; ++i) {
    const int a = t[i * 2];
    const int b = t[i * 2 + 1];
    dc[i * 2] = ScaleDc(ClampCoeff(a + b), scale, qPDc);
    dc[i * 2 + 1] = ScaleDc(ClampCoeff(a - b), scale, qPDc);
  }
}

void TransformBypassDpcm(int* r, int stride, int width, int height, bool horizontal) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool first = horizontal ? x == 0 : y == 0;
      int& v = r[y * stride + x];
      const int previous =
          first ? 0 : (horizontal ? r[y * stride + x - 1] : r[(y - 1) * stride + x]);
      v = ClampCoeff(int64_t{previous} + ClampCoeff(v));
    }
  }
}

void AddResidual(const Sample* pred, ptrdiff_t predStride, const int* r, int rStride, int width,
                 int height, Sample* dst, ptrdiff_t dstStride) {
  const SampleKernels& k = Kernels();
  ForEachWidthChunk(width, [&]<int W>(int x) {
    k.addResidual[WidthClass(W)](pred + x, predStride, r + x, rStride, height, dst + x, dstStride);
  });
}

}  // namespace kelo
