// Header trees: golden dumps of committed fixtures through `h264kelo-cli headers`, and the
// condition items of the SPS and slice trees case by case.
//
// The golden texts were checked by hand once: the element values of the SPS, PPS and slice
// trees of main_b_weighted against tests/data/headers/main_b_weighted.fields (the values
// `h264kelo-cli info --fields` prints; the slice of picture 3 is the third "# slice" block,
// its reordering commands 0/0, 0/15, 0/15, 0/0, 3 and its weight table), the SEI section of
// picture 9 of hrd_pic_struct against hrd_pic_struct.expected, and the NAL positions of
// hrd_pic_struct against the file's start codes.
#include "ui/text/header_trees.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"

namespace kelo {
namespace {

// Checks header trees along two paths. The command-line tool runs on committed streams, and the
// file it writes is compared byte for byte with a stored text. The tree builders are also called
// directly on records filled in by hand; parameter sets first go through ParameterSets with a
// listener that does nothing. The resulting trees are searched by exact item text, walked where
// the parent matters, or dumped where indentation and order matter. The tests share no mutable
// state, so they can run in any order.
const std::string kData = KELO_TEST_DATA;

// Binary mode keeps line endings as they are, so a \r\n against \n difference fails the golden
// comparison. A file that cannot be opened reads as an empty string, without an error of its own.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct GoldenCase {
  const char* name;
  const char* input;  // under tests/data
  const char* args;
  const char* golden;  // under tests/data/header_trees
};

class HeaderTreeGolden : public testing::TestWithParam<GoldenCase> {};

TEST_P(HeaderTreeGolden, DumpMatchesTheCheckedText) {
  const GoldenCase& c = GetParam();
  // The case name is part of the file name, so no case reads the output of another.
  const std::string out = ProgramTempDir() + "/header_tree_" + c.name + ".txt";
  const std::string command = std::string(KELO_CLI_PATH) + " headers " + kData + "/" + c.input +
                              " " + c.args + " -o " + out + " 2>/dev/null";
  // Stops before the comparison when the tool fails, because the output file may then be absent or
  // incomplete. The tool's stderr is discarded, so the command is printed for running it again by
  // hand.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_EQ(ReadText(out), ReadText(kData + "/header_trees/" + c.golden));
}

// The lambda makes the name field part of the test's name. GoogleTest therefore needs it to be
// unique here and made of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, HeaderTreeGolden,
    testing::Values(
        GoldenCase{"sps", "headers/main_b_weighted.264", "--tree sps", "main_b_weighted.sps.txt"},
        GoldenCase{"pps", "headers/main_b_weighted.264", "--tree pps", "main_b_weighted.pps.txt"},
        GoldenCase{"weighted_slice", "headers/main_b_weighted.264", "--tree slice --picture 3",
                   "main_b_weighted.slice3.txt"},
        GoldenCase{"mbaff_sps", "headers/high_mbaff_cqm.264", "--tree sps",
                   "high_mbaff_cqm.sps.txt"},
        GoldenCase{"mbaff_slice", "headers/high_mbaff_cqm.264", "--tree slice --picture 2",
                   "high_mbaff_cqm.slice2.txt"},
        GoldenCase{"nal", "sei/hrd_pic_struct.264", "--tree nal", "hrd_pic_struct.nal.txt"},
        GoldenCase{"sei", "sei/hrd_pic_struct.264", "--tree sei --picture 9",
                   "hrd_pic_struct.sei9.txt"}),
    [](const testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.name); });

TEST(HeadersCommand, UsageErrorsExitWithTwo) {
  const std::string cli = KELO_CLI_PATH;
  const std::string input = kData + "/sei/hrd_pic_struct.264";
  // Each argument string holds one error: an unknown tree, no -o, and picture 0. std::system
  // returns a wait status, in which exit code 2 is stored as 512, hence the WEXITSTATUS; the
  // golden test can compare with 0 directly because success is 0 in both forms.
  for (const std::string args : {" --tree vui -o -", " --tree sps", " --tree sei --picture 0 -o -"})
    EXPECT_EQ(WEXITSTATUS(std::system((cli + " headers " + input + args + " 2>/dev/null").c_str())),
              2)
        << args;
}

