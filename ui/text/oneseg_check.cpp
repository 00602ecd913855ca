/*
 * Holds the parameter sets, slice header and SEI values of a picture to fixed one-segment limits
 * and reports the first one broken. Each checker fills a table of outcomes and failure texts, and
 * FirstFailure scans it in order, so table order decides which failure is reported. Test numbers
 * run on through the groups: 1 to 37 for the SPS, 38 to 47 for the PPS, 48 to 53 for the slice and
 * 54 to 62 for SEI. Adding or removing a test shifts the start numbers of the groups after it.
 */
#include "ui/text/oneseg_check.h"

#include <cstdint>

#include "engine/accessors.h"

namespace kelo {

namespace {

// One finished outcome with the text to show if it is false. The conditions are computed while a
// table is built, before any is looked at, so each must be valid to evaluate even when an earlier
// test fails.
struct Test {
  bool passes;
  const char* failure;
};

// Returns the number (from 1) of the first failing test, 0 when all pass.
template <size_t N>
int FirstFailure(const Test (&tests)[N], int firstNumber, const char** text) {
  // The text is written only on a failure, so the caller's earlier text survives a full pass. With
  // firstNumber 38, a failure at index 2 returns 40.
  for (size_t i = 0; i < N; ++i) {
    if (!tests[i].passes) {
      *text = tests[i].failure;
      return firstNumber + static_cast<int>(i);
    }
  }
  return 0;
}

bool OneOf(int value, int a, int b) {
  return value == a || value == b;
}

int CheckSps(const SeqParamSet& sps, const char** text) {
  const VuiParameters& vui = sps.vui;
  const HrdParameters& hrd = vui.nal_hrd;
  const uint32_t tick = vui.num_units_in_tick;
  // True when the cropping is acceptable: none at all, or only a bottom offset of 6. In 4:2:0
  // frame coding that offset counts in steps of two luma rows, so 12 macroblock rows, 192 lines,
  // become 180.
  const bool cropping = !sps.frame_cropping_flag ||
                        (sps.frame_crop_left_offset == 0 && sps.frame_crop_right_offset == 0 &&
                         sps.frame_crop_top_offset == 0 && sps.frame_crop_bottom_offset == 6);
  // The mask keeps the shift at 21 or less whatever the scale field holds, because this runs
  // before the scale is tested. A scale above 15 is reported by its own test, which stands ahead
  // of the rate test. With a value of 7199 and scale 0 the rate is 7200 << 6 = 460800, just within
  // the limit.
  const uint64_t bitRate = (uint64_t{hrd.bit_rate_value_minus1[0]} + 1)
                           << (6 + static_cast<unsigned>(hrd.bit_rate_scale & 15));
  // Same scheme with a base shift of 4: a value of 74999 and scale 0 gives 75000 << 4 = 1200000,
  // the largest size that passes.
  const uint64_t cpbSize = (uint64_t{hrd.cpb_size_value_minus1[0]} + 1)
                           << (4 + static_cast<unsigned>(hrd.cpb_size_scale & 15));
  const Test tests[] = {
      {sps.profile_idc == 66, "profile_idc is not equal to 66"},
      {sps.constraint_set0_flag == 1 && sps.constraint_set1_flag == 1 &&
           sps.constraint_set2_flag == 1,
       "constraint_flag(s) is not 1"},
      {sps.level_idc == 12, "level_idc is not 1.2"},
      {sps.seq_parameter_set_id <= 31, "seq_parameter_set_id is not in 0 - 31"},
      {sps.log2_max_frame_num_minus4 <= 12, "log2_max_frame_num_minus4 is not in 0 - 12"},
      {sps.pic_order_cnt_type == 2, "pic_order_cnt_type is not 2"},
      {sps.max_num_ref_frames >= 1 && sps.max_num_ref_frames <= 3,
       "num_ref_frames is not 1 or 2 or 3"},
      {sps.gaps_in_frame_num_value_allowed_flag == 0,
       "gaps_in_frame_num_value_allowed_flag is not 0"},
      {sps.pic_width_in_mbs_minus1 == 19, "pic_width_in_mbs_minus1 is not 19"},
      {OneOf(sps.pic_height_in_map_units_minus1, 14, 11),
       "pic_height_in_map_units_minus1 is not 14 or 11"},
      {sps.frame_mbs_only_flag == 1, "frame_mbs_only_flag is not 1"},
      {sps.direct_8x8_inference_flag == 1, "direct_8x8_inference_flag is not 1"},
      {cropping, "cropping size is not correct"},
      {sps.vui_parameters_present_flag == 1, "vui_parameters_present_flag is not 1"},
      {vui.aspect_ratio_info_present_flag == 0, "aspect_ratio_info_present_flag is not 0"},
      {vui.video_signal_type_present_flag == 0, "video_signal_type_present_flag is not 0"},
      {vui.chroma_loc_info_present_flag == 0, "chroma_loc_info_present_flag is not 0"},
      {vui.timing_info_present_flag == 1, "timing_info_present_flag is not 1"},
      {tick >= 1 && tick <= 150015 && tick % 1001 == 0,
       "num_units_in_tick is not equal to 1001*N (N>=1, Max. 15fps)"},
      {vui.time_scale == 24000 || vui.time_scale == 30000, "time_scale is not 24000 or 30000"},
      {vui.low_delay_hrd_flag == 0, "low_delay_hrd_flag is not 0"},
      {vui.pic_struct_present_flag == 0, "pic_struct_present_flag is not 0"},
      {vui.max_bytes_per_pic_denom <= 16, "max_bytes_per_pic_denom is not in 0-16"},
      {vui.max_bits_per_mb_denom <= 16, "max_bits_per_mb_denom is not in 0-16"},
      {vui.log2_max_mv_length_horizontal <= 9, "log2_max_mv_length_horizontal is not in 0-9"},
      {vui.log2_max_mv_length_vertical <= 9, "log2_max_mv_length_vertical is not in 0-9"},
      {vui.max_num_reorder_frames == 0, "num_reorder_frames is not 0"},
      {vui.max_dec_frame_buffering <= 3, "max_dec_frame_buffering is not in 1-3"},
      {hrd.cpb_cnt_minus1 == 0, "cpb_cnt_minus1 is not 0"},
      {hrd.bit_rate_scale <= 15, "bit_rate_scale is not in 0-15"},
      {hrd.cpb_size_scale <= 15, "cpb_size_scale is not in 0-15"},
      {bitRate <= 460800, "bit_rate_value_minus1 is wrong"},
      {cpbSize <= 1200000, "cpb_size_value_minus1 is wrong"},
      {hrd.initial_cpb_removal_delay_length_minus1 <= 31,
       "initial_cpb_removal_delay_length_minus1 is not in 0-31"},
      {hrd.cpb_removal_delay_length_minus1 <= 31, "cpb_removal_delay_length_minus1 is not in 0-31"},
      {hrd.dpb_output_delay_length_minus1 <= 31, "dpb_output_delay_length_minus1 is not in 0-31"},
      {hrd.time_offset_length == 0, "time_offset_length is not 0"},
  };
  return FirstFailure(tests, 1, text);
}

int CheckPps(const PicParamSet& pps, const char** text) {
  const Test tests[] = {
      {pps.entropy_coding_mode_flag == 0, "entropy_coding_mode_flag is not 0"},
      {pps.bottom_field_pic_order_in_frame_present_flag == 0, "pic_order_present_flag is not 0"},
      {pps.num_slice_groups_minus1 == 0, "num_slice_groups_minus1 is not 0"},
      {pps.num_ref_idx_l0_default_active_minus1 <= 2,
       "PPS: num_ref_idx_l0_active_minus1 is not 0 or 1 or 2"},
      {pps.num_ref_idx_l1_default_active_minus1 == 0, "num_ref_idx_l1_active_minus1 is not 0"},
      {pps.weighted_pred_flag == 0, "weighted_pred_flag is not 0"},
      {pps.weighted_bipred_idc == 0, "weighted_bipred_idc is not 0"},
      {pps.pic_init_qs_minus26 == 0, "pic_init_qs_minus26 is not 0"},
      {pps.constrained_intra_pred_flag == 0, "constrained_intra_pred_flag is not 0"},
      {pps.redundant_pic_cnt_present_flag == 0, "redundant_pic_cnt_present_flag is not 0"},
  };
  // 38 follows the 37 SPS tests and has to move with their count.
  return FirstFailure(tests, 38, text);
}

int CheckSlice(const SliceHeaderRecord& h, const char** text) {
  // In H.264 the types 5 to 9 repeat 0 to 4 for pictures whose slices share one type, so 0 and 5
  // are P, 2 and 7 are I, and B slices fail.
  const int type = h.slice_type;
  const Test tests[] = {
      {type == 0 || type == 2 || type == 5 || type == 7, "slice_type is not 0, 5 or 2, 7"},
      {h.num_ref_idx_l0_active_minus1 <= 2,
       "Slice Hdr: num_ref_idx_l0_active_minus1 is not 0 or 1 or 2"},
      {h.reordering[0].ref_pic_list_reordering_flag == 0,
       "ref_pic_list_reordering_flag_l0 is not 0"},
      {h.marking.no_output_of_prior_pics_flag == 0, "no_output_of_prior_pics_flag is not 0"},
      {h.marking.long_term_reference_flag == 0, "long_term_reference_flag is not 0"},
      {h.marking.adaptive_ref_pic_marking_mode_flag == 0,
       "adaptive_ref_pic_marking_mode_flag is not 0"},
  };
  return FirstFailure(tests, 48, text);
}

int CheckSei(const SeiSummary& sei, const char** text) {
  // The bits of present tell which messages arrived: 1 buffering period, 2 picture timing, 4
  // pan-scan. The tests of an absent message pass or are skipped.
  const bool bufferingPeriod = sei.present & 1;
  const bool pictureTiming = sei.present & 2;
  // Widened before adding so that the sum cannot wrap: 90000 + 45000 = 135000 still passes, 135001
  // fails.
  const int64_t initialDelay =
      int64_t{sei.nalInitialDelay[0]} + int64_t{sei.nalInitialDelayOffset[0]};
  const Test timing[] = {
      {!bufferingPeriod || initialDelay <= 135000,
       "initial_cpb_removal_delay + initial_cpb_removal_delay_offset is larger than 135000"},
      {!pictureTiming || sei.cpb_removal_delay <= 150, "cpb_removal_delay is not in 0-150"},
  };
  if (const int failed = FirstFailure(timing, 54, text)) return failed;
  if (!(sei.present & 4)) return 0;
  const Test panScan[] = {
      {sei.pan_scan_rect_id == 0, "pan_scan_rect_id is not 0"},
      {sei.pan_scan_cnt_minus1 == 0, "pan_scan_cnt_minus1 is not 0"},
      {OneOf(sei.left[0], 0, 640), "pan_scan_rect_left_offset is not 0 or 640"},
      {OneOf(sei.right[0], 0, -640), "pan_scan_rect_right_offset is not 0 or -640"},
      {OneOf(sei.top[0], 0, 480), "pan_scan_rect_top_offset is not 0 or 480"},
      {OneOf(sei.bottom[0], 0, -480), "pan_scan_rect_bottom_offset is not 0 or -480"},
      {sei.pan_scan_rect_repetition_period == 1, "pan_scan_rect_repetition_period is not 1"},
  };
  return FirstFailure(panScan, 56, text);
}

}  // namespace

OneSegResult CheckOneSeg(const SeqParamSet& sps, const PicParamSet& pps,
                         const SliceHeaderRecord* slice, const SeiSummary* sei) {
  // Stays the success text unless a checker overwrites it, which happens only together with a
  // nonzero number.
  const char* text = kOneSegSuccessText;
  int failed = CheckSps(sps, &text);
  if (failed == 0) failed = CheckPps(pps, &text);
  if (failed == 0 && slice != nullptr) failed = CheckSlice(*slice, &text);
  if (failed == 0 && sei != nullptr) failed = CheckSei(*sei, &text);
  return {failed, text};
}

// Of the slices only slice 0 is tested; a null slice header or SEI summary is passed on and skips
// its group.
OneSegResult CheckOneSeg(const AnalysisSession* s, int fieldSel) {
  return CheckOneSeg(EngineGetPictureSps(s), EngineGetPicturePps(s, fieldSel),
                     EngineGetSliceHeader(s, 0, fieldSel), EngineGetSeiSummary(s, fieldSel));
}

}  // namespace kelo
