// The tree dump, the NAL tree grown from events, and the SEI tree read back from a SyntaxFile.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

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
