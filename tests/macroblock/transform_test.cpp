/*
 * Checks residual reconstruction: inverse 4x4 and 8x8 transforms, luma and chroma DC transforms
 * with scaling, lossless running sums, and adding a residual to a prediction. Blocks with a single
 * coefficient are compared with hand-worked results, while mixed blocks are compared with a
 * second, plainly written implementation kept here. The plain versions run a row pass into a
 * temporary array and then a column pass, and need the same order and shifts as the tested code to
 * match bit for bit. The DC tests share one flat scale table, rebuilt for each case, so no state
 * passes from test to test.
 */
#include "macroblock/transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace kelo {
namespace {

// One nonzero entry of an otherwise zero block; position is the raster index, so in a 4x4 block 4
// is the first coefficient of the second row.
struct Coefficient {
  int position, value;
};

// d lists just the nonzero coefficients. r has to hold 16 values, because the test indexes it
// without a bounds check.
struct Transform4x4Case {
  const char* name;
  std::vector<Coefficient> d;
  std::vector<int> r;  // raster
};

class InverseTransform4x4Test : public testing::TestWithParam<Transform4x4Case> {};

TEST_P(InverseTransform4x4Test, MatchesTheButterflyEquations) {
  int d[16] = {};
  for (const Coefficient& c : GetParam().d) d[c.position] = c.value;
  // Left uninitialised on purpose of the check: the transform has to write all 16 outputs, even
  // for a zero block.
  int r[16];
  InverseTransform4x4(d, r);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(r[k], GetParam().r[k]) << k;
}

// The closing lambda supplies the test names. GoogleTest needs them unique and made of letters,
// digits or underscores, so a new case has to follow that too.
INSTANTIATE_TEST_SUITE_P(
    Cases, InverseTransform4x4Test,
    testing::Values(
        Transform4x4Case{"zero", {}, std::vector<int>(16, 0)},
        // (64 + 32) >> 6 everywhere
        Transform4x4Case{"dc", {{0, 64}}, std::vector<int>(16, 1)},
        // row transform of (0, 64, 0, 0) is (64, 32, -32, -64); (x + 32) >> 6 rounds -0.5 down
        Transform4x4Case{
            "firstHorizontal", {{1, 64}}, {1, 1, 0, -1, 1, 1, 0, -1, 1, 1, 0, -1, 1, 1, 0, -1}},
        // the same down the columns: the rows and columns are not swapped
        Transform4x4Case{
            "firstVertical", {{4, 64}}, {1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, -1, -1, -1, -1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InverseTransform8x8, DcAndFirstHorizontalFrequency) {
  int d[64] = {};
  int r[64];
  d[0] = 64;
  InverseTransform8x8(d, r);
  for (int k = 0; k < 64; ++k) EXPECT_EQ(r[k], 1) << k;
  // d is reused, so the previous coefficient has to be zeroed before the next one is set;
  // otherwise the two basis patterns would add up.
  d[0] = 0;
  d[1] = 64;  // row transform: (96, 80, 48, 24, -24, -48, -80, -96)
  InverseTransform8x8(d, r);
  // Adding 32 before the shift makes the row lopsided: 96 gives 128 >> 6 = 2, but -96 gives -64 >>
  // 6 = -1. Likewise 48 gives 1, 24 and -24 both give 0, and -48 gives -16 >> 6 = -1.
  const int row[8] = {2, 1, 1, 0, 0, -1, -1, -1};
  for (int k = 0; k < 64; ++k) EXPECT_EQ(r[k], row[k % 8]) << k;
  d[1] = 0;
  d[8] = 64;
  InverseTransform8x8(d, r);
  for (int k = 0; k < 64; ++k) EXPECT_EQ(r[k], row[k / 8]) << k;
}

// The inverse transforms written out as the equations of the standard name them (8-338 to
// 8-354 for 4x4 blocks, 8-358 to 8-405 for 8x8 blocks): rows first, then columns, then
// (x + 32) >> 6.
void PlainInverse4x4(const int (&d)[16], int (&r)[16]) {
  int f[4][4], h[4][4];
  for (int i = 0; i < 4; ++i) {
    const int* di = &d[4 * i];
    const int e0 = di[0] + di[2], e1 = di[0] - di[2];
    // The halving shifts round toward minus infinity: 1 >> 1 is 0 and -1 >> 1 is -1. Exact results
    // depend on where these shifts sit, so they can't be moved, merged or replaced by a division.
    const int e2 = (di[1] >> 1) - di[3], e3 = di[1] + (di[3] >> 1);
    f[i][0] = e0 + e3;
    f[i][1] = e1 + e2;
    f[i][2] = e1 - e2;
    f[i][3] = e0 - e3;
  }
  // The column pass reads the finished row results in f, never d. Swapping the passes could change
  // low bits, since each pass drops fractions of its own.
  for (int j = 0; j < 4; ++j) {
    const int g0 = f[0][j] + f[2][j], g1 = f[0][j] - f[2][j];
    const int g2 = (f[1][j] >> 1) - f[3][j], g3 = f[1][j] + (f[3][j] >> 1);
    h[0][j] = g0 + g3;
    h[1][j] = g1 + g2;
    h[2][j] = g1 - g2;
    h[3][j] = g0 - g3;
  }
  // Rounding happens once, after both passes, so f and h keep the full scale of 64.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r[4 * i + j] = (h[i][j] + 32) >> 6;
}

// One 8-point pass: (8-358) to (8-381) for a row, (8-382) to (8-405) for a column.
void Plain8(const int (&d)[8], int (&g)[8]) {
  // Even inputs feed e0, e2, e4 and e6; odd inputs feed the other four. With d[1] = 64 alone, e3 =
  // 64, e5 = -64 and e7 = 96, which gives f1 = 24, f3 = 48, f5 = 80 and f7 = 96.
  const int e0 = d[0] + d[4];
  const int e1 = -d[3] + d[5] - d[7] - (d[7] >> 1);
  const int e2 = d[0] - d[4];
  const int e3 = d[1] + d[7] - d[3] - (d[3] >> 1);
  const int e4 = (d[2] >> 1) - d[6];
  const int e5 = -d[1] + d[7] + d[5] + (d[5] >> 1);
  const int e6 = d[2] + (d[6] >> 1);
  const int e7 = d[3] + d[5] + d[1] + (d[1] >> 1);
  const int f0 = e0 + e6, f1 = e1 + (e7 >> 2), f2 = e2 + e4, f3 = e3 + (e5 >> 2);
  const int f4 = e2 - e4, f5 = (e3 >> 2) - e5, f6 = e0 - e6, f7 = e7 - (e1 >> 2);
  // Outputs k and 7 - k are the sum and difference of the same even and odd terms. In the d[1] =
  // 64 example the even terms are zero, so g is 96, 80, 48, 24 and then the same values negated in
  // reverse order.
  g[0] = f0 + f7;
  g[1] = f2 + f5;
  g[2] = f4 + f3;
  g[3] = f6 + f1;
  g[4] = f6 - f1;
  g[5] = f4 - f3;
  g[6] = f2 - f5;
  g[7] = f0 - f7;
}

// Plain8 works on eight consecutive values, so each row is copied out and each column gathered
// from g first. The final rounding is done here, as Plain8 serves both passes and must not round
// between them.
void PlainInverse8x8(const int (&d)[64], int (&r)[64]) {
  int g[8][8];
  for (int i = 0; i < 8; ++i) {
    int row[8];
    std::copy(&d[8 * i], &d[8 * i] + 8, row);
    Plain8(row, g[i]);
  }
  for (int j = 0; j < 8; ++j) {
    int column[8], m[8];
    for (int i = 0; i < 8; ++i) column[i] = g[i][j];
    Plain8(column, m);
    for (int i = 0; i < 8; ++i) r[8 * i + j] = (m[i] + 32) >> 6;
  }
}

// Sparse blocks of mixed signs and blocks with every coefficient set, against the equations.
TEST(InverseTransform, MixedCoefficientsFollowThePlainEquations) {
  // The fixed seed makes the blocks repeat from run to run with the same standard library, so a
  // failing round can be reproduced.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> value(-3000, 3000);
  for (int round = 0; round < 50; ++round) {
    int d4[16] = {}, d8[64] = {};
    // Round 0 uses the sparse hand-picked blocks; the other 49 draw every coefficient from -3000
    // to 3000.
    if (round == 0) {
      for (const Coefficient& c :
           std::vector<Coefficient>{{0, -200}, {1, 37}, {4, -90}, {5, 11}, {10, 150}, {15, -77}})
        d4[c.position] = c.value;
      for (const Coefficient& c : std::vector<Coefficient>{
               {0, 300}, {3, -120}, {7, 40}, {9, 77}, {18, -55}, {56, -33}, {63, 99}})
        d8[c.position] = c.value;
    } else {
      for (int& v : d4) v = value(random);
      for (int& v : d8) v = value(random);
    }
    int r4[16], want4[16], r8[64], want8[64];
    InverseTransform4x4(d4, r4);
    PlainInverse4x4(d4, want4);
    InverseTransform8x8(d8, r8);
    PlainInverse8x8(d8, want8);
    for (int k = 0; k < 16; ++k) ASSERT_EQ(r4[k], want4[k]) << "round " << round << ", " << k;
    for (int k = 0; k < 64; ++k) ASSERT_EQ(r8[k], want8[k]) << "round " << round << ", " << k;
  }
}

// The initialisers set just element 0 and zero the rest, which makes both blocks DC only. The
// expected 512 holds for a maximum between 32736 and 32799, and -512 for a minimum between -32800
// and -32737.
TEST(InverseTransform, ExtremeCoefficientsStayDefined) {
  // The largest values the dequantisers let through. A DC alone gives (dc + 32) >> 6
  // everywhere; a full block of extremes must not overflow (the sanitizer build checks) and
  // stays within the gain of the transform.
  int d4[16] = {kCoeffMax};
  int d8[64] = {kCoeffMin};
  int r4[16], r8[64];
  InverseTransform4x4(d4, r4);
  InverseTransform8x8(d8, r8);
  for (int v : r4) EXPECT_EQ(v, 512);
  for (int v : r8) EXPECT_EQ(v, -512);
  // In the 4x4 block the signs alternate along a row and every row is alike; in the 8x8 block the
  // period of 3 shifts the pattern from row to row.
  for (int k = 0; k < 16; ++k) d4[k] = k % 2 ? kCoeffMin : kCoeffMax;
  for (int k = 0; k < 64; ++k) d8[k] = k % 3 ? kCoeffMin : kCoeffMax;
  InverseTransform4x4(d4, r4);
  InverseTransform8x8(d8, r8);
  // One 4-point pass grows its largest input at most 3.5 times, so inputs near 32768 end around
  // 3.5 * 3.5 * 32768 / 64 = 6272, well under the bound of 16384.
  for (int v : r4) EXPECT_LE(std::abs(v), 1 << 14);
  for (int v : r8) EXPECT_LE(std::abs(v), 1 << 16);
}

// Equal weights make the order of the list irrelevant. A weight of 16 multiplies the norm factors,
// so the (0, 0) entries used below are 16 * 10 = 160, 16 * 11 = 176, 16 * 14 = 224 and 16 * 16 =
// 256.
LevelScale4x4 FlatScale() {
  const std::vector<int> flat(16, 16);
  LevelScale4x4 ls;
  BuildLevelScale4x4(flat.data(), ls);
  return ls;
}

struct LumaDcCase {
  const char* name;
  Coefficient c;
  int qP;
  std::vector<int> dc;
};

class LumaDc : public testing::TestWithParam<LumaDcCase> {};

// A single coefficient of 1 or -1 turns into plus or minus 1 at every position, so each output is
// the scale factor with a sign, and the pattern of signs shows which basis function was applied.
TEST_P(LumaDc, HadamardThenScale) {
  int c[16] = {};
  c[GetParam().c.position] = GetParam().c.value;
  int dc[16];
  InverseLumaDc(c, GetParam().qP, FlatScale(), dc);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(dc[k], GetParam().dc[k]) << k;
}

// The qP values straddle the change at 36 from a rounded right shift to a left shift: 28 / 6 = 4
// leaves a right shift by 2, 40 / 6 = 6 a shift of 0, and 51 / 6 = 8 a left shift by 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, LumaDc,
    testing::Values(
        // LevelScale4x4(4, 0, 0) = 256: (256 + 2) >> 2 below 36
        LumaDcCase{"qp28", {0, 1}, 28, std::vector<int>(16, 64)},
        LumaDcCase{"qp28Negative", {0, -1}, 28, std::vector<int>(16, -64)},  // -63.5 rounds down
        // from 36 on: 256 << 0; qP 51: LevelScale4x4(3, 0, 0) = 224, << 2
        LumaDcCase{"qp40", {0, 1}, 40, std::vector<int>(16, 256)},
        LumaDcCase{"qp51", {0, 1}, 51, std::vector<int>(16, 896)},
        // c01 gives the pattern (1, 1, -1, -1) along every row
        LumaDcCase{"horizontal",
                   {1, 1},
                   40,
                   {256, 256, -256, -256, 256, 256, -256, -256, 256, 256, -256, -256, 256, 256,
                    -256, -256}},
        // c10 gives it down every column
        LumaDcCase{"vertical",
                   {4, 1},
                   40,
                   {256, 256, 256, 256, 256, 256, 256, 256, -256, -256, -256, -256, -256, -256,
                    -256, -256}},
        // c33: the last basis function (1, -1, 1, -1) in both directions
        LumaDcCase{"last",
                   {15, 1},
                   40,
                   {256, -256, 256, -256, -256, 256, -256, 256, 256, -256, 256, -256, -256, 256,
                    -256, 256}}),
    [](const auto& info) { return std::string(info.param.name); });

// Serves both chroma formats: c and dc hold 4 values for 4:2:0 and 8 for 4:2:2, in raster order
// with two per row. The tests pass c as a bare pointer, so its length has to fit the format.
struct ChromaDcCase {
  const char* name;
  std::vector<int> c;
  int qP;
  std::vector<int> dc;
};

class ChromaDc420 : public testing::TestWithParam<ChromaDcCase> {};

TEST_P(ChromaDc420, TwoByTwoTransformThenScale) {
  int dc[4];
  InverseChromaDc420(GetParam().c.data(), GetParam().qP, FlatScale(), dc);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(dc[k], GetParam().dc[k]) << k;
}

// The qp13 case has an input of 2, so its outputs are (2 * 176 << 2) >> 5 = 1408 >> 5 = 44.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChromaDc420,
    testing::Values(
        // LevelScale4x4(0, 0, 0) = 160: ((f * 160) << 5) >> 5
        ChromaDcCase{"dc", {1, 0, 0, 0}, 30, {160, 160, 160, 160}},
        ChromaDcCase{"right", {0, 1, 0, 0}, 30, {160, -160, 160, -160}},
        ChromaDcCase{"down", {0, 0, 1, 0}, 30, {160, 160, -160, -160}},
        ChromaDcCase{"diagonal", {0, 0, 0, 1}, 30, {160, -160, -160, 160}},
        // qP 0: (160 << 0) >> 5; qP 13: LevelScale4x4(1, 0, 0) = 176, (176 << 2) >> 5 = 22
        ChromaDcCase{"qp0", {1, 0, 0, 0}, 0, {5, 5, 5, 5}},
        ChromaDcCase{"qp13", {2, 0, 0, 0}, 13, {44, 44, 44, 44}}),
    [](const auto& info) { return std::string(info.param.name); });

class ChromaDc422 : public testing::TestWithParam<ChromaDcCase> {};

// The caller passes QP'c and the function adds the 3 itself, so the qP in a case is the value
// before that addition; passing 33 for a wanted 33 would scale as 36.
TEST_P(ChromaDc422, TwoByFourTransformScaledWithQpPlusThree) {
  int dc[8];
  InverseChromaDc422(GetParam().c.data(), GetParam().qP, FlatScale(), dc);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(dc[k], GetParam().dc[k]) << k;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChromaDc422,
    testing::Values(
        // QP'c 30: qPDC 33 < 36, LevelScale4x4(3, 0, 0) = 224: (224 + 1) >> 1
        ChromaDcCase{"dc", {1, 0, 0, 0, 0, 0, 0, 0}, 30, std::vector<int>(8, 112)},
        // QP'c 33: qPDC 36, LevelScale4x4(0, 0, 0) = 160 << 0
        ChromaDcCase{"qpDc36", {1, 0, 0, 0, 0, 0, 0, 0}, 33, std::vector<int>(8, 160)},
        // c01: (1, -1) along every row
        ChromaDcCase{
            "right", {0, 1, 0, 0, 0, 0, 0, 0}, 30, {112, -112, 112, -112, 112, -112, 112, -112}},
        // c10: the column pattern (1, 1, -1, -1)
        ChromaDcCase{
            "down", {0, 0, 1, 0, 0, 0, 0, 0}, 30, {112, 112, 112, 112, -112, -112, -112, -112}},
        // c31: (1, -1, 1, -1) down, (1, -1) across
        ChromaDcCase{
            "last", {0, 0, 0, 0, 0, 0, 0, 1}, 30, {112, -112, -112, 112, 112, -112, -112, 112}},
        // QP'c 39: qPDC 42, LevelScale4x4(0, 0, 0) << 1
        ChromaDcCase{"qpMax", {1, 0, 0, 0, 0, 0, 0, 0}, 39, std::vector<int>(8, 320)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TransformBypassDpcm, VerticalAccumulatesDownEachColumn) {
  // A lossless Intra 4x4 block with mode Vertical: pred plus the running column sums.
  int r[16] = {1, 2, 3, 4, 5, 6, 7, 8, -1, -2, -3, -4, 0, 0, 0, 10};
  // The last argument picks the direction, false for down and true for along the row, and r is
  // overwritten with the sums. Column 0 holds 1, 5, -1, 0 and becomes 1, 6, 5, 5.
  TransformBypassDpcm(r, 4, 4, 4, false);
  const int expected[16] = {1, 2, 3, 4, 6, 8, 10, 12, 5, 6, 7, 8, 5, 6, 7, 18};
  for (int k = 0; k < 16; ++k) EXPECT_EQ(r[k], expected[k]) << k;
}

TEST(TransformBypassDpcm, HorizontalAccumulatesAlongEachRow) {
  int r[16] = {1, 2, 3, 4, 5, 6, 7, 8, -1, -2, -3, -4, 0, 0, 0, 10};
  TransformBypassDpcm(r, 4, 4, 4, true);
  // Each row starts afresh: 5, 6, 7, 8 becomes 5, 11, 18, 26, with nothing carried over from the
  // 10 that ends the row above.
  const int expected[16] = {1, 3, 6, 10, 5, 11, 18, 26, -1, -3, -6, -10, 0, 0, 0, 10};
  for (int k = 0; k < 16; ++k) EXPECT_EQ(r[k], expected[k]) << k;
}

TEST(TransformBypassDpcm, RunsOverTheWholeBlockNotPer4x4) {
  // Intra 16x16 and chroma accumulate over the whole macroblock block (here 8x16, stride 8).
  std::vector<int> r(8 * 16, 1);
  TransformBypassDpcm(r.data(), 8, 8, 16, false);
  // With a residual of all ones, row y has to read y + 1. Restarting at each 4x4 block would give
  // 1 instead of 5 at row 4.
  for (int y = 0; y < 16; ++y) EXPECT_EQ(r[y * 8 + 5], y + 1) << y;
}

TEST(AddResidual, ClipsAndWorksInPlace) {
  // Widths that use every chunk size: 12 = 8 + 4, and 16.
  for (int width : {12, 16}) {
    std::vector<Sample> pred(16 * 2);
    std::vector<int> r(16 * 2);
    for (int k = 0; k < 32; ++k) {
      pred[k] = static_cast<Sample>(k * 8);
      r[k] = (k % 3 - 1) * 40;  // -40, 0, 40
    }
    // The first two samples force both limits: 250 + 10 = 260 clips to 255, and 3 - 10 = -7 clips
    // to 0.
    pred[0] = 250;
    r[0] = 10;
    pred[1] = 3;
    r[1] = -10;
    std::vector<Sample> out = pred;
    // out is both prediction and destination, while pred keeps the original samples for the
    // comparison.
    AddResidual(out.data(), 16, r.data(), 16, width, 2, out.data(), 16);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], 0);
    for (int k = 2; k < 32; ++k) {
      const int x = k % 16;
      // The stride stays 16 at width 12, so columns 12 to 15 have to keep their old samples; this
      // catches a chunk that writes past the width.
      const int want = x < width ? std::clamp(pred[k] + r[k], 0, 255) : pred[k];
      EXPECT_EQ(out[k], want) << width << " " << k;
    }
  }
}

}  // namespace
}  // namespace kelo
