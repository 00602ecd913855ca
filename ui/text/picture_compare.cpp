/*
 * Measures how far two pictures or whole streams are apart and finds where they first part.
 * CompareStreams steps the inputs in lockstep, takes a PSNR per plane for each pair, and on the
 * first pair that is not identical asks FirstDivergentMacroblock for the place. That search walks
 * macroblocks by address and works either on engine samples, where the stage can be narrowed down,
 * or on per-macroblock sums against a plain view. YuvFrames supplies such views from a raw file,
 * one loaded frame at a time.
 */
#include "ui/text/picture_compare.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "engine/accessors.h"
#include "engine/picture_step.h"
#include "ui/text/mb_dump.h"

namespace kelo {

namespace {

// PSNR with the peak of `bitDepth` samples: 2^bitDepth - 1.
template <typename S>
double PlanePsnr(const S* a, ptrdiff_t strideA, const S* b, ptrdiff_t strideB, int width,
                 int height, int bitDepth, bool* identical) {
  // A missing or empty plane counts as equal and leaves the flag alone, so absent chroma in 4:0:0
  // does not make pictures differ.
  if (a == nullptr || b == nullptr || width <= 0 || height <= 0)
    return std::numeric_limits<double>::infinity();
  uint64_t sum = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int d = int{a[y * strideA + x]} - int{b[y * strideB + x]};
      sum += static_cast<uint64_t>(d * d);
    }
  }
  // Returning here avoids a division by zero below. The flag is only ever cleared, so one flag can
  // gather the verdict of three planes.
  if (sum == 0) return std::numeric_limits<double>::infinity();
  *identical = false;
  const double mse = static_cast<double>(sum) / (static_cast<double>(width) * height);
  // For 8 bits the peak is 255, so a mean squared error of 1 gives about 48.13 dB.
  return 20.0 * std::log10(((1 << bitDepth) - 1) / std::sqrt(mse));
}

// The macroblock's samples of one stage; false when the stage has none.
bool Samples(const AnalysisSession& s, int mbX, int mbY, int stage, int block[769]) {
  return EngineGetMbSamples(&s, mbX * 16, mbY * 16, stage, 0, block) != 0;
}

bool Differ(const int* a, const int* b) {
  // Compares the first 768 values, as many as 256 samples for each of three planes; the last
  // element of the 769 takes no part.
  return !std::equal(a, a + 768, b);
}

// The macroblocks of a's current picture in decoding order: address, (x, y).
std::vector<std::pair<int, std::pair<int, int>>> DecodingOrder(const AnalysisSession& a) {
  int widthMbs = 0, heightMbs = 0;
  ViewSizeInMbs(&a, 0, &widthMbs, &heightMbs);
  std::vector<std::pair<int, std::pair<int, int>>> order;
  for (int y = 0; y < heightMbs; ++y)
    for (int x = 0; x < widthMbs; ++x) order.push_back({EngineMbAddress(&a, x, y, 0), {x, y}});
  // Pairs sort by address first, which turns the raster walk above into decoding order.
  std::sort(order.begin(), order.end());
  return order;
}

// Clips the block to the plane: in a plane 180 rows high, the block starting at row 176 sums only
// 4 rows.
uint64_t BlockDifference(const Sample* a, ptrdiff_t strideA, const Sample* b, ptrdiff_t strideB,
                         int x0, int y0, int w, int h, int width, int height) {
  uint64_t sum = 0;
  for (int y = y0; y < std::min(y0 + h, height); ++y) {
    for (int x = x0; x < std::min(x0 + w, width); ++x) {
      const int d = int{a[y * strideA + x]} - int{b[y * strideB + x]};
      sum += static_cast<uint64_t>(d * d);
    }
  }
  return sum;
}

}  // namespace

PicturePsnr ComparePictureViews(const PictureView& a, const PictureView& b) {
  PicturePsnr r;
  r.sameSize = a.width == b.width && a.height == b.height && a.chromaWidth == b.chromaWidth &&
               a.chromaHeight == b.chromaHeight;
  // The PSNR values stay 0 here, so a caller has to look at sameSize before reading them.
  if (!r.sameSize) {
    r.identical = false;
    return r;
  }
  // Views of wider samples are compared on their true samples (both must have them).
  if (a.wideLuma != nullptr || b.wideLuma != nullptr) {
    r.plane[0] = PlanePsnr(a.wideLuma, a.stride, b.wideLuma, b.stride, a.width, a.height,
                           a.bitDepthLuma, &r.identical);
    for (int c = 0; c < 2; ++c)
      r.plane[1 + c] = PlanePsnr(a.wideChroma[c], a.chromaStride, b.wideChroma[c], b.chromaStride,
                                 a.chromaWidth, a.chromaHeight, a.bitDepthChroma, &r.identical);
    // PlanePsnr reports infinity for a null plane without clearing the flag, so a pair with wide
    // samples on one side only must be marked as different here.
    if (a.wideLuma == nullptr || b.wideLuma == nullptr) r.identical = false;
    return r;
  }
  r.plane[0] = PlanePsnr(a.luma, a.stride, b.luma, b.stride, a.width, a.height, 8, &r.identical);
  for (int c = 0; c < 2; ++c)
    r.plane[1 + c] = PlanePsnr(a.chroma[c], a.chromaStride, b.chroma[c], b.chromaStride,
                               a.chromaWidth, a.chromaHeight, 8, &r.identical);
  return r;
}

