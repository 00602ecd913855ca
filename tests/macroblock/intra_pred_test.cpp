/*
 * Checks intra prediction from neighbour gathering through reference filtering to the predicted
 * block, along with the errors raised when a mode needs neighbours that are unavailable. An
 * IntraNeighbours value carries both the samples and the availability flags, and the predictors
 * are driven by it alone. Fixed tables give expected blocks for irregular neighbours, while
 * PlainNxN recomputes the directional modes on random ones. The 8x8 comparison takes its
 * references from FilterIntra8x8References, so that filter has a test with its own numbers. The
 * error cases compare code and full message text.
 */
#include "macroblock/intra_pred.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/errors.h"

namespace kelo {
namespace {

// Sets only the flags; the caller fills in the samples. Modes that need a missing group throw, so
// tests of predicted values start from here.
IntraNeighbours AllAvailable() {
  IntraNeighbours nb;
  nb.hasUpLeft = nb.hasUp = nb.hasUpRight = nb.hasLeft = nb.hasLeftLower = true;
  return nb;
}

template <size_t N>
void SetUp(IntraNeighbours& nb, const std::array<int, N>& v) {
  // Writes only the first N samples; later entries of up keep what they had.
  for (size_t i = 0; i < N; ++i) nb.up[i] = static_cast<Sample>(v[i]);
}

template <size_t N>
void SetLeft(IntraNeighbours& nb, const std::array<int, N>& v) {
  for (size_t i = 0; i < N; ++i) nb.left[i] = static_cast<Sample>(v[i]);
}

// Irregular neighbours, so that a wrong index or tap shows: p[-1,-1] = 140,
// p[0..7,-1] = 10 200 30 90 50 250 0 130, p[-1,0..3] = 77 3 180 60.
IntraNeighbours Irregular4x4() {
  IntraNeighbours nb = AllAvailable();
  nb.upLeft = 140;
  SetUp(nb, std::array<int, 8>{10, 200, 30, 90, 50, 250, 0, 130});
  SetLeft(nb, std::array<int, 4>{77, 3, 180, 60});
  return nb;
}

// Expected Intra_4x4 blocks (raster) of Irregular4x4, evaluated from the mode equations.
constexpr int kExpected4x4[9][16] = {
    {10, 200, 30, 90, 10, 200, 30, 90, 10, 200, 30, 90, 10, 200, 30, 90},      // Vertical
    {77, 77, 77, 77, 3, 3, 3, 3, 180, 180, 180, 180, 60, 60, 60, 60},          // Horizontal
    {81, 81, 81, 81, 81, 81, 81, 81, 81, 81, 81, 81, 81, 81, 81, 81},          // DC: 650 >> 3
    {110, 88, 65, 110, 88, 65, 110, 138, 65, 110, 138, 95, 110, 138, 95, 98},  // Diag down left
    {92, 90, 110, 88, 74, 92, 90, 110, 66, 74, 92, 90, 106, 66, 74, 92},       // Diag down right
    {75, 105, 115, 60, 92, 90, 110, 88, 74, 75, 105, 115, 66, 92, 90, 110},    // Vertical right
    {109, 92, 90, 110, 40, 74, 109, 92, 92, 66, 40, 74, 120, 106, 92, 66},     // Horizontal down
    {105, 115, 60, 70, 110, 88, 65, 110, 115, 60, 70, 150, 88, 65, 110, 138},  // Vertical left
    {40, 66, 92, 106, 92, 106, 120, 90, 120, 90, 60, 60, 60, 60, 60, 60},      // Horizontal up
};

TEST(IntraPred4x4, EveryModeMatchesTheEquations) {
  const IntraNeighbours nb = Irregular4x4();
  for (int mode = 0; mode < 9; ++mode) {
    // The block is 4 wide with stride 8, so columns 4 to 7 belong to nobody and must stay 0.
    Sample block[4 * 8] = {};
    PredictIntra4x4(mode, nb, block, 8);
    // Worked entries of the table: diagonal down left starts with (10 + 2 * 200 + 30 + 2) >> 2 =
    // 110 and ends with (0 + 3 * 130 + 2) >> 2 = 98, where the last up sample counts three times.
    for (int k = 0; k < 16; ++k) {
      EXPECT_EQ(block[(k / 4) * 8 + k % 4], kExpected4x4[mode][k])
          << "mode " << mode << " at " << k;
    }
    EXPECT_EQ(block[4], 0) << "wrote outside the block, mode " << mode;
  }
}

TEST(IntraPred4x4, MissingUpRightRepeatsTheLastUpSample) {
  IntraNeighbours nb = Irregular4x4();
  // up[4] to up[7] still hold 50 250 0 130, so a predictor that ignores the flag gives a different
  // block.
  nb.hasUpRight = false;  // block (4, 4): its up-right block follows in decoding order
  IntraNeighbours repeated = Irregular4x4();
  for (int x = 4; x < 8; ++x) repeated.up[x] = repeated.up[3];
  // These are the two 4x4 modes that read beyond up[3].
  for (int mode : {kIntraDiagonalDownLeft, kIntraVerticalLeft}) {
    Sample got[16];
    Sample want[16];
    PredictIntra4x4(mode, nb, got, 4);
    PredictIntra4x4(mode, repeated, want, 4);
    EXPECT_EQ(0, std::memcmp(got, want, 16)) << "mode " << mode;
  }
}

struct DcCase {
  const char* name;
  bool up;
  bool left;
  int expected4x4;  // Irregular4x4 neighbours
};

class IntraDc4x4 : public testing::TestWithParam<DcCase> {};

TEST_P(IntraDc4x4, UsesTheAvailableGroups) {
  IntraNeighbours nb = Irregular4x4();
  // DC is formed from whole groups of four: up adds up to 330 and left to 320. The corner takes no
  // part, so clearing its flag must not matter.
  nb.hasUp = nb.hasUpRight = GetParam().up;
  nb.hasLeft = GetParam().left;
  nb.hasUpLeft = false;
  Sample block[16];
  PredictIntra4x4(kIntraDc, nb, block, 4);
  for (Sample s : block) EXPECT_EQ(s, GetParam().expected4x4);
}

// With neither group the value is 128, the middle of the 8-bit range.
INSTANTIATE_TEST_SUITE_P(Groups, IntraDc4x4,
                         testing::Values(DcCase{"both", true, true, 81},       // (330+320+4)>>3
                                         DcCase{"upOnly", true, false, 83},    // (330+2)>>2
                                         DcCase{"leftOnly", false, true, 80},  // (320+2)>>2
                                         DcCase{"none", false, false, 128}),   // picture corner
                         [](const auto& info) { return std::string(info.param.name); });

// p[-1,-1] = 140, p[0..15,-1] and p[-1,0..7] irregular.
IntraNeighbours Irregular8x8() {
  IntraNeighbours nb = AllAvailable();
  nb.upLeft = 140;
  SetUp(nb, std::array<int, 16>{10, 200, 30, 90, 50, 250, 0, 130, 60, 61, 255, 1, 100, 90, 80, 7});
  SetLeft(nb, std::array<int, 8>{77, 3, 180, 60, 9, 99, 200, 33});
  return nb;
}

// The three results are the samples whose filter depends on which other groups exist; the rest are
// checked in the test body.
struct FilterCase {
  const char* name;
  bool upLeft, up, left;
  int filteredUpLeft;
  int filteredUp0;
  int filteredLeft0;
};

class IntraFilter8x8 : public testing::TestWithParam<FilterCase> {};

TEST_P(IntraFilter8x8, FiltersEachAvailableGroup) {
  const FilterCase& c = GetParam();
  IntraNeighbours nb = Irregular8x8();
  nb.hasUpLeft = c.upLeft;
  // Up-right follows up, so the up row is either complete with 16 samples or absent.
  nb.hasUp = nb.hasUpRight = c.up;
  nb.hasLeft = c.left;
  const IntraNeighbours f = FilterIntra8x8References(nb);
  EXPECT_EQ(f.upLeft, c.filteredUpLeft);
  EXPECT_EQ(f.up[0], c.filteredUp0);
  EXPECT_EQ(f.left[0], c.filteredLeft0);
  if (c.up) {
    // Inner samples use (left + 2 * own + right + 2) >> 2 inside the row, so they are the same
    // with or without the corner: up[1] is (10 + 400 + 30 + 2) >> 2 = 110.
    const int inner[14] = {110, 88, 65, 110, 138, 95, 80, 78, 109, 143, 89, 73, 90, 64};
    for (int x = 1; x < 15; ++x) EXPECT_EQ(f.up[x], inner[x - 1]) << x;
    EXPECT_EQ(f.up[15], 25);  // (80 + 3 * 7 + 2) >> 2
  }
  if (c.left) {
    // The last left sample has no lower neighbour and counts three times: (200 + 3 * 33 + 2) >> 2
    // = 75.
    const int inner[7] = {66, 106, 77, 44, 102, 133, 75};
    for (int y = 1; y < 8; ++y) EXPECT_EQ(f.left[y], inner[y - 1]) << y;
  }
}

// A group that is absent comes back as 128. A corner with neither neighbour group keeps its value,
// 140.
INSTANTIATE_TEST_SUITE_P(
    Availability, IntraFilter8x8,
    testing::Values(
        // (10 + 2*140 + 77 + 2) >> 2, (140 + 2*10 + 200 + 2) >> 2, (140 + 2*77 + 3 + 2) >> 2
        FilterCase{"all", true, true, true, 92, 90, 74},
        // no corner: (3*10 + 200 + 2) >> 2 and (3*77 + 3 + 2) >> 2; the corner is not filtered
        FilterCase{"noUpLeft", false, true, true, 128, 58, 59},
        // corner from the left only: (3*140 + 77 + 2) >> 2; the up row stays unfiltered
        FilterCase{"noUp", true, false, true, 124, 128, 74},
        // corner from the up row only: (3*140 + 10 + 2) >> 2
        FilterCase{"noLeft", true, true, false, 108, 90, 128},
        FilterCase{"cornerOnly", true, false, false, 140, 128, 128}),
    [](const auto& info) { return std::string(info.param.name); });

// First and last rows of the Intra_8x8 blocks of Irregular8x8 (filtered first).
constexpr int kExpected8x8[9][2][8] = {
    {{90, 110, 88, 65, 110, 138, 95, 80}, {90, 110, 88, 65, 110, 138, 95, 80}},
    {{74, 74, 74, 74, 74, 74, 74, 74}, {75, 75, 75, 75, 75, 75, 75, 75}},
    {{91, 91, 91, 91, 91, 91, 91, 91}, {91, 91, 91, 91, 91, 91, 91, 91}},
    {{100, 88, 82, 106, 120, 102, 83, 86}, {86, 110, 121, 99, 81, 79, 61, 35}},
    {{87, 96, 100, 88, 82, 106, 120, 102}, {111, 95, 67, 76, 89, 78, 77, 87}},
    {{91, 100, 99, 77, 88, 124, 117, 88}, {95, 76, 78, 87, 96, 100, 88, 82}},
    {{83, 87, 96, 100, 88, 82, 106, 120}, {104, 111, 118, 95, 73, 67, 61, 76}},
    {{100, 99, 77, 88, 124, 117, 88, 79}, {106, 120, 102, 83, 86, 110, 121, 99}},
    {{70, 78, 86, 89, 92, 76, 61, 67}, {75, 75, 75, 75, 75, 75, 75, 75}},
};

TEST(IntraPred8x8, EveryModeMatchesTheEquationsOnFilteredSamples) {
  const IntraNeighbours nb = Irregular8x8();
  for (int mode = 0; mode < 9; ++mode) {
    Sample block[64];
    // Takes the unfiltered neighbours, as PredictIntra8x8 filters them itself. For DC the filtered
    // rows add up to 776 and 677, and (1453 + 8) >> 4 = 91.
    PredictIntra8x8(mode, nb, block, 8);
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(block[x], kExpected8x8[mode][0][x]) << "mode " << mode << " row 0, x " << x;
      EXPECT_EQ(block[56 + x], kExpected8x8[mode][1][x]) << "mode " << mode << " row 7, x " << x;
    }
  }
}

// The Intra_4x4 / Intra_8x8 mode equations evaluated sample by sample; p(x, y) reads the
// (filtered) reference samples with p(-1, -1) the corner.
int PlainNxN(int n, int mode, int x, int y, const IntraNeighbours& nb) {
  // Index -1 is the corner in both directions, so the equations can run from one edge into the
  // other without a special case.
  auto T = [&](int i) { return i < 0 ? nb.upLeft : nb.up[i]; };
  auto L = [&](int i) { return i < 0 ? nb.upLeft : nb.left[i]; };
  auto tap3 = [](int a, int b, int c) { return (a + 2 * b + c + 2) >> 2; };
  auto tap2 = [](int a, int b) { return (a + b + 1) >> 1; };
  // Samples along one prediction direction share a value. Mode 2 (DC) has no case of its own and
  // would end in the default branch, so callers must skip it.
  switch (mode) {
    case 0:
      return T(x);
    case 1:
      return L(y);
    case 3:
      // The bottom-right sample would need T(2n), one beyond the row, so the last sample is
      // repeated instead.
      return (x == n - 1 && y == n - 1) ? (T(2 * n - 2) + 3 * T(2 * n - 1) + 2) >> 2
                                        : tap3(T(x + y), T(x + y + 1), T(x + y + 2));
    // Only the distance from the main diagonal matters. In Irregular4x4, (2, 1) gives (140 + 2 *
    // 10 + 200 + 2) >> 2 = 90.
    case 4:
      if (x > y) return tap3(T(x - y - 2), T(x - y - 1), T(x - y));
      if (x < y) return tap3(L(y - x - 2), L(y - x - 1), L(y - x));
      return tap3(T(0), T(-1), L(0));
    case 5: {
      // z tells where the direction meets the edges: even and not negative is a half position on
      // the up row, odd is a full one, -1 is the corner, and anything lower lies on the left
      // column. In Irregular4x4, (0, 2) has z = -2 and gives (3 + 2 * 77 + 140 + 2) >> 2 = 74.
      const int z = 2 * x - y;
      if (z >= 0 && z % 2 == 0) return tap2(T(x - (y >> 1) - 1), T(x - (y >> 1)));
      if (z >= 0) return tap3(T(x - (y >> 1) - 2), T(x - (y >> 1) - 1), T(x - (y >> 1)));
      if (z == -1) return tap3(L(0), L(-1), T(0));
      return tap3(L(y - 2 * x - 1), L(y - 2 * x - 2), L(y - 2 * x - 3));
    }
    case 6: {
      // Mode 6 is mode 5 with x and y, and with them the up row and the left column, exchanged.
      const int z = 2 * y - x;
      if (z >= 0 && z % 2 == 0) return tap2(L(y - (x >> 1) - 1), L(y - (x >> 1)));
      if (z >= 0) return tap3(L(y - (x >> 1) - 2), L(y - (x >> 1) - 1), L(y - (x >> 1)));
      if (z == -1) return tap3(L(0), L(-1), T(0));
      return tap3(T(x - 2 * y - 1), T(x - 2 * y - 2), T(x - 2 * y - 3));
    }
    case 7:
      // Every two rows move one sample to the right; odd rows lie on the half step between and use
      // three taps.
      return y % 2 == 0 ? tap2(T(x + (y >> 1)), T(x + (y >> 1) + 1))
                        : tap3(T(x + (y >> 1)), T(x + (y >> 1) + 1), T(x + (y >> 1) + 2));
    default: {
      // 2n - 3 is the last position that still mixes two left samples: 5 for 4x4, 13 for 8x8. In
      // Irregular4x4, (1, 2) has z = 5 and gives (180 + 3 * 60 + 2) >> 2 = 90; beyond it the last
      // left sample, 60, is repeated.
      const int z = x + 2 * y;
      if (z < 2 * n - 3 && z % 2 == 0) return tap2(L(y + (x >> 1)), L(y + (x >> 1) + 1));
      if (z < 2 * n - 3) return tap3(L(y + (x >> 1)), L(y + (x >> 1) + 1), L(y + (x >> 1) + 2));
      if (z == 2 * n - 3) return (L(n - 2) + 3 * L(n - 1) + 2) >> 2;
      return L(n - 1);
    }
  }
}

TEST(IntraPredNxN, DirectionalModesMatchThePerSampleEquationsOnRandomNeighbours) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 50; ++trial) {
    IntraNeighbours nb = AllAvailable();
    nb.upLeft = static_cast<Sample>(rng());
    for (Sample& s : nb.up) s = static_cast<Sample>(rng());
    for (Sample& s : nb.left) s = static_cast<Sample>(rng());
    // The expected 8x8 block needs filtered references, while PredictIntra8x8 gets the raw ones;
    // handing it these would filter twice.
    const IntraNeighbours filtered = FilterIntra8x8References(nb);
    for (int mode = 0; mode < 9; ++mode) {
      // PlainNxN has no equation for DC, which the table tests cover.
      if (mode == kIntraDc) continue;
      Sample b4[16];
      Sample b8[64];
      PredictIntra4x4(mode, nb, b4, 4);
      PredictIntra8x8(mode, nb, b8, 8);
      for (int k = 0; k < 16; ++k) {
        ASSERT_EQ(b4[k], PlainNxN(4, mode, k % 4, k / 4, nb)) << "4x4 mode " << mode << " at " << k;
      }
      for (int k = 0; k < 64; ++k) {
        ASSERT_EQ(b8[k], PlainNxN(8, mode, k % 8, k / 8, filtered))
            << "8x8 mode " << mode << " at " << k;
      }
    }
  }
}