// Whether a tree holds an item with exactly this text.
bool HasItem(const HeaderTree& tree, const std::string& text) {
  // Depth-first search on the whole text, including the padding in front of a value: "  0 <- x" is
  // found, "0 <- x" is not. For the same reason "slice_type==B" and "if(slice_type == B)" count as
  // different items.
  for (const TreeNode& item : tree)
    if (item.text == text || HasItem(item.children, text)) return true;
  return false;
}

// One presence bit of a slice header and the condition item it brings.
struct PresenceCase {
  uint32_t bit;
  const char* item;
};

class SlicePresence : public testing::TestWithParam<PresenceCase> {};

// Builds the tree of one record twice, first with no presence bits set and then with them, so the
// item is shown to depend on the bits and not on the field values, which stay the same.
TEST_P(SlicePresence, ConditionItemFollowsItsBit) {
  SliceHeaderRecord h;
  h.slice_type = 1;  // B, so that the list-1 items may appear
  h.num_ref_idx_active_override_flag = 1;
  EXPECT_FALSE(HasItem(ShowSliceTree({h}), GetParam().item));
  // The override bit accompanies every tested bit and belongs to the flag set to 1 above.
  h.presence = GetParam().bit | kPresentNumRefIdxOverride;
  EXPECT_TRUE(HasItem(ShowSliceTree({h}), GetParam().item));
}

// The record stays a B slice in every row, yet the SP row expects its item: there the presence bit
// decides, not slice_type. The last row looks for the value line itself, which reads 0 because the
// field is never set.
INSTANTIATE_TEST_SUITE_P(
    Bits, SlicePresence,
    testing::Values(
        PresenceCase{kPresentFieldPicFlag, "if(!frame_mbs_only_flag)"},
        PresenceCase{kPresentIdrPicId, "if(nal_unit_type == 5)"},
        PresenceCase{kPresentPicOrderCntLsb, "if(pic_order_cnt == 0)"},
        PresenceCase{kPresentDeltaPicOrderCnt0,
                     "if( pic_order_cnt_type = = 1 && !delta_pic_order_always_zero_flag )"},
        PresenceCase{kPresentRedundantPicCnt, "if(redundant_pic_cnt_present_flag)"},
        PresenceCase{kPresentDirectSpatialMvPredFlag, "slice_type==B"},
        PresenceCase{kPresentNumRefIdxL1, "if(slice_type == B)"},
        PresenceCase{kPresentPredWeightTable, "pred_weight_table()"},
        PresenceCase{kPresentRefPicMarking, "dec_ref_pic_marking()"},
        PresenceCase{kPresentCabacInitIdc,
                     "if(entropy_coding_mode_flag && slice_type != I && slice_type != SI)"},
        PresenceCase{kPresentSpForSwitchFlag, "if(slice_type == SP)"},
        PresenceCase{kPresentDeblocking, "if(disable_deblocking_filter_idc != 1)"},
        PresenceCase{kPresentSliceGroupChangeCycle, "  0 <- slice_group_change_cycle"}));

TEST(SliceTree, FrameSliceShowsNoFieldItemsAndIdrShowsItsId) {
  SliceHeaderRecord h;
  h.slice_type = 7;  // I
  h.idr_pic_id = 3;
  h.presence = kPresentIdrPicId;
  const HeaderTree tree = ShowSliceTree({h});
  EXPECT_FALSE(HasItem(tree, "if(!frame_mbs_only_flag)"));
  EXPECT_FALSE(HasItem(tree, "if(field_pic_flag)"));
  EXPECT_FALSE(HasItem(tree, "ref_pic_list_reordering()"));
  const std::string dump = DumpTree(tree);
  // Each level indents by four spaces, so the condition sits at depth two (tree root, slice,
  // condition) and idr_pic_id must be the very next line, one level deeper. HasItem could not show
  // this nesting.
  EXPECT_NE(dump.find("        + if(nal_unit_type == 5)\n            +   3 <- idr_pic_id\n"),
            std::string::npos)
      << dump;
}

