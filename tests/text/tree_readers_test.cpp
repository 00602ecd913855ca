// The tree dump, the NAL tree grown from events, and the SEI tree read back from a SyntaxFile.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "ui/text/nal_tree.h"
#include "ui/text/sei_tree.h"
#include "ui/text/tree_node.h"

namespace kelo {
namespace {

TEST(DumpTree, FourBlanksPerLevel) {
  HeaderTree tree(1);
  tree[0].text = "root";
  tree[0].Element(7, "frame_num");
  tree[0].Add("if(x)").Element(-3, "offset", 2);
  EXPECT_EQ(DumpTree(tree),
            "+ root\n"
            "    +   7 <- frame_num\n"
            "    + if(x)\n"
            "        +  -3 <- offset[2]\n");
}

NalEvent Unit(int type, int length, int64_t end, int picture, int newPicture) {
  return NalEvent{type, length, end, picture, newPicture};
}

TEST(NalTree, GrowsPerPictureAndIgnoresUnitsDecodedAgain) {
  NalTree t;
  t.AddNalEvent(Unit(7, 10, 14, 1, 1));  // SPS: starts picture 1
  t.AddNalEvent(Unit(5, 100, 118, 1, 0));
  t.AddNalEvent(Unit(0, 0, 0, 2, 1));  // picture 1 finished
  t.AddNalEvent(Unit(1, 20, 142, 2, 0));
  // A seek back decodes picture 1 again: nothing is listed until decoding passes picture 2.
  t.AddNalEvent(Unit(5, 100, 118, 1, 0));
  t.AddNalEvent(Unit(0, 0, 0, 2, 1));
  t.AddNalEvent(Unit(0, 0, 0, 3, 1));
  t.AddNalEvent(Unit(1, 20, 300, 3, 0));
  EXPECT_EQ(DumpTree(t.tree()),
            "+ NAL(Pic No. in decoding order)\n"
            "    + Before First Picture\n"
            "    + Pic 1(Dec Order)\n"
            "        + NAL Type: SPS, Len: 10, Pos: 4(0x4)\n"
            "        + NAL Type: IDR, Len: 100, Pos: 18(0x12)\n"
            "    + Pic 2(Dec Order)\n"
            "        + NAL Type: SLICE, Len: 20, Pos: 122(0x7a)\n"
            "    + Pic 3(Dec Order)\n"
            "        + NAL Type: SLICE, Len: 20, Pos: 280(0x118)\n");
  t.Reset();
  t.AddNalEvent(Unit(6, 5, 9, 0, 0));  // a new stream starts a new tree
  EXPECT_EQ(DumpTree(t.tree()),
            "+ NAL(Pic No. in decoding order)\n"
            "    + Before First Picture\n"
            "        + NAL Type: SEI, Len: 5, Pos: 4(0x4)\n");
}

// A restart decodes the last listed picture again: its units are not listed twice, whatever
// picture number they carry, and the stream dump of the same events gives the same lines.
TEST(NalTree, ExactAfterARestartIntoTheLastListedPicture) {
  const std::vector<NalEvent> events = {
      Unit(7, 10, 14, 1, 1), Unit(5, 100, 118, 1, 0), Unit(0, 0, 0, 2, 1), Unit(1, 20, 142, 2, 0),
      Unit(1, 20, 166, 2, 0),
      // Restart at the IDR picture: pictures 1 and 2 decoded again.
      Unit(5, 100, 118, 1, 0), Unit(0, 0, 0, 2, 1), Unit(1, 20, 142, 2, 0), Unit(1, 20, 166, 2, 0),
      Unit(0, 0, 0, 3, 1), Unit(1, 20, 190, 3, 0)};
  NalTree kept;
  std::string streamed;
  NalTree stream;
  stream.StreamTo([&](std::string_view line) { streamed += line; });
  for (const NalEvent& e : events) {
    kept.AddNalEvent(e);
    stream.AddNalEvent(e);
  }
  const std::string expected =
      "+ NAL(Pic No. in decoding order)\n"
      "    + Before First Picture\n"
      "    + Pic 1(Dec Order)\n"
      "        + NAL Type: SPS, Len: 10, Pos: 4(0x4)\n"
      "        + NAL Type: IDR, Len: 100, Pos: 18(0x12)\n"
      "    + Pic 2(Dec Order)\n"
      "        + NAL Type: SLICE, Len: 20, Pos: 122(0x7a)\n"
      "        + NAL Type: SLICE, Len: 20, Pos: 146(0x92)\n"
      "    + Pic 3(Dec Order)\n"
      "        + NAL Type: SLICE, Len: 20, Pos: 170(0xaa)\n";
  EXPECT_EQ(DumpTree(kept.tree()), expected);
  EXPECT_EQ(streamed, expected);
  EXPECT_TRUE(stream.tree().empty());
}

// Units without end, in one picture (a flood before the first slice) or spread over many: the
// tree keeps at most the bound and counts what it left out.
TEST(NalTree, BoundedWithACountOfTheUnitsLeftOut) {
  for (const int unitsPerPicture : {0, 1, 7}) {
    NalTree t;
    const int total = 3 * NalTree::kMaxListedUnits + 11;
    int picture = 0;
    for (int i = 0; i < total; ++i) {
      const bool next = unitsPerPicture > 0 && i % unitsPerPicture == 0;
      picture += next;
      t.AddNalEvent(Unit(9, 1, 5 * (i + 1), picture, next));
    }
    long long listed = 0;
    for (const TreeNode& p : t.tree()[0].children)
      listed += static_cast<long long>(p.children.size());
    EXPECT_LE(listed, NalTree::kMaxListedUnits) << unitsPerPicture;
    EXPECT_EQ(listed + t.omittedUnits(), total) << unitsPerPicture;
    EXPECT_EQ(t.tree()[0].children.front().text,
              "\u2026 " + std::to_string(t.omittedUnits()) + " earlier NAL units not listed");
    // The newest unit is listed last.
    EXPECT_EQ(
        t.tree()[0].children.back().children.back().text,
        "NAL Type: AUD, Len: 1, Pos: " + std::to_string(5 * total - 1) + "(0x" +
            [&] {
              char hex[32];
              std::snprintf(hex, sizeof hex, "%x", 5 * total - 1);
              return std::string(hex);
            }() +
            ")");
  }
}

class SeiTree : public testing::Test {
 protected:
  // Writes the lines and returns the offset of the line starting with `sectionLine`.
  int64_t Write(const std::string& text, const std::string& sectionLine) {
    std::ofstream(path_, std::ios::binary) << text;
    return static_cast<int64_t>(text.find(sectionLine));
  }
  // One file per test: the tests may run in parallel processes.
  std::string path_ = ProgramTempDir() + "/sei_tree_" +
                      testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
};

TEST_F(SeiTree, ReadsOneSectionWithItsDepths) {
  const std::string file =
      "0 Before First Picture\n"
      "0 Dec No 1\n"
      "1 sei_message\n"
      "2 recovery_point(payloadSize=1)\n"
      "3 0 <- recovery_frame_cnt\n"
      "1 sei_message\n"
      "3 7 <- skips a depth\n"
      "0 Dec No 2\n"
      "1 sei_message\n";
  HeaderTree tree;
  ASSERT_TRUE(ShowSeiTree(path_, Write(file, "0 Dec No 1"), tree));
  EXPECT_EQ(DumpTree(tree),
            "+ Dec No 1\n"
            "    + sei_message\n"
            "        + recovery_point(payloadSize=1)\n"
            "            + 0 <- recovery_frame_cnt\n"
            "    + sei_message\n"
            "        + 7 <- skips a depth\n");
}

TEST_F(SeiTree, PictureWithoutSeiShowsOnlyItsRoot) {
  HeaderTree tree;
  ASSERT_TRUE(ShowSeiTree(path_, Write("0 Dec No 4\n0 Dec No 5\n", "0 Dec No 5"), tree));
  EXPECT_EQ(DumpTree(tree), "+ Dec No 5\n");
}

TEST_F(SeiTree, MissingFileGivesAnEmptyTree) {
  HeaderTree tree(1);
  EXPECT_FALSE(ShowSeiTree("/nonexistent/sei.txt", 0, tree));
  EXPECT_TRUE(tree.empty());
}

}  // namespace
}  // namespace kelo
