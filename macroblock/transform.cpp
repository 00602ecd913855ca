#include "macroblock/transform.h"

#include <cstdint>

#include "macroblock/width_chunks.h"

namespace kelo {
namespace {

// One-dimensional 4-point inverse core transform of (a, b, c, d) = (x0, x1, x2, x3).
struct Core4 {
  int y0, y1, y2, y3;
};

inline Core4 InverseCore4(int x0, int x1, int x2, int x3) {
  const int e0 = x0 + x2;
  const int e1 = x0 - x2;
  const int e2 = (x1 >> 1) - x3;
  const int e3 = x1 + (x3 >> 1);
  return {e0 + e3, e1 + e2, e1 - e2, e0 - e3};
}

// One-dimensional 8-point inverse transform of x[0], x[s], ..., x[7s] into y likewise.
inline void InverseCore8(const int* x, int s, int* y, int t) {
  const int e0 = x[0] + x[4 * s];
  const int e1 = -x[3 * s] + x[5 * s] - x[7 * s] - (x[7 * s] >> 1);
  const int e2 = x[0] - x[4 * s];
  const int e3 = x[s] + x[7 * s] - x[3 * s] - (x[3 * s] >> 1);
  const int e4 = (x[2 * s] >> 1) - x[6 * s];
  const int e5 = -x[s] + x[7 * s] + x[5 * s] + (x[5 * s] >> 1);
  const int e6 = x[2 * s] + (x[6 * s] >> 1);
  const int e7 = x[3 * s] + x[5 * s] + x[s] + (x[s] >> 1);
  const int f0 = e0 + e6;
  const int f1 = e1 + (e7 >> 2);
  const int f2 = e2 + e4;
  const int f3 = e3 + (e5 >> 2);
  const int f4 = e2 - e4;
  const int f5 = (e3 >> 2) - e5;
  const int f6 = e0 - e6;
  const int f7 = e7 - (e1 >> 2);
  y[0] = f0 + f7;
  y[t] = f2 + f5;
  y[2 * t] = f4 + f3;
  y[3 * t] = f6 + f1;
  y[4 * t] = f6 - f1;
  y[5 * t] = f4 - f3;
  y[6 * t] = f2 - f5;
  y[7 * t] = f0 - f7;
}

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

template <int W>
void AddRows(const Sample* __restrict pred, ptrdiff_t predStride, const int* __restrict r,
             int rStride, int height, Sample* __restrict dst, ptrdiff_t dstStride) {
  for (int y = 0; y < height; ++y) {
#pragma GCC unroll 16
    for (int x = 0; x < W; ++x) {
      dst[y * dstStride + x] = Clip1(pred[y * predStride + x] + r[y * rStride + x]);
    }
  }
}

}  // namespace

void InverseTransform4x4(const int d[16], int r[16]) {
  int f[16];
  for (int i = 0; i < 4; ++i) {
    const Core4 row = InverseCore4(d[i * 4], d[i * 4 + 1], d[i * 4 + 2], d[i * 4 + 3]);
    f[i * 4] = row.y0;
    f[i * 4 + 1] = row.y1;
    f[i * 4 + 2] = row.y2;
    f[i * 4 + 3] = row.y3;
  }
  for (int j = 0; j < 4; ++j) {
    const Core4 col = InverseCore4(f[j], f[4 + j], f[8 + j], f[12 + j]);
    r[j] = (col.y0 + 32) >> 6;
    r[4 + j] = (col.y1 + 32) >> 6;
    r[8 + j] = (col.y2 + 32) >> 6;
    r[12 + j] = (col.y3 + 32) >> 6;
  }
}

void InverseTransform8x8(const int d[64], int r[64]) {
  int g[64];
  int m[64];
  for (int i = 0; i < 8; ++i) InverseCore8(d + i * 8, 1, g + i * 8, 1);
  for (int j = 0; j < 8; ++j) InverseCore8(g + j, 8, m + j, 8);
  for (int k = 0; k < 64; ++k) r[k] = (m[k] + 32) >> 6;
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
  ForEachWidthChunk(width, [&]<int W>(int x) {
    AddRows<W>(pred + x, predStride, r + x, rStride, height, dst + x, dstStride);
  });
}

}  // namespace kelo
