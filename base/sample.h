// The sample types of picture planes and prediction blocks; this is the one place that names
// them. A stream's samples are 8 bits (Sample) or, for bit depths 9 to 14, 16-bit words
// (WideSample); the code that works on samples is written once as templates over the type.
#pragma once

#include <algorithm>
#include <cstdint>

namespace kelo {

using Sample = uint8_t;
using WideSample = uint16_t;

inline constexpr int kSampleMax = 255;      // (1 << BitDepth) - 1 of 8-bit samples
inline constexpr int kSampleDefault = 128;  // 1 << (BitDepth - 1): unavailable intra samples

// The bit depths a stream may have.
inline constexpr int kMinBitDepth = 8;
inline constexpr int kMaxBitDepth = 14;

// The range of one component's samples: for 8-bit samples every value is a constant, so code
// written as a template over the sample type compiles to the 8-bit code it replaced; wider
// samples carry their depth at run time.
template <typename S>
struct SampleDepth;

template <>
struct SampleDepth<Sample> {
  static constexpr int bits = 8;
  static constexpr int max = kSampleMax;
  static constexpr int mid = kSampleDefault;
  constexpr SampleDepth() = default;
  constexpr explicit SampleDepth(int /*bitDepth, always 8*/) {}
};

template <>
struct SampleDepth<WideSample> {
  int bits = 10;
  int max = 1023;
  int mid = 512;
  constexpr SampleDepth() = default;
  constexpr explicit SampleDepth(int bitDepth)
      : bits(bitDepth), max((1 << bitDepth) - 1), mid(1 << (bitDepth - 1)) {}
};

// Clip1Y / Clip1C: clamps a value into the sample range (written with std::clamp, which the
// vectoriser turns into saturating min/max).
constexpr Sample Clip1(int v) {
  return static_cast<Sample>(std::clamp(v, 0, kSampleMax));
}
template <typename S>
constexpr S ClipSample(int v, const SampleDepth<S>& depth) {
  return static_cast<S>(std::clamp(v, 0, depth.max));
}

// The number of bytes of one sample of a stream of the given luma and chroma depths.
constexpr int SampleBytesFor(int bitDepthLuma, int bitDepthChroma) {
  return bitDepthLuma > 8 || bitDepthChroma > 8 ? 2 : 1;
}

}  // namespace kelo