TEST(SliceTree, BottomFieldShowsTheFieldCondition) {
  SliceHeaderRecord h;
  h.field_pic_flag = 1;
  h.bottom_field_flag = 1;
  h.presence = kPresentFieldPicFlag;
  const HeaderTree tree = ShowSliceTree({h});
  // "if(field_pic_flag)" is an item of the slice, beside "if(!frame_mbs_only_flag)".
  const TreeNode& slice = tree[0].children[0];
  // Looks at the slice's direct children only. HasItem would also accept the item nested under
  // another condition.
  const auto field = std::find_if(slice.children.begin(), slice.children.end(),
                                  [](const TreeNode& n) { return n.text == "if(field_pic_flag)"; });
  ASSERT_NE(field, slice.children.end());
  ASSERT_EQ(field->children.size(), 1u);
  EXPECT_EQ(field->children[0].text, "  1 <- bottom_field_flag");
}

// Storing a parameter set requires a listener. These tests only read the stored sets back through
// the trees, so both callbacks are empty.
struct NoActivation final : ActivationListener {
  void FinishPicture() override {}
  void SequenceActivated(const SeqParamSet&, const ActiveFormat&, bool) override {}
};

// With frame_mbs_only_flag at 1, mb_adaptive_frame_field_flag must stay out of the tree, which the
// profile test relies on.
SeqParamSet BaseSps() {
  SeqParamSet s;
  s.valid = 1;
  s.frame_mbs_only_flag = 1;
  return s;
}

TEST(SpsTree, HighProfileItemsOnlyForTheListedProfiles) {
  for (const int profile : {66, 44, 244, 100, 110, 122, 144}) {
    SeqParamSet s = BaseSps();
    s.profile_idc = profile;
    // Chroma format 3 and the scaling matrix flag are set for every profile, so profile_idc alone
    // decides whether the items appear.
    s.chroma_format_idc = 3;
    s.seq_scaling_matrix_present_flag = 1;
    ParameterSets sets;
    NoActivation listener;
    sets.StoreSps(s, listener);
    const HeaderTree tree = ShowSpsTree(sets);
    // Expected for 100, 110, 122 and 144. 44 and 66 fall below 100, and 244 is excluded by name.
    const bool high = profile >= 100 && profile != 244;
    EXPECT_EQ(HasItem(tree, "  0 <- residual_colour_transform_flag"), high) << profile;
    EXPECT_EQ(HasItem(tree, "  0 <- seq_scaling_list_present_flag[7]"), high) << profile;
    EXPECT_FALSE(HasItem(tree, "  0 <- mb_adaptive_frame_field_flag")) << profile;
  }
}

// Three slice groups of one map type and the items their condition holds.
struct SliceGroupCase {
  int mapType;
  std::vector<std::string> items;  // the children of the map type's condition item
};

class PpsSliceGroups : public testing::TestWithParam<SliceGroupCase> {};