// p[x,-1] = (3x^2 + 7) mod 256, p[-1,y] = (37y + 11) mod 256, p[-1,-1] = 90.
IntraNeighbours Irregular16x16() {
  IntraNeighbours nb = AllAvailable();
  nb.hasUpRight = false;
  nb.upLeft = 90;
  for (int i = 0; i < 16; ++i) {
    // The squares wrap around, for instance at i = 10: 307 - 256 = 51. The row therefore rises and
    // falls, and a misplaced index changes the gradient sums.
    nb.up[i] = static_cast<Sample>((3 * i * i + 7) % 256);
    nb.left[i] = static_cast<Sample>((37 * i + 11) % 256);
  }
  return nb;
}

TEST(IntraPred16x16, PlaneFollowsTheGradientOfTheEdges) {
  // H = 2672, V = 1112: a = 3584, b = 209, c = 87.
  Sample block[256];
  // a is 16 * (54 + 170), from the last left and last up samples; b is (5 * 2672 + 32) >> 6 = 209.
  // A sample is (a + b * (x - 7) + c * (y - 7) + 16) >> 5, so the top-left one is (3584 - 1463 -
  // 609 + 16) >> 5 = 47.
  PredictIntra16x16(kIntra16x16Plane, Irregular16x16(), block, 16);
  const int row0[16] = {47, 54, 60, 67, 73, 80, 86, 93, 100, 106, 113, 119, 126, 132, 139, 145};
  const int row15[16] = {88,  95,  101, 108, 114, 121, 127, 134,
                         140, 147, 153, 160, 166, 173, 179, 186};
  const int col0[16] = {47, 50, 53, 55, 58, 61, 64, 66, 69, 72, 74, 77, 80, 83, 85, 88};
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(block[i], row0[i]);
    EXPECT_EQ(block[240 + i], row15[i]);
    EXPECT_EQ(block[i * 16], col0[i]);
  }
}

