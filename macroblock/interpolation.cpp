#include "macroblock/interpolation.h"

#include <algorithm>
#include <cstring>

#include "kernels/sample_kernels.h"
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
struct Window {
  Sample s[kWindowSize * kWindowSize];
  static constexpr ptrdiff_t kStride = kWindowSize;
};

void CopyClamped(const RefPlane& ref, int x0, int y0, int width, int height, Window& w) {
  // Columns [0, left) repeat the plane's first sample, [left, right) lie inside the plane and
  // [right, width) repeat its last sample.
  const int left = std::clamp(-x0, 0, width);
  const int right = std::clamp(ref.width - x0, left, width);
  for (int r = 0; r < height; ++r) {
    const int y = std::clamp(y0 + r, 0, ref.height - 1);
    const Sample* row = ref.samples + y * ref.stride;
    Sample* out = w.s + r * Window::kStride;
    std::memset(out, row[0], left);
    if (right > left) std::memcpy(out + left, row + x0 + left, right - left);
    std::memset(out + right, row[ref.width - 1], width - right);
  }
}

// Returns the samples of the window starting at (x0, y0) of width x height samples: the plane
// itself when the window lies inside it, else an edge-extended copy in `w`.
const Sample* Source(const RefPlane& ref, int x0, int y0, int width, int height, Window& w,
                     ptrdiff_t& stride) {
  if (x0 >= 0 && y0 >= 0 && x0 + width <= ref.width && y0 + height <= ref.height) {
    stride = ref.stride;
    return ref.samples + y0 * ref.stride + x0;
  }
  CopyClamped(ref, x0, y0, width, height, w);
  stride = Window::kStride;
  return w.s;
}

// Runs the tile kernel over the block in tiles of at most kTile rows and width chunks of kTile
// columns or less; (x, y) is the integer position of the block in the plane and `before`/`after`
// the extra samples the filter reads around each position. run(width class, src, ss, th, dst)
// filters one tile.
template <typename Run>
void Interpolate(const RefPlane& ref, int x, int y, int before, int after, int width, int height,
                 Sample* dst, ptrdiff_t dstStride, Run run) {
  for (int ty = 0; ty < height; ty += kTile) {
    const int th = std::min(kTile, height - ty);
    ForEachWidthChunk(width, [&]<int W>(int tx) {
      Window window;
      ptrdiff_t ss;
      const Sample* src = Source(ref, x + tx - before, y + ty - before, W + before + after,
                                 th + before + after, window, ss);
      run(WidthClass(W), src + before * ss + before, ss, th, dst + ty * dstStride + tx, dstStride);
    });
  }
}

}  // namespace

void InterpolateLuma(const RefPlane& ref, int qx, int qy, int width, int height, Sample* dst,
                     ptrdiff_t dstStride) {
  const SampleKernels& k = Kernels();
  const int frac = (qy & 3) * 4 + (qx & 3);
  Interpolate(ref, qx >> 2, qy >> 2, kLumaBefore, kLumaAfter, width, height, dst, dstStride,
              [&](int c, const Sample* src, ptrdiff_t ss, int th, Sample* d, ptrdiff_t ds) {
                k.luma[c][frac](src, ss, th, d, ds);
              });
}

void InterpolateChroma(const RefPlane& ref, int ex, int ey, int width, int height, Sample* dst,
                       ptrdiff_t dstStride) {
  const SampleKernels& k = Kernels();
  const int xFrac = ex & 7;
  const int yFrac = ey & 7;
  Interpolate(ref, ex >> 3, ey >> 3, 0, 1, width, height, dst, dstStride,
              [&](int c, const Sample* src, ptrdiff_t ss, int th, Sample* d, ptrdiff_t ds) {
                k.chroma[c](src, ss, xFrac, yFrac, th, d, ds);
              });
}

}  // namespace kelo
