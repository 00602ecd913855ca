/*
 * Parses sequence parameter sets from two sources, the bytes of an encoder's baseline stream and a
 * High profile SPS that WriteSps composes from the values in SpsSyntax. Tests change a value or
 * two of SpsSyntax, so a different result comes from that change. They check the parsed fields,
 * the field log, how unsupported and oversized values are treated, and the errors thrown. SpsEqual
 * and the scaling lists, including their raster storage order, are tested at the end.
 */
#include "syntax/sps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/errors.h"
#include "syntax/rbsp_builder.h"

namespace kelo {
namespace {

using test::RbspBuilder;
using test::RbspInput;

// SPS RBSP of a 64x64 baseline stream made by x264 (emulation prevention removed).
const std::vector<uint8_t> kBaselineSps = {
    0x42,              // profile_idc 66
    0xC0,              // constraint_set0 1, set1 1, set2..5 0, reserved_zero_2bits 0
    0x0A,              // level_idc 10
    0xD9, 0x04, 0x26,  // sps id 0, log2_max_frame_num_minus4 0, poc type 2, max_num_ref_frames 3,
                       // gaps 0, width_minus1 3, height_minus1 3, frame_mbs_only 1,
    0x84,              // direct_8x8 1, cropping 0, vui 1, aspect 0, overscan 0, video_signal 0,
                       // chroma_loc 0, timing_info 1
    0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0xCA,  // num_units_in_tick 1, time_scale 50,
    0x3C, 0x48, 0x99, 0x20,  // fixed_frame_rate 1, no HRD, pic_struct 0, restriction 1 ...
};

TEST(Sps, ParsesEncoderBaselineSps) {
  RbspInput in(kBaselineSps);
  SeqParamSet sps;
  // The data is 19 bytes. The last, 0x20, starts with two zero bits before the stop bit, so 18 * 8
  // + 2 = 146 bits are parsed.
  EXPECT_EQ(ParseSps(in.reader, sps, nullptr), 146);  // up to the rbsp_stop_one_bit
  EXPECT_EQ(sps.valid, 1);
  EXPECT_EQ(sps.profile_idc, 66);
  EXPECT_EQ(sps.constraint_set0_flag, 1);
  EXPECT_EQ(sps.constraint_set1_flag, 1);
  EXPECT_EQ(sps.level_idc, 10);
  // Profile 66 does not code this element, so the parser must fill in the inferred value.
  EXPECT_EQ(sps.chroma_format_idc, 1);  // absent: 4:2:0
  EXPECT_EQ(sps.pic_order_cnt_type, 2);
  EXPECT_EQ(sps.max_num_ref_frames, 3);
  EXPECT_EQ(sps.pic_width_in_mbs_minus1, 3);
  EXPECT_EQ(sps.pic_height_in_map_units_minus1, 3);
  EXPECT_EQ(sps.frame_mbs_only_flag, 1);
  EXPECT_EQ(sps.vui.time_scale, 50u);
  EXPECT_EQ(sps.vui.matrix_coefficients, 2);  // absent: unspecified
  EXPECT_EQ(sps.vui.log2_max_mv_length_vertical, 8);
  EXPECT_EQ(sps.vui.max_dec_frame_buffering, 3);
}

TEST(Sps, FieldLogHasTheElementsReadInOrder) {
  RbspInput in(kBaselineSps);
  SeqParamSet sps;
  FieldLog log;
  ParseSps(in.reader, sps, &log);
  std::vector<std::string> labels;
  for (const FieldEntry& e : log.entries()) labels.push_back(e.Label());
  // Asserted, since the fixed indices below need the full list.
  ASSERT_EQ(labels.size(), 39u);
  EXPECT_EQ(labels[0], "profile_idc");
  // Entry 0 is the profile and entries 1 to 6 are the six constraint flags.
  EXPECT_EQ(labels[7], "reserved_zero_2bits");
  // pic_order_cnt_type 2 has no elements of its own, so this comes right after it.
  EXPECT_EQ(labels[12], "max_num_ref_frames");
  EXPECT_EQ(labels[13], "gaps_in_frame_num_allowed_flag");
  EXPECT_EQ(labels.back(), "max_dec_frame_buffering");
  EXPECT_EQ(labels[26], "time_scale");
  EXPECT_EQ(log.entries()[26].value, 50);
}

// The elements of a High profile SPS; each case changes one of them.
struct SpsSyntax {
  int profile_idc = 100;
  int level_idc = 30;
  int seq_parameter_set_id = 1;
  int chroma_format_idc = 1;
  int separate_colour_plane_flag = 0;
  int log2_max_frame_num_minus4 = 2;
  // WriteSps writes the elements of type 1 whatever this says, so another value would put the
  // parser out of step.
  int pic_order_cnt_type = 1;
  int num_ref_frames_in_pic_order_cnt_cycle = 2;
  int cpb_cnt_minus1 = 1;
  // Unsigned, so that a test can pass a code number above INT_MAX.
  uint32_t pic_width_in_mbs_minus1 = 21;
};

// Writes each element in syntax order without checking it, so that illegal values reach the
// parser. Only the branches on chroma_format_idc and the two counted loops vary the layout; the
// profile does not, so it must be one that codes the chroma and scaling elements.
std::vector<uint8_t> WriteSps(const SpsSyntax& s) {
  RbspBuilder b;
  b.U(8, s.profile_idc)
      .U(8, 0x08 /* constraint_set4_flag */)
      .U(8, s.level_idc)
      .Ue(s.seq_parameter_set_id);
  b.Ue(s.chroma_format_idc);
  if (s.chroma_format_idc == 3) b.Flag(s.separate_colour_plane_flag);
  b.Ue(0).Ue(0).Flag(0);  // bit depths, qpprime_y_zero_transform_bypass_flag
  b.Flag(1);              // seq_scaling_matrix_present_flag
  // Six 4x4 lists, plus two 8x8 lists or, for 4:4:4, six.
  const int lists = s.chroma_format_idc == 3 ? 12 : 8;
  for (int i = 0; i < lists; ++i) {
    b.Flag(i == 1);        // only list 1 present,
    // Prediction starts at 8, so a delta of -8 gives 0.
    if (i == 1) b.Se(-8);  // with nextScale 0 at j 0: use the default list
  }
  b.Ue(s.log2_max_frame_num_minus4).Ue(s.pic_order_cnt_type);
  // delta_pic_order_always_zero_flag, offset_for_non_ref_pic, offset_for_top_to_bottom_field, then
  // the cycle length.
  b.Flag(0).Se(-3).Se(5).Ue(s.num_ref_frames_in_pic_order_cnt_cycle);
  // Offsets -4, -3, ... differ by index, so a misplaced one is noticed.
  for (int i = 0; i < s.num_ref_frames_in_pic_order_cnt_cycle; ++i) b.Se(i - 4);
  b.Ue(4).Flag(0).Ue(s.pic_width_in_mbs_minus1).Ue(8).Flag(0).Flag(1).Flag(1);  // refs, gaps, 22x18
                                                                                // map units, mbaff
  b.Flag(1).Ue(1).Ue(2).Ue(3).Ue(4);                                            // cropping
  b.Flag(1);                                       // vui_parameters_present_flag
  // 255 is Extended_SAR, the one aspect code followed by an explicit width and height.
  b.Flag(1).U(8, 255).U(16, 4).U(16, 3);           // extended SAR 4:3
  b.Flag(0).Flag(0).Flag(0).Flag(0);               // overscan, video signal, chroma loc, timing
  b.Flag(1).Ue(s.cpb_cnt_minus1).U(4, 2).U(4, 3);  // NAL HRD
  // The count is stored minus 1, hence <=. Rates, sizes and cbr_flag depend on i, so entry 1 reads
  // 1001, 2001 and 1.
  for (int i = 0; i <= s.cpb_cnt_minus1; ++i) b.Ue(1000 + i).Ue(2000 + i).Flag(i);
  // Four lengths of 5 bits with different values; the last, 20, is time_offset_length.
  b.U(5, 23).U(5, 22).U(5, 21).U(5, 20);
  b.Flag(0).Flag(1).Flag(0).Flag(
      0);  // no VCL HRD, low_delay_hrd_flag 1, pic_struct 0, restriction 0
  return b.Finish();
}

TEST(Sps, ParsesHighProfileElements) {
  RbspInput in(WriteSps({}));
  SeqParamSet sps;
  ParseSps(in.reader, sps, nullptr);
  ASSERT_EQ(sps.valid, 1);
  // These four bits include constraint_set4_flag: the low half of 0x08 is 1000 in binary, which is
  // 8.
  EXPECT_EQ(sps.reserved_zero_4bits, 8);
  EXPECT_EQ(sps.seq_parameter_set_id, 1);
  EXPECT_EQ(sps.seq_scaling_list_present_flag[0], 0);
  EXPECT_EQ(sps.seq_scaling_list_present_flag[1], 1);
  EXPECT_EQ(sps.scaling.UseDefaultScalingMatrixFlag[1], 1);
  EXPECT_EQ(sps.offset_for_non_ref_pic, -3);
  EXPECT_EQ(sps.offset_for_top_to_bottom_field, 5);
  EXPECT_EQ(sps.offset_for_ref_frame[0], -4);
  EXPECT_EQ(sps.offset_for_ref_frame[1], -3);
  EXPECT_EQ(sps.pic_width_in_mbs_minus1, 21);
  EXPECT_EQ(sps.mb_adaptive_frame_field_flag, 1);
  EXPECT_EQ(sps.frame_crop_bottom_offset, 4);
  EXPECT_EQ(sps.vui.sar_width, 4);
  EXPECT_EQ(sps.vui.sar_height, 3);
  EXPECT_EQ(sps.vui.nal_hrd.cpb_size_value_minus1[1], 2001u);
  EXPECT_EQ(sps.vui.nal_hrd.cbr_flag[1], 1);
  EXPECT_EQ(sps.vui.nal_hrd.time_offset_length, 20);
  EXPECT_EQ(sps.vui.low_delay_hrd_flag, 1);
  EXPECT_EQ(sps.separate_colour_plane_flag, 0);
}

TEST(Sps, ChromaFormat444ReadsSeparatePlanesAndTwelveLists) {
  SpsSyntax s;
  s.chroma_format_idc = 3;
  s.separate_colour_plane_flag = 1;
  RbspInput in(WriteSps(s));
  SeqParamSet sps;
  FieldLog log;
  ParseSps(in.reader, sps, &log);
  EXPECT_EQ(sps.separate_colour_plane_flag, 1);
  EXPECT_EQ(sps.pic_width_in_mbs_minus1, 21);  // the twelve present flags were all consumed
  int presentFlags = 0;
  // Compares name, which has no index; Label() would tell the lists apart.
  for (const FieldEntry& e : log.entries())
    presentFlags += std::string(e.name) == "seq_scaling_list_present_flag";
  EXPECT_EQ(presentFlags, 12);
}

TEST(Sps, UnsupportedProfileIsNotValid) {
  SpsSyntax s;
  s.profile_idc = 144;
  RbspInput in(WriteSps(s));
  SeqParamSet sps;
  FieldLog log;
  ParseSps(in.reader, sps, &log);
  // An unsupported profile is reported through valid, not by an exception, and parsing stops after
  // profile_idc, as the single log entry shows.
  EXPECT_EQ(sps.valid, 0);
  ASSERT_EQ(log.entries().size(), 1u);
  EXPECT_EQ(log.entries()[0].value, 144);
}

// A code number above INT_MAX is stored as INT_MAX, so that range checks see a large value,
// and logged as read.
TEST(Sps, OversizedCodeNumbersAreClamped) {
  SpsSyntax s;
  // 2^32 - 2, the largest code number of a 31-zero prefix.
  s.pic_width_in_mbs_minus1 = 0xFFFFFFFE;
  RbspInput in(WriteSps(s));
  SeqParamSet sps;
  FieldLog log;
  ParseSps(in.reader, sps, &log);
  EXPECT_EQ(sps.pic_width_in_mbs_minus1, INT32_MAX);
  EXPECT_EQ(sps.pic_height_in_map_units_minus1, 8);  // the reader stayed in step
  for (const FieldEntry& e : log.entries()) {
    if (std::string(e.name) == "pic_width_in_mbs_minus1") {
      // The log value is wider than int and keeps 4294967294 unclamped.
      EXPECT_EQ(e.value, 0xFFFFFFFE);
    }
  }
}

// change is a plain function pointer, so the lambdas in the cases cannot capture anything.
struct SpsErrorCase {
  const char* name;
  void (*change)(SpsSyntax&);
  const char* text;
};

class SpsErrors : public testing::TestWithParam<SpsErrorCase> {};

TEST_P(SpsErrors, RaiseCode200) {
  SpsSyntax s;
  // The defaults parse without error, as ParsesHighProfileElements shows, so the changed element
  // is what raises the error.
  GetParam().change(s);
  RbspInput in(WriteSps(s));
  SeqParamSet sps;
  try {
    ParseSps(in.reader, sps, nullptr);
    FAIL() << "no error";
  } catch (const StreamError& e) {
    EXPECT_EQ(e.code, 200);
    EXPECT_EQ(e.text, std::string(GetParam().text) + "\n");
  }
}

// Each value is one past the largest legal one: ids go to 31, cycle lengths to 255, CPB counts to
// 32, chroma formats to 3 and frame_num lengths to 16 bits.
INSTANTIATE_TEST_SUITE_P(
    Sps, SpsErrors,
    testing::Values(
        SpsErrorCase{"SpsId32", [](SpsSyntax& s) { s.seq_parameter_set_id = 32; },
                     "Invalid seq_parameter_set_id in SPS"},
        SpsErrorCase{"PocCycle256",
                     [](SpsSyntax& s) { s.num_ref_frames_in_pic_order_cnt_cycle = 256; },
                     "num_ref_frames_in_pic_order_cnt_cycle is invalid"},
        SpsErrorCase{"CpbCount33", [](SpsSyntax& s) { s.cpb_cnt_minus1 = 32; },
                     "Invalid cpb_cnt_minus1 in HRD"},
        SpsErrorCase{"ChromaFormat4", [](SpsSyntax& s) { s.chroma_format_idc = 4; },
                     "Invalid chroma_format_idc in SPS"},
        SpsErrorCase{"FrameNumBits17", [](SpsSyntax& s) { s.log2_max_frame_num_minus4 = 13; },
                     "log2_max_frame_num_minus4 is invalid"}),
    [](const testing::TestParamInfo<SpsErrorCase>& info) { return std::string(info.param.name); });

TEST(Sps, SpsEqualSeesEveryField) {
  RbspInput a(WriteSps({}));
  SpsSyntax s;
  s.level_idc = 31;
  RbspInput b(WriteSps(s));
  SeqParamSet first, second, same;
  ParseSps(a.reader, first, nullptr);
  ParseSps(b.reader, second, nullptr);
  same = first;
  EXPECT_TRUE(SpsEqual(first, same));
  EXPECT_FALSE(SpsEqual(first, second));
  // WriteSps set this flag to 1. Changing one element of a nested array shows that the comparison
  // reaches down into the HRD data.
  same.vui.nal_hrd.cbr_flag[1] = 0;
  EXPECT_FALSE(SpsEqual(first, same));
}

// Default_4x4_Intra and Default_8x8_Intra as matrices (row by row).
TEST(ScalingList, DefaultListsInRasterOrder) {
  // Raster order matters here: the same table in zig-zag order would start 6, 13, 13, 20.
  const int intra4x4[16] = {6, 13, 20, 28, 13, 20, 28, 32, 20, 28, 32, 37, 28, 32, 37, 42};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(kDefault4x4Intra[i], intra4x4[i]) << i;
  const int intra8x8Row0[8] = {6, 10, 13, 16, 18, 23, 25, 27};
  const int intra8x8Row1[8] = {10, 11, 16, 18, 23, 25, 27, 29};
  const int intra8x8Row7[8] = {27, 29, 31, 33, 36, 38, 40, 42};
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(kDefault8x8Intra[x], intra8x8Row0[x]);
    EXPECT_EQ(kDefault8x8Intra[8 + x], intra8x8Row1[x]);
    EXPECT_EQ(kDefault8x8Intra[56 + x], intra8x8Row7[x]);
  }
  EXPECT_EQ(kDefault4x4Inter[15], 34);
  EXPECT_EQ(kDefault8x8Inter[9], 13);  // row 1, column 1
}

TEST(ScalingList, ListsAreStoredInRasterOrder) {
  RbspBuilder b;
  b.Flag(1);
  // Deltas add up from a start value of 8: 8 + 1 = 9 at index 0, 24 at index 15.
  for (int j = 0; j < 16; ++j) b.Se(1);  // 9, 10, ... 24 in zig-zag order
  for (int i = 1; i < 6; ++i) b.Flag(0);
  // 8 + 2 = 10, then 10 - 10 = 0. A zero after the first position repeats the last value; only at
  // position 0 does it select the default list, so the default flag stays 0.
  b.Flag(1).Se(2).Se(-10);  // 8x8 list 6: 10, then nextScale 0 repeats 10
  RbspInput in(b.Finish());
  SyntaxReader reader(in.reader, nullptr);
  ScalingLists lists;
  int present[12] = {};
  // Seven lists: the six 4x4 ones and the first 8x8 one, which has index 6 in the flags but 0 in
  // ScalingList8x8.
  ReadScalingLists(reader, 7, "pic_scaling_list_present_flag", present, lists);
  EXPECT_EQ(lists.ScalingList4x4[0][0], 9);
  EXPECT_EQ(lists.ScalingList4x4[0][1], 10);  // zig-zag index 1
  EXPECT_EQ(lists.ScalingList4x4[0][4], 11);  // zig-zag index 2: row 1, column 0
  EXPECT_EQ(lists.ScalingList4x4[0][15], 24);
  EXPECT_EQ(present[1], 0);
  EXPECT_EQ(lists.UseDefaultScalingMatrixFlag[6], 0);
  for (int k = 0; k < 64; ++k) EXPECT_EQ(lists.ScalingList8x8[0][k], 10) << k;
}

}  // namespace
}  // namespace kelo