TEST(IntraPred16x16, PlaneClipsIntoTheSampleRange) {
  IntraNeighbours nb = AllAvailable();
  nb.upLeft = 0;
  // A step from 0 to 255 on both edges makes H and V 36 * 255 = 9180, so b and c are 717. The
  // top-left corner then comes to -59 and the bottom-right to 614 before clipping.
  for (int i = 0; i < 16; ++i) nb.up[i] = nb.left[i] = static_cast<Sample>(i < 8 ? 0 : 255);
  Sample block[256];
  PredictIntra16x16(kIntra16x16Plane, nb, block, 16);
  EXPECT_EQ(block[0], 0);
  EXPECT_EQ(block[255], 255);
}

TEST(IntraPred16x16, DcVerticalHorizontal) {
  IntraNeighbours nb = Irregular16x16();
  Sample block[256];
  PredictIntra16x16(kIntra16x16Dc, nb, block, 16);
  // 1528 is the sum of the up row and 1800 that of the left column.
  EXPECT_EQ(block[0], 104);  // (1528 + 1800 + 16) >> 5
  EXPECT_EQ(block[255], 104);
  nb.hasLeft = false;  // e.g. an inter left neighbour with constrained intra prediction
  PredictIntra16x16(kIntra16x16Dc, nb, block, 16);
  // With one group missing, the average is taken over the 16 samples that remain, so the shift
  // drops from 5 to 4.
  EXPECT_EQ(block[17], 96);  // (1528 + 8) >> 4
  // Starts from fresh neighbours because hasLeft was cleared above; with both flags off the result
  // would be the mid value instead.
  nb = Irregular16x16();
  nb.hasUp = false;
  PredictIntra16x16(kIntra16x16Dc, nb, block, 16);
  EXPECT_EQ(block[17], 113);  // (1800 + 8) >> 4
  nb = Irregular16x16();
  PredictIntra16x16(kIntra16x16Vertical, nb, block, 16);
  // One sample far from its source is enough to show the direction: the bottom row must still hold
  // up[9].
  EXPECT_EQ(block[15 * 16 + 9], nb.up[9]);
  PredictIntra16x16(kIntra16x16Horizontal, nb, block, 16);
  EXPECT_EQ(block[13 * 16 + 15], nb.left[13]);
}

