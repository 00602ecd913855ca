// Boundary strengths (8.7.2.1) and the choice of edges and neighbours of a macroblock.
#include "decoder/deblock_strength.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "tests/decoder/deblock_test_helpers.h"

namespace kelo {
namespace {

using test::BiMb;
using test::InterMb;
using test::IntraMb;
using test::WithCoded;
using test::WithFlags;

using Line = std::array<uint8_t, 16>;

// Direction 0 selects vertical edges and direction 1 horizontal ones. Edge 0 is the left or top
// macroblock edge and edges 1 to 3 lie inside, 4 samples apart. The 16 entries, one per line along
// the edge, are copied into a std::array so that EXPECT_EQ compares and prints the whole edge at
// once.
Line EdgeOf(const MbStrengths& s, int direction, int edge) {
  Line line;
  std::copy(s.bS[direction][edge], s.bS[direction][edge] + 16, line.begin());
  return line;
}

// Four strengths, one per 4x4 block along the edge, each covering four lines.
Line PerBlock(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  Line line;
  const uint8_t values[4] = {a, b, c, d};
  for (int k = 0; k < 16; ++k) line[k] = values[k / 4];
  return line;
}

// Tiles the pattern over the 16 lines, so {4, 1} becomes 4, 1, 4, 1 and so on. The pattern must
// not be empty, because its size is the divisor of the index.
Line Repeat(std::initializer_list<uint8_t> pattern) {
  Line line;
  for (int k = 0; k < 16; ++k) line[k] = pattern.begin()[k % pattern.size()];
  return line;
}

struct Derived {
  MbEdges edges;
  MbStrengths strengths;
};

// The vector stands for the whole picture in address order, since neighbours are found through it.
// The neighbour pointers in the returned edges refer to its elements, so a test that compares them
// with &mbs[i] has to pass a named vector that outlives the result.
Derived Derive(const DeblockGeometry& geometry, const std::vector<DeblockMb>& mbs, int addr) {
  Derived d;
  DeriveMbEdges(geometry, mbs, addr, d.edges, d.strengths);
  return d;
}

// ---------------------------------------------------------------------------------------------
// The macroblock edge between two macroblocks of a frame or field picture.

struct MbEdgeCase {
  std::string name;
  DeblockStructure structure;
  bool vertical;  // p left of q, else p above q
  DeblockMb p;
  // The macroblock whose edges are derived; the strengths of the shared edge are recorded with it,
  // not with its neighbour.
  DeblockMb q;
  Line expected;
};

class MbEdgeStrength : public testing::TestWithParam<MbEdgeCase> {};

TEST_P(MbEdgeStrength, MatchesTheRules) {
  const MbEdgeCase& c = GetParam();
  // Either 2x1 or 1x2 macroblocks, so address 1 is the second record in both layouts and its
  // neighbour at address 0 lies to the left or above.
  const DeblockGeometry geometry{c.vertical ? 2 : 1, c.vertical ? 1 : 2, 1, c.structure};
  const Derived d = Derive(geometry, {c.p, c.q}, 1);
  EXPECT_EQ(EdgeOf(d.strengths, c.vertical ? 0 : 1, 0), c.expected);
  // The additional top pass belongs to MBAFF frames, so it has to be absent here even when the
  // records carry field flags.
  EXPECT_EQ(d.edges.extraTop, nullptr);
}

constexpr auto kFrame = DeblockStructure::kFrame;
constexpr auto kField = DeblockStructure::kField;

// Bits of codedLuma: 4 * blockRow + blockColumn.
constexpr uint16_t kBlock(int row, int column) {
  return uint16_t(1u << (4 * row + column));
}

// Motion limits are tested from both sides: horizontally -2 against 2 differs by 4 and gives 1,
// while -1 against 2 differs by 3 and gives 0; vertically the limit is 4 in a frame but 2 in a
// field picture. With one picture used twice, vectors 0 and 8 against 8 and 0 match crosswise and
// give 0, whereas against 8 and 8 the 0 finds no partner in either pairing and gives 1. The last
// argument turns each case name into the test name, so names must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, MbEdgeStrength,
    testing::Values(
        MbEdgeCase{"IntraLeft", kFrame, true, IntraMb(), InterMb(1), PerBlock(4, 4, 4, 4)},
        MbEdgeCase{"IntraBelowInFrame", kFrame, false, InterMb(1), IntraMb(), PerBlock(4, 4, 4, 4)},
        MbEdgeCase{"IntraAboveInField", kField, false, IntraMb(), InterMb(1), PerBlock(3, 3, 3, 3)},
        MbEdgeCase{"IntraLeftInField", kField, true, IntraMb(), InterMb(1), PerBlock(4, 4, 4, 4)},
        // Field flags of records outside MBAFF frames change nothing: no extra pass.
        MbEdgeCase{"FieldFlagInFieldPicture", kField, false,
                   WithFlags(IntraMb(), kDeblockField), WithFlags(InterMb(1), kDeblockField),
                   PerBlock(3, 3, 3, 3)},
        MbEdgeCase{"SpSliceCountsAsIntra", kFrame, true, InterMb(1),
                   WithFlags(InterMb(1), kDeblockSpSi), PerBlock(4, 4, 4, 4)},
        MbEdgeCase{"CodedBlockOfP", kFrame, true, WithCoded(InterMb(1), kBlock(1, 3)), InterMb(1),
                   PerBlock(0, 2, 0, 0)},
        MbEdgeCase{"CodedBlockOfQ", kFrame, false, InterMb(1), WithCoded(InterMb(1), kBlock(0, 2)),
                   PerBlock(0, 0, 2, 0)},
        MbEdgeCase{"CodedBlockAwayFromEdge", kFrame, true, WithCoded(InterMb(1), kBlock(1, 0)),
                   InterMb(1), PerBlock(0, 0, 0, 0)},
        MbEdgeCase{"DifferentPictures", kFrame, true, InterMb(1), InterMb(2),
                   PerBlock(1, 1, 1, 1)},
        MbEdgeCase{"HorizontalDifference4", kFrame, true, InterMb(1, -2), InterMb(1, 2),
                   PerBlock(1, 1, 1, 1)},
        MbEdgeCase{"HorizontalDifference3", kFrame, true, InterMb(1, -1), InterMb(1, 2),
                   PerBlock(0, 0, 0, 0)},
        MbEdgeCase{"VerticalDifference4InFrame", kFrame, true, InterMb(1, 0, 4), InterMb(1),
                   PerBlock(1, 1, 1, 1)},
        MbEdgeCase{"VerticalDifference3InFrame", kFrame, true, InterMb(1, 0, 3), InterMb(1),
                   PerBlock(0, 0, 0, 0)},
        MbEdgeCase{"VerticalDifference2InField", kField, true, InterMb(1, 0, 2), InterMb(1),
                   PerBlock(1, 1, 1, 1)},
        MbEdgeCase{"VerticalDifference1InField", kField, true, InterMb(1, 0, 1), InterMb(1),
                   PerBlock(0, 0, 0, 0)},
        MbEdgeCase{"OneVectorAgainstTwo", kFrame, true, InterMb(1), BiMb(1, 0, 0, 1, 0, 0),
                   PerBlock(1, 1, 1, 1)},
        // The same two pictures through swapped lists compare picture by picture.
        MbEdgeCase{"SwappedListsSameMotion", kFrame, true, BiMb(1, 0, 0, 2, 8, 0),
                   BiMb(2, 8, 0, 1, 0, 0), PerBlock(0, 0, 0, 0)},
        MbEdgeCase{"SwappedListsMotionDiffers", kFrame, true, BiMb(1, 0, 0, 2, 8, 0),
                   BiMb(2, 0, 0, 1, 0, 0), PerBlock(1, 1, 1, 1)},
        // One picture twice: bS 1 only when both pairings of the vectors differ.
        MbEdgeCase{"SamePictureTwiceCrossPairingMatches", kFrame, true, BiMb(1, 0, 0, 1, 8, 0),
                   BiMb(1, 8, 0, 1, 0, 0), PerBlock(0, 0, 0, 0)},
        MbEdgeCase{"SamePictureTwiceBothPairingsDiffer", kFrame, true, BiMb(1, 0, 0, 1, 8, 0),
                   BiMb(1, 8, 0, 1, 8, 0), PerBlock(1, 1, 1, 1)},
        MbEdgeCase{"VectorOfUnusedListIgnored", kFrame, true,
                   [] {
                     DeblockMb mb = InterMb(1);
                     // List 1 is unused in this record, and 100 is far beyond the limit of 4, so
                     // the expected 0 holds only if the comparison skips vectors without a
                     // reference.
                     for (BlockMotion& b : mb.motion) b.mv[1].x = 100;
                     return mb;
                   }(),
                   InterMb(1), PerBlock(0, 0, 0, 0)}),
    [](const testing::TestParamInfo<MbEdgeCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// Internal edges.

TEST(InternalEdgeStrength, IntraMacroblockGets3OnEveryInternalEdge) {
  const Derived d = Derive({1, 1, 1, kFrame}, {IntraMb()}, 0);
  for (int direction = 0; direction < 2; ++direction) {
    for (int edge = 1; edge < 4; ++edge) {
      EXPECT_EQ(EdgeOf(d.strengths, direction, edge), PerBlock(3, 3, 3, 3));
    }
    // With a single macroblock there is no neighbour to the left or above, so even intra samples
    // leave edge 0 at zero.
    EXPECT_EQ(EdgeOf(d.strengths, direction, 0), PerBlock(0, 0, 0, 0)) << "picture edge";
  }
}

TEST(InternalEdgeStrength, CodedBlockMarksTheEdgesAroundIt) {
  // Block (1, 1) has vertical edge 1 on its left and 2 on its right, both in block row 1, and
  // horizontal edges 1 and 2 above and below it in column 1. One coded side is enough for strength
  // 2, so four edges show it in second place and the edges numbered 3 stay at 0.
  const Derived d = Derive({1, 1, 1, kFrame}, {WithCoded(InterMb(1), kBlock(1, 1))}, 0);
  EXPECT_EQ(EdgeOf(d.strengths, 0, 1), PerBlock(0, 2, 0, 0));
  EXPECT_EQ(EdgeOf(d.strengths, 0, 2), PerBlock(0, 2, 0, 0));
  EXPECT_EQ(EdgeOf(d.strengths, 0, 3), PerBlock(0, 0, 0, 0));
  EXPECT_EQ(EdgeOf(d.strengths, 1, 1), PerBlock(0, 2, 0, 0));
  EXPECT_EQ(EdgeOf(d.strengths, 1, 2), PerBlock(0, 2, 0, 0));
  EXPECT_EQ(EdgeOf(d.strengths, 1, 3), PerBlock(0, 0, 0, 0));
}

TEST(InternalEdgeStrength, EightByEightTransformEdgesAreStillRecorded) {
  // 8x8 block 0 coded (4x4 blocks (0,0), (0,1), (1,0), (1,1)).
  DeblockMb mb = WithFlags(InterMb(1), kDeblockTransform8x8);
  // Sets bits 0, 1, 4 and 5, which is 0x33. Vertical edge 1 runs between coded blocks and edge 2
  // along their right side, so both get 2 in the upper two block rows. The transform flag does not
  // suppress the strength of edge 1.
  mb.codedLuma = kBlock(0, 0) | kBlock(0, 1) | kBlock(1, 0) | kBlock(1, 1);
  const Derived d = Derive({1, 1, 1, kFrame}, {mb}, 0);
  EXPECT_EQ(EdgeOf(d.strengths, 0, 1), PerBlock(2, 2, 0, 0));  // inside the coded 8x8 block
  EXPECT_EQ(EdgeOf(d.strengths, 0, 2), PerBlock(2, 2, 0, 0));
  EXPECT_EQ(EdgeOf(d.strengths, 1, 1), PerBlock(2, 2, 0, 0));
  EXPECT_EQ(EdgeOf(d.strengths, 1, 3), PerBlock(0, 0, 0, 0));
}

TEST(InternalEdgeStrength, MotionDifferencesInsideAMacroblock) {
  DeblockMb mb = InterMb(1);
  // Exactly the horizontal limit, so the block differs from its neighbours on both sides and marks
  // vertical edges 2 and 3 in row 0.
  mb.motion[2].mv[0].x = 4;      // block (0, 2)
  // A different reference is enough for strength 1 whatever the vectors are. Block (3, 1) marks
  // vertical edges 1 and 2 in the last row and horizontal edge 3 in column 1.
  mb.motion[13].refSlot[0] = 2;  // block (3, 1)
  const Derived d = Derive({1, 1, 1, kFrame}, {mb}, 0);
  EXPECT_EQ(EdgeOf(d.strengths, 0, 2), PerBlock(1, 0, 0, 1));
  EXPECT_EQ(EdgeOf(d.strengths, 0, 3), PerBlock(1, 0, 0, 0));
  EXPECT_EQ(EdgeOf(d.strengths, 0, 1), PerBlock(0, 0, 0, 1));
  EXPECT_EQ(EdgeOf(d.strengths, 1, 3), PerBlock(0, 1, 0, 0));
}

// ---------------------------------------------------------------------------------------------
// disable_deblocking_filter_idc.

TEST(DisableIdc, OneLeavesEveryStrengthZero) {
  std::vector<DeblockMb> mbs = {IntraMb(), IntraMb()};
  mbs[1].disableIdc = 1;
  const Derived d = Derive({2, 1, 1, kFrame}, mbs, 1);
  EXPECT_FALSE(d.edges.filterInternal);
  EXPECT_FALSE(d.edges.filterLeft);
  const MbStrengths zero{};
  // Comparing the whole struct also covers the internal edges, which would be 3 for an intra
  // macroblock with filtering enabled.
  EXPECT_EQ(0, std::memcmp(&d.strengths, &zero, sizeof zero));
}

TEST(DisableIdc, TwoStopsAtSliceBoundariesOnly) {
  // 2x2 macroblocks: slice 0 = addresses 0, 1; slice 1 = 2, 3.
  std::vector<DeblockMb> mbs(4, IntraMb());
  for (int a = 2; a < 4; ++a) {
    mbs[a].sliceId = 1;
    mbs[a].disableIdc = 2;
  }
  // Address 2 has address 0 of the other slice above it, so its top edge is dropped while its
  // internal edges keep 3.
  const Derived bottomLeft = Derive({2, 2, 1, kFrame}, mbs, 2);
  EXPECT_FALSE(bottomLeft.edges.filterTop);
  EXPECT_EQ(EdgeOf(bottomLeft.strengths, 1, 0), PerBlock(0, 0, 0, 0));
  EXPECT_EQ(EdgeOf(bottomLeft.strengths, 1, 1), PerBlock(3, 3, 3, 3));
  // Address 3 has address 2 of its own slice on the left, so that edge stays at 4 and only the top
  // one is dropped.
  const Derived bottomRight = Derive({2, 2, 1, kFrame}, mbs, 3);
  EXPECT_TRUE(bottomRight.edges.filterLeft);
  EXPECT_EQ(EdgeOf(bottomRight.strengths, 0, 0), PerBlock(4, 4, 4, 4));
  EXPECT_EQ(EdgeOf(bottomRight.strengths, 1, 0), PerBlock(0, 0, 0, 0));
  // With idc 0 the same slice boundary is filtered.
  mbs[2].disableIdc = 0;
  EXPECT_EQ(EdgeOf(Derive({2, 2, 1, kFrame}, mbs, 2).strengths, 1, 0), PerBlock(4, 4, 4, 4));
}

// ---------------------------------------------------------------------------------------------
// MBAFF frames: 2 x 2 macroblock pairs. Pair 0 = addresses 0, 1 (top left), pair 1 = 2, 3,
// pair 2 = 4, 5 (second pair row), pair 3 = 6, 7.

constexpr DeblockGeometry kMbaff{2, 4, 1, DeblockStructure::kMbaffFrame};

// Works on a copy, so the record passed in keeps its flags.
DeblockMb Field(DeblockMb mb) {
  return WithFlags(mb, kDeblockField);
}

TEST(MbaffStrength, FrameMacroblockNextToFieldPairAlternatesLines) {
  std::vector<DeblockMb> mbs(8, InterMb(1));
  mbs[0] = Field(IntraMb());
  mbs[1] = Field(InterMb(1));
  for (int addr : {2, 3}) {
    // Line k of a frame macroblock is row k or 16 + k of its pair. Both have the parity of k, so
    // the two addresses see the same alternation.
    const Derived d = Derive(kMbaff, mbs, addr);
    EXPECT_EQ(d.edges.leftSplit, LeftEdgeSplit::kAlternate);
    EXPECT_EQ(d.edges.left[0], &mbs[0]);
    EXPECT_EQ(d.edges.left[1], &mbs[1]);
    // Even lines lie against the intra top field macroblock, odd ones against the bottom
    // field macroblock (mixed edge: 1).
    EXPECT_EQ(EdgeOf(d.strengths, 0, 0), Repeat({4, 1})) << addr;
  }
}

TEST(MbaffStrength, FieldMacroblockNextToFramePairTakesHalves) {
  std::vector<DeblockMb> mbs(8, Field(InterMb(1)));
  mbs[0] = WithCoded(InterMb(1), kBlock(1, 3));  // frame pair: coded block at rows 4..7
  mbs[1] = IntraMb();
  // Lines 0..7 of either field macroblock meet frame lines 0..15 of the top macroblock
  // (2k or 2k + 1), lines 8..15 the intra bottom macroblock.
  const Line expected = {1, 1, 2, 2, 1, 1, 1, 1, 4, 4, 4, 4, 4, 4, 4, 4};
  for (int addr : {2, 3}) {
    const Derived d = Derive(kMbaff, mbs, addr);
    EXPECT_EQ(d.edges.leftSplit, LeftEdgeSplit::kHalves);
    EXPECT_EQ(EdgeOf(d.strengths, 0, 0), expected) << addr;
  }
}

TEST(MbaffStrength, FrameMacroblockUnderFieldPairHasTwoTopPasses) {
  std::vector<DeblockMb> mbs(8, InterMb(1));
  mbs[0] = Field(InterMb(1));
  mbs[1] = Field(IntraMb());
  const Derived d = Derive(kMbaff, mbs, 4);
  // The first pass runs against the top field macroblock and has its own strengths; the second,
  // against the bottom field macroblock, fills the normal edge 0 entry. Intra gives 3 instead of 4
  // here, because this is a horizontal edge with a field macroblock on one side.
  EXPECT_EQ(d.edges.extraTop, &mbs[0]);
  EXPECT_EQ(d.edges.top, &mbs[1]);
  Line first;
  std::copy(d.edges.extraTopStrengths, d.edges.extraTopStrengths + 16, first.begin());
  EXPECT_EQ(first, PerBlock(1, 1, 1, 1));                      // mixed edge
  EXPECT_EQ(EdgeOf(d.strengths, 1, 0), PerBlock(3, 3, 3, 3));  // recorded: second pass
  // The bottom frame macroblock meets the top one of its own pair.
  const Derived bottom = Derive(kMbaff, mbs, 5);
  EXPECT_EQ(bottom.edges.top, &mbs[4]);
  EXPECT_EQ(bottom.edges.extraTop, nullptr);
}

TEST(MbaffStrength, FieldMacroblocksUnderFieldPair) {
  std::vector<DeblockMb> mbs(8, Field(InterMb(1)));
  mbs[1] = Field(IntraMb());
  mbs[4] = Field(InterMb(1, 0, 2));
  const Derived top = Derive(kMbaff, mbs, 4);
  EXPECT_EQ(top.edges.top, &mbs[0]);  // same parity
  EXPECT_EQ(EdgeOf(top.strengths, 1, 0), PerBlock(1, 1, 1, 1)) << "2 field quarter samples";
  // One below the field limit of 2. Both sides are field macroblocks, so no mixed edge raises the
  // result and it falls to 0.
  mbs[4] = Field(InterMb(1, 0, 1));
  EXPECT_EQ(EdgeOf(Derive(kMbaff, mbs, 4).strengths, 1, 0), PerBlock(0, 0, 0, 0));
  const Derived bottom = Derive(kMbaff, mbs, 5);
  // The bottom field macroblock continues the bottom field of the pair above, so its upper
  // neighbour is address 1 and not address 4 of its own pair.
  EXPECT_EQ(bottom.edges.top, &mbs[1]);
  EXPECT_EQ(EdgeOf(bottom.strengths, 1, 0), PerBlock(3, 3, 3, 3)) << "horizontal field edge";
}

TEST(MbaffStrength, FieldMacroblocksUnderFramePairMeetItsBottomMacroblock) {
  std::vector<DeblockMb> mbs(8, InterMb(1));
  mbs[4] = Field(InterMb(1));
  mbs[5] = Field(InterMb(1));
  for (int addr : {4, 5}) {
    const Derived d = Derive(kMbaff, mbs, addr);
    EXPECT_EQ(d.edges.top, &mbs[1]) << addr;
    // All records have the same motion and no coded blocks, so the 1 can come only from the frame
    // and field mix.
    EXPECT_EQ(EdgeOf(d.strengths, 1, 0), PerBlock(1, 1, 1, 1)) << addr << " mixed edge";
  }
}

TEST(MbaffStrength, TopEdgesOfTheFirstPairRow) {
  std::vector<DeblockMb> mbs(8, IntraMb());
  mbs[0] = Field(IntraMb());
  mbs[1] = Field(IntraMb());
  EXPECT_FALSE(Derive(kMbaff, mbs, 0).edges.filterTop);
  // The bottom field macroblock starts on the second row of the picture and has no earlier line of
  // its field above it, so it has no top edge either.
  EXPECT_FALSE(Derive(kMbaff, mbs, 1).edges.filterTop);
  EXPECT_FALSE(Derive(kMbaff, mbs, 2).edges.filterTop);
  // In a frame pair the bottom macroblock lies under address 2, and with both of them intra frame
  // macroblocks the edge gets the full 4.
  const Derived frameBottom = Derive(kMbaff, mbs, 3);
  EXPECT_TRUE(frameBottom.edges.filterTop);
  EXPECT_EQ(EdgeOf(frameBottom.strengths, 1, 0), PerBlock(4, 4, 4, 4));
}

TEST(MbaffStrength, VerticalVectorLimitFollowsFieldMode) {
  DeblockMb frame = InterMb(1);
  // Vertical difference 2 against block (0, 0) above: under the frame limit of 4, but at the field
  // limit of 2. Only the field flag changes between the two checks, turning the first entry of
  // horizontal edge 1 from 0 into 1.
  frame.motion[4].mv[0].y = 2;  // block (1, 0)
  std::vector<DeblockMb> mbs(8, frame);
  EXPECT_EQ(EdgeOf(Derive(kMbaff, mbs, 0).strengths, 1, 1), PerBlock(0, 0, 0, 0));
  mbs[0] = Field(frame);
  // Field mode belongs to the pair, so both of its records carry the flag.
  mbs[1] = Field(frame);
  EXPECT_EQ(EdgeOf(Derive(kMbaff, mbs, 0).strengths, 1, 1), PerBlock(1, 0, 0, 0));
}

TEST(MbaffStrength, SliceBoundaryWithIdc2KeepsTheEdgeInsideThePair) {
  std::vector<DeblockMb> mbs(8, IntraMb());
  for (int addr = 4; addr < 8; ++addr) {
    mbs[addr].sliceId = 1;
    mbs[addr].disableIdc = 2;
  }
  // Address 4 meets the pair above, which is in slice 0. Address 5 meets address 4, and address 6
  // has pair 2 on its left, both inside slice 1, so those edges remain.
  EXPECT_FALSE(Derive(kMbaff, mbs, 4).edges.filterTop);
  EXPECT_TRUE(Derive(kMbaff, mbs, 5).edges.filterTop);
  EXPECT_TRUE(Derive(kMbaff, mbs, 6).edges.filterLeft);
}

}  // namespace
}  // namespace kelo
