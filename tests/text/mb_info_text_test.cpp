/*
 * Compares the texts about one macroblock (general information, prediction, reference lists,
 * deblocking strengths) with expected texts, down to tabs, padding and CR LF. Small fixture
 * streams are stepped to a picture by output number, and the text functions then read the
 * session's current picture, so the step has to come first. One stream is cut by its test to get
 * lost macroblocks. Two further tests cover the capacity of the bounded text buffer and the names
 * of the prediction modes.
 */
#include "ui/text/mb_info_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/accessors.h"
#include "tests/text/info_text_helpers.h"
#include "ui/text/bounded_text.h"

namespace kelo {
namespace {

// high_ipb.264 (tests/data/text/make_fixtures.sh): 64x64 High profile CAVLC, output order
// I P-less B P B P: picture 1 is the IDR (decoding number 1), picture 2 a B picture between
// pictures 1 and 3 (POC 0 and 4), picture 3 a P picture. The expected texts below were checked
// line by line against the layouts of the MB Info tab (steps 1 to 8), the Pred Info tab (steps
// 1 to 5), RefList Info and Bs Info; the positions and byte counts by hand from bitPosition
// and bits.
class MbInfoTexts : public ::testing::Test {
 protected:
  // Each call opens the stream afresh and steps from its start, so tests can ask for pictures in
  // any order. A tab name other than mb, pred or ref gives the strengths text. Only the MB text is
  // handed the file's bytes, for its data block.
  std::string Text(int picture, const std::string& tab, int mbX, int mbY) {
    FixtureSession f("high_ipb.264");
    EXPECT_TRUE(f.StepTo(picture));
    const MbSelection mb{0, mbX, mbY};
    const StreamBytes data(FixturePath("high_ipb.264"));
    if (tab == "mb") return MbInfoText(&f.session, mb, &data);
    if (tab == "pred") return PredInfoText(&f.session, mb);
    if (tab == "ref") return RefListText(&f.session, mb);
    return BsInfoText(&f.session, mb);
  }
};

// Whole bytes are shown, so the first and last also carry neighbouring bits: 6 before the
// macroblock, then its 255, leave 3 of the 33 * 8 = 264 bits for what follows. Address 5 = 1 + 4 *
// 1.
TEST_F(MbInfoTexts, Intra8x8MacroblockWithItsBytes) {
  // bitPosition 10406 = 8 * 0x514 + 6: byte 0x514, bit 7 - 6 = 1; (6 + 255 + 7) / 8 = 33 bytes,
  // a new line before every fourth; cbp 47 = 101111b, luma 0xF, chroma 2.
  EXPECT_EQ(Text(1, "mb", 1, 1),
            "==== MB 5(1, 1) ====\r\n"
            "    Location\t: (16, 16)\r\n"
            "    Slice No.\t: 0\r\n"
            "    Slice Type\t: I Slice\r\n"
            "    MB Type\t: (0)I_8x8\r\n"
            "    File Pos\t: 0x514:1\r\n"
            "    Bit Number\t: 255\r\n"
            "    QP\t\t: 29\r\n"
            "    QPC\t\t: 27, 27\r\n"
            "    CBP\t\t: 47(101111, with L:0xF, C: 2)\r\n"
            "\r\n+++++++ Data +++++++"
            "\r\n    0x73, 0x10, 0xd6, 0x78, "
            "\r\n    0x00, 0xf9, 0xfc, 0xf7, "
            "\r\n    0xa6, 0x5f, 0x6c, 0x7f, "
            "\r\n    0xb9, 0x81, 0xc8, 0xd8, "
            "\r\n    0x0c, 0x00, 0xc2, 0xff, "
            "\r\n    0x70, 0x25, 0xe9, 0x8d, "
            "\r\n    0x20, 0x5f, 0x23, 0x7c, "
            "\r\n    0x3c, 0x22, 0x66, 0x86, "
            "\r\n    0x95, ");
}

// Builds the data block from the file itself, so the bytes written out in the test above are tied
// to the stream.
TEST_F(MbInfoTexts, DataBlockHoldsTheFileBytesOfTheMacroblock) {
  const std::string file = ReadTextFile(FixturePath("high_ipb.264"));
  const std::string text = Text(1, "mb", 1, 1);
  std::string expected;
  for (int i = 0; i < 33; ++i) {
    char hex[8];
    // The cast to an unsigned byte stops sign extension: 0xd6 in a signed char would become
    // 0xffffffd6.
    std::snprintf(hex, sizeof hex, "0x%02x, ", static_cast<uint8_t>(file[0x514 + i]));
    expected += (i % 4 == 0 ? "\r\n    " : "") + std::string(hex);
  }
  EXPECT_EQ(text.substr(text.find("+++++++ Data +++++++") + 20), expected);
}

// The coded block pattern is part of an Intra 16x16 type: I_16x16_0_2_0 is mode 0, chroma 2, luma
// 0. File Pos 0x670:5 is bit 7 - 5 = 2 of that byte, so (2 + 150 + 7) / 8 = 19 bytes follow. The
// label is MB type here but MB Type for I_8x8, and case counts in the comparison.
TEST_F(MbInfoTexts, Intra16x16HasNoCbpLine) {
  EXPECT_EQ(Text(1, "mb", 0, 3),
            "==== MB 12(0, 3) ====\r\n"
            "    Location\t: (0, 48)\r\n"
            "    Slice No.\t: 0\r\n"
            "    Slice Type\t: I Slice\r\n"
            "    MB type\t: (9)I_16x16_0_2_0\r\n"
            "    File Pos\t: 0x670:5\r\n"
            "    Bit Number\t: 150\r\n"
            "    QP\t\t: 34\r\n"
            "    QPC\t\t: 31, 31\r\n"
            "\r\n+++++++ Data +++++++"
            "\r\n    0x85, 0x32, 0x00, 0x8f, "
            "\r\n    0x7d, 0x1e, 0x08, 0x48, "
            "\r\n    0x4e, 0x10, 0x2c, 0x47, "
            "\r\n    0xe0, 0xe8, 0x26, 0x38, "
            "\r\n    0x38, 0x80, 0x98, ");
}

// With no bits and a start at bit 7 - 7 = 0, the byte count is (0 + 0 + 7) / 8 = 0, and the text
// ends after the CBP line. The position is still given, in upper-case hex digits, while data bytes
// use lower case.
TEST_F(MbInfoTexts, SkippedMacroblockOfNoBitsHasNoDataBlock) {
  EXPECT_EQ(Text(2, "mb", 3, 0),
            "==== MB 3(3, 0) ====\r\n"
            "    Location\t: (48, 0)\r\n"
            "    Slice No.\t: 0\r\n"
            "    Slice Type\t: B Slice\r\n"
            "    MB type\t: (23)B_Skip\r\n"
            "    File Pos\t: 0x7F9:7\r\n"
            "    Bit Number\t: 0\r\n"
            "    QP\t\t: 35\r\n"
            "    QPC\t\t: 32, 32\r\n"
            "    CBP\t\t: 0(0, with L:0x0, C: 0)\r\n");
}

// Each mode is padded to 17 characters, trailing blanks included, so that the four columns line
// up. U and V share one chroma mode and one line.
TEST_F(MbInfoTexts, Intra4x4ModesByRowAndColumn) {
  EXPECT_EQ(Text(1, "pred", 0, 0),
            "==== MB 0(0, 0) ====\r\n"
            "    Location\t: (0, 0), \r\n"
            "    Slice No.\t: 0\r\n"
            "    Slice Type\t: I Slice\r\n"
            "    MB Type\t: (0)I_4x4\r\n"
            "    NumMbPart\t: 1\r\n"
            "    MbPartSize\t: (16, 16)\r\n"
            "\r\n"
            "++++ Intra Mode Info ++++\r\n"
            "    Y is Intra4x4PredMode\r\n"
            "    (2)DC            (1)Horizontal    (1)Horizontal    (1)Horizontal    \r\n"
            "    (0)Vertical      (0)Vertical      (6)HorizDown     (1)Horizontal    \r\n"
            "    (0)Vertical      (7)VertLeft      (2)DC            (2)DC            \r\n"
            "    (0)Vertical      (5)VertRight     (2)DC            (5)VertRight     \r\n"
            "\r\n"
            "    U/V are (0)8x8 Chroma DC\r\n");
}

TEST_F(MbInfoTexts, Intra8x8ModesOfTheFourBlocks) {
  // The blocks' modes are DC, Horizontal (top row) and DC, Horizontal (bottom row): each is
  // read at the block's top-left 4x4 position.
  EXPECT_EQ(Text(1, "pred", 1, 1),
            "==== MB 5(1, 1) ====\r\n"
            "    Location\t: (16, 16), \r\n"
            "    Slice No.\t: 0\r\n"
            "    Slice Type\t: I Slice\r\n"
            "    MB Type\t: (0)I_8x8\r\n"
            "    NumMbPart\t: 1\r\n"
            "    MbPartSize\t: (16, 16)\r\n"
            "\r\n"
            "++++ Intra Mode Info ++++\r\n"
            "    Y is Intra8x8PredMode\r\n"
            "    (2)DC            (1)Horizontal    \r\n"
            "    (2)DC            (1)Horizontal    \r\n"
            "\r\n"
            "    U/V are (1)8x8 Chroma Horizontal\r\n");
}

// The same number names different modes in luma and chroma: Vertical is 0 for Intra 16x16 but 2
// for chroma, so the two name tables cannot be swapped.
TEST_F(MbInfoTexts, Intra16x16Mode) {
  const std::string text = Text(1, "pred", 0, 3);
  EXPECT_NE(text.find("    MB Type\t: (9)I_16x16_0_2_0\r\n"), std::string::npos);
  EXPECT_NE(text.find("++++ Intra Mode Info ++++\r\n"
                      "    Y is Intra16x16PredMode\r\n"
                      "    mode: (0)16x16 Vertical\r\n"
                      "\r\n"
                      "    U/V are (2)8x8 Chroma Vertical\r\n"),
            std::string::npos);
}

// Coordinates are column first, so Block(1, 0) is the top-right quadrant. Its type P_L0_8x8 gives
// one vector line, while P_L0_4x4 at the top left gives four, row by row. Vector components are
// padded to two characters, as in MV( 8, 0) below MV(13, 0).
TEST_F(MbInfoTexts, P8x8SubblockTableAndSubPartitions) {
  EXPECT_EQ(Text(3, "pred", 2, 1),
            "==== MB 6(2, 1) ====\r\n"
            "    Location\t: (32, 16), \r\n"
            "    Slice No.\t: 0\r\n"
            "    Slice Type\t: P Slice\r\n"
            "    MB Type\t: (4)P_8x8ref0\r\n"
            "    NumMbPart\t: 4\r\n"
            "    MbPartSize\t: (8, 8)\r\n"
            "    Subblock Type: \r\n"
            "       +-----------------+----------------+\r\n"
            "       |    (3)P_L0_4x4  |    (0)P_L0_8x8 |\r\n"
            "       +-----------------+----------------+\r\n"
            "       |    (0)P_L0_8x8  |    (0)P_L0_8x8 |\r\n"
            "       +-----------------+----------------+\r\n"
            "\r\n"
            "****** Inter Info ******\r\n"
            "\r\nBlock(0, 0): \r\n"
            "  (0,0) L0=MV(13, 0),POC: 0,refIdx:0,DecNo: 1\r\n"
            "  (1,0) L0=MV( 8, 0),POC: 0,refIdx:0,DecNo: 1\r\n"
            "  (0,1) L0=MV( 2, 0),POC: 0,refIdx:0,DecNo: 1\r\n"
            "  (1,1) L0=MV( 8, 0),POC: 0,refIdx:0,DecNo: 1\r\n"
            "\r\nBlock(1, 0): \r\n"
            "  (0,0) L0=MV( 0, 0),POC: 0,refIdx:0,DecNo: 1\r\n"
            "\r\nBlock(0, 1): \r\n"
            "  (0,0) L0=MV( 1, 0),POC: 0,refIdx:0,DecNo: 1\r\n"
            "\r\nBlock(1, 1): \r\n"
            "  (0,0) L0=MV( 1,-2),POC: 0,refIdx:0,DecNo: 1\r\n");
}

// POC 0 with decoding number 1 is picture 1, and POC 4 with number 2 is picture 3, decoded before
// this B picture. The expected text runs on to the next Block heading, which shows that an L0
// quadrant gets no L1 line.
TEST_F(MbInfoTexts, B8x8DirectQuadrantsGiveBothLists) {
  const std::string text = Text(2, "pred", 3, 2);
  EXPECT_NE(text.find("    MB Type\t: (22)B_8x8\r\n"
                      "    NumMbPart\t: 4\r\n"
                      "    MbPartSize\t: (8, 8)\r\n"
                      "    Subblock Type: \r\n"
                      "       +-----------------+----------------+\r\n"
                      "       |(0)B_Direct_8x8  |    (1)B_L0_8x8 |\r\n"
                      "       +-----------------+----------------+\r\n"
                      "       |(0)B_Direct_8x8  |    (1)B_L0_8x8 |\r\n"
                      "       +-----------------+----------------+\r\n"),
            std::string::npos);
  // A direct quadrant: four 4x4 sub-partitions, each with both lists; an L0 quadrant one line.
  EXPECT_NE(text.find("\r\nBlock(0, 0): \r\n"
                      "  (0,0) L0=MV( 0, 0),POC: 0,refIdx:0,DecNo: 1\r\n"
                      "  (0,0) L1=MV( 0, 0),POC: 4,refIdx:0,DecNo: 2\r\n"
                      "  (1,0) L0=MV( 0, 0),POC: 0,refIdx:0,DecNo: 1\r\n"
                      "  (1,0) L1=MV( 0, 0),POC: 4,refIdx:0,DecNo: 2\r\n"
                      "  (0,1) L0=MV( 0, 0),POC: 0,refIdx:0,DecNo: 1\r\n"
                      "  (0,1) L1=MV( 0, 0),POC: 4,refIdx:0,DecNo: 2\r\n"
                      "  (1,1) L0=MV( 0, 0),POC: 0,refIdx:0,DecNo: 1\r\n"
                      "  (1,1) L1=MV( 0, 0),POC: 4,refIdx:0,DecNo: 2\r\n"
                      "\r\nBlock(1, 0): \r\n"
                      "  (0,0) L0=MV( 0, 0),POC: 0,refIdx:0,DecNo: 1\r\n"
                      "\r\nBlock(0, 1): \r\n"),
            std::string::npos);
}

// The macroblock is split in two, so there is no sub-block table and the headings say Pos instead
// of Block. The second part lies below the first, at (0, 1). The vectors are left open.
TEST_F(MbInfoTexts, PartitionsOf16x8) {
  const std::string text = Text(3, "pred", 1, 1);
  EXPECT_NE(text.find("    MbPartSize\t: (16, 8)\r\n\r\n****** Inter Info ******\r\n"
                      "\r\nPos(0, 0): \r\n    L0=MV("),
            std::string::npos);
  EXPECT_NE(text.find("\r\nPos(0, 1): \r\n    L0=MV("), std::string::npos);
}

// The 2 in the heading is the output number, while Dec Order holds decoding numbers: the single
// entry of list1 is picture 3, the second to be decoded.
TEST_F(MbInfoTexts, RefListsOfABPicture) {
  EXPECT_EQ(Text(2, "ref", 3, 2),
            "==== frame 2 ref frame list ====\r\n\r\n"
            "list0 with 1 entries\r\n"
            "-POC Order:  0, \r\n"
            "-Dec Order:  1, \r\n\r\n"
            "list1 with 1 entries\r\n"
            "-POC Order:  4, \r\n"
            "-Dec Order:  2, \r\n\r\n");
}

// An empty list gives only its count line, with no order lines and no blank line after it.
TEST_F(MbInfoTexts, RefListsOfAnIPicture) {
  EXPECT_EQ(
      Text(1, "ref", 0, 0),
      "==== frame 1 ref frame list ====\r\n\r\nlist0 with 0 entries\r\nlist1 with 0 entries\r\n");
}

// With the 8x8 transform, edges 1 and 3 would run through the middle of blocks, so they are left
// out. Each line has 16 values, one per luma sample along the edge. This intra macroblock has 4 on
// its outer edges and 3 inside.
TEST_F(MbInfoTexts, StrengthsWith8x8TransformShowEdges0And2GroupedByEight) {
  EXPECT_EQ(Text(1, "bs", 1, 1),
            "==== MB Strength  ====\r\n"
            "MB   5(  1,   1), frame 1\r\n"
            "FilterOffsetA: 0, \r\nFilterOffsetB: 0\r\n"
            "\r\nVertical edges: \r\n"
            "V Edge0: |4, 4, 4, 4, 4, 4, 4, 4 | 4, 4, 4, 4, 4, 4, 4, 4 | \r\n"
            "V Edge2: |3, 3, 3, 3, 3, 3, 3, 3 | 3, 3, 3, 3, 3, 3, 3, 3 | \r\n"
            "\r\nHorizental edges: \r\n"
            "H Edge0: |4, 4, 4, 4, 4, 4, 4, 4 | 4, 4, 4, 4, 4, 4, 4, 4 | \r\n"
            "H Edge2: |3, 3, 3, 3, 3, 3, 3, 3 | 3, 3, 3, 3, 3, 3, 3, 3 | \r\n");
}

// The loop only asks that the eight edge lines exist; values are compared for the first two
// vertical edges.
TEST_F(MbInfoTexts, StrengthsWith4x4TransformShowFourEdgesGroupedByFour) {
  const std::string text = Text(1, "bs", 0, 0);
  for (const char* edge :
       {"V Edge0", "V Edge1", "V Edge2", "V Edge3", "H Edge0", "H Edge1", "H Edge2", "H Edge3"})
    EXPECT_NE(text.find(edge), std::string::npos) << edge;
  // Intra: internal edges 3, the picture's left and top edges are not filtered (0).
  EXPECT_NE(text.find("V Edge0: |0, 0, 0, 0 | 0, 0, 0, 0 | 0, 0, 0, 0 | 0, 0, 0, 0 | \r\n"
                      "V Edge1: |3, 3, 3, 3 | 3, 3, 3, 3 | 3, 3, 3, 3 | 3, 3, 3, 3 | \r\n"),
            std::string::npos);
}

// baseline_nodeblock.264: 64x64 Baseline CAVLC without the loop filter (cropped to 64x56, two
// slices per picture).
TEST(MbInfoText, StrengthsOfAnUnfilteredMacroblockAreNotAvailable) {
  FixtureSession f("baseline_nodeblock.264");
  ASSERT_TRUE(f.StepTo(1));
  // The same text is given with no current picture, so the successful step above is what ties it
  // to the loop filter being off.
  EXPECT_EQ(BsInfoText(&f.session, {0, 1, 1}), "BS info not available\r\n");
}

// mbaff.264: two MBAFF pictures; in picture 2 the pairs of columns 1 and 2 in the lower pair
// row are field macroblocks. Addresses are pair-ordered: 2 * (mbX + 4 * (mbY / 2)) + mbY % 2.
TEST(MbInfoText, CodingTypeOfMbaffMacroblocks) {
  FixtureSession f("mbaff.264");
  // Compares only as many characters as the expected text holds, so the lines after the macroblock
  // type are left open. The session is captured by reference, so the picture current at the call
  // is the one read.
  auto begins = [&](int mbX, int mbY, const std::string& expected) {
    EXPECT_EQ(MbInfoText(&f.session, {0, mbX, mbY}, nullptr).substr(0, expected.size()), expected);
  };
  ASSERT_TRUE(f.StepTo(1));
  begins(0, 0,
         "==== MB 0(0, 0) ====\r\n"
         "    Location\t: (0, 0)\r\n"
         "    Slice No.\t: 0\r\n"
         "    Slice Type\t: I Slice\r\n"
         "    Coding Type\t: Frame(MBAFF)\r\n"
         "    MB Type\t: (0)I_4x4\r\n");
  ASSERT_TRUE(f.StepTo(2));
  // Address 10 = 2 * (1 + 4 * 1) + 0, and the lower macroblock of the pair is 11. The upper one
  // carries the top field and the lower one the bottom field, yet the location is still 16 times
  // the column and row.
  begins(1, 2,
         "==== MB 10(1, 2) ====\r\n"
         "    Location\t: (16, 32)\r\n"
         "    Slice No.\t: 0\r\n"
         "    Slice Type\t: P Slice\r\n"
         "    Coding Type\t: Top Field(MBAFF)\r\n"
         "    MB type\t: (0)P_L0_16x16\r\n");
  begins(1, 3,
         "==== MB 11(1, 3) ====\r\n"
         "    Location\t: (16, 48)\r\n"
         "    Slice No.\t: 0\r\n"
         "    Slice Type\t: P Slice\r\n"
         "    Coding Type\t: Bottom Field(MBAFF)\r\n"
         "    MB type\t: (5)P_Skip\r\n");
}

// The second slice of picture 2 removed: its macroblocks are concealed.
TEST(MbInfoText, ConcealedMacroblockSaysSoAndNothingMore) {
  const std::string bytes = ReadTextFile(FixturePath("baseline_nodeblock.264"));
  std::vector<NalUnitSpan> slices;
  // Types 1 and 5 are non-IDR and IDR slices; parameter sets and other units are passed over here
  // but stay in the file.
  for (const NalUnitSpan& u : NalUnits(bytes))
    if (u.type == 1 || u.type == 5) slices.push_back(u);
  // Two slices for each of three pictures: slices[2] and slices[3] belong to picture 2, so index 3
  // is its second.
  ASSERT_EQ(slices.size(), 6u);
  TempDir dir;
  const std::string path = dir.path + "/lost.264";
  // The cut starts 3 bytes early to take the start code 00 00 01 along with the unit. The
  // temporary stream is closed at the end of the statement, before the session opens the file.
  std::ofstream(path, std::ios::binary)
      << bytes.substr(0, slices[3].start - 3) << bytes.substr(slices[3].start + slices[3].size);
  AnalysisSession session;
  ASSERT_NE(session.Open(path, 0, "/dev/null"), 0);
  ASSERT_EQ(session.NextPicture(), 0);
  ASSERT_EQ(session.NextPicture(), 0);
  ASSERT_EQ(EngineGetCurrentNumber(&session), 2);
  int concealed = 0;
  for (int mbY = 0; mbY < 4; ++mbY) {
    for (int mbX = 0; mbX < 4; ++mbX) {
      const MbInfo info = EngineGetMbInfo(&session, mbX, mbY, kMbPositionAndCounts, 0);
      // Bit 0x80 of sliceNum marks a concealed macroblock; the others are passed over.
      if (!(info.sliceNum & 0x80)) continue;
      ++concealed;
      EXPECT_EQ(MbInfoText(&session, {0, mbX, mbY}, nullptr),
                "==== MB " + std::to_string(mbX + 4 * mbY) + "(" + std::to_string(mbX) + ", " +
                    std::to_string(mbY) + ") ====\r\n    Concealed MB for data loss.\r\n");
    }
  }
  // Without this the test would also pass if no macroblock were concealed.
  EXPECT_GT(concealed, 0);
}

TEST(MbInfoText, NotAvailableTexts) {
  FixtureSession f("high_ipb.264");
  // No current picture yet.
  EXPECT_EQ(MbInfoText(&f.session, {0, 0, 0}, nullptr), "Info not available.");
  EXPECT_EQ(PredInfoText(&f.session, {0, 0, 0}), "Info not available.");
  EXPECT_EQ(RefListText(&f.session, {0, 0, 0}), "Not Available\r\n");
  EXPECT_EQ(BsInfoText(&f.session, {0, 0, 0}), "BS info not available\r\n");
  ASSERT_TRUE(f.StepTo(1));
  // Outside the picture, and a field record of a frame.
  EXPECT_EQ(MbInfoText(&f.session, {0, 4, 0}, nullptr), "Info not available.");
  EXPECT_EQ(PredInfoText(&f.session, {2, 0, 0}), "Info not available.");
}

TEST(BoundedText, TextsAreCutAtTheirCapacity) {
  BoundedText t(10);  // nine characters and the terminator
  t.Append("%s", "abcd");
  // Four characters are in and nine fit, so five of the six digits are taken: a piece is cut, not
  // dropped.
  t.Append("%d", 123456);
  EXPECT_EQ(t.str(), "abcd12345");
  EXPECT_TRUE(t.full());
  // A full buffer ignores further pieces, formatted or plain.
  t.Append("more");
  t.AppendText("more");
  EXPECT_EQ(t.str(), "abcd12345");
  // A piece longer than the formatter's own buffer.
  BoundedText wide(2000);
  const std::string name(1500, 'n');
  wide.Append("File Name\t: %s\r\n", name.c_str());
  EXPECT_EQ(wide.str(), "File Name\t: " + name + "\r\n");
  BoundedText cut(1000);
  cut.Append("%s", name.c_str());
  EXPECT_EQ(cut.str(), name.substr(0, 999));
}

// Numbers just past the last mode, and -1 for the NxN names, give an empty string rather than a
// null pointer, so the result can be printed without a check.
TEST(MbInfoText, ModeNamesOutsideTheTablesAreEmpty) {
  EXPECT_STREQ(IntraNxNModeName(8), "HorizUp");
  EXPECT_STREQ(IntraNxNModeName(9), "");
  EXPECT_STREQ(IntraNxNModeName(-1), "");
  EXPECT_STREQ(Intra16x16ModeName(3), "16x16 Plane");
  EXPECT_STREQ(Intra16x16ModeName(4), "");
  EXPECT_STREQ(ChromaPredModeName(2), "8x8 Chroma Vertical");
  EXPECT_STREQ(ChromaPredModeName(4), "");
}

}  // namespace
}  // namespace kelo
