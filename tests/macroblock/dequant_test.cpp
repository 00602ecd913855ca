/*
 * Checks the path from a coded level to a scaled transform coefficient: scan tables, level scale
 * tables, the scaling formulas, and the block and scaler forms of those formulas. The level scale
 * tests establish that an entry is weight times normAdjust, and later tests build on such tables
 * with flat weights of 16. The rounding cases pass a scale directly, which keeps the formulas
 * apart from the tables. The last test takes Dequant4x4 and Dequant8x8 as its reference for
 * LevelScaler, so it proves agreement with them, while the earlier cases prove their values.
 */
#include "macroblock/dequant.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/scans.h"

namespace kelo {
namespace {

// The scan tables against the standard's Tables 8-13 and 8-14 (a copy of its TSV in the test
// data): every scan index maps to the listed (i, j).
TEST(Scans, MatchTheStandardTables) {
  // KELO_TEST_DATA must expand to a string literal, because the path is formed by joining adjacent
  // literals.
  std::ifstream in(KELO_TEST_DATA "/macroblock_scans.tsv");
  ASSERT_TRUE(in) << "missing macroblock_scans.tsv";
  const std::map<std::string, const uint8_t*> tables = {{"4x4 zigzag", kZigzag4x4},
                                                        {"4x4 field", kFieldScan4x4},
                                                        {"8x8 zigzag", kZigzag8x8},
                                                        {"8x8 field", kFieldScan8x8}};
  std::map<std::string, int> rows;
  std::string line;
  while (std::getline(in, line)) {
    // Skips blank lines, # comments and the column header, whose first word is block; data rows
    // start with 4x4 or 8x8.
    if (line.empty() || line[0] == '#' || line.rfind("block", 0) == 0) continue;
    std::istringstream fields(line);
    std::string block, scan;
    int idx, i, j;
    fields >> block >> scan >> idx >> i >> j;
    const std::string key = block + " " + scan;
    // An unknown block or scan name stops the test here, before tables.at would throw on it.
    ASSERT_TRUE(tables.count(key)) << line;
    const int n = block == "4x4" ? 4 : 8;
    // The scan tables hold raster indices: the pair (1, 2) of a 4x4 block is 1 * 4 + 2 = 6.
    EXPECT_EQ(tables.at(key)[idx], i * n + j) << key << " idx " << idx;
    ++rows[key];
  }
  // The loop also passes on a file without data rows, so these counts require 16 or 64 compared
  // rows per table.
  EXPECT_EQ(rows["4x4 zigzag"], 16);
  EXPECT_EQ(rows["4x4 field"], 16);
  EXPECT_EQ(rows["8x8 zigzag"], 64);
  EXPECT_EQ(rows["8x8 field"], 64);
}

TEST(Scans, ChromaDc422LevelsFillTheColumnsOfThe2x4Block) {
  // c = [L0 L2; L1 L5; L3 L6; L4 L7]
  const int expectedLevelAt[8] = {0, 2, 1, 5, 3, 6, 4, 7};
  // expectedLevelAt goes from raster position to level, the inverse of the scan. Level 5 stands at
  // position 3 (second row, right column), so kChromaDc422Scan[5] must be 3. The eight entries
  // differ, so two levels sharing a position would fail.
  for (int k = 0; k < 8; ++k) EXPECT_EQ(expectedLevelAt[kChromaDc422Scan[k]], k);
}

// Weight 16 is the neutral weight. Callers pass data() of the temporary vector, which is valid
// only until the end of the full expression containing the call.
std::vector<int> Flat(int n) {
  return std::vector<int>(n, 16);
}

// m is qP % 6, the row of the level scale table; (i, j) is the position inside the block.
struct ScalePoint {
  int m, i, j, expected;
};

TEST(LevelScale, Flat4x4IsSixteenTimesNormAdjust) {
  LevelScale4x4 ls;
  BuildLevelScale4x4(Flat(16).data(), ls);
  // normAdjust has three position classes: both indices even, both odd, and mixed. For m = 0 they
  // are 10, 16 and 13, hence 160, 256 and 208.
  const ScalePoint points[] = {{0, 0, 0, 160}, {0, 1, 1, 256}, {0, 0, 1, 208},
                               {0, 3, 2, 208}, {0, 2, 2, 160}, {3, 1, 3, 368},
                               {5, 0, 0, 288}, {5, 3, 3, 464}, {5, 1, 0, 368}};
  for (const ScalePoint& p : points) {
    EXPECT_EQ(ls.v[p.m][p.i * 4 + p.j], p.expected) << p.m << " " << p.i << " " << p.j;
  }
}

// The six classes in the order of the values below: both indices multiples of 4; both odd; both 2
// mod 4; a multiple of 4 with an odd index; a multiple of 4 with 2 mod 4; an odd index with 2 mod
// 4. Position (2, 3) is in the last class, so m = 0 gives 24 * 16 = 384.
TEST(LevelScale, Flat8x8PositionClasses) {
  LevelScale8x8 ls;
  BuildLevelScale8x8(Flat(64).data(), ls);
  // m = 0: v = 20 18 32 19 25 24; m = 5: v = 36 32 58 34 46 43 (times 16).
  const ScalePoint points[] = {{0, 0, 0, 320}, {0, 4, 4, 320}, {0, 1, 1, 288}, {0, 3, 5, 288},
                               {0, 2, 2, 512}, {0, 6, 2, 512}, {0, 0, 1, 304}, {0, 1, 4, 304},
                               {0, 0, 2, 400}, {0, 2, 4, 400}, {0, 1, 2, 384}, {0, 2, 3, 384},
                               {0, 2, 0, 400}, {5, 0, 0, 576}, {5, 7, 7, 512}, {5, 6, 6, 928},
                               {5, 4, 3, 544}, {5, 0, 6, 736}, {5, 3, 2, 688}};
  for (const ScalePoint& p : points) {
    EXPECT_EQ(ls.v[p.m][p.i * 8 + p.j], p.expected) << p.m << " " << p.i << " " << p.j;
  }
}

TEST(LevelScale, ScalingListsAreMappedByTheZigzagScan) {
  // Default_4x4_Intra in list order.
  const int list4[16] = {6, 13, 13, 20, 20, 20, 28, 28, 28, 28, 32, 32, 32, 37, 37, 42};
  int matrix4[16];
  ScalingListToMatrix4x4(list4, matrix4);
  // List entry 3 (20) lands at raster position 8, as the zigzag begins 0, 1, 4, 8, 5.
  const int expected4[16] = {6, 13, 20, 28, 13, 20, 28, 32, 20, 28, 32, 37, 28, 32, 37, 42};
  for (int k = 0; k < 16; ++k) EXPECT_EQ(matrix4[k], expected4[k]) << k;
  LevelScale4x4 ls;
  BuildLevelScale4x4(matrix4, ls);
  EXPECT_EQ(ls.v[0][0], 60);   // 6 * 10
  EXPECT_EQ(ls.v[0][5], 320);  // 20 * 16
  // Position 15 is (3, 3), both indices odd, where normAdjust for m = 2 is 20.
  EXPECT_EQ(ls.v[2][15], 42 * 20);

  // Default_8x8_Intra in list order; its matrix is symmetric.
  const int list8[64] = {6,  10, 10, 13, 11, 13, 16, 16, 16, 16, 18, 18, 18, 18, 18, 23,
                         23, 23, 23, 23, 23, 25, 25, 25, 25, 25, 25, 25, 27, 27, 27, 27,
                         27, 27, 27, 27, 29, 29, 29, 29, 29, 29, 29, 31, 31, 31, 31, 31,
                         31, 33, 33, 33, 33, 33, 36, 36, 36, 36, 38, 38, 38, 40, 40, 42};
  int matrix8[64];
  ScalingListToMatrix8x8(list8, matrix8);
  // Every anti-diagonal of this list has one value, except the third with 13 11 13, so mirrored
  // positions must receive equal weights.
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) EXPECT_EQ(matrix8[i * 8 + j], matrix8[j * 8 + i]) << i << j;
  }
  EXPECT_EQ(matrix8[0 * 8 + 3], 16);  // list index 6
  EXPECT_EQ(matrix8[7 * 8 + 7], 42);
}

// A picture without scaling matrices: flat weights give exactly c * normAdjust * 2^(qP/6).
TEST(Dequant4x4, FlatWeightsGiveLevelTimesNormAdjustTimesPowerOfTwo) {
  LevelScale4x4 ls;
  BuildLevelScale4x4(Flat(16).data(), ls);
  const int norm[6][3] = {{10, 16, 13}, {11, 18, 14}, {13, 20, 16},
                          {14, 23, 18}, {16, 25, 20}, {18, 29, 23}};
  // Weight 16 cancels the division by 16 in the formula, so rounding never changes a result. At qP
  // 6, level 1 and position 0: (160 + 4) >> 3 = 20, which is 10 << 1.
  for (int qP = 0; qP <= 51; ++qP) {
    for (int k = 0; k < 16; ++k) {
      const int i = k / 4, j = k % 4;
      // Selects the column of norm: 0 for both indices even, 1 for both odd, 2 for mixed.
      const int cls = (i % 2 == 0 && j % 2 == 0) ? 0 : (i % 2 == 1 && j % 2 == 1) ? 1 : 2;
      for (int level : {1, -2}) {  // small enough to stay inside the 16-bit range
        EXPECT_EQ(Dequant4x4(level, ls.v[qP % 6][k], qP), level * norm[qP % 6][cls] << (qP / 6))
            << "qP " << qP << " position " << k;
      }
    }
  }
}

struct DequantCase {
  const char* name;
  int level, scale, qP, expected;
};

class Dequant4x4Rounding : public testing::TestWithParam<DequantCase> {};

// Below qP 24 the product is rounded and shifted right by 4 - qP / 6; from 24 on it is shifted
// left by qP / 6 - 4 with no rounding term.
TEST_P(Dequant4x4Rounding, BelowAndFrom24) {
  const DequantCase& c = GetParam();
  EXPECT_EQ(Dequant4x4(c.level, c.scale, c.qP), c.expected);
}

