/*
 * Checks ParsePps against one fixed byte string and against PPSs that WritePps assembles from a
 * PpsSyntax. A test changes fields of that description, Parse turns it into bytes and runs the
 * parser, and the expectations look at the returned PicParamSet, the FieldLog or the thrown
 * StreamError. The second chroma offset of -5 is the last element written, so reading it back
 * shows that the elements before it were consumed at the right widths. WritePps must therefore
 * keep its writes in the order in which the parser reads.
 */
#include "syntax/pps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/errors.h"
#include "syntax/parameter_sets.h"
#include "syntax/rbsp_builder.h"

namespace kelo {
namespace {

using test::RbspBuilder;
using test::RbspInput;

// PPS RBSP of a 64x64 baseline stream made by x264: ids 0, CAVLC, one slice group, 3 refs,
// pic_init_qp_minus26 -3, chroma_qp_index_offset -2, deblocking control, no extension.
const std::vector<uint8_t> kBaselinePps = {0xCB, 0x83, 0xCB, 0x20};

TEST(Pps, WithoutExtensionSecondChromaOffsetIsTheFirst) {
  RbspInput in(kBaselinePps);
  ParameterSets sets;
  PicParamSet pps;
  // The result is a bit position: the elements fill the first three bytes and two bits of 0x20, 26
  // bits in all, and the stop bit comes next.
  EXPECT_EQ(ParsePps(in.reader, sets, pps, nullptr), 26);
  EXPECT_EQ(pps.valid, 1);
  EXPECT_EQ(pps.hasExtension, 0);
  EXPECT_EQ(pps.num_ref_idx_l0_default_active_minus1, 2);
  // The code 00111 is codeNum 6, and even numbers map to negative values, so it reads as -3. The
  // chroma offset 00101 is codeNum 4, hence -2.
  EXPECT_EQ(pps.pic_init_qp_minus26, -3);
  EXPECT_EQ(pps.chroma_qp_index_offset, -2);
  // The stream has no such element; without an extension the value is copied from
  // chroma_qp_index_offset.
  EXPECT_EQ(pps.second_chroma_qp_index_offset, -2);
  EXPECT_EQ(pps.deblocking_filter_control_present_flag, 1);
}

// Describes the PPS that WritePps emits. Parse({}, sets) uses these defaults, so changing one
// alters the tests that expect ids 3 and 1 or the extension.
struct PpsSyntax {
  int pic_parameter_set_id = 3;
  int seq_parameter_set_id = 1;
  int num_slice_groups_minus1 = 0;
  int slice_group_map_type = 0;
  int map_units = 4;     // explicit map: pic_size_in_map_units_minus1 + 1
  // Setting this below map_units makes the announced count disagree with the data, which the
  // ExplicitMapPastTheEnd case needs.
  int ids_written = -1;  // slice_group_id values written; -1: map_units of them
  bool extension = true;
  int transform_8x8_mode_flag = 1;
  int num_ref_idx_l0_default_active_minus1 = 0;
  // Must agree with the ParameterSets given to the parser: the writer emits the flags for this
  // format, while the parser takes the format from the stored SPS.
  bool chroma444 = false;  // the SPS it names is 4:4:4: six 8x8 lists
};

// Writes the PPS; the explicit slice group ids count 0, 1, 2, ... modulo the group count.
std::vector<uint8_t> WritePps(const PpsSyntax& s) {
  RbspBuilder b;
  b.Ue(s.pic_parameter_set_id)
      .Ue(s.seq_parameter_set_id)
      .Flag(1)
      .Flag(1)
      .Ue(s.num_slice_groups_minus1);
  // Types other than 4 and 6 get no parameters here, so a test that uses one of them with several
  // groups must first extend this block.
  if (s.num_slice_groups_minus1 > 0) {
    b.Ue(s.slice_group_map_type);
    if (s.slice_group_map_type == 6) {
      const int groups = s.num_slice_groups_minus1 + 1;
      // Ceil(Log2(groups)) for up to 8 groups: 2 groups need 1 bit, 3 or 4 need 2, and 5 to 8 need
      // 3.
      const int bits = groups > 4 ? 3 : groups > 2 ? 2 : 1;
      b.Ue(s.map_units - 1);
      const int ids = s.ids_written < 0 ? s.map_units : s.ids_written;
      for (int i = 0; i < ids; ++i) b.U(bits, i % groups);
    } else if (s.slice_group_map_type == 4) {
      b.Flag(1).Ue(9);
    }
  }
  b.Ue(s.num_ref_idx_l0_default_active_minus1)
      .Ue(1)
      .Flag(1)
      .U(2, 2)
      .Se(4)
      .Se(-1)
      .Se(3)
      .Flag(0)
      .Flag(1)
      .Flag(0);
  if (s.extension) {
    b.Flag(s.transform_8x8_mode_flag).Flag(1);  // pic_scaling_matrix_present_flag
    // The 8x8 lists are present only with the 8x8 transform: 6 + 2 = 8 flags normally, 6 + 6 = 12
    // for 4:4:4, and 6 when the transform flag is 0.
    const int lists = 6 + (s.chroma444 ? 6 : 2) * s.transform_8x8_mode_flag;
    for (int i = 0; i < lists; ++i) b.Flag(0);
    b.Se(-5);  // second_chroma_qp_index_offset, when all lists were read
  }
  return b.Finish();
}

// A StreamError from ParsePps passes through to the caller, which the error tests rely on. The log
// is optional.
PicParamSet Parse(const PpsSyntax& s, const ParameterSets& sets, FieldLog* log = nullptr) {
  RbspInput in(WritePps(s));
  PicParamSet pps;
  ParsePps(in.reader, sets, pps, log);
  return pps;
}

TEST(Pps, ReadsTheExtension) {
  ParameterSets sets;
  const PicParamSet pps = Parse({}, sets);
  EXPECT_EQ(pps.pic_parameter_set_id, 3);
  EXPECT_EQ(pps.hasExtension, 1);
  EXPECT_EQ(pps.transform_8x8_mode_flag, 1);
  EXPECT_EQ(pps.weighted_bipred_idc, 2);
  EXPECT_EQ(pps.chroma_qp_index_offset, 3);
  EXPECT_EQ(pps.constrained_intra_pred_flag, 1);
}

// Ignores both notifications; it is here because StoreSps takes a listener. The counting is done
// by the lambda in the test below.
class CountingListener : public ActivationListener {
 public:
  void FinishPicture() override {}
  void SequenceActivated(const SeqParamSet&, const ActiveFormat&, bool) override {}
};

// The number of scaling lists follows the chroma format of the SPS stored under the PPS's id.
TEST(Pps, ScalingListCountFollowsTheStoredSps) {
  ParameterSets sets;
  FieldLog log420, log444;
  // Nothing is stored under SPS id 1 yet, and the parser is expected to read 8 lists in that case.
  Parse({}, sets, &log420);
  SeqParamSet sps;
  sps.valid = 1;
  sps.seq_parameter_set_id = 1;
  sps.chroma_format_idc = 3;
  CountingListener listener;
  sets.StoreSps(sps, listener);
  PpsSyntax s444;
  s444.chroma444 = true;
  const PicParamSet pps = Parse(s444, sets, &log444);
  auto count = [](const FieldLog& log) {
    int n = 0;
    for (const FieldEntry& e : log.entries())
      n += std::string(e.name) == "pic_scaling_list_present_flag";
    return n;
  };
  EXPECT_EQ(count(log420), 8);
  EXPECT_EQ(count(log444), 12);
  // Reading only 8 of the 12 flags would start this element four bits early and give another
  // value.
  EXPECT_EQ(pps.second_chroma_qp_index_offset, -5);
}

struct SliceGroupIdCase {
  int groups;
  int bits;
};

class SliceGroupIdBits : public testing::TestWithParam<SliceGroupIdCase> {};

// The counts 2, 3, 4, 5 and 8 lie on both sides of the points where the id width changes. Ten map
// units exceed the largest count, so the ids wrap around in each case.
TEST_P(SliceGroupIdBits, PerGroupCount) {
  PpsSyntax s;
  s.num_slice_groups_minus1 = GetParam().groups - 1;
  s.slice_group_map_type = 6;
  s.map_units = 10;
  ParameterSets sets;
  FieldLog log;
  const PicParamSet pps = Parse(s, sets, &log);
  // Fatal on a mismatch, because the loop below indexes ten elements.
  ASSERT_EQ(pps.slice_group_id.size(), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(pps.slice_group_id[i], i % GetParam().groups);
  EXPECT_EQ(pps.second_chroma_qp_index_offset, -5);  // everything after the ids lines up
  // Seven elements precede the ids: the two parameter set ids, two flags, the group count, the map
  // type and the map size, which take entries 0 to 6.
  EXPECT_EQ(log.entries()[7].Label(), "slice_group_id[0]");
}

INSTANTIATE_TEST_SUITE_P(Pps, SliceGroupIdBits,
                         testing::Values(SliceGroupIdCase{2, 1}, SliceGroupIdCase{3, 2},
                                         SliceGroupIdCase{4, 2}, SliceGroupIdCase{5, 3},
                                         SliceGroupIdCase{8, 3}));

TEST(Pps, ChangeDirectionAndRateOfMapTypes3To5) {
  PpsSyntax s;
  s.num_slice_groups_minus1 = 1;
  // Type 4 makes WritePps emit direction flag 1 and rate 9 in place of an id list.
  s.slice_group_map_type = 4;
  ParameterSets sets;
  const PicParamSet pps = Parse(s, sets);
  EXPECT_EQ(pps.slice_group_change_direction_flag, 1);
  EXPECT_EQ(pps.slice_group_change_rate_minus1, 9);
  EXPECT_EQ(pps.second_chroma_qp_index_offset, -5);
}

// One row of the error table: change turns the valid default PPS into the faulty one. It is a
// plain function pointer, so the lambdas in the table cannot capture.
struct PpsErrorCase {
  const char* name;
  void (*change)(PpsSyntax&);
  const char* text;
};

class PpsErrors : public testing::TestWithParam<PpsErrorCase> {};

TEST_P(PpsErrors, RaiseCode170) {
  PpsSyntax s;
  GetParam().change(s);
  ParameterSets sets;
  try {
    Parse(s, sets);
    // Reached only when Parse did not throw; FAIL records the failure and leaves the test.
    FAIL() << "no error";
  } catch (const StreamError& e) {
    EXPECT_EQ(e.code, 170);
    // The thrown text ends in a line feed that the table leaves out.
    EXPECT_EQ(e.text, std::string(GetParam().text) + "\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pps, PpsErrors,
    testing::Values(PpsErrorCase{"PpsId256", [](PpsSyntax& s) { s.pic_parameter_set_id = 256; },
                                 "Invalid pic_parameter_set_id in PPS"},
                    PpsErrorCase{"SpsId32", [](PpsSyntax& s) { s.seq_parameter_set_id = 32; },
                                 "Invalid seq_parameter_set_id in PPS"},
                    PpsErrorCase{"NineSliceGroups",
                                 [](PpsSyntax& s) { s.num_slice_groups_minus1 = 8; },
                                 "num_slice_groups_minus1 is larger than 7"},
                    PpsErrorCase{"RefIdx32",
                                 [](PpsSyntax& s) { s.num_ref_idx_l0_default_active_minus1 = 32; },
                                 "num_ref_idx_l0_default_active_minus1 is larger than 31"},
                    // An explicit map claiming more ids than the unit holds bits.
                    PpsErrorCase{"ExplicitMapPastTheEnd",
                                 [](PpsSyntax& s) {
                                   // Two groups make each id one bit wide. The map announces 1000
                                   // ids, but only 40 id bits and a few dozen bits of later
                                   // elements follow, so the claim cannot be met.
                                   s.num_slice_groups_minus1 = 1;
                                   s.slice_group_map_type = 6;
                                   s.map_units = 1000;
                                   s.ids_written = 40;
                                 },
                                 "pic_size_in_map_units_minus1 exceeds the PPS data"}),
    [](const testing::TestParamInfo<PpsErrorCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelo
