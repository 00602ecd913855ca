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

template <int W>
void FillWidth(SampleKernels& k) {
  constexpr int c = WidthClass(W);
  FillLumaPositions<LumaOps<uint8_t, 8>, W>(k.luma[c]);
  k.chroma[c] = &Chroma<uint8_t, 8, W>;
  k.chromaPair[c] = &ChromaPair<uint8_t, 8, W>;
  k.average[c] = &Average<uint8_t, W>;
  k.weight[c] = &Weight<uint8_t, 8, W>;
  k.weight2[c] = &Weight2<uint8_t, 8, W>;
  k.addResidual[c] = &AddResidual<uint8_t, 8, W>;
  k.intraPlane[c] = &IntraPlane<uint8_t, 8, W>;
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

SampleKernels Kernels8Bit() {
  SampleKernels k{};
  FillWidth<1>(k);
  FillWidth<2>(k);
  FillWidth<4>(k);
  FillWidth<8>(k);
  FillWidth<16>(k);
  k.inverse4x4 = &InverseTransform4x4;
  k.inverse8x8 = &InverseTransform8x8;
  k.filterEdgeRows[0] = &FilterEdgeRows<uint8_t, 8, false>;
  k.filterEdgeRows[1] = &FilterEdgeRows<uint8_t, 8, true>;
  return k;
}

}  // namespace kelo::plain
