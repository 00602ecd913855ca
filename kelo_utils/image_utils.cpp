// Histogram, PSNR, clipping and the planes of views created by the library.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "kelo_utils.h"

namespace kelo {

namespace {

// Counts every luma value of the view into counts (`bins` entries), scales them to
// entry * 128 / largest into hist.
template <typename S>
void Histogram(const S* luma, const PictureView& view, int bins, int* hist) {
  // 64-bit counts keep the multiplication by 128 below from overflowing.
  std::vector<int64_t> counts(static_cast<size_t>(bins), 0);
  for (int y = 0; y < view.height; ++y) {
    const S* row = luma + y * view.stride;
    // Values beyond the last bin are counted in it, so no sample indexes outside the array.
    for (int x = 0; x < view.width; ++x) ++counts[std::min<int>(row[x], bins - 1)];
  }
  const int64_t largest = *std::max_element(counts.begin(), counts.end());
  // With no samples counted, hist keeps the zeros its callers wrote, and the division by zero is
  // avoided.
  if (largest == 0) return;
  // With a largest count of 1000, a count of 250 becomes 32. The division truncates, so a count
  // below 1/128 of the largest becomes 0.
  for (int i = 0; i < bins; ++i) hist[i] = static_cast<int>(counts[i] * 128 / largest);
}

}  // namespace

void CalcHist(const PictureView* view, int hist[256]) {
  if (hist == nullptr) return;
  // Cleared before the view is checked, so a missing view gives an all-zero histogram.
  std::fill(hist, hist + 256, 0);
  if (view == nullptr || view->luma == nullptr) return;
  Histogram(view->luma, *view, 256, hist);
}

int CalcHistOfDepth(const PictureView* view, int* hist, int bins) {
  if (view == nullptr || hist == nullptr || bins <= 0) return 0;
  const bool wide = view->wideLuma != nullptr;
  // A bit depth of 10 gives 1024 values.
  const int values = wide ? 1 << view->bitDepthLuma : 256;
  // When the caller has fewer bins than there are values, the higher values gather in the last
  // bin. Entries of hist from n onwards are left untouched.
  const int n = std::min(bins, values);
  std::fill(hist, hist + n, 0);
  if (wide) {
    Histogram(view->wideLuma, *view, n, hist);
  } else if (view->luma != nullptr) {
    Histogram(view->luma, *view, n, hist);
  }
  return n;
}

namespace {

// Adds up the squared differences of one plane. Each side has its own stride, counted in samples,
// so planes with different row padding can be compared.
template <typename S>
uint64_t SquaredDifference(const S* a, ptrdiff_t strideA, const S* b, ptrdiff_t strideB, int width,
                           int height) {
  uint64_t sum = 0;
  for (int y = 0; y < height; ++y) {
    const S* rowA = a + y * strideA;
    const S* rowB = b + y * strideB;
    for (int x = 0; x < width; ++x) {
      const int d = rowA[x] - rowB[x];
      // The sum needs 64 bits: at the 8-bit maximum of 65025 per sample, 32 bits would overflow
      // after about 66,000 samples.
      sum += static_cast<uint64_t>(d * d);
    }
  }
  return sum;
}

}  // namespace

float CalcPSNR(const PictureView* reference, const PictureView* decoded) {
  if (reference == nullptr || decoded == nullptr || reference->luma == nullptr ||
      decoded->luma == nullptr || reference->width != decoded->width ||
      reference->height != decoded->height)
    return 0.0f;
  // Views of wider samples are compared on their true samples, with their peak.
  const bool wide = reference->wideLuma != nullptr && decoded->wideLuma != nullptr;
  uint64_t sum = wide ? SquaredDifference(reference->wideLuma, reference->stride, decoded->wideLuma,
                                          decoded->stride, decoded->width, decoded->height)
                      : SquaredDifference(reference->luma, reference->stride, decoded->luma,
                                          decoded->stride, decoded->width, decoded->height);
  uint64_t samples = static_cast<uint64_t>(decoded->width) * decoded->height;
  // Chroma counts only when both views have both planes in equal sizes; otherwise the result
  // covers luma alone.
  const bool chroma =
      reference->chroma[0] != nullptr && decoded->chroma[0] != nullptr &&
      reference->chroma[1] != nullptr && decoded->chroma[1] != nullptr &&
      reference->chromaWidth == decoded->chromaWidth &&
      reference->chromaHeight == decoded->chromaHeight &&
      (!wide || (reference->wideChroma[0] != nullptr && decoded->wideChroma[0] != nullptr));
  if (chroma) {
    for (int c = 0; c < 2; ++c) {
      sum += wide ? SquaredDifference(reference->wideChroma[c], reference->chromaStride,
                                      decoded->wideChroma[c], decoded->chromaStride,
                                      decoded->chromaWidth, decoded->chromaHeight)
                  : SquaredDifference(reference->chroma[c], reference->chromaStride,
                                      decoded->chroma[c], decoded->chromaStride,
                                      decoded->chromaWidth, decoded->chromaHeight);
    }
    // The planes are pooled into one mean rather than averaged per plane. A 352x288 view with
    // 176x144 chroma has 101376 + 2 * 25344 = 152064 samples.
    samples += 2 * static_cast<uint64_t>(decoded->chromaWidth) * decoded->chromaHeight;
  }
  // Equal views would otherwise divide by a zero error. This also catches views of zero size,
  // where the sample count is 0.
  if (sum == 0) return std::numeric_limits<float>::infinity();
  const double mse = static_cast<double>(sum) / static_cast<double>(samples);
  // The peak follows the sample depth: 10 bits give 1023.
  const double peak = wide ? (1 << decoded->bitDepthLuma) - 1 : 255.0;
  // A mean squared error of 1 with peak 255 gives about 48.13 dB.
  return static_cast<float>(20.0 * std::log10(peak / std::sqrt(mse)));
}

int iClip(int min, int max, int value) {
  // The bounds come first and the value last, unlike std::clamp.
  return value < min ? min : (value > max ? max : value);
}

int YUV_Create(PictureView* view) {
  if (view == nullptr || view->width <= 0 || view->height <= 0) return 0;
  const size_t lumaSize = static_cast<size_t>(view->width) * view->height;
  const bool chroma = view->chromaWidth > 0 && view->chromaHeight > 0;
  const size_t chromaSize =
      chroma ? static_cast<size_t>(view->chromaWidth) * view->chromaHeight : 0;
  // The trailing parentheses zero the samples. The nothrow form returns null on failure, so all
  // three planes can be checked together.
  Sample* luma = new (std::nothrow) Sample[lumaSize]();
  Sample* cb = chroma ? new (std::nothrow) Sample[chromaSize]() : nullptr;
  Sample* cr = chroma ? new (std::nothrow) Sample[chromaSize]() : nullptr;
  // Deleting a null pointer does nothing, so whichever planes were obtained are freed. The view is
  // written only after this check and stays unchanged on failure.
  if (luma == nullptr || (chroma && (cb == nullptr || cr == nullptr))) {
    delete[] luma;
    delete[] cb;
    delete[] cr;
    return 0;
  }
  // Earlier pointers are overwritten without being freed, so a view that already owns planes must
  // go through YUV_Release first.
  view->luma = luma;
  view->stride = view->width;
  view->chroma[0] = cb;
  view->chroma[1] = cr;
  view->chromaStride = chroma ? view->chromaWidth : 0;
  return 1;
}

void YUV_Release(PictureView* view) {
  if (view == nullptr) return;
  // Only for planes allocated by YUV_Create, as delete[] must match new[]. Nulling the pointers
  // makes a repeated release harmless; sizes and strides stay set, so YUV_Create can be called
  // again.
  delete[] view->luma;
  delete[] view->chroma[0];
  delete[] view->chroma[1];
  view->luma = nullptr;
  view->chroma[0] = view->chroma[1] = nullptr;
}

int h264_verify_pre_lf(const int* prediction, const int* residual, const int* reconstruction) {
  if (prediction == nullptr || residual == nullptr || reconstruction == nullptr) return 0;
  auto matches = [&](int i) {
    // The sum is clipped before comparing: prediction 250 plus residual 10 must match a
    // reconstruction of 255.
    return iClip(0, 255, prediction[i] + residual[i]) == reconstruction[i];
  };
  for (int i = 0; i < 256; ++i)
    if (!matches(i)) return 0;
  // Each chroma block fills the left 8 columns of rows 16 entries apart: plane 2, row 1, column 3
  // is entry 531. The entries between the blocks are not compared.
  for (int plane = 1; plane <= 2; ++plane)
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c)
        if (!matches(256 * plane + 16 * r + c)) return 0;
  return 1;
}

}  // namespace kelo
