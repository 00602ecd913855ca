#include "macroblock/interpolation.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "macroblock/width_chunks.h"

namespace kelo {
namespace {

// Blocks are filtered in tiles of at most kTile x kTile samples.
constexpr int kTile = 16;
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
  for (int r = 0; r < height; ++r) {
    const int y = std::clamp(y0 + r, 0, ref.height - 1);
    const Sample* row = ref.samples + y * ref.stride;
    Sample* out = w.s + r * Window::kStride;
    for (int c = 0; c < width; ++c) out[c] = row[std::clamp(x0 + c, 0, ref.width - 1)];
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

inline int SixTap(int e, int f, int g, int h, int i, int j) {
  return e - 5 * f + 20 * g + 20 * h - 5 * i + j;
}

// Kernels on a tile of width W and height h; `src` points at the integer sample G of the
// tile's first position.
template <int W>
void Copy(const Sample* __restrict src, ptrdiff_t ss, int h, Sample* __restrict dst, ptrdiff_t ds) {
  for (int y = 0; y < h; ++y) std::memcpy(dst + y * ds, src + y * ss, W);
}

// Horizontal half samples b.
template <int W>
void HalfH(const Sample* __restrict src, ptrdiff_t ss, int h, Sample* __restrict dst,
           ptrdiff_t ds) {
  for (int y = 0; y < h; ++y) {
    const Sample* s = src + y * ss;
    Sample* d = dst + y * ds;
    for (int x = 0; x < W; ++x) {
      d[x] = Clip1((SixTap(s[x - 2], s[x - 1], s[x], s[x + 1], s[x + 2], s[x + 3]) + 16) >> 5);
    }
  }
}

// Vertical half samples h.
template <int W>
void HalfV(const Sample* __restrict src, ptrdiff_t ss, int h, Sample* __restrict dst,
           ptrdiff_t ds) {
  for (int y = 0; y < h; ++y) {
    const Sample* s = src + y * ss;
    Sample* d = dst + y * ds;
    for (int x = 0; x < W; ++x) {
      d[x] = Clip1(
          (SixTap(s[x - 2 * ss], s[x - ss], s[x], s[x + ss], s[x + 2 * ss], s[x + 3 * ss]) + 16) >>
          5);
    }
  }
}

// Centre half samples j: the vertical filter over the unrounded horizontal values b1.
template <int W>
void HalfHV(const Sample* __restrict src, ptrdiff_t ss, int h, Sample* __restrict dst,
            ptrdiff_t ds) {
  int16_t b1[kWindowSize][W];
  for (int r = 0; r < h + kLumaBefore + kLumaAfter; ++r) {
    const Sample* s = src + (r - kLumaBefore) * ss;
    for (int x = 0; x < W; ++x) {
      b1[r][x] =
          static_cast<int16_t>(SixTap(s[x - 2], s[x - 1], s[x], s[x + 1], s[x + 2], s[x + 3]));
    }
  }
  // b1 lies in -2550..10710, so the sum of two b1 values fits 16 bits: the pairs of equal taps
  // are added in 16-bit lanes and only the final combination is widened.
  for (int y = 0; y < h; ++y) {
    Sample* d = dst + y * ds;
    for (int x = 0; x < W; ++x) {
      const int16_t outer = static_cast<int16_t>(b1[y][x] + b1[y + 5][x]);
      const int16_t inner = static_cast<int16_t>(b1[y + 1][x] + b1[y + 4][x]);
      const int16_t centre = static_cast<int16_t>(b1[y + 2][x] + b1[y + 3][x]);
      d[x] = Clip1((outer - 5 * inner + 20 * centre + 512) >> 10);
    }
  }
}

// Quarter samples: the rounded-up mean of two samples.
template <int W>
void Average(const Sample* __restrict a, ptrdiff_t as, const Sample* __restrict b, ptrdiff_t bs,
             int h, Sample* __restrict dst, ptrdiff_t ds) {
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < W; ++x)
      dst[y * ds + x] = static_cast<Sample>((a[y * as + x] + b[y * bs + x] + 1) >> 1);
  }
}

template <int W>
struct LumaTile {
  static void Run(const Sample* src, ptrdiff_t ss, int xFrac, int yFrac, int h, Sample* dst,
                  ptrdiff_t ds);
};

template <int W>
void LumaTile<W>::Run(const Sample* src, ptrdiff_t ss, int xFrac, int yFrac, int h, Sample* dst,
                      ptrdiff_t ds) {
  constexpr ptrdiff_t kT = kTile;
  Sample t0[kTile * kTile];
  Sample t1[kTile * kTile];
  const Sample* right = src + 1;   // G of the next column: m = h at x + 1, c uses H
  const Sample* below = src + ss;  // G of the next row: s = b at y + 1, n uses M
  switch (yFrac * 4 + xFrac) {
    case 0:  // G
      return Copy<W>(src, ss, h, dst, ds);
    case 1:  // a = (G + b + 1) >> 1
      HalfH<W>(src, ss, h, t0, kT);
      return Average<W>(src, ss, t0, kT, h, dst, ds);
    case 2:  // b
      return HalfH<W>(src, ss, h, dst, ds);
    case 3:  // c = (H + b + 1) >> 1
      HalfH<W>(src, ss, h, t0, kT);
      return Average<W>(right, ss, t0, kT, h, dst, ds);
    case 4:  // d = (G + h + 1) >> 1
      HalfV<W>(src, ss, h, t0, kT);
      return Average<W>(src, ss, t0, kT, h, dst, ds);
    case 5:  // e = (b + h + 1) >> 1
      HalfH<W>(src, ss, h, t0, kT);
      HalfV<W>(src, ss, h, t1, kT);
      break;
    case 6:  // f = (b + j + 1) >> 1
      HalfH<W>(src, ss, h, t0, kT);
      HalfHV<W>(src, ss, h, t1, kT);
      break;
    case 7:  // g = (b + m + 1) >> 1
      HalfH<W>(src, ss, h, t0, kT);
      HalfV<W>(right, ss, h, t1, kT);
      break;
    case 8:  // h
      return HalfV<W>(src, ss, h, dst, ds);
    case 9:  // i = (h + j + 1) >> 1
      HalfV<W>(src, ss, h, t0, kT);
      HalfHV<W>(src, ss, h, t1, kT);
      break;
    case 10:  // j
      return HalfHV<W>(src, ss, h, dst, ds);
    case 11:  // k = (j + m + 1) >> 1
      HalfHV<W>(src, ss, h, t0, kT);
      HalfV<W>(right, ss, h, t1, kT);
      break;
    case 12:  // n = (M + h + 1) >> 1
      HalfV<W>(src, ss, h, t0, kT);
      return Average<W>(below, ss, t0, kT, h, dst, ds);
    case 13:  // p = (h + s + 1) >> 1
      HalfV<W>(src, ss, h, t0, kT);
      HalfH<W>(below, ss, h, t1, kT);
      break;
    case 14:  // q = (j + s + 1) >> 1
      HalfHV<W>(src, ss, h, t0, kT);
      HalfH<W>(below, ss, h, t1, kT);
      break;
    default:  // 15: r = (m + s + 1) >> 1
      HalfV<W>(right, ss, h, t0, kT);
      HalfH<W>(below, ss, h, t1, kT);
      break;
  }
  Average<W>(t0, kT, t1, kT, h, dst, ds);
}

template <int W>
struct ChromaTile {
  static void Run(const Sample* __restrict src, ptrdiff_t ss, int xFrac, int yFrac, int h,
                  Sample* __restrict dst, ptrdiff_t ds);
};

template <int W>
void ChromaTile<W>::Run(const Sample* __restrict src, ptrdiff_t ss, int xFrac, int yFrac, int h,
                        Sample* __restrict dst, ptrdiff_t ds) {
  // The weights add up to 64, so every sum fits 16 bits; 16-bit lanes pay off from 4 wide.
  using Acc = std::conditional_t<(W >= 4), int16_t, int>;
  const int a = (8 - xFrac) * (8 - yFrac);
  const int b = xFrac * (8 - yFrac);
  const int c = (8 - xFrac) * yFrac;
  const int d = xFrac * yFrac;
  for (int y = 0; y < h; ++y) {
    const Sample* s0 = src + y * ss;
    const Sample* s1 = s0 + ss;
    for (int x = 0; x < W; ++x) {
      const Acc sum = static_cast<Acc>(a * s0[x] + b * s0[x + 1] + c * s1[x] + d * s1[x + 1] + 32);
      dst[y * ds + x] = static_cast<Sample>(sum >> 6);
    }
  }
}

// Runs the tile kernel Kernel<W> over the block in tiles of at most kTile rows and width chunks
// of kTile columns or less; (x, y) is the integer position of the block in the plane and
// `before`/`after` the extra samples the filter reads around each position.
template <template <int> class Kernel>
void Interpolate(const RefPlane& ref, int x, int y, int xFrac, int yFrac, int before, int after,
                 int width, int height, Sample* dst, ptrdiff_t dstStride) {
  for (int ty = 0; ty < height; ty += kTile) {
    const int th = std::min(kTile, height - ty);
    ForEachWidthChunk(width, [&]<int W>(int tx) {
      Window window;
      ptrdiff_t ss;
      const Sample* src = Source(ref, x + tx - before, y + ty - before, W + before + after,
                                 th + before + after, window, ss);
      Kernel<W>::Run(src + before * ss + before, ss, xFrac, yFrac, th, dst + ty * dstStride + tx,
                     dstStride);
    });
  }
}

}  // namespace

void InterpolateLuma(const RefPlane& ref, int qx, int qy, int width, int height, Sample* dst,
                     ptrdiff_t dstStride) {
  Interpolate<LumaTile>(ref, qx >> 2, qy >> 2, qx & 3, qy & 3, kLumaBefore, kLumaAfter, width,
                        height, dst, dstStride);
}

void InterpolateChroma(const RefPlane& ref, int ex, int ey, int width, int height, Sample* dst,
                       ptrdiff_t dstStride) {
  Interpolate<ChromaTile>(ref, ex >> 3, ey >> 3, ex & 7, ey & 7, 0, 1, width, height, dst,
                          dstStride);
}

}  // namespace kelo
