// Scaling (dequantisation) of transform coefficient levels: the LevelScale tables built from
// the weight matrices, and the scaling of 4x4 and 8x8 blocks and their coefficients.
#pragma once

#include <cstdint>

namespace kelo {

// LevelScale4x4(m, i, j) for m = qP % 6, at raster position i * 4 + j.
struct LevelScale4x4 {
  int32_t v[6][16];
};

// LevelScale8x8(m, i, j) for m = qP % 6, at raster position i * 8 + j.
struct LevelScale8x8 {
  int32_t v[6][64];
};

// Scaled coefficients are kept inside the range a conforming stream produces, -2^(7 + BitDepth)
// to 2^(7 + BitDepth) - 1 (16-bit signed for 8-bit samples); non-conforming levels are clamped
// there so that the transforms never overflow. `bound` is the upper end of the range.
inline constexpr int kCoeffMin = -32768;
inline constexpr int kCoeffMax = 32767;

constexpr int CoeffBoundFor(int bitDepth) {
  return (1 << (7 + bitDepth)) - 1;
}

constexpr int ClampCoeff(int64_t v, int bound = kCoeffMax) {
  return static_cast<int>(v < -int64_t{bound} - 1 ? -int64_t{bound} - 1 : (v > bound ? bound : v));
}

// weightScale * normAdjust. The weight matrices are in raster order (a scaling list in scan
// order becomes one through ScalingListToMatrix*); a flat matrix holds 16 everywhere.
void BuildLevelScale4x4(const int weightScale[16], LevelScale4x4& out);
void BuildLevelScale8x8(const int weightScale[64], LevelScale8x8& out);

// Maps a scaling list (in zig-zag order, as coded) to its weight matrix in raster order.
void ScalingListToMatrix4x4(const int list[16], int matrix[16]);
void ScalingListToMatrix8x8(const int list[64], int matrix[64]);

// One 4x4 coefficient level, `scale` = LevelScale4x4(qP % 6, i, j):
// (c * scale) << (qP / 6 - 4) for qP >= 24, else (c * scale + 2^(3 - qP/6)) >> (4 - qP / 6).
constexpr int Dequant4x4(int level, int scale, int qP, int bound = kCoeffMax) {
  const int64_t x = static_cast<int64_t>(level) * scale;
  const int shift = qP / 6;
  return ClampCoeff(shift >= 4 ? x * (int64_t{1} << (shift - 4))
                               : (x + (int64_t{1} << (3 - shift))) >> (4 - shift),
                    bound);
}

// One 8x8 coefficient level, `scale` = LevelScale8x8(qP % 6, i, j):
// (c * scale) << (qP / 6 - 6) for qP >= 36, else (c * scale + 2^(5 - qP/6)) >> (6 - qP / 6).
constexpr int Dequant8x8(int level, int scale, int qP, int bound = kCoeffMax) {
  const int64_t x = static_cast<int64_t>(level) * scale;
  const int shift = qP / 6;
  return ClampCoeff(shift >= 6 ? x * (int64_t{1} << (shift - 6))
                               : (x + (int64_t{1} << (5 - shift))) >> (6 - shift),
                    bound);
}

// Dequant4x4 (base 4) or Dequant8x8 (base 6) of the levels of one block, with the table row
// of qP % 6 and the shift of qP / 6 chosen once for the block.
class LevelScaler {
 public:
  LevelScaler(const int32_t* scaleRow, int qP, int base, int bound)
      : scale_(scaleRow),
        up_(qP / 6 >= base ? qP / 6 - base : 0),
        down_(qP / 6 >= base ? 0 : base - qP / 6),
        round_(down_ > 0 ? int64_t{1} << (down_ - 1) : 0),
        bound_(bound) {}
  // Levels kept as they are (transform bypass, the SP decoding process), within the bound.
  static LevelScaler Unscaled(int bound);

  // The scaled level at raster position `pos`.
  int operator()(int32_t level, int pos) const {
    return ClampCoeff(((int64_t{level} * scale_[pos] << up_) + round_) >> down_, bound_);
  }

 private:
  LevelScaler(const int32_t* scaleRow, int bound)
      : scale_(scaleRow), up_(0), down_(0), round_(0), bound_(bound) {}

  const int32_t* scale_;
  int up_;
  int down_;
  int64_t round_;
  int bound_;
};

// Scales a block of levels in place (raster order). With `keepDc` the DC coefficient is left
// unchanged: the AC blocks of Intra_16x16 and of chroma, whose DC comes from the DC transform.
void DequantBlock4x4(int coeffs[16], const LevelScale4x4& ls, int qP, bool keepDc);
void DequantBlock8x8(int coeffs[64], const LevelScale8x8& ls, int qP);

}  // namespace kelo
