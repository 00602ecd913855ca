// The table of sample kernels: one entry per kernel and tile width, filled for one CPU level.
// The plain level holds the portable C kernels; the SIMD levels replace the entries they speed
// up and keep the others. The table of 8-bit samples has SIMD levels; the tables of wider
// samples (one per bit depth) hold the plain kernels only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "kernels/cpu_level.h"

namespace kelo {

// Tiles are at most kKernelTile x kKernelTile samples; tile widths are 1, 2, 4, 8 or 16, in
// the table at WidthClass(width).
inline constexpr int kKernelTile = 16;
inline constexpr int kWidthClasses = 5;
constexpr int WidthClass(int width) {
  return width >= 16 ? 4 : width >= 8 ? 3 : width >= 4 ? 2 : width >= 2 ? 1 : 0;
}

// The samples p3..p0 and q0..q3 of the (up to 16) sets of one deblocking edge side by side:
// p[i][k] is p_i of set k.
template <typename T>
struct EdgeRowsOf {
  T p[4][kKernelTile];
  T q[4][kKernelTile];
};
using EdgeRows = EdgeRowsOf<uint8_t>;

// alpha and beta of an edge and, per set, tC0 (-1: not filtered by the bS < 4 filter) and
// whether the bS = 4 filter applies. tC0 of 8-bit samples fits 8 bits; scaled to a wider
// depth it needs 16.
template <typename Tc>
struct EdgeRowParamsOf {
  int alpha = 0;
  int beta = 0;
  Tc tc0[kKernelTile] = {};
  uint8_t strong[kKernelTile] = {};
};
using EdgeRowParams = EdgeRowParamsOf<int8_t>;

// The kernels of samples of type T (uint8_t, or uint16_t for 9 to 14 bits).
template <typename T>
struct SampleKernelsOf {
  using EdgeParams = EdgeRowParamsOf<std::conditional_t<sizeof(T) == 1, int8_t, int16_t>>;

  // Luma quarter-sample interpolation of a tile at fractional position xFrac + 4 * yFrac: src
  // points at the integer sample of the tile's first position and may be read 2 samples before
  // and 3 after the tile in both directions; height <= kKernelTile.
  using LumaFn = void (*)(const T* src, ptrdiff_t srcStride, int height, T* dst,
                          ptrdiff_t dstStride);
  LumaFn luma[kWidthClasses][16];

  // Chroma eighth-sample interpolation; src may be read one sample past the tile to the right
  // and below.
  using ChromaFn = void (*)(const T* src, ptrdiff_t srcStride, int xFrac, int yFrac, int height,
                            T* dst, ptrdiff_t dstStride);
  ChromaFn chroma[kWidthClasses];
  // The same for the Cb and Cr tiles of one block, whose sources share a stride.
  using ChromaPairFn = void (*)(const T* srcCb, const T* srcCr, ptrdiff_t srcStride, int xFrac,
                                int yFrac, int height, T* dstCb, T* dstCr, ptrdiff_t dstStride);
  ChromaPairFn chromaPair[kWidthClasses];

  // dst = (a + b + 1) >> 1.
  using AverageFn = void (*)(const T* a, ptrdiff_t aStride, const T* b, ptrdiff_t bStride,
                             int height, T* dst, ptrdiff_t dstStride);
  AverageFn average[kWidthClasses];

  // dst = Clip1(((s * w + round) >> shift) + o), shift 0..7, w and o within int16.
  using WeightFn = void (*)(const T* s, ptrdiff_t sStride, int w, int o, int round, int shift,
                            int height, T* dst, ptrdiff_t dstStride);
  WeightFn weight[kWidthClasses];

  // dst = Clip1(((a * w0 + b * w1 + round) >> shift) + o), shift 1..8, w0, w1 and o within
  // int16.
  using Weight2Fn = void (*)(const T* a, ptrdiff_t aStride, const T* b, ptrdiff_t bStride, int w0,
                             int w1, int o, int round, int shift, int height, T* dst,
                             ptrdiff_t dstStride);
  Weight2Fn weight2[kWidthClasses];

  // Inverse 4x4 and 8x8 transforms of scaled coefficients inside the 16-bit range, with the
  // final (x + 32) >> 6.
  void (*inverse4x4)(const int d[16], int r[16]);
  void (*inverse8x8)(const int d[64], int r[64]);

  // dst = Clip1(pred + r) for a tile; r rows rStride apart, values within +-2^16.
  using AddResidualFn = void (*)(const T* pred, ptrdiff_t predStride, const int* r, int rStride,
                                 int height, T* dst, ptrdiff_t dstStride);
  AddResidualFn addResidual[kWidthClasses];

  // Intra plane prediction of a tile: dst[y][x] = Clip1((base + b * x + c * y) >> 5), with
  // |b|, |c| <= 2048 and every base + b * x + c * y of the tile within +-2^14.
  using IntraPlaneFn = void (*)(int base, int b, int c, int height, T* dst, ptrdiff_t dstStride);
  IntraPlaneFn intraPlane[kWidthClasses];

  // The deblocking filters over the sets of an edge (bS < 4 where tc0 >= 0, then bS = 4 where
  // strong), luma filtering and chroma filtering (chromaStyleFilteringFlag).
  using EdgeRowsFn = void (*)(EdgeRowsOf<T>& rows, const EdgeParams& params);
  EdgeRowsFn filterEdgeRows[2];  // [chromaStyle]
};
using SampleKernels = SampleKernelsOf<uint8_t>;
using WideSampleKernels = SampleKernelsOf<uint16_t>;

// The kernels of the level this process uses, chosen once from the CPU and the KELO_KERNELS
// setting of the environment.
const SampleKernels& Kernels();
CpuLevel ActiveCpuLevel();

// The kernels of a given level (at most the machine's), for the kernel checker and the
// benchmarks.
const SampleKernels& KernelsFor(CpuLevel level);

// The plain kernels of 16-bit samples of one bit depth (9 to 14).
const WideSampleKernels& WideKernels(int bitDepth);

}  // namespace kelo