// p[x,-1] = (53x + 20) mod 256, p[-1,y] = (29y + 100) mod 256, p[-1,-1] = 33.
IntraNeighbours IrregularChroma() {
  IntraNeighbours nb = AllAvailable();
  nb.hasUpRight = false;
  nb.upLeft = 33;
  for (int i = 0; i < 8; ++i) nb.up[i] = static_cast<Sample>((53 * i + 20) % 256);
  // All 16 left samples are filled for the 4:2:2 test; an 8-row block uses the first 8.
  for (int i = 0; i < 16; ++i) nb.left[i] = static_cast<Sample>((29 * i + 100) % 256);
  return nb;
}

TEST(IntraPredChroma, Plane420) {
  // H = 612, V = 100: a = 2912, b = 325, c = 53.
  Sample block[64];
  // a is 16 * (47 + 135); b is (34 * 612 + 32) >> 6 and c is (34 * 100 + 32) >> 6. The centre is
  // at (3, 3), so the top-left sample is (2912 - 975 - 159 + 16) >> 5 = 56.
  PredictIntraChroma(kIntraChromaPlane, IrregularChroma(), 8, block, 8);
  const int row0[8] = {56, 66, 76, 86, 96, 106, 117, 127};
  const int row7[8] = {67, 77, 87, 98, 108, 118, 128, 138};
  const int col0[8] = {56, 57, 59, 61, 62, 64, 66, 67};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(block[i], row0[i]);
    EXPECT_EQ(block[56 + i], row7[i]);
    EXPECT_EQ(block[i * 8], col0[i]);
  }
}