TEST_P(PpsSliceGroups, MapTypeConditionHoldsItsElements) {
  // Fields of several map types are filled at once, so an element shown under the wrong type makes
  // the list comparison fail. Entries left unset, such as run_length_minus1[1], are expected as 0.
  PicParamSet p;
  p.valid = 1;
  p.pic_parameter_set_id = 2;
  p.num_slice_groups_minus1 = 2;
  p.slice_group_map_type = GetParam().mapType;
  p.run_length_minus1[0] = 5;
  p.run_length_minus1[2] = 7;
  p.top_left[1] = 4;
  p.bottom_right[1] = 9;
  p.slice_group_change_rate_minus1 = 3;
  // A value of 2 means three map units, matching the three ids below. The tree shows it as
  // num_slice_group_map_units_minus1.
  p.pic_size_in_map_units_minus1 = 2;
  p.slice_group_id = {0, 2, 1};
  ParameterSets sets;
  NoActivation listener;
  sets.StorePps(std::move(p), listener);
  const HeaderTree tree = ShowPpsTree(sets);
  ASSERT_EQ(tree.size(), 1u);
  // The title carries the set's id, 2, not its place in the tree, which is 0.
  EXPECT_EQ(tree[0].text, "PictureParameterSet[2]");
  const auto groups =
      std::find_if(tree[0].children.begin(), tree[0].children.end(),
                   [](const TreeNode& n) { return n.text == "if(num_slice_groups_minus1 > 0)"; });
  ASSERT_NE(groups, tree[0].children.end());
  ASSERT_EQ(groups->children.size(), 2u);  // slice_group_map_type and the type's condition
  std::vector<std::string> items;
  for (const TreeNode& n : groups->children[1].children) items.push_back(n.text);
  // Compares whole lists, so a missing, extra or reordered element fails.
  EXPECT_EQ(items, GetParam().items);
}

INSTANTIATE_TEST_SUITE_P(
    MapTypes, PpsSliceGroups,
    testing::Values(SliceGroupCase{0,
                                   {"  5 <- run_length_minus1[0]", "  0 <- run_length_minus1[1]",
                                    "  7 <- run_length_minus1[2]"}},
                    // Rectangles for every group but the last (the background).
                    SliceGroupCase{2,
                                   {"  0 <- top_left[0]", "  0 <- bottom_right[0]",
                                    "  4 <- top_left[1]", "  9 <- bottom_right[1]"}},
                    SliceGroupCase{4,
                                   {"  0 <- slice_group_change_direction_flag",
                                    "  3 <- slice_group_change_rate_minus1"}},
                    SliceGroupCase{
                        6,
                        {"  2 <- num_slice_group_map_units_minus1", "  0 <- slice_group_id[0]",
                         "  2 <- slice_group_id[1]", "  1 <- slice_group_id[2]"}}));

TEST(SpsTree, OrderCountCycleListsEveryOffset) {
  SeqParamSet s = BaseSps();
  s.profile_idc = 77;
  s.pic_order_cnt_type = 1;
  s.num_ref_frames_in_pic_order_cnt_cycle = 2;
  s.offset_for_ref_frame[0] = -4;
  s.offset_for_ref_frame[1] = 6;
  ParameterSets sets;
  NoActivation listener;
  sets.StoreSps(s, listener);
  const std::string dump = DumpTree(ShowSpsTree(sets));
  // Values are right-aligned to three characters, which is why -4 has one space less in front than
  // 6. The cycle count of 2 gives exactly two offset lines, nested under the loop item.
  EXPECT_NE(dump.find("    + if(pic_order_cnt_type == 1)\n"
                      "        +   0 <- delta_pic_order_always_zero_flag\n"
                      "        +   0 <- offset_for_non_ref_pic\n"
                      "        +   0 <- offset_for_top_to_bottom_field\n"
                      "        +   2 <- num_ref_frames_in_pic_order_cnt_cycle\n"
                      "        + for( i = 0; i < num_ref_frames_in_pic_order_cnt_cycle; i++ )\n"
                      "            +  -4 <- offset_for_ref_frame[0]\n"
                      "            +   6 <- offset_for_ref_frame[1]\n"),
            std::string::npos)
      << dump;
  // The conditions for order count types 0 and 1 exclude each other.
  EXPECT_EQ(dump.find("if(pic_order_cnt_type == 0)"), std::string::npos);
}

}  // namespace
}  // namespace kelo
