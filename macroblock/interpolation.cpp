#include "macroblock/interpolation.h"

#include <algorithm>
#include <cstring>

#include "kernels/kernels_of.h"
#include "macroblock/width_chunks.h"

namespace kelo {
namespace {

// Blocks are filtered in tiles of at most kTile x kTile samples.
constexpr int kTile = kKernelTile;
constexpr int kLumaBefore = 2;  // the 6-tap filter reads 2 samples before ...
constexpr int kLumaAfter = 3;   // ... and 3 after the position it interpolates
constexpr int kWindowSize = kTile + kLumaBefore + kLumaAfter;

// An edge-extended copy of the reference samples a tile reads, for tiles near the picture edges:
// sample (c, r) of the window is the reference sample (x0 + c, y0 + r) with clamped coordinates.
template <typename S>
struct Window {
  S s[kWindowSize * kWindowSize];
  static constexpr ptrdiff_t kStride = kWindowSize;
};

template <typename S>
void CopyClamped(const RefPlaneOf<S>& ref, int x0, int y0, int width, int height, Window<S>& w) {
  // Columns [0, left) repeat the plane's first sample, [left, right) lie inside the plane and
  // [right, width) repeat its last sample.
  const int left = std::clamp(-x0, 0, width);
  const int right = std::clamp(ref.width - x0, left, width);
  for (int r = 0; r < height; ++r) {
    const int y = std::clamp(y0 + r, 0, ref.height - 1);
    const S* row = ref.samples + y * ref.stride;
    S* out = w.s + r * Window<S>::kStride;
    std::fill_n(out, left, row[0]);
    if (right > left) std::memcpy(out + left, row + x0 + left, (right - left) * sizeof(S));
    std::fill_n(out + right, width - right, row[ref.width - 1]);
  }
}

// Returns the samples of the window starting at (x0, y0) of width x height samples: the plane
// itself when the window lies inside it, else an edge-extended copy in `w`.
template <typename S>
const S* Source(const RefPlaneOf<S>& ref, int x0, int y0, int width, int height, Window<S>& w,
                ptrdiff_t& stride) {
  if (x0 >= 0 && y0 >= 0 && x0 + width <= ref.width && y0 + height <= ref.height) {
    stride = ref.stride;
    return ref.samples + y0 * ref.stride + x0;
  }
  CopyClamped(ref, x0, y0, width, height, w);
  stride = Window<S>::kStride;
  return w.s;
}

// Calls run.template operator()<W>(tx, ty, th) for the tiles of a block: at most kTile rows
// and width chunks of kTile columns or less, tile (tx, ty) of th rows and W columns.
template <typename Run>
void ForEachTile(int width, int height, Run run) {
  for (int ty = 0; ty < height; ty += kTile) {
    const int th = std::min(kTile, height - ty);
    ForEachWidthChunk(width, [&]<int W>(int tx) { run.template operator()<W>(tx, ty, th); });
  }
}

}  // namespace

template <typename S>
void InterpolateLuma(const RefPlaneOf<S>& ref, int qx, int qy, int width, int height, S* dst,
                     ptrdiff_t dstStride, const SampleDepth<S>& depth) {
  const auto& k = KernelsOf(depth);
  const int x = (qx >> 2) - kLumaBefore;
  const int y = (qy >> 2) - kLumaBefore;
  const int frac = (qy & 3) * 4 + (qx & 3);
  constexpr int kExtra = kLumaBefore + kLumaAfter;
  ForEachTile(width, height, [&]<int W>(int tx, int ty, int th) {
    Window<S> window;
    ptrdiff_t ss;
    const S* src = Source(ref, x + tx, y + ty, W + kExtra, th + kExtra, window, ss);
    k.luma[WidthClass(W)][frac](src + kLumaBefore * ss + kLumaBefore, ss, th,
                                dst + ty * dstStride + tx, dstStride);
  });
}

template <typename S>
void InterpolateChroma(const RefPlaneOf<S>& ref, int ex, int ey, int width, int height, S* dst,
                       ptrdiff_t dstStride, const SampleDepth<S>& depth) {
  const auto& k = KernelsOf(depth);
  const int xFrac = ex & 7;
  const int yFrac = ey & 7;
  ForEachTile(width, height, [&]<int W>(int tx, int ty, int th) {
    Window<S> window;
    ptrdiff_t ss;
    const S* src = Source(ref, (ex >> 3) + tx, (ey >> 3) + ty, W + 1, th + 1, window, ss);
    k.chroma[WidthClass(W)](src, ss, xFrac, yFrac, th, dst + ty * dstStride + tx, dstStride);
  });
}

template <typename S>
void InterpolateChromaPair(const RefPlaneOf<S>& cb, const RefPlaneOf<S>& cr, int ex, int ey,
                           int width, int height, S* dstCb, S* dstCr, ptrdiff_t dstStride,
                           const SampleDepth<S>& depth) {
  if (cb.width != cr.width || cb.height != cr.height || cb.stride != cr.stride) {
    InterpolateChroma(cb, ex, ey, width, height, dstCb, dstStride, depth);
    InterpolateChroma(cr, ex, ey, width, height, dstCr, dstStride, depth);
    return;
  }
  const auto& k = KernelsOf(depth);
  const int xFrac = ex & 7;
  const int yFrac = ey & 7;
  ForEachTile(width, height, [&]<int W>(int tx, int ty, int th) {
    // Planes of one size take the same path, so both sources have the same stride.
    Window<S> windowCb, windowCr;
    ptrdiff_t ss;
    const int x = (ex >> 3) + tx;
    const int y = (ey >> 3) + ty;
    const S* srcCb = Source(cb, x, y, W + 1, th + 1, windowCb, ss);
    const S* srcCr = Source(cr, x, y, W + 1, th + 1, windowCr, ss);
    const ptrdiff_t d = ty * dstStride + tx;
    k.chromaPair[WidthClass(W)](srcCb, srcCr, ss, xFrac, yFrac, th, dstCb + d, dstCr + d,
                                dstStride);
  });
}

#define KELO_INTERPOLATION(S)                                                                    \
  template void InterpolateLuma(const RefPlaneOf<S>&, int, int, int, int, S*, ptrdiff_t,         \
                                const SampleDepth<S>&);                                          \
  template void InterpolateChroma(const RefPlaneOf<S>&, int, int, int, int, S*, ptrdiff_t,       \
                                  const SampleDepth<S>&);                                        \
  template void InterpolateChromaPair(const RefPlaneOf<S>&, const RefPlaneOf<S>&, int, int, int, \
                                      int, S*, S*, ptrdiff_t, const SampleDepth<S>&);
KELO_INTERPOLATION(Sample)
KELO_INTERPOLATION(WideSample)
#undef KELO_INTERPOLATION

}  // namespace kelo
