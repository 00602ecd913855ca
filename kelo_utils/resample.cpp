// 2:1 and 1:2 resampling of views created by YUV_Create.
#include <algorithm>
#include <vector>

#include "kelo_utils.h"

namespace kelo {

namespace {

// The planes of a created view are the library's own memory.
Sample* Writable(const Sample* plane) {
  // A view hands out its planes as pointers to const, so this cast is sound only while the
  // destination's memory is itself writable.
  return const_cast<Sample*>(plane);
}

bool HasChroma(const PictureView& v) {
  return v.chroma[0] != nullptr && v.chroma[1] != nullptr && v.chromaWidth > 0 &&
         v.chromaHeight > 0;
}

inline int Clamped(int i, int size) {
  // Repeats the border sample for taps that fall outside. The size has to be at least 1 for
  // std::clamp; with a zero size the calling loops do not run.
  return std::clamp(i, 0, size - 1);
}

// Sample m of the half-phase filter: 2m from the three taps, 2m + 1 from the two.
template <typename Get>
int UpTaps(Get s, int n, int size) {
  const int m = n >> 1;
  // The weights add up to 64 in both branches, so one pass scales by 64. With samples 10 and 74,
  // output 1 is 32 * 10 + 32 * 74 = 2688, which stands for 42.
  if ((n & 1) == 0) return 11 * s(Clamped(m - 1, size)) + 42 * s(m) + 11 * s(Clamped(m + 1, size));
  return 32 * s(m) + 32 * s(Clamped(m + 1, size));
}

// The taps add up to 32763, just below 2^15, so two passes scale by nearly 2^30. The shifts by 8
// and 22 in YUV_DownSample take that out and have to keep adding up to 30.
constexpr int kDownTaps[9] = {-1376, -222, 3774, 8414, 11583, 8414, 3774, -222, -1376};

template <typename Get>
int64_t DownTaps(Get s, int m, int size) {
  int64_t sum = 0;
  // The window is centred on source sample 2m: m = 3 reads samples 2 to 10.
  for (int k = 0; k < 9; ++k)
    sum += static_cast<int64_t>(kDownTaps[k]) * s(Clamped(2 * m - 4 + k, size));
  return sum;
}

}  // namespace

int YUV_UpSample(const PictureView* source, PictureView* destination) {
  if (source == nullptr || destination == nullptr || source->luma == nullptr ||
      destination->luma == nullptr || destination->width != 2 * source->width ||
      destination->height != 2 * source->height)
    return 0;
  const int w = source->width, h = source->height;
  std::vector<int> rows;
  try {
    // Allocated before the first write, so a failure here leaves the destination untouched.
    rows.resize(static_cast<size_t>(2 * w) * h);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  for (int y = 0; y < h; ++y) {
    const Sample* row = source->luma + y * source->stride;
    for (int x = 0; x < 2 * w; ++x)
      rows[static_cast<size_t>(y) * 2 * w + x] = UpTaps([&](int i) { return row[i]; }, x, w);
  }
  // Both passes together scale by 64 * 64 = 2^12, hence the shift by 12. All weights are positive,
  // so the result stays within the range of the source samples and needs no clipping.
  Sample* out = Writable(destination->luma);
  for (int x = 0; x < 2 * w; ++x) {
    auto column = [&](int i) { return rows[static_cast<size_t>(i) * 2 * w + x]; };
    for (int y = 0; y < 2 * h; ++y)
      out[y * destination->stride + x] = static_cast<Sample>(UpTaps(column, y, h) >> 12);
  }
  // Chroma is optional: if either view lacks it or the destination's planes are too small, it is
  // skipped and the call still returns 1.
  if (HasChroma(*source) && HasChroma(*destination) &&
      destination->chromaWidth >= 2 * source->chromaWidth &&
      destination->chromaHeight >= 2 * source->chromaHeight) {
    // Chroma is not filtered; each source sample is repeated over a 2x2 block.
    for (int c = 0; c < 2; ++c) {
      Sample* plane = Writable(destination->chroma[c]);
      for (int y = 0; y < 2 * source->chromaHeight; ++y)
        for (int x = 0; x < 2 * source->chromaWidth; ++x)
          plane[y * destination->chromaStride + x] =
              source->chroma[c][(y / 2) * source->chromaStride + x / 2];
    }
  }
  return 1;
}

int YUV_DownSample(const PictureView* source, PictureView* destination) {
  if (source == nullptr || destination == nullptr || source->luma == nullptr ||
      destination->luma == nullptr || destination->width != source->width / 2 ||
      destination->height != source->height / 2)
    return 0;
  const int w = source->width, h = source->height, halfW = w / 2, halfH = h / 2;
  std::vector<int64_t> rows;
  try {
    rows.resize(static_cast<size_t>(halfW) * h);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  // All h rows are filtered, not just every second one, because the vertical taps also reach the
  // rows in between.
  for (int y = 0; y < h; ++y) {
    const Sample* row = source->luma + y * source->stride;
    for (int x = 0; x < halfW; ++x)
      rows[static_cast<size_t>(y) * halfW + x] = DownTaps([&](int i) { return row[i]; }, x, w) >> 8;
  }
  Sample* out = Writable(destination->luma);
  for (int x = 0; x < halfW; ++x) {
    auto column = [&](int i) { return rows[static_cast<size_t>(i) * halfW + x]; };
    // The filter's negative lobes can overshoot the sample range: clipped, not wrapped.
    for (int y = 0; y < halfH; ++y)
      out[y * destination->stride + x] = Clip1(static_cast<int>(DownTaps(column, y, h) >> 22));
  }
  if (HasChroma(*source) && HasChroma(*destination) &&
      destination->chromaWidth >= source->chromaWidth / 2 &&
      destination->chromaHeight >= source->chromaHeight / 2) {
    // Keeps the top left chroma sample of each 2x2 block, without filtering.
    for (int c = 0; c < 2; ++c) {
      Sample* plane = Writable(destination->chroma[c]);
      for (int y = 0; y < source->chromaHeight / 2; ++y)
        for (int x = 0; x < source->chromaWidth / 2; ++x)
          plane[y * destination->chromaStride + x] =
              source->chroma[c][(2 * y) * source->chromaStride + 2 * x];
    }
  }
  return 1;
}

}  // namespace kelo
