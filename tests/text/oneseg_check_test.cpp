/*
 * Checks the ISDB-T 1seg test table in three ways: on fixture streams, on decoded records with
 * chosen values changed, and on streams encoded during the test and passed to the command. The
 * table's tests run in the order SPS, PPS, slice header, SEI and stop at the first failure, so a
 * result carries one test number and its text. The changed records start from one good set,
 * decoded once and copied for each case. A null slice header or SEI summary leaves out the tests
 * that read it.
 */
#include "ui/text/oneseg_check.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "engine/accessors.h"
#include "tests/support/external_tools.h"
#include "tests/text/info_text_helpers.h"

namespace kelo {
namespace {

// The records of the first picture of oneseg.264: x264 Baseline 320x240 at level 1.2, POC type
// 2, one reference, timing 1001/30000, no aspect ratio or video signal type, constraint_set2
// set by make_fixtures.sh. It meets every constraint.
struct OneSegRecords {
  SeqParamSet sps;
  PicParamSet pps;
  SliceHeaderRecord slice;
  SeiSummary sei;
};

// Decodes the stream on the first call and hands out the same records afterwards. They are const
// because many cases share them; a test that changes values must take a copy.
const OneSegRecords& GoodRecords() {
  static const OneSegRecords records = [] {
    OneSegRecords r;
    // The session ends with this lambda, so what is kept has to be copied out of it, including
    // what the engine returns by pointer.
    FixtureSession f("oneseg.264");
    EXPECT_EQ(f.session.NextPicture(), 0);
    r.sps = EngineGetPictureSps(&f.session);
    r.pps = EngineGetPicturePps(&f.session, 0);
    const SliceHeaderRecord* slice = EngineGetSliceHeader(&f.session, 0, 0);
    EXPECT_NE(slice, nullptr);
    // An ASSERT cannot stand in a lambda that returns a value, as it expands to a plain return, so
    // the copy is guarded by hand after the EXPECT.
    if (slice != nullptr) r.slice = *slice;
    r.sei = *EngineGetSeiSummary(&f.session, 0);
    return r;
  }();
  return records;
}

TEST(OneSegCheck, FixtureStreamSucceeds) {
  FixtureSession f("oneseg.264");
  // There are no records to check until a picture has been decoded; 0 means that this worked.
  ASSERT_EQ(f.session.NextPicture(), 0);
  const OneSegResult result = CheckOneSeg(&f.session, 0);
  EXPECT_TRUE(result.passed()) << result.failedTest << " " << result.text;
  EXPECT_EQ(result.text, "Check Succeeded!!! This is a ISDB-T 1seg stream");
  EXPECT_STREQ(result.caption(), "ISDB-T 1Seg Check Success");
}

struct Mutation {
  const char* name;
  // Changes the case's own copy of the good records in place.
  std::function<void(OneSegRecords&)> apply;
  int failedTest;  // 0: still succeeds
  const char* text;
};

class OneSegMutation : public ::testing::TestWithParam<Mutation> {};

TEST_P(OneSegMutation, FirstFailingTestGivesItsText) {
  // A copy, so that one case's change does not reach the next.
  OneSegRecords r = GoodRecords();
  GetParam().apply(r);
  // This overload takes the records directly, which lets a case hold values that no stream has to
  // be made for.
  const OneSegResult result = CheckOneSeg(r.sps, r.pps, &r.slice, &r.sei);
  EXPECT_EQ(result.failedTest, GetParam().failedTest);
  // With failedTest 0 the case's own text is not compared, so passing rows leave it empty.
  EXPECT_EQ(result.text, GetParam().failedTest ? GetParam().text : kOneSegSuccessText);
  EXPECT_STREQ(result.caption(),
               GetParam().failedTest ? "ISDB-T 1Seg Check Failed" : "ISDB-T 1Seg Check Success");
}

// One case per test of the table, each changing one value of the good records (texts copied
// from the table), plus the edge cases that must pass.
const Mutation kMutations[] = {
    {"profile", [](auto& r) { r.sps.profile_idc = 77; }, 1, "profile_idc is not equal to 66"},
    {"constraint", [](auto& r) { r.sps.constraint_set2_flag = 0; }, 2,
     "constraint_flag(s) is not 1"},
    {"level", [](auto& r) { r.sps.level_idc = 13; }, 3, "level_idc is not 1.2"},
    {"spsId", [](auto& r) { r.sps.seq_parameter_set_id = 32; }, 4,
     "seq_parameter_set_id is not in 0 - 31"},
    {"frameNum", [](auto& r) { r.sps.log2_max_frame_num_minus4 = 13; }, 5,
     "log2_max_frame_num_minus4 is not in 0 - 12"},
    {"pocType", [](auto& r) { r.sps.pic_order_cnt_type = 0; }, 6, "pic_order_cnt_type is not 2"},
    {"noRefs", [](auto& r) { r.sps.max_num_ref_frames = 0; }, 7,
     "num_ref_frames is not 1 or 2 or 3"},
    {"fourRefs", [](auto& r) { r.sps.max_num_ref_frames = 4; }, 7,
     "num_ref_frames is not 1 or 2 or 3"},
    {"threeRefs", [](auto& r) { r.sps.max_num_ref_frames = 3; }, 0, ""},
    {"gaps", [](auto& r) { r.sps.gaps_in_frame_num_value_allowed_flag = 1; }, 8,
     "gaps_in_frame_num_value_allowed_flag is not 0"},
    {"width", [](auto& r) { r.sps.pic_width_in_mbs_minus1 = 10; }, 9,
     "pic_width_in_mbs_minus1 is not 19"},
    {"height", [](auto& r) { r.sps.pic_height_in_map_units_minus1 = 8; }, 10,
     "pic_height_in_map_units_minus1 is not 14 or 11"},
    {"height180", [](auto& r) { r.sps.pic_height_in_map_units_minus1 = 11; }, 0, ""},
    {"frameMbsOnly", [](auto& r) { r.sps.frame_mbs_only_flag = 0; }, 11,
     "frame_mbs_only_flag is not 1"},
    {"direct8x8", [](auto& r) { r.sps.direct_8x8_inference_flag = 0; }, 12,
     "direct_8x8_inference_flag is not 1"},
    {"cropping",
     [](auto& r) {
       // The flag is set along with the offset, so that the record describes a cropped picture.
       r.sps.frame_cropping_flag = 1;
       // In 4:2:0 frames one unit crops two luma rows, so 4 takes off 8 rows.
       r.sps.frame_crop_bottom_offset = 4;
     },
     13, "cropping size is not correct"},
    {"croppingBottom6",
     [](auto& r) {
       r.sps.frame_cropping_flag = 1;
       // 6 units take off 12 luma rows, the difference between 12 macroblock rows (192) and a
       // height of 180.
       r.sps.frame_crop_bottom_offset = 6;
     },
     0, ""},
    {"noVui", [](auto& r) { r.sps.vui_parameters_present_flag = 0; }, 14,
     "vui_parameters_present_flag is not 1"},
    {"aspect", [](auto& r) { r.sps.vui.aspect_ratio_info_present_flag = 1; }, 15,
     "aspect_ratio_info_present_flag is not 0"},
    {"videoSignal", [](auto& r) { r.sps.vui.video_signal_type_present_flag = 1; }, 16,
     "video_signal_type_present_flag is not 0"},
    {"chromaLoc", [](auto& r) { r.sps.vui.chroma_loc_info_present_flag = 1; }, 17,
     "chroma_loc_info_present_flag is not 0"},
    {"timing", [](auto& r) { r.sps.vui.timing_info_present_flag = 0; }, 18,
     "timing_info_present_flag is not 1"},
    {"tick1000", [](auto& r) { r.sps.vui.num_units_in_tick = 1000; }, 19,
     "num_units_in_tick is not equal to 1001*N (N>=1, Max. 15fps)"},
    {"tick150150", [](auto& r) { r.sps.vui.num_units_in_tick = 150150; }, 19,
     "num_units_in_tick is not equal to 1001*N (N>=1, Max. 15fps)"},
    // The largest multiple of 1001 not above 150015.
    {"tick149149", [](auto& r) { r.sps.vui.num_units_in_tick = 149149; }, 0, ""},
    {"tick2002", [](auto& r) { r.sps.vui.num_units_in_tick = 2002; }, 0, ""},
    {"timeScale", [](auto& r) { r.sps.vui.time_scale = 25000; }, 20,
     "time_scale is not 24000 or 30000"},
    {"timeScale24000", [](auto& r) { r.sps.vui.time_scale = 24000; }, 0, ""},
    {"lowDelay", [](auto& r) { r.sps.vui.low_delay_hrd_flag = 1; }, 21,
     "low_delay_hrd_flag is not 0"},
    {"picStruct", [](auto& r) { r.sps.vui.pic_struct_present_flag = 1; }, 22,
     "pic_struct_present_flag is not 0"},
    {"bytesDenom", [](auto& r) { r.sps.vui.max_bytes_per_pic_denom = 17; }, 23,
     "max_bytes_per_pic_denom is not in 0-16"},
    {"bitsDenom", [](auto& r) { r.sps.vui.max_bits_per_mb_denom = 17; }, 24,
     "max_bits_per_mb_denom is not in 0-16"},
    {"mvHorizontal", [](auto& r) { r.sps.vui.log2_max_mv_length_horizontal = 10; }, 25,
     "log2_max_mv_length_horizontal is not in 0-9"},
    {"mvVertical", [](auto& r) { r.sps.vui.log2_max_mv_length_vertical = 10; }, 26,
     "log2_max_mv_length_vertical is not in 0-9"},
    {"reorder", [](auto& r) { r.sps.vui.max_num_reorder_frames = 1; }, 27,
     "num_reorder_frames is not 0"},
    {"decBuffering", [](auto& r) { r.sps.vui.max_dec_frame_buffering = 4; }, 28,
     "max_dec_frame_buffering is not in 1-3"},
    {"decBufferingZero", [](auto& r) { r.sps.vui.max_dec_frame_buffering = 0; }, 0, ""},
    {"cpbCount", [](auto& r) { r.sps.vui.nal_hrd.cpb_cnt_minus1 = 1; }, 29,
     "cpb_cnt_minus1 is not 0"},
    {"bitRateScale", [](auto& r) { r.sps.vui.nal_hrd.bit_rate_scale = 16; }, 30,
     "bit_rate_scale is not in 0-15"},
    {"cpbSizeScale", [](auto& r) { r.sps.vui.nal_hrd.cpb_size_scale = 16; }, 31,
     "cpb_size_scale is not in 0-15"},
    // 7200 * 2^6 = 460800 passes, one more unit fails.
    {"bitRate460800", [](auto& r) { r.sps.vui.nal_hrd.bit_rate_value_minus1[0] = 7199; }, 0, ""},
    {"bitRate", [](auto& r) { r.sps.vui.nal_hrd.bit_rate_value_minus1[0] = 7200; }, 32,
     "bit_rate_value_minus1 is wrong"},
    {"bitRateHuge",
     [](auto& r) {
       // The value plus 1 is 4294967295, and scale 15 multiplies it by 2^(6 + 15) = 2097152, about
       // 9.0e15. The product needs 64 bits: held in a signed 32-bit number it would come out as
       // -2097152 and pass the upper limit.
       r.sps.vui.nal_hrd.bit_rate_value_minus1[0] = 0xFFFFFFFEu;
       // 15 is the largest scale that test 30 accepts, so the case gets as far as test 32.
       r.sps.vui.nal_hrd.bit_rate_scale = 15;
     },
     32, "bit_rate_value_minus1 is wrong"},
    // 75000 * 2^4 = 1200000 passes, one more unit fails.
    {"cpbSize1200000", [](auto& r) { r.sps.vui.nal_hrd.cpb_size_value_minus1[0] = 74999; }, 0, ""},
    {"cpbSize", [](auto& r) { r.sps.vui.nal_hrd.cpb_size_value_minus1[0] = 75000; }, 33,
     "cpb_size_value_minus1 is wrong"},
    {"initialDelayLength",
     [](auto& r) { r.sps.vui.nal_hrd.initial_cpb_removal_delay_length_minus1 = 32; }, 34,
     "initial_cpb_removal_delay_length_minus1 is not in 0-31"},
    {"removalDelayLength", [](auto& r) { r.sps.vui.nal_hrd.cpb_removal_delay_length_minus1 = 32; },
     35, "cpb_removal_delay_length_minus1 is not in 0-31"},
    {"outputDelayLength", [](auto& r) { r.sps.vui.nal_hrd.dpb_output_delay_length_minus1 = 32; },
     36, "dpb_output_delay_length_minus1 is not in 0-31"},
    {"timeOffset", [](auto& r) { r.sps.vui.nal_hrd.time_offset_length = 1; }, 37,
     "time_offset_length is not 0"},
    {"cabac", [](auto& r) { r.pps.entropy_coding_mode_flag = 1; }, 38,
     "entropy_coding_mode_flag is not 0"},
    {"picOrderPresent", [](auto& r) { r.pps.bottom_field_pic_order_in_frame_present_flag = 1; }, 39,
     "pic_order_present_flag is not 0"},
    {"sliceGroups", [](auto& r) { r.pps.num_slice_groups_minus1 = 1; }, 40,
     "num_slice_groups_minus1 is not 0"},
    {"ppsRefs", [](auto& r) { r.pps.num_ref_idx_l0_default_active_minus1 = 3; }, 41,
     "PPS: num_ref_idx_l0_active_minus1 is not 0 or 1 or 2"},
    {"ppsRefsL1", [](auto& r) { r.pps.num_ref_idx_l1_default_active_minus1 = 1; }, 42,
     "num_ref_idx_l1_active_minus1 is not 0"},
    {"weightedPred", [](auto& r) { r.pps.weighted_pred_flag = 1; }, 43,
     "weighted_pred_flag is not 0"},
    {"weightedBipred", [](auto& r) { r.pps.weighted_bipred_idc = 1; }, 44,
     "weighted_bipred_idc is not 0"},
    {"initQs", [](auto& r) { r.pps.pic_init_qs_minus26 = 1; }, 45, "pic_init_qs_minus26 is not 0"},
    {"constrainedIntra", [](auto& r) { r.pps.constrained_intra_pred_flag = 1; }, 46,
     "constrained_intra_pred_flag is not 0"},
    {"redundantPicCnt", [](auto& r) { r.pps.redundant_pic_cnt_present_flag = 1; }, 47,
     "redundant_pic_cnt_present_flag is not 0"},
    {"sliceTypeB", [](auto& r) { r.slice.slice_type = 6; }, 48, "slice_type is not 0, 5 or 2, 7"},
    {"sliceTypeP", [](auto& r) { r.slice.slice_type = 0; }, 0, ""},
    {"sliceRefs", [](auto& r) { r.slice.num_ref_idx_l0_active_minus1 = 3; }, 49,
     "Slice Hdr: num_ref_idx_l0_active_minus1 is not 0 or 1 or 2"},
    {"reordering", [](auto& r) { r.slice.reordering[0].ref_pic_list_reordering_flag = 1; }, 50,
     "ref_pic_list_reordering_flag_l0 is not 0"},
    {"noOutputOfPrior", [](auto& r) { r.slice.marking.no_output_of_prior_pics_flag = 1; }, 51,
     "no_output_of_prior_pics_flag is not 0"},
    {"longTerm", [](auto& r) { r.slice.marking.long_term_reference_flag = 1; }, 52,
     "long_term_reference_flag is not 0"},
    {"adaptiveMarking", [](auto& r) { r.slice.marking.adaptive_ref_pic_marking_mode_flag = 1; }, 53,
     "adaptive_ref_pic_marking_mode_flag is not 0"},
    {"initialDelay",
     [](auto& r) {
       // In present, 1 stands for the buffering period message, 2 for picture timing and 4 for
       // pan-scan. The values of a message are tested just when its bit is set.
       r.sei.present = 1;
       r.sei.nalInitialDelay[0] = 100000;
       // 100000 + 35001 = 135001, one above the limit. Either value alone would pass, so this
       // shows that the sum is tested.
       r.sei.nalInitialDelayOffset[0] = 35001;
     },
     54, "initial_cpb_removal_delay + initial_cpb_removal_delay_offset is larger than 135000"},
    {"initialDelay135000",
     [](auto& r) {
       r.sei.present = 1;
       r.sei.nalInitialDelay[0] = 100000;
       // The sum is exactly 135000, which is still allowed: 1.5 s on the 90 kHz clock.
       r.sei.nalInitialDelayOffset[0] = 35000;
     },
     0, ""},
    {"initialDelayWithoutMessage",
     [](auto& r) {
       r.sei.present = 0;
       // Far above the limit, but it passes because the message bit is clear.
       r.sei.nalInitialDelay[0] = 200000;
     },
     0, ""},
    {"removalDelay",
     [](auto& r) {
       r.sei.present = 2;
       // One past the end of the range. The delay counts clock ticks, so 150 ticks of 1001/30000 s
       // are about 5 s.
       r.sei.cpb_removal_delay = 151;
     },
     55, "cpb_removal_delay is not in 0-150"},
    {"panScanWithoutMessage",
     [](auto& r) {
       r.sei.present = 0;
       // A nonzero id would fail test 56 if the pan-scan bit were set.
       r.sei.pan_scan_rect_id = 3;
     },
     0, ""},
    {"panScanId",
     [](auto& r) {
       r.sei.present = 4;
       r.sei.pan_scan_rect_id = 1;
       // The pan-scan cases set the period to the 1 that test 62 asks for, so that the value under
       // test is the single fault in the message.
       r.sei.pan_scan_rect_repetition_period = 1;
     },
     56, "pan_scan_rect_id is not 0"},
    {"panScanCount",
     [](auto& r) {
       r.sei.present = 4;
       r.sei.pan_scan_cnt_minus1 = 1;
       r.sei.pan_scan_rect_repetition_period = 1;
     },
     57, "pan_scan_cnt_minus1 is not 0"},
    {"panScanLeft",
     [](auto& r) {
       r.sei.present = 4;
       // Lies between the two allowed values, which shows that 0 and 640 are a choice of two and
       // not the ends of a range.
       r.sei.left[0] = 320;
       r.sei.pan_scan_rect_repetition_period = 1;
     },
     58, "pan_scan_rect_left_offset is not 0 or 640"},
    {"panScanRight",
     [](auto& r) {
       r.sei.present = 4;
       // The right size with the wrong sign: the right edge moves inwards by a negative offset.
       r.sei.right[0] = 640;
       r.sei.pan_scan_rect_repetition_period = 1;
     },
     59, "pan_scan_rect_right_offset is not 0 or -640"},
    {"panScanTop",
     [](auto& r) {
       r.sei.present = 4;
       // The top edge moves inwards by a positive offset, so here the negative sign is the fault.
       r.sei.top[0] = -480;
       r.sei.pan_scan_rect_repetition_period = 1;
     },
     60, "pan_scan_rect_top_offset is not 0 or 480"},
    {"panScanBottom",
     [](auto& r) {
       r.sei.present = 4;
       // The bottom edge takes the opposite sign to the top, -480.
       r.sei.bottom[0] = 480;
       r.sei.pan_scan_rect_repetition_period = 1;
     },
     61, "pan_scan_rect_bottom_offset is not 0 or -480"},
    {"panScanPeriod",
     [](auto& r) {
       r.sei.present = 4;
       r.sei.pan_scan_rect_repetition_period = 2;
     },
     62, "pan_scan_rect_repetition_period is not 1"},
    {"panScanFull",
     [](auto& r) {
       r.sei.present = 4;
       // Offsets are in sixteenths of a luma sample: 640 is 40 columns and 480 is 30 rows. Taken
       // off both sides, they leave 240x180 of the 320x240 picture. The other passing cases leave
       // the offsets untouched, so this one covers the nonzero choices.
       r.sei.left[0] = 640;
       r.sei.right[0] = -640;
       r.sei.top[0] = 480;
       r.sei.bottom[0] = -480;
       r.sei.pan_scan_rect_repetition_period = 1;
     },
     0, ""},
    // The first failure wins: the PPS test comes before the slice and SEI tests.
    {"orderPpsBeforeSlice",
     [](auto& r) {
       // Tests 43 and 48 would each fail alone, and the pan-scan bit brings in tests 56 to 62 as
       // well. The lowest number is reported.
       r.pps.weighted_pred_flag = 1;
       r.slice.slice_type = 6;
       r.sei.present = 4;
     },
     43, "weighted_pred_flag is not 0"},
};

// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, OneSegMutation, ::testing::ValuesIn(kMutations),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OneSegCheck, WithoutSliceHeaderItsTestsAreSkipped) {
  OneSegRecords r = GoodRecords();
  // Slice type 6 is a B slice, which fails test 48 while the header is passed in. The same records
  // then pass with a null header, so the fault must lie in the skipped tests.
  r.slice.slice_type = 6;
  EXPECT_EQ(CheckOneSeg(r.sps, r.pps, &r.slice, &r.sei).failedTest, 48);
  EXPECT_TRUE(CheckOneSeg(r.sps, r.pps, nullptr, &r.sei).passed());
}

// oneseg_hrd.264: the same stream with a NAL HRD of 300 kbit/s and a 300 kbit buffer, and
// buffering period and picture timing messages.
TEST(OneSegCheck, StreamWithHrdAndTimingMessagesSucceeds) {
  FixtureSession f("oneseg_hrd.264");
  ASSERT_EQ(f.session.NextPicture(), 0);
  const SeqParamSet sps = EngineGetPictureSps(&f.session);
  // Stops here if the stream has no HRD, because tests 29 to 37 would then pass on zeros and prove
  // nothing about real values.
  ASSERT_EQ(sps.vui.nal_hrd_parameters_present_flag, 1);
  const SeiSummary* sei = EngineGetSeiSummary(&f.session, 0);
  ASSERT_NE(sei, nullptr);
  // Both message bits, 1 for buffering period and 2 for picture timing, must be set, or the
  // changes to the copies below would have no effect.
  EXPECT_EQ(sei->present & 3, 3);
  const OneSegResult result = CheckOneSeg(&f.session, 0);
  EXPECT_TRUE(result.passed()) << result.text;
  SeiSummary late = *sei;
  // The initial delays stay as the stream has them and pass test 54, so the check gets to 55.
  late.cpb_removal_delay = 151;
  EXPECT_EQ(CheckOneSeg(sps, EngineGetPicturePps(&f.session, 0), nullptr, &late).failedTest, 55);
  SeiSummary full = *sei;
  // The stream's own offset cancels out: whatever it is, delay plus offset comes to 135001, one
  // above the limit.
  full.nalInitialDelay[0] = 135000 - full.nalInitialDelayOffset[0] + 1;
  EXPECT_EQ(CheckOneSeg(sps, EngineGetPicturePps(&f.session, 0), nullptr, &full).failedTest, 54);
}

TEST(OneSegCheck, AbsentHrdParametersPass) {
  // The fixture has no HRD: tests 29 to 37 read zeros and the check still succeeds.
  ASSERT_EQ(GoodRecords().sps.vui.nal_hrd_parameters_present_flag, 0);
  EXPECT_TRUE(
      CheckOneSeg(GoodRecords().sps, GoodRecords().pps, &GoodRecords().slice, nullptr).passed());
}

// Streams encoded at test time, one per group x264 can break, checked through the command.
// x264 leaves constraint_set2_flag 0; it is set in the SPS's constraint byte (byte 6 after the
// four-byte start code and the NAL header) so that the later tests are reached.
struct StreamCase {
  const char* name;
  const char* x264Options;
  // Given to both tools, because raw video has no header from which the encoder could read its
  // size.
  const char* size;
  // Just the text of the failed test; the picture number and caption are added where the output is
  // compared.
  const char* expected;
};

class OneSegStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(OneSegStream, CommandReportsTheFirstFailure) {
  KELO_REQUIRE_TOOLS("ffmpeg", "x264");
  TempDir dir;
  const std::string yuv = dir.path + "/in.yuv";
  const std::string stream = dir.path + "/s.264";
  // The && starts x264 just after ffmpeg has succeeded. The raw file carries no timing, so the
  // values in the SPS come from each case's --fps and not from the rate given here.
  const std::string make = std::string("ffmpeg -loglevel error -f lavfi -i testsrc=size=") +
                           GetParam().size + ":rate=15 -frames:v 2 -pix_fmt yuv420p -f rawvideo " +
                           yuv + " && x264 --quiet --no-progress --threads 1 --input-res " +
                           GetParam().size + " " + GetParam().x264Options + " --frames 2 -o " +
                           stream + " " + yuv + " 2>/dev/null";
  ASSERT_TRUE(RunTool(make));
  std::string bytes = ReadTextFile(stream);
  // Makes sure that bytes 4 to 6, read and changed below, exist.
  ASSERT_GT(bytes.size(), 7u);
  // The low five bits of the NAL header are the unit type, and 7 is an SPS. Without this check the
  // change to byte 6 could land in some other unit.
  ASSERT_EQ(bytes[4] & 0x1F, 7);  // the stream starts with its SPS
  // The constraint flags start at the top bit, so 0x20 is constraint_set2_flag. The OR leaves the
  // other flags as encoded.
  bytes[6] = static_cast<char>(bytes[6] | 0x20);
  // The temporary stream closes at the end of this statement, so the bytes are on file before the
  // command opens it.
  std::ofstream(stream, std::ios::binary) << bytes;
  // Two frames are encoded, so the command is limited to the first to get a single line.
  const std::string out = RunCli("check-1seg " + stream + " --picture 1");
  EXPECT_EQ(out, std::string("picture 1: ISDB-T 1Seg Check Failed: ") + GetParam().expected + "\n");
}

// Options not aimed at the expected fault keep the earlier tests passing. In hrdBitRate, 500
// kbit/s is above the 460800 of test 32; in seiBufferingPeriod, the 1000 kbit buffer is still
// under the 1200000 of test 33, so the check gets to test 54.
const StreamCase kStreams[] = {
    {"profile", "--profile main --level 1.2 --fps 15000/1001", "320x240",
     "profile_idc is not equal to 66"},
    {"level", "--profile baseline --level 3 --fps 15000/1001", "320x240", "level_idc is not 1.2"},
    {"size", "--profile baseline --level 1.2 --fps 15000/1001", "176x144",
     "pic_width_in_mbs_minus1 is not 19"},
    {"references", "--profile baseline --level 1.2 --fps 15000/1001 --ref 4", "320x240",
     "num_ref_frames is not 1 or 2 or 3"},
    {"aspectRatio", "--profile baseline --level 1.2 --fps 15000/1001 --sar 4:3", "320x240",
     "aspect_ratio_info_present_flag is not 0"},
    {"timing", "--profile baseline --level 1.2 --fps 25", "320x240",
     "num_units_in_tick is not equal to 1001*N (N>=1, Max. 15fps)"},
    {"pps", "--profile baseline --level 1.2 --fps 15000/1001 --constrained-intra", "320x240",
     "constrained_intra_pred_flag is not 0"},
    {"hrdBitRate",
     "--profile baseline --level 1.2 --fps 15000/1001 --nal-hrd vbr --vbv-maxrate 500 "
     "--vbv-bufsize 300",
     "320x240", "bit_rate_value_minus1 is wrong"},
    // A 1000 kbit buffer at 300 kbit/s: the initial delay is far above 1.5 s (135000).
    {"seiBufferingPeriod",
     "--profile baseline --level 1.2 --fps 15000/1001 --nal-hrd vbr --vbv-maxrate 300 "
     "--vbv-bufsize 1000",
     "320x240",
     "initial_cpb_removal_delay + initial_cpb_removal_delay_offset is larger than 135000"},
};

INSTANTIATE_TEST_SUITE_P(X264, OneSegStream, ::testing::ValuesIn(kStreams),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OneSegCheck, CommandChecksEveryPicture) {
  const std::string out = RunCli("check-1seg " + FixturePath("oneseg.264"));
  const std::string ok =
      ": ISDB-T 1Seg Check Success: Check Succeeded!!! This is a ISDB-T 1seg stream\n";
  // The whole output is compared, so a missing picture, an extra line or a changed order fails
  // too.
  EXPECT_EQ(out, "picture 1" + ok + "picture 2" + ok + "picture 3" + ok);
}

}  // namespace
}  // namespace kelo