TEST(IntraPredChroma, Plane422UsesTheTallerBlock) {
  // yCF = 4: H = 612, V = 1128 over 8 terms: a = 2528, b = 325, c = (5 V + 32) >> 6 = 88.
  Sample block[128];
  // The vertical centre moves to row 7 and a takes left[15]: 16 * (23 + 135). The horizontal slope
  // b stays 325, as the width is unchanged. Top left is (2528 - 975 - 616 + 16) >> 5 = 29.
  PredictIntraChroma(kIntraChromaPlane, IrregularChroma(), 16, block, 8);
  const int row0[8] = {29, 39, 50, 60, 70, 80, 90, 100};
  const int row15[8] = {71, 81, 91, 101, 111, 121, 131, 142};
  const int col0[16] = {29, 32, 35, 38, 40, 43, 46, 49, 51, 54, 57, 60, 62, 65, 68, 71};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(block[i], row0[i]);
    EXPECT_EQ(block[120 + i], row15[i]);
  }
  for (int i = 0; i < 16; ++i) EXPECT_EQ(block[i * 8], col0[i]);
}

// left and leftLower are the flags of the upper and lower half of the left column, split at half
// the block height: row 4 in 4:2:0, row 8 in 4:2:2.
struct ChromaDcCase {
  const char* name;
  int height;
  bool up, left, leftLower;
  // DC of the 4x4 blocks in raster order (2 per row).
  std::vector<int> expected;
};

