// Tone mapping information (D.1.25) and the look-up table of models 0 to 3.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/limits.h"
#include "syntax/sei_payload.h"

namespace kelo {

namespace {

constexpr int kMaxTargetBitDepth = 8;

struct Pivot {
  int64_t coded = 0;
  int64_t target = 0;
};

uint8_t ClipTarget(int64_t v, int64_t maxTarget) {
  return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, maxTarget));
}

// Piecewise linear mapping through the pivots (sorted by coded value); flat outside them.
void FillFromPivots(const std::vector<Pivot>& pivots, int64_t maxTarget,
                    std::vector<uint8_t>& table) {
  if (pivots.empty()) return;
  // k only moves forward, since x rises with i, so the table is filled in one pass over the
  // pivots.
  size_t k = 0;
  for (size_t i = 0; i < table.size(); ++i) {
    const int64_t x = static_cast<int64_t>(i);
    while (k + 1 < pivots.size() && pivots[k + 1].coded <= x) ++k;
    const Pivot& a = pivots[k];
    if (x <= a.coded || k + 1 == pivots.size()) {
      table[i] = ClipTarget(a.target, maxTarget);
      continue;
    }
    const Pivot& b = pivots[k + 1];
    // Needs b.coded > a.coded, which both call sites ensure. With pivots (16, 0) and (235, 255), x
    // = 100 gives 84 * 255 / 219 = 97, the fraction being cut off.
    table[i] = ClipTarget(a.target + (x - a.coded) * (b.target - a.target) / (b.coded - a.coded),
                          maxTarget);
  }
}

}  // namespace

// Returns without a table for a cancel message, an unsupported bit depth or a model above 3; the
// fields read up to then are still filled in.
ToneMapping ParseToneMapping(SeiPayload& p) {
  BitReader& r = p.bits();
  ToneMapping t;
  t.tone_map_id = static_cast<int>(std::min<uint32_t>(ReadUe(r), INT32_MAX));
  t.tone_map_cancel_flag = ReadFlag(r) ? 1 : 0;
  if (t.tone_map_cancel_flag) return t;
  t.tone_map_repetition_period = static_cast<int>(std::min<uint32_t>(ReadUe(r), INT32_MAX));
  t.coded_data_bit_depth = static_cast<int>(ReadBits(r, 8));
  t.target_bit_depth = static_cast<int>(ReadBits(r, 8));
  t.tone_map_model_id = static_cast<int>(std::min<uint32_t>(ReadUe(r), INT32_MAX));
  // Checked before the depths serve as shift counts and table size. The limit on the target depth
  // also makes the mapped values fit a uint8_t.
  const bool usable = t.coded_data_bit_depth >= 1 &&
                      t.coded_data_bit_depth <= kLimits.maxToneMapCodedBitDepth &&
                      t.target_bit_depth >= 1 && t.target_bit_depth <= kMaxTargetBitDepth;
  if (!usable || t.tone_map_model_id > 3) return t;

  const int64_t maxTarget = (int64_t{1} << t.target_bit_depth) - 1;
  // Rounds the depth up to whole bytes: values of 10 bits are coded in 16.
  const int valueBits = ((t.coded_data_bit_depth + 7) >> 3) << 3;
  std::vector<uint8_t> table(size_t{1} << t.coded_data_bit_depth, 0);
  switch (t.tone_map_model_id) {
    case 0: {  // linear with clipping
      const int64_t minValue = ReadBits(r, 32);
      const int64_t maxValue = ReadBits(r, 32);
      // std::max keeps the second pivot above the first, so the interpolation does not divide by
      // 0.
      FillFromPivots({{minValue, 0}, {std::max(maxValue, minValue + 1), maxTarget}}, maxTarget,
                     table);
      break;
    }
    case 1: {  // sigmoid
      const double midpoint = ReadBits(r, 32);
      const double width = std::max<double>(ReadBits(r, 32), 1.0);
      for (size_t i = 0; i < table.size(); ++i) {
        // At the midpoint the curve is at half of maxTarget: 255 gives 127.5, rounded to 128. The
        // minimum width of 1 avoids a division by 0.
        const double v =
            maxTarget / (1.0 + std::exp(-6.0 * (static_cast<double>(i) - midpoint) / width));
        table[i] = ClipTarget(std::llround(v), maxTarget);
      }
      break;
    }
    case 2: {  // start of the coded interval of every target value, in increasing order
      int64_t start = 0;
      for (int64_t target = 0; target <= maxTarget; ++target) {
        start = std::max<int64_t>(start, ReadBits(r, valueBits));
        // Fills to the end of the table, and the next target overwrites from its own start. Starts
        // of 0, 4 and 10 leave entries 4 to 9 at target 1.
        for (int64_t i = start; i < static_cast<int64_t>(table.size()); ++i)
          table[i] = static_cast<uint8_t>(target);
      }
      break;
    }
    default: {  // piecewise linear through pivots
      const uint32_t count = ReadBits(r, 16);
      std::vector<Pivot> pivots;
      for (uint32_t i = 0; i < count && !p.Exhausted(); ++i) {
        const int64_t coded = ReadBits(r, valueBits);
        const int64_t target = ReadBits(r, valueBits);
        // Pivots that do not rise are dropped, as FillFromPivots relies on strictly increasing
        // coded values.
        if (pivots.empty() || coded > pivots.back().coded) pivots.push_back({coded, target});
      }
      FillFromPivots(pivots, maxTarget, table);
      break;
    }
  }
  t.table = std::move(table);
  return t;
}

}  // namespace kelo