// The negative case depends on the shift rounding down: -12.5 becomes -13, where a division would
// give -12. The clamp cases overflow 32 bits before the clamp (1000000 * 7000 is 7 * 10^9), so the
// product needs a wider type.
INSTANTIATE_TEST_SUITE_P(Cases, Dequant4x4Rounding,
                         testing::Values(DequantCase{"qp0", 1, 100, 0, 6},       // (100 + 8) >> 4
                                         DequantCase{"qp12", 1, 99, 12, 25},     // (99 + 2) >> 2
                                         DequantCase{"qp18", 3, 33, 18, 50},     // (99 + 1) >> 1
                                         DequantCase{"qp24", 5, 123, 24, 615},   // << 0
                                         DequantCase{"qp51", 2, 100, 51, 3200},  // << 4
                                         DequantCase{"negative", -1, 208, 0,
                                                     -13},  // (-208 + 8) >> 4 = -12.5
                                         DequantCase{"clampHigh", 1000000, 7000, 51, 32767},
                                         DequantCase{"clampLow", -1000000, 7000, 51, -32768},
                                         DequantCase{"extremeLevel", INT_MAX, 4080, 51, 32767}),
                         [](const auto& info) { return std::string(info.param.name); });

class Dequant8x8Rounding : public testing::TestWithParam<DequantCase> {};

// The 8x8 formula divides by 64 instead of 16, which moves the change from right shift to left
// shift up to qP 36.
TEST_P(Dequant8x8Rounding, BelowAndFrom36) {
  const DequantCase& c = GetParam();
  EXPECT_EQ(Dequant8x8(c.level, c.scale, c.qP), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Dequant8x8Rounding,
                         testing::Values(DequantCase{"qp0", 1, 320, 0, 5},       // (320 + 32) >> 6
                                         DequantCase{"qp30", 1, 321, 30, 161},   // (321 + 1) >> 1
                                         DequantCase{"qp36", 3, 320, 36, 960},   // << 0
                                         DequantCase{"qp51", 1, 448, 51, 1792},  // << 2
                                         DequantCase{"negative", -1, 320, 0,
                                                     -5},  // (-320 + 32) >> 6 = -4.5
                                         DequantCase{"clamp", 100000, 900, 51, 32767}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DequantBlock, KeepsTheDcOfAcBlocksAndScalesTheRest) {
  LevelScale4x4 ls;
  BuildLevelScale4x4(Flat(16).data(), ls);
  int block[16];
  for (int k = 0; k < 16; ++k) block[k] = 1;
  // With the last argument true, position 0 is left alone, since the DC level of such blocks is
  // scaled by a separate process.
  DequantBlock4x4(block, ls, 6, true);  // m = 0, << 1
  EXPECT_EQ(block[0], 1);
  EXPECT_EQ(block[1], 26);  // (208 + 4) >> 3
  EXPECT_EQ(block[5], 32);  // (256 + 4) >> 3
  // The block was already scaled once, so only position 0, still 1, has a simple expected value.
  DequantBlock4x4(block, ls, 6, false);
  EXPECT_EQ(block[0], 20);  // (160 + 4) >> 3

  LevelScale8x8 ls8;
  BuildLevelScale8x8(Flat(64).data(), ls8);
  int block8[64];
  for (int k = 0; k < 64; ++k) block8[k] = 2;
  DequantBlock8x8(block8, ls8, 37);  // m = 1, << 0: 2 * 16 * v
  EXPECT_EQ(block8[0], 2 * 16 * 22);
  EXPECT_EQ(block8[9], 2 * 16 * 19);
  EXPECT_EQ(block8[63], 2 * 16 * 19);
}

TEST(LevelScaler, ScalesAsTheSingleCoefficientFormulasAtEveryQp) {
  // Every qP of 8 to 14 bits, levels up to 2^21 of either sign, the smallest and largest scales;
  // unscaled levels are only clamped.
  const int32_t row[64] = {10, 16, 25, 6375, 4, 255 * 25};
  const int levels[] = {1, -1, 7, -300, 32767, -32768, 1 << 21, -(1 << 21)};
  // 87 is 51 + 6 * (14 - 8), the top of the qP range at 14 bits.
  for (int qP = 0; qP <= 87; ++qP) {
    const int bound = CoeffBoundFor(14);
    // One bound serves both sides of the comparison, so clamped results must agree too. The
    // arguments 4 and 6 select the 4x4 and 8x8 formulas.
    const LevelScaler four(row, qP, 4, bound);
    const LevelScaler eight(row, qP, 6, bound);
    for (const int level : levels) {
      for (int pos = 0; pos < 6; ++pos) {
        ASSERT_EQ(four(level, pos), Dequant4x4(level, row[pos], qP, bound)) << qP << " " << level;
        ASSERT_EQ(eight(level, pos), Dequant8x8(level, row[pos], qP, bound)) << qP << " " << level;
        ASSERT_EQ(LevelScaler::Unscaled(CoeffBoundFor(8))(level, pos), ClampCoeff(level));
      }
    }
  }
}

}  // namespace
}  // namespace kelo