class IntraChromaDc : public testing::TestWithParam<ChromaDcCase> {};

// Up = 10 (x < 4), 50 (x >= 4); left rows 0-3: 20, 4-7: 60, 8-11: 100, 12-15: 140.
TEST_P(IntraChromaDc, PerBlockNeighbourRule) {
  const ChromaDcCase& c = GetParam();
  IntraNeighbours nb;
  nb.hasUp = c.up;
  nb.hasLeft = c.left;
  nb.hasLeftLower = c.leftLower;
  for (int x = 0; x < 8; ++x) nb.up[x] = x < 4 ? 10 : 50;
  // Every group of four left rows has its own level, so the result shows which rows a block was
  // averaged from.
  for (int y = 0; y < 16; ++y) nb.left[y] = static_cast<Sample>(20 + 40 * (y / 4));
  Sample block[8 * 16];
  PredictIntraChroma(kIntraChromaDc, nb, c.height, block, 8);
  // Two blocks per row and height / 4 rows make height / 2 blocks: 4 for 4:2:0 and 8 for 4:2:2.
  ASSERT_EQ(c.expected.size(), static_cast<size_t>(c.height / 2));
  for (size_t b = 0; b < c.expected.size(); ++b) {
    // Block b is at column b % 2 and row b / 2 of the 4x4 grid: b = 5 starts at (4, 8).
    const int x0 = static_cast<int>(b % 2) * 4;
    const int y0 = static_cast<int>(b / 2) * 4;
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(block[(y0 + y) * 8 + x0 + x], c.expected[b]) << "block " << b;
      }
    }
  }
}

// Mixed blocks average both groups: in all420 the first is (4 * 10 + 4 * 20 + 4) >> 3 = 15 and the
// last mixes 50 and 60 to 55. In all422 block 5 mixes up 50 with left 100 to 75. A block whose
// preferred group is missing takes the other one, and 128 when both are.
INSTANTIATE_TEST_SUITE_P(
    Rules, IntraChromaDc,
    testing::Values(
        // (0,0) and (4,4) mix up and left; (4,0) prefers up; (0,4) prefers left.
        ChromaDcCase{"all420", 8, true, true, true, {15, 50, 60, 55}},
        ChromaDcCase{"noUp420", 8, false, true, true, {20, 20, 60, 60}},
        ChromaDcCase{"noLeft420", 8, true, false, false, {10, 50, 10, 50}},
        // only the upper left half: the lower blocks fall back to up
        ChromaDcCase{"upperLeftOnly420", 8, true, true, false, {15, 50, 10, 50}},
        ChromaDcCase{"none420", 8, false, false, false, {128, 128, 128, 128}},
        // 4:2:2: the lower four blocks of the left column use the lower half of the column
        ChromaDcCase{"all422", 16, true, true, true, {15, 50, 60, 55, 100, 75, 140, 95}},
        ChromaDcCase{
            "lowerLeftMissing422", 16, true, true, false, {15, 50, 60, 55, 10, 50, 10, 50}},
        ChromaDcCase{"upperLeftMissing422",
                     16,
                     false,
                     false,
                     true,
                     {128, 128, 128, 128, 100, 100, 140, 140}}),
    [](const auto& info) { return std::string(info.param.name); });

// The flags say which neighbours exist. A case with code 0 expects no exception, and its message
// is not looked at.
struct ModeErrorCase {
  const char* name;
  int kind;  // 4, 8, 16 or 0 (chroma)
  int mode;
  bool upLeft, up, left, leftLower;
  int code;  // 0: accepted
  const char* message;
};

class IntraModeCheck : public testing::TestWithParam<ModeErrorCase> {};

