/*
 * Derives prediction scaling from distances between picture order counts. DistScaleFactor does the
 * arithmetic for both ImplicitWeights, which turns a factor into a weight pair, and
 * ComputeDirectScale, which tabulates factors per list 0 entry.
 */
#include "macroblock/weights.h"

#include <algorithm>
#include <cstdlib>

namespace kelo {

namespace {

// Clip3(-128, 127, a - b) without overflow for distant counts of a damaged stream.
int ClippedDiff(int a, int b) {
  return static_cast<int>(std::clamp<int64_t>(int64_t{a} - b, -128, 127));
}

}  // namespace

int DistScaleFactor(int currPoc, int poc0, int poc1) {
  const int td = ClippedDiff(poc1, poc0);
  // Equal reference counts would divide by zero below, so callers get a marker value instead.
  if (td == 0) return kNoDistScale;
  const int tb = ClippedDiff(currPoc, poc0);
  // A factor of 256 stands for the full distance: counts 0 and 8 with the current picture at 4
  // give tx = 2048 and a factor of 128.
  const int tx = (16384 + std::abs(td / 2)) / td;
  return std::clamp((tb * tx + 32) >> 6, -1024, 1023);
}

PredWeights ImplicitWeights(int currPoc, int poc0, int poc1, bool anyLongTerm) {
  PredWeights wp;
  wp.logWD = 5;
  wp.w0 = 32;
  wp.w1 = 32;
  const int scale = DistScaleFactor(currPoc, poc0, poc1);
  if (anyLongTerm || scale == kNoDistScale) return wp;
  const int w1 = scale >> 2;
  if (w1 < -64 || w1 > 128) return wp;
  // The weights add up to 64, matching the shift of 6 that logWD = 5 leads to. A factor of 64
  // gives 48 and 16.
  wp.w0 = 64 - w1;
  wp.w1 = w1;
  return wp;
}

void ComputeDirectScale(const RefPicLists& lists, int currPoc, int topPoc, int bottomPoc,
                        bool mbaff, DirectScaleTable& table) {
  const int sets = mbaff ? 3 : 1;
  const int currentPocs[3] = {currPoc, topPoc, bottomPoc};
  for (int set = 0; set < sets; ++set) {
    // Set 0 uses lists 0 and 1 with the current count; sets 1 and 2 use the next list pairs with
    // the top and bottom counts.
    const auto& list0 = lists[2 * set];
    const auto& list1 = lists[2 * set + 1];
    auto& factors = table.factor[set];
    factors.fill(kNoDistScale);
    if (list1.empty()) continue;
    const size_t n = std::min(list0.size(), factors.size());
    for (size_t k = 0; k < n; ++k) {
      factors[k] =
          static_cast<int16_t>(DistScaleFactor(currentPocs[set], list0[k]->poc, list1[0]->poc));
    }
  }
}

}  // namespace kelo
