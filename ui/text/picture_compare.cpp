#include "ui/text/picture_compare.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "engine/accessors.h"
#include "ui/text/mb_dump.h"

namespace kelo {

namespace {

double PlanePsnr(const Sample* a, ptrdiff_t strideA, const Sample* b, ptrdiff_t strideB, int width,
                 int height, bool* identical) {
  if (a == nullptr || b == nullptr || width <= 0 || height <= 0)
    return std::numeric_limits<double>::infinity();
  uint64_t sum = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int d = int{a[y * strideA + x]} - int{b[y * strideB + x]};
      sum += static_cast<uint64_t>(d * d);
    }
  }
  if (sum == 0) return std::numeric_limits<double>::infinity();
  *identical = false;
  const double mse = static_cast<double>(sum) / (static_cast<double>(width) * height);
  return 20.0 * std::log10(255.0 / std::sqrt(mse));
}

// The macroblock's samples of one stage; false when the stage has none.
bool Samples(const AnalysisSession& s, int mbX, int mbY, int stage, int block[769]) {
  return EngineGetMbSamples(&s, mbX * 16, mbY * 16, stage, 0, block) != 0;
}

bool Differ(const int* a, const int* b) {
  return !std::equal(a, a + 768, b);
}

}  // namespace

PicturePsnr ComparePictureViews(const PictureView& a, const PictureView& b) {
  PicturePsnr r;
  r.sameSize = a.width == b.width && a.height == b.height && a.chromaWidth == b.chromaWidth &&
               a.chromaHeight == b.chromaHeight;
  if (!r.sameSize) {
    r.identical = false;
    return r;
  }
  r.plane[0] = PlanePsnr(a.luma, a.stride, b.luma, b.stride, a.width, a.height, &r.identical);
  for (int c = 0; c < 2; ++c)
    r.plane[1 + c] = PlanePsnr(a.chroma[c], a.chromaStride, b.chroma[c], b.chromaStride,
                               a.chromaWidth, a.chromaHeight, &r.identical);
  return r;
}

std::optional<MbDivergence> FirstDivergentMacroblock(const AnalysisSession& a,
                                                     const AnalysisSession* b) {
  int widthMbs = 0, heightMbs = 0;
  ViewSizeInMbs(&a, 0, &widthMbs, &heightMbs);
  std::vector<std::pair<int, std::pair<int, int>>> order;  // address, (x, y)
  for (int y = 0; y < heightMbs; ++y)
    for (int x = 0; x < widthMbs; ++x) order.push_back({EngineMbAddress(&a, x, y, 0), {x, y}});
  std::sort(order.begin(), order.end());
  static constexpr int kStages[] = {kStagePredicted, kStageResidual, kStagePreLoopFilter,
                                    kStageFinal};
  int left[769], right[769];
  for (const auto& [address, position] : order) {
    const auto [x, y] = position;
    if (!Samples(a, x, y, kStageFinal, left)) continue;
    const bool other = b != nullptr ? Samples(*b, x, y, kStageFinal, right)
                                    : Samples(a, x, y, kStageReference, right);
    if (!other || !Differ(left, right)) continue;
    MbDivergence d{x, y, address, kStageFinal};
    if (b != nullptr) {
      for (const int stage : kStages) {
        if (Samples(a, x, y, stage, left) && Samples(*b, x, y, stage, right) &&
            Differ(left, right)) {
          d.stage = stage;
          break;
        }
      }
    }
    return d;
  }
  return std::nullopt;
}

const char* StageName(int stage) {
  switch (stage) {
    case kStagePredicted:
      return "prediction";
    case kStageResidual:
      return "residual";
    case kStagePreLoopFilter:
      return "before deblocking";
    default:
      return "final";
  }
}

}  // namespace kelo