std::optional<MbDivergence> FirstDivergentMacroblock(const AnalysisSession& a,
                                                     const AnalysisSession* b) {
  const auto order = DecodingOrder(a);
  static constexpr int kStages[] = {kStagePredicted, kStageResidual, kStagePreLoopFilter,
                                    kStageFinal};
  int left[769], right[769];
  for (const auto& [address, position] : order) {
    const auto [x, y] = position;
    // A macroblock without final samples on either side is passed over rather than reported, since
    // there is nothing to compare.
    if (!Samples(a, x, y, kStageFinal, left)) continue;
    const bool other = b != nullptr ? Samples(*b, x, y, kStageFinal, right)
                                    : Samples(a, x, y, kStageReference, right);
    if (!other || !Differ(left, right)) continue;
    // Final is the fallback stage. With two streams the loop below tries the stages in the order
    // they build the picture, so equal predictions with unequal residuals give the residual stage.
    // A stage that one side lacks is skipped.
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

std::optional<MbDivergence> FirstDivergentMacroblock(const AnalysisSession& a,
                                                     const PictureView& b) {
  const PictureView viewA = EngineGetView(&a, kStageFinal, 0);
  // The result is empty when the sizes differ, and the bounds check in the loop then lets no
  // macroblock match.
  const std::vector<uint64_t> differences = MacroblockDifferences(viewA, b);
  const int widthMbs = viewA.width / 16;
  for (const auto& [address, position] : DecodingOrder(a)) {
    const auto [x, y] = position;
    const size_t index = static_cast<size_t>(y) * widthMbs + x;
    if (index < differences.size() && differences[index] != 0)
      return MbDivergence{x, y, address, kStageFinal};
  }
  return std::nullopt;
}

std::vector<uint64_t> MacroblockDifferences(const PictureView& a, const PictureView& b) {
  if (a.width != b.width || a.height != b.height || a.chromaWidth != b.chromaWidth ||
      a.chromaHeight != b.chromaHeight || a.luma == nullptr || b.luma == nullptr)
    return {};
  // Rounded up so that a partly covered edge gets its own entry: 180 rows make 12 macroblock rows.
  const int widthMbs = (a.width + 15) / 16, heightMbs = (a.height + 15) / 16;
  std::vector<uint64_t> sums(static_cast<size_t>(widthMbs) * heightMbs);
  // Chroma block size per macroblock, from the plane ratio: 160 chroma columns for 320 luma give
  // 8, 4:4:4 gives 16, and 4:0:0 gives 0, which skips chroma.
  const int cw = a.chromaWidth * 16 / std::max(a.width, 1);
  const int ch = a.chromaHeight * 16 / std::max(a.height, 1);
  for (int my = 0; my < heightMbs; ++my) {
    for (int mx = 0; mx < widthMbs; ++mx) {
      uint64_t sum = BlockDifference(a.luma, a.stride, b.luma, b.stride, mx * 16, my * 16, 16, 16,
                                     a.width, a.height);
      for (int c = 0; c < 2; ++c)
        if (a.chroma[c] != nullptr && b.chroma[c] != nullptr && cw > 0 && ch > 0)
          sum += BlockDifference(a.chroma[c], a.chromaStride, b.chroma[c], b.chromaStride, mx * cw,
                                 my * ch, cw, ch, a.chromaWidth, a.chromaHeight);
      sums[static_cast<size_t>(my) * widthMbs + mx] = sum;
    }
  }
  return sums;
}

YuvFrames::~YuvFrames() {
  if (file_ != nullptr) std::fclose(file_);
}

bool YuvFrames::Open(const std::string& path, int width, int height, int formatCode) {
  // The old file is closed and the counters cleared before the arguments are checked, so a failed
  // Open leaves no file open and no frames.
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  frames_ = 0;
  loaded_ = -1;
  // Even sizes let the chroma halves come out whole. The upper bound keeps the largest frame,
  // 4:4:4 at 16384 x 16384, to 805306368 bytes, which fits a 32-bit long.
  if (width <= 0 || height <= 0 || width % 2 || height % 2 || width > 16384 || height > 16384 ||
      formatCode < 0 || formatCode > 3)
    return false;
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) return false;
  path_ = path;
  view_ = PictureView{};
  view_.width = width;
  view_.height = height;
  view_.stride = width;
  view_.formatCode = formatCode;
  // For 320 x 240, code 0 gives 160 x 120 chroma, code 1 160 x 240, code 2 320 x 240 and code 3
  // none.
  view_.chromaWidth = formatCode == 3 ? 0 : formatCode == 2 ? width : width / 2;
  view_.chromaHeight = formatCode == 3 ? 0 : formatCode == 0 ? height / 2 : height;
  view_.chromaStride = view_.chromaWidth;
  const size_t luma = static_cast<size_t>(width) * height;
  const size_t chroma = static_cast<size_t>(view_.chromaWidth) * view_.chromaHeight;
  planes_.assign(luma + 2 * chroma, 0);
  bytes_.assign(planes_.size(), 0);
  std::fseek(file_, 0, SEEK_END);
  const long size = std::ftell(file_);
  // An incomplete last frame is not counted: at 115200 bytes a frame, a 300000-byte file has 2. An
  // empty file still opens, with 0 frames.
  frames_ = size > 0 ? static_cast<int>(size / static_cast<long>(bytes_.size())) : 0;
  return true;
}

// The view points into planes_, so its samples last only until another frame is loaded, the file
// is reopened or the object is destroyed. Asking for the loaded frame again reads nothing.
PictureView YuvFrames::Frame(int index) {
  if (file_ == nullptr || index < 0 || index >= frames_) return PictureView{};
  if (index != loaded_) {
    const long offset = static_cast<long>(index) * static_cast<long>(bytes_.size());
    if (std::fseek(file_, offset, SEEK_SET) != 0 ||
        std::fread(bytes_.data(), 1, bytes_.size(), file_) != bytes_.size())
      return PictureView{};
    // Copied only after a complete read, so after a failed one planes_ still holds the frame that
    // loaded_ names.
    std::copy(bytes_.begin(), bytes_.end(), planes_.begin());
    loaded_ = index;
  }
  PictureView v = view_;
  const size_t luma = static_cast<size_t>(v.width) * v.height;
  const size_t chroma = static_cast<size_t>(v.chromaWidth) * v.chromaHeight;
  v.luma = planes_.data();
  if (chroma > 0) {
    v.chroma[0] = planes_.data() + luma;
    v.chroma[1] = planes_.data() + luma + chroma;
  }
  return v;
}

StreamComparison CompareStreams(AnalysisSession& a, AnalysisSession* b, YuvFrames* yuv,
                                bool untilDivergence) {
  StreamComparison r;
  for (;;) {
    const bool haveA = StepToNextPicture(a);
    // countA has not been raised yet, so it is the index of the frame needed: with 3 frames, a's
    // fourth picture finds none. A reference frame is taken to exist whenever a has a picture.
    const bool haveB = b != nullptr     ? StepToNextPicture(*b)
                       : yuv != nullptr ? haveA && r.countA < yuv->frameCount()
                                        : haveA;
    r.countA += haveA;
    r.countB += haveB;
    if (!haveA || !haveB) {
      // The longer side's remaining pictures are counted only.
      if (haveA && (b != nullptr || yuv != nullptr))
        while (StepToNextPicture(a)) ++r.countA;
      if (haveB && b != nullptr)
        while (StepToNextPicture(*b)) ++r.countB;
      // Replaces the running count, so frames of the file beyond a's last picture are included.
      if (yuv != nullptr) r.countB = yuv->frameCount();
      break;
    }
    const PictureView viewA = EngineGetView(&a, kStageFinal, 0);
    // countA already includes this picture, hence the 1 taken off for the frame index. A frame
    // that cannot be read comes back as an empty view and shows up as a size difference.
    const PictureView viewB = b != nullptr     ? EngineGetView(b, kStageFinal, 0)
                              : yuv != nullptr ? yuv->Frame(r.countA - 1)
                                               : EngineGetView(&a, kViewReference, 0);
    ComparedPicture picture{EngineGetCurrentNumber(&a), ComparePictureViews(viewA, viewB)};
    r.pictures.push_back(picture);
    // Only the first divergence is kept; later pictures still get their PSNR recorded.
    if (picture.psnr.identical || r.divergence) continue;
    StreamDivergence d{picture.number, std::nullopt};
    if (picture.psnr.sameSize)
      d.macroblock =
          yuv != nullptr ? FirstDivergentMacroblock(a, viewB) : FirstDivergentMacroblock(a, b);
    r.divergence = d;
    if (untilDivergence) return r;
  }
  // When the shared pictures all match, the divergence is the first one that only one side has:
  // counts of 10 and 12 give picture 11.
  if (!r.divergence && r.countA != r.countB)
    r.divergence = StreamDivergence{std::min(r.countA, r.countB) + 1, std::nullopt};
  return r;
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
