/*
 * Builds the tables of plain kernels, one per sample type and bit depth, and defines the two
 * inverse transforms they point to. Kernels8Bit and WideKernelsOfDepth pick the type and depth,
 * PlainKernels assembles the table, and FillWidth enters the template instances for one block
 * width. Tables are returned by value, and no state is shared between calls.
 */
#include "kernels/plain_kernels.h"

#include "kernels/luma_positions.h"
#include "kernels/simd_kernels.h"

namespace kelo::plain {
namespace {

// One-dimensional 4-point inverse core transform.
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
  // All inputs are read before the first output is written, so x and y may be the same array with
  // equal strides. An input with only x[0] = 64 gives 64 in all eight outputs.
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

template <typename T, int BitDepth, int W>
void FillWidth(SampleKernelsOf<T>& k) {
  // The slot comes from WidthClass, so callers have to index the table with the same function.
  constexpr int c = WidthClass(W);
  FillLumaPositions<LumaOps<T, BitDepth>, W>(k.luma[c]);
  k.chroma[c] = &Chroma<T, BitDepth, W>;
  k.chromaPair[c] = &ChromaPair<T, BitDepth, W>;
  k.average[c] = &Average<T, W>;
  k.weight[c] = &Weight<T, BitDepth, W>;
  k.weight2[c] = &Weight2<T, BitDepth, W>;
  k.addResidual[c] = &AddResidual<T, BitDepth, W>;
  k.intraPlane[c] = &IntraPlane<T, BitDepth, W>;
}

template <typename T, int BitDepth>
SampleKernelsOf<T> PlainKernels() {
  SampleKernelsOf<T> k{};
  FillWidth<T, BitDepth, 1>(k);
  FillWidth<T, BitDepth, 2>(k);
  FillWidth<T, BitDepth, 4>(k);
  FillWidth<T, BitDepth, 8>(k);
  FillWidth<T, BitDepth, 16>(k);
  k.inverse4x4 = &InverseTransform4x4;
  k.inverse8x8 = &InverseTransform8x8;
  // Slot 1 holds the chroma style filter, which changes only p0 and q0; slot 0 can change up to
  // three samples on each side.
  k.filterEdgeRows[0] = &FilterEdgeRows<T, BitDepth, false>;
  k.filterEdgeRows[1] = &FilterEdgeRows<T, BitDepth, true>;
  return k;
}

}  // namespace

void InverseTransform4x4(const int d[16], int r[16]) {
  // The row results go to a buffer, so d is fully read before r is written.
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
    // Adding 32 rounds to nearest when dividing by 64. With only d[0] = 64, both passes carry 64
    // to every position and each residual is (64 + 32) >> 6 = 1.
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

SampleKernels Kernels8Bit() {
  return PlainKernels<uint8_t, 8>();
}

WideSampleKernels WideKernelsOfDepth(int bitDepth) {
  // The depth is a template argument, so each value needs its own instance, with its clipping
  // limit fixed at compile time.
  switch (bitDepth) {
    case 9:
      return PlainKernels<uint16_t, 9>();
    case 10:
      return PlainKernels<uint16_t, 10>();
    case 11:
      return PlainKernels<uint16_t, 11>();
    case 12:
      return PlainKernels<uint16_t, 12>();
    case 13:
      return PlainKernels<uint16_t, 13>();
    // Takes 14 and also any depth outside 9 to 13, so such a value gets the table that clips at
    // 16383.
    default:
      return PlainKernels<uint16_t, 14>();
  }
}

}  // namespace kelo::plain
