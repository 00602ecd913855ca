// Neighbouring macroblocks and locations (6.4.9, 6.4.10, 6.4.12) in frames and MBAFF frames.
#include "macroblock/neighbours.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelo {
namespace {

// A picture of `width` x `height` macroblocks (MBAFF: pairs), every macroblock in slice 0
// except those listed in otherSlice.
struct Picture {
  std::vector<MbRecord> records;
  MbGrid grid;

  Picture(int width, int rows, bool mbaff, std::vector<int> otherSlice = {}) {
    const int count = width * rows * (mbaff ? 2 : 1);
    records.assign(count, MbRecord{});
    for (int a = 0; a < count; ++a) records[a].addr = a;
    for (int a : otherSlice) records[a].sliceNum = 1;
    grid = {records.data(), width, count, mbaff};
  }
  MbRecord& at(int addr) {
    MbRecord& mb = records[addr];
    SetNeighbourAddresses(mb, grid);
    return mb;
  }
};

TEST(NeighbourAddresses, FrameMacroblocksOfTheMiddleOfARow) {
  Picture p(3, 3, false);
  const MbRecord& mb = p.at(4);
  EXPECT_EQ(mb.addrA, 3);
  EXPECT_EQ(mb.addrB, 1);
  EXPECT_EQ(mb.addrC, 2);
  EXPECT_EQ(mb.addrD, 0);
  EXPECT_TRUE(mb.availA && mb.availB && mb.availC && mb.availD);
}

TEST(NeighbourAddresses, PictureEdgesAndOtherSlicesAreNotAvailable) {
  Picture p(3, 3, false, {1});
  const MbRecord& left = p.at(3);  // first column: no A, no D; C (1) lies in another slice
  EXPECT_FALSE(left.availA);
  EXPECT_FALSE(left.availD);
  EXPECT_TRUE(left.availB);
  EXPECT_FALSE(left.availC);
  const MbRecord& right = p.at(5);  // last column: no C
  EXPECT_FALSE(right.availC);
  EXPECT_TRUE(right.availA);
  const MbRecord& first = p.at(0);
  EXPECT_FALSE(first.availA || first.availB || first.availC || first.availD);
}

TEST(NeighbourAddresses, MbaffNeighboursArePairTops) {
  Picture p(3, 2, true);
  for (int addr : {8, 9}) {  // pair 4: column 1 of pair row 1
    const MbRecord& mb = p.at(addr);
    EXPECT_EQ(mb.addrA, 6);
    EXPECT_EQ(mb.addrB, 2);
    EXPECT_EQ(mb.addrC, 4);
    EXPECT_EQ(mb.addrD, 0);
  }
}

struct FrameCase {
  int xN, yN, maxW, maxH;
  bool available;
  int mbAddr, x, y;
};

class FrameNeighbourTest : public testing::TestWithParam<FrameCase> {};

// Table 6-3 around macroblock 4 of a 3x3 picture; chroma of 4:2:0 (8x8) and 4:2:2 (8x16).
TEST_P(FrameNeighbourTest, Table6_3) {
  const FrameCase c = GetParam();
  Picture p(3, 3, false);
  const NeighbourLocation n = GetNeighbour(p.grid, p.at(4), c.xN, c.yN, c.maxW, c.maxH);
  ASSERT_EQ(n.available, c.available);
  if (!c.available) return;
  EXPECT_EQ(n.mbAddr, c.mbAddr);
  EXPECT_EQ(n.x, c.x);
  EXPECT_EQ(n.y, c.y);
}

INSTANTIATE_TEST_SUITE_P(
    Locations, FrameNeighbourTest,
    testing::Values(FrameCase{-1, -1, 16, 16, true, 0, 15, 15},  // D
                    FrameCase{-1, 7, 16, 16, true, 3, 15, 7},    // A
                    FrameCase{5, -1, 16, 16, true, 1, 5, 15},    // B
                    FrameCase{5, 9, 16, 16, true, 4, 5, 9},      // the macroblock itself
                    FrameCase{16, -1, 16, 16, true, 2, 0, 15},   // C
                    FrameCase{16, 0, 16, 16, false, -1, 0, 0},   // right of it: not decoded
                    FrameCase{3, 16, 16, 16, false, -1, 0, 0},   // below it
                    FrameCase{-1, 3, 8, 8, true, 3, 7, 3},       // chroma A
                    FrameCase{8, -1, 8, 8, true, 2, 0, 7},       // chroma C
                    FrameCase{0, -1, 8, 16, true, 1, 0, 15},     // 4:2:2 chroma B
                    FrameCase{-1, 12, 8, 16, true, 3, 7, 12}));  // 4:2:2 chroma A

struct MbaffCase {
  const char* row;      // the row of Table 6-4
  bool currentField;    // the current macroblock is a field macroblock
  bool bottom;          // the current macroblock is the bottom one of its pair
  bool neighbourField;  // the neighbouring pair (A, B, C or D) is a field pair
  int xN, yN;
  bool available;
  int mbAddr;  // D = 0/1, B = 2/3, C = 4/5, A = 6/7 (top/bottom), the current pair 8/9
  int y;       // yW
};

class MbaffNeighbourTest : public testing::TestWithParam<MbaffCase> {};

// Table 6-4 around pair 4 (macroblocks 8 and 9) of a 3x2-pair picture: neighbours A = pair 3
// (6, 7), B = pair 1 (2, 3), C = pair 2 (4, 5), D = pair 0 (0, 1); maxH = 16.
TEST_P(MbaffNeighbourTest, Table6_4) {
  const MbaffCase c = GetParam();
  Picture p(3, 2, true);
  for (int a = 0; a < 8; ++a) p.records[a].mbField = c.neighbourField;
  p.records[8].mbField = p.records[9].mbField = c.currentField;
  const MbRecord& mb = p.at(c.bottom ? 9 : 8);
  const NeighbourLocation n = GetNeighbour(p.grid, mb, c.xN, c.yN, 16, 16);
  ASSERT_EQ(n.available, c.available) << c.row;
  if (!c.available) return;
  EXPECT_EQ(n.mbAddr, c.mbAddr) << c.row;
  EXPECT_EQ(n.y, c.y) << c.row;
  EXPECT_EQ(n.x, (c.xN + 16) % 16) << c.row;
}

INSTANTIATE_TEST_SUITE_P(
    Locations, MbaffNeighbourTest,
    testing::Values(
        // above left (D; A for a bottom frame macroblock)
        MbaffCase{"D, frame top", false, false, true, -1, -1, true, 1, 15},
        MbaffCase{"above left A, frame bottom, frame left", false, true, false, -1, -1, true, 6,
                  15},
        MbaffCase{"above left A, frame bottom, field left", false, true, true, -1, -1, true, 7, 7},
        MbaffCase{"D, field top, frame D", true, false, false, -1, -1, true, 1, 14},
        MbaffCase{"D, field top, field D", true, false, true, -1, -1, true, 0, 15},
        MbaffCase{"D, field bottom", true, true, false, -1, -1, true, 1, 15},
        // left (A)
        MbaffCase{"A, frame top, frame left", false, false, false, -1, 5, true, 6, 5},
        MbaffCase{"A, frame top, field left, even", false, false, true, -1, 6, true, 6, 3},
        MbaffCase{"A, frame top, field left, odd", false, false, true, -1, 5, true, 7, 2},
        MbaffCase{"A, frame bottom, frame left", false, true, false, -1, 5, true, 7, 5},
        MbaffCase{"A, frame bottom, field left, even", false, true, true, -1, 6, true, 6, 11},
        MbaffCase{"A, frame bottom, field left, odd", false, true, true, -1, 5, true, 7, 10},
        MbaffCase{"A, field top, frame left, upper", true, false, false, -1, 5, true, 6, 10},
        MbaffCase{"A, field top, frame left, lower", true, false, false, -1, 10, true, 7, 4},
        MbaffCase{"A, field top, field left", true, false, true, -1, 5, true, 6, 5},
        MbaffCase{"A, field bottom, frame left, upper", true, true, false, -1, 5, true, 6, 11},
        MbaffCase{"A, field bottom, frame left, lower", true, true, false, -1, 10, true, 7, 5},
        MbaffCase{"A, field bottom, field left", true, true, true, -1, 5, true, 7, 5},
        // above (B; the top macroblock of the pair for a bottom frame macroblock)
        MbaffCase{"B, frame top", false, false, true, 3, -1, true, 3, 15},
        MbaffCase{"curr - 1, frame bottom", false, true, true, 3, -1, true, 8, 15},
        MbaffCase{"B, field top, frame B", true, false, false, 3, -1, true, 3, 14},
        MbaffCase{"B, field top, field B", true, false, true, 3, -1, true, 2, 15},
        MbaffCase{"B, field bottom", true, true, false, 3, -1, true, 3, 15},
        // above right (C)
        MbaffCase{"C, frame top", false, false, true, 16, -1, true, 5, 15},
        MbaffCase{"C, frame bottom", false, true, true, 16, -1, false, 4, 0},
        MbaffCase{"C, field top, frame C", true, false, false, 16, -1, true, 5, 14},
        MbaffCase{"C, field top, field C", true, false, true, 16, -1, true, 4, 15},
        MbaffCase{"C, field bottom", true, true, false, 16, -1, true, 5, 15}),
    [](const testing::TestParamInfo<MbaffCase>& info) {
      std::string name = info.param.row;
      for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

}  // namespace
}  // namespace kelo
