/*
 * Turns scaling lists into per-position multiplier tables and uses them to scale blocks of
 * coefficient levels in place. A list is first put in raster order by ScalingListToMatrix*, then
 * BuildLevelScale* multiplies it into six rows, one for each qP % 6. The DequantBlock functions
 * pick the row once and leave the shift by qP / 6, the rounding and the clamping to Dequant4x4 and
 * Dequant8x8.
 */
#include "macroblock/dequant.h"

#include "base/scans.h"

namespace kelo {
namespace {

// normAdjust4x4: v[m][0] at positions with (i % 2, j % 2) = (0, 0), v[m][1] at (1, 1), v[m][2]
// elsewhere.
constexpr int kNormAdjust4x4[6][3] = {{10, 16, 13}, {11, 18, 14}, {13, 20, 16},
                                      {14, 23, 18}, {16, 25, 20}, {18, 29, 23}};

// normAdjust8x8: v[m][0..5] by the position classes of the 8x8 block.
constexpr int kNormAdjust8x8[6][6] = {{20, 18, 32, 19, 25, 24}, {22, 19, 35, 21, 28, 26},
                                      {26, 23, 42, 24, 33, 31}, {28, 25, 45, 26, 35, 33},
                                      {32, 28, 51, 30, 40, 38}, {36, 32, 58, 34, 46, 43}};

int NormClass4x4(int i, int j) {
  if (i % 2 == 0 && j % 2 == 0) return 0;
  if (i % 2 == 1 && j % 2 == 1) return 1;
  return 2;
}

int NormClass8x8(int i, int j) {
  if (i % 4 == 0 && j % 4 == 0) return 0;
  if (i % 2 == 1 && j % 2 == 1) return 1;
  if (i % 4 == 2 && j % 4 == 2) return 2;
  if ((i % 4 == 0 && j % 2 == 1) || (i % 2 == 1 && j % 4 == 0)) return 3;
  if ((i % 4 == 0 && j % 4 == 2) || (i % 4 == 2 && j % 4 == 0)) return 4;
  // What remains has one index equal to 2 modulo 4 and the other odd.
  return 5;
}

}  // namespace

void BuildLevelScale4x4(const int weightScale[16], LevelScale4x4& out) {
  for (int m = 0; m < 6; ++m) {
    for (int k = 0; k < 16; ++k) {
      // With a flat matrix of 16, m = 0 and k = 5, position (1, 1), give 16 * 16 = 256.
      out.v[m][k] = weightScale[k] * kNormAdjust4x4[m][NormClass4x4(k / 4, k % 4)];
    }
  }
}

void BuildLevelScale8x8(const int weightScale[64], LevelScale8x8& out) {
  for (int m = 0; m < 6; ++m) {
    for (int k = 0; k < 64; ++k) {
      out.v[m][k] = weightScale[k] * kNormAdjust8x8[m][NormClass8x8(k / 8, k % 8)];
    }
  }
}

void ScalingListToMatrix4x4(const int list[16], int matrix[16]) {
  // The two arrays must not overlap, or entries would be overwritten before they are read.
  for (int k = 0; k < 16; ++k) matrix[kZigzag4x4[k]] = list[k];
}

void ScalingListToMatrix8x8(const int list[64], int matrix[64]) {
  for (int k = 0; k < 64; ++k) matrix[kZigzag8x8[k]] = list[k];
}

void DequantBlock4x4(int coeffs[16], const LevelScale4x4& ls, int qP, bool keepDc) {
  // qP must not be negative. At qP 20 a level of 3 at position 0 uses row 2: scale 16 * 13 = 208,
  // shift 3, so (624 + 1) >> 1 = 312.
  const int32_t* scale = ls.v[qP % 6];
  for (int k = keepDc ? 1 : 0; k < 16; ++k) coeffs[k] = Dequant4x4(coeffs[k], scale[k], qP);
}

void DequantBlock8x8(int coeffs[64], const LevelScale8x8& ls, int qP) {
  const int32_t* scale = ls.v[qP % 6];
  for (int k = 0; k < 64; ++k) coeffs[k] = Dequant8x8(coeffs[k], scale[k], qP);
}

LevelScaler LevelScaler::Unscaled(int bound) {
  // Static, because the scaler keeps only the pointer; 64 entries cover 4x4 blocks too.
  static constexpr int32_t kOnes[64] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                        1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                        1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                        1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  return LevelScaler(kOnes, bound);
}

}  // namespace kelo