TEST_P(IntraModeCheck, RaisesTheErrorOfTheMissingNeighbour) {
  const ModeErrorCase& c = GetParam();
  IntraNeighbours nb;
  nb.hasUpLeft = c.upLeft;
  // Up-right has no column in the table and follows up.
  nb.hasUp = nb.hasUpRight = c.up;
  nb.hasLeft = c.left;
  nb.hasLeftLower = c.leftLower;
  Sample block[256];
  // The lambda puts the four predictors behind one call. Stride 16 and 256 samples are enough for
  // the largest block; chroma is tried with height 8 only.
  auto predict = [&] {
    switch (c.kind) {
      case 4:
        return PredictIntra4x4(c.mode, nb, block, 16);
      case 8:
        return PredictIntra8x8(c.mode, nb, block, 16);
      case 16:
        return PredictIntra16x16(c.mode, nb, block, 16);
      default:
        return PredictIntraChroma(c.mode, nb, 8, block, 16);
    }
  };
  if (c.code == 0) {
    EXPECT_NO_THROW(predict());
    return;
  }
  try {
    predict();
    // Reached only when predict() returns normally, so a mode wrongly accepted fails the case.
    FAIL() << "no error raised";
  } catch (const StreamError& e) {
    EXPECT_EQ(e.code, c.code);
    // The table leaves out the line break that ends every error text.
    EXPECT_EQ(e.text, std::string(c.message) + "\n");
  }
}

