// The sample type of every picture plane and prediction block. Samples are 8 bits today;
// this is the one place that names the type, so wider samples stay a local change.
#pragma once

#include <algorithm>
#include <cstdint>

namespace kelo {

using Sample = uint8_t;

inline constexpr int kSampleMax = 255;      // (1 << BitDepth) - 1
inline constexpr int kSampleDefault = 128;  // 1 << (BitDepth - 1): unavailable intra samples

// Clip1Y / Clip1C: clamps a value into the sample range (written with std::clamp, which the
// vectoriser turns into saturating min/max).
constexpr Sample Clip1(int v) {
  return static_cast<Sample>(std::clamp(v, 0, kSampleMax));
}

}  // namespace kelo