// Messages are compared character by character, so small differences count: the Intra_4x4 texts
// say neighbor, the Intra_8x8 ones neighbour, and the 8x8 vertical left text names Intra_4x4. The
// codes differ by kind as well: a missing neighbour gives 200 for 4x4 and 8x8, 500 for 16x16 and
// -1 for chroma. DC is accepted with no neighbours, and horizontal chroma needs both halves of the
// left column.
INSTANTIATE_TEST_SUITE_P(
    Messages, IntraModeCheck,
    testing::Values(
        ModeErrorCase{"v4", 4, 0, true, false, true, true, 200,
                      "warning: Intra_4x4_Vertical prediction mode does not have up neighbor"},
        ModeErrorCase{"h4", 4, 1, true, true, false, false, 200,
                      "warning: Intra_4x4_Horizontal prediction mode does not have left neighbor"},
        ModeErrorCase{"dc4Corner", 4, 2, false, false, false, false, 0, ""},
        ModeErrorCase{"ddl4", 4, 3, true, false, true, true, 200,
                      "warning: Intra_4x4_Diagonal_Down_Left prediction mode does not have up "
                      "neighbor"},
        ModeErrorCase{"ddr4", 4, 4, false, true, true, true, 200,
                      "warning: Intra_4x4_Diagonal_Down_Right prediction mode does not have "
                      "left/up/up_left neighbor"},
        ModeErrorCase{"vr4", 4, 5, true, true, false, false, 200,
                      "warning: Intra_4x4_Vertical_Right prediction mode does not up/left/up_left "
                      "neighbor"},
        ModeErrorCase{"hd4", 4, 6, true, false, true, true, 200,
                      "warning: Intra_4x4_Horizontal_Down prediction mode does not have "
                      "up/left/up_left neighbor"},
        ModeErrorCase{"vl4", 4, 7, false, false, true, true, 200,
                      "warning: Intra_4x4_Vertical_Left prediction mode does not have up neighbor"},
        ModeErrorCase{"hu4", 4, 8, true, true, false, false, 200,
                      "warning: Intra_4x4_Horizontal_Up prediction mode does not have left "
                      "neighbor"},
        ModeErrorCase{"illegal4", 4, 9, true, true, true, true, 200,
                      "Error: illegal intra_4x4 prediction mode"},
        ModeErrorCase{"negative4", 4, -1, true, true, true, true, 200,
                      "Error: illegal intra_4x4 prediction mode"},
        ModeErrorCase{"v8", 8, 0, true, false, true, true, 200,
                      "warning: Intra_8x8_Vertical prediction mode does not have up neighbour"},
        ModeErrorCase{"h8", 8, 1, true, true, false, false, 200,
                      "warning: Intra_8x8_Horizontal prediction mode does not have left "
                      "neighbour"},
        ModeErrorCase{"ddl8", 8, 3, true, false, true, true, 200,
                      "warning: Intra_8x8_Diagonal_Down_Left prediction mode does not have up "
                      "neighbour"},
        ModeErrorCase{"ddr8", 8, 4, true, true, false, false, 200,
                      "warning: Intra_8x8_Diagonal_Down_Right prediction mode does not have "
                      "up/left/up_left neighbour"},
        ModeErrorCase{"vr8", 8, 5, false, true, true, true, 200,
                      "warning: Intra_8x8_Vertical_Right prediction mode does not have "
                      "up/left/up_left neighbour"},
        ModeErrorCase{"hd8", 8, 6, true, false, true, true, 200,
                      "warning: Intra_8x8_Horizontal_Down prediction mode does not have "
                      "up/left/up_left neighbour"},
        ModeErrorCase{"vl8NamesIntra4x4", 8, 7, true, false, true, true, 200,
                      "warning: Intra_4x4_Vertical_Left prediction mode does not have up "
                      "neighbour"},
        ModeErrorCase{"hu8", 8, 8, true, true, false, false, 200,
                      "warning: Intra_8x8_Horizontal_Up prediction mode does not have left "
                      "neighbour"},
        ModeErrorCase{"illegal8", 8, 12, true, true, true, true, 200,
                      "Error: illegal intra_4x4 prediction mode"},
        ModeErrorCase{"v16", 16, 0, true, false, true, true, 500,
                      "invalid 16x16 intra pred Mode VERT_PRED_16"},
        ModeErrorCase{"h16", 16, 1, true, true, false, false, 500,
                      "invalid 16x16 intra pred Mode HOR_PRED_16"},
        ModeErrorCase{"dc16Corner", 16, 2, false, false, false, false, 0, ""},
        ModeErrorCase{"plane16", 16, 3, false, true, true, true, 500,
                      "invalid 16x16 intra pred Mode PLANE_16"},
        ModeErrorCase{"illegal16", 16, 4, true, true, true, true, 200,
                      "illegal 16x16 intra prediction mode input"},
        ModeErrorCase{"dcChromaCorner", 0, 0, false, false, false, false, 0, ""},
        ModeErrorCase{"hChromaLowerHalf", 0, 1, true, true, true, false, -1,
                      "unexpected HOR_PRED_8 chroma intra prediction mode"},
        ModeErrorCase{"vChroma", 0, 2, true, false, true, true, -1,
                      "unexpected VERT_PRED_8 chroma intra prediction mode"},
        ModeErrorCase{"planeChroma", 0, 3, false, true, true, true, -1,
                      "unexpected PLANE_8 chroma intra prediction mode"},
        ModeErrorCase{"illegalChroma", 0, 4, true, true, true, true, 600,
                      "illegal chroma intra prediction mode"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IntraModeCheck, MinusOneCodeReachesTheRecoveryPointAsAllOnes) {
  // No flag is set, so the vertical mode lacks its up row and the check has to throw.
  IntraNeighbours nb;
  try {
    CheckIntraChromaMode(kIntraChromaVertical, nb);
    FAIL();
  } catch (const StreamError& e) {
    // Code -1 read as an unsigned 32-bit value is 2^32 - 1.
    EXPECT_EQ(e.value(), 0xFFFFFFFFu);
  }
}

TEST(GatherIntraNeighbours, ReadsOnlyAvailableSamplesWithTheGivenRowStep) {
  // A 16-wide plane of 12 rows; sample (x, y) = 10 * y + x. The block sits at (4, 2) of a field
  // view with twice the stride: its rows are the plane rows 2, 4, 6, 8 and the row above is 0.
  std::vector<Sample> plane(16 * 12);
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 16; ++x) plane[y * 16 + x] = static_cast<Sample>(10 * y + x);
  }
  IntraNeighbours nb;
  nb.hasUp = nb.hasLeft = nb.hasUpLeft = true;
  // The pointer is the block's top-left sample. Going back one step of 32 reaches plane row 0, not
  // row 1, so up[0] must be 4 rather than 14.
  GatherIntraNeighbours(plane.data() + 2 * 16 + 4, 32, 4, nb);
  EXPECT_EQ(nb.upLeft, 3);
  EXPECT_EQ(nb.up[0], 4);
  EXPECT_EQ(nb.up[3], 7);
  // Sample (8, 0) is 8, so a 0 here shows that up[4] was left untouched.
  EXPECT_EQ(nb.up[4], 0) << "up-right read without its flag";
  // Column 3 of plane rows 2, 4, 6 and 8.
  const int left[4] = {23, 43, 63, 83};
  for (int y = 0; y < 4; ++y) EXPECT_EQ(nb.left[y], left[y]);

  // Nothing available: nothing is read, so a block at the plane's origin is fine.
  IntraNeighbours none;
  std::vector<Sample> exact(16 * 16, 1);
  GatherIntraNeighbours(exact.data(), 16, 16, none);
  // Every plane sample is 1, so a 0 means that nothing was copied.
  EXPECT_EQ(none.up[0], 0);
}

TEST(GatherChromaNeighbours, ReadsTheTwoLeftHalvesSeparately) {
  std::vector<Sample> plane(10 * 17);
  for (int y = 0; y < 17; ++y) {
    for (int x = 0; x < 10; ++x) plane[y * 10 + x] = static_cast<Sample>(y * 10 + x);
  }
  IntraNeighbours nb;
  nb.hasUp = true;
  nb.hasLeftLower = true;  // upper half unavailable
  // The block starts at (1, 1), which leaves exactly one row above it and one column to its left.
  GatherChromaNeighbours(plane.data() + 10 + 1, 10, 16, nb);
  EXPECT_EQ(nb.up[0], 1);
  EXPECT_EQ(nb.up[7], 8);
  // left[7] would be 80 if the upper half were read without its flag.
  EXPECT_EQ(nb.left[7], 0);
  // Entry 8 is the first of the lower half and comes from plane row 9, column 0. It keeps its
  // place in left even though the upper half is absent.
  EXPECT_EQ(nb.left[8], 90);
  EXPECT_EQ(nb.left[15], 160);
}

}  // namespace
}  // namespace kelo
