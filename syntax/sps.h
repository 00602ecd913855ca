// Sequence parameter set: the record with every element of seq_parameter_set_data(), the
// VUI and its two HRD parameter sets, and its parser.
#pragma once

#include <cstdint>

#include "syntax/bit_reader.h"
#include "syntax/field_log.h"
#include "syntax/scaling_list.h"

namespace kelo {

inline constexpr int kMaxSpsCount = 32;
inline constexpr int kMaxCpbCount = 32;

struct HrdParameters {
  int cpb_cnt_minus1 = 0;
  int bit_rate_scale = 0;
  int cpb_size_scale = 0;
  uint32_t bit_rate_value_minus1[kMaxCpbCount] = {};
  uint32_t cpb_size_value_minus1[kMaxCpbCount] = {};
  int cbr_flag[kMaxCpbCount] = {};
  int initial_cpb_removal_delay_length_minus1 = 0;
  int cpb_removal_delay_length_minus1 = 0;
  int dpb_output_delay_length_minus1 = 0;
  int time_offset_length = 0;

  bool operator==(const HrdParameters&) const = default;
};

struct VuiParameters {
  int aspect_ratio_info_present_flag = 0;
  int aspect_ratio_idc = 0;
  int sar_width = 0;
  int sar_height = 0;
  int overscan_info_present_flag = 0;
  int overscan_appropriate_flag = 0;
  int video_signal_type_present_flag = 0;
  int video_format = 0;
  int video_full_range_flag = 0;
  int colour_description_present_flag = 0;
  int colour_primaries = 0;
  int transfer_characteristics = 0;
  int matrix_coefficients = 2;  // set before the VUI is read
  int chroma_loc_info_present_flag = 0;
  int chroma_sample_loc_type_top_field = 0;
  int chroma_sample_loc_type_bottom_field = 0;
  int timing_info_present_flag = 0;
  uint32_t num_units_in_tick = 0;
  uint32_t time_scale = 0;
  int fixed_frame_rate_flag = 0;
  int nal_hrd_parameters_present_flag = 0;
  HrdParameters nal_hrd;
  int vcl_hrd_parameters_present_flag = 0;
  HrdParameters vcl_hrd;
  int low_delay_hrd_flag = 0;
  int pic_struct_present_flag = 0;
  int bitstream_restriction_flag = 0;
  int motion_vectors_over_pic_boundaries_flag = 0;
  int max_bytes_per_pic_denom = 0;
  int max_bits_per_mb_denom = 0;
  int log2_max_mv_length_horizontal = 0;
  int log2_max_mv_length_vertical = 0;
  int max_num_reorder_frames = 0;
  int max_dec_frame_buffering = 0;

  bool operator==(const VuiParameters&) const = default;
};

struct SeqParamSet {
  int valid = 0;
  int profile_idc = 0;
  int constraint_set0_flag = 0;
  int constraint_set1_flag = 0;
  int constraint_set2_flag = 0;
  int constraint_set3_flag = 0;
  int reserved_zero_4bits = 0;  // constraint_set4_flag, constraint_set5_flag, reserved_zero_2bits
  int level_idc = 0;
  int seq_parameter_set_id = 0;
  int chroma_format_idc = 1;
  int bit_depth_luma_minus8 = 0;
  int bit_depth_chroma_minus8 = 0;
  int qpprime_y_zero_transform_bypass_flag = 0;
  int seq_scaling_matrix_present_flag = 0;
  int seq_scaling_list_present_flag[12] = {};
  ScalingLists scaling;
  int log2_max_frame_num_minus4 = 0;
  int pic_order_cnt_type = 0;
  int log2_max_pic_order_cnt_lsb_minus4 = 0;
  int delta_pic_order_always_zero_flag = 0;
  int offset_for_non_ref_pic = 0;
  int offset_for_top_to_bottom_field = 0;
  int num_ref_frames_in_pic_order_cnt_cycle = 0;
  int offset_for_ref_frame[256] = {};
  int max_num_ref_frames = 0;
  int gaps_in_frame_num_value_allowed_flag = 0;
  int pic_width_in_mbs_minus1 = 0;
  int pic_height_in_map_units_minus1 = 0;
  int frame_mbs_only_flag = 0;
  int mb_adaptive_frame_field_flag = 0;
  int direct_8x8_inference_flag = 0;
  int frame_cropping_flag = 0;
  int frame_crop_left_offset = 0;
  int frame_crop_right_offset = 0;
  int frame_crop_top_offset = 0;
  int frame_crop_bottom_offset = 0;
  int vui_parameters_present_flag = 0;
  VuiParameters vui;
  int separate_colour_plane_flag = 0;  // read after chroma_format_idc 3, kept last

  bool operator==(const SeqParamSet&) const = default;
};

// Parses an SPS RBSP (the bytes after the NAL header) into `sps`. Returns the header size
// in bits. A profile_idc this program does not parse leaves `sps` invalid (valid 0);
// malformed values raise a StreamError (codes 200).
int ParseSps(BitReader& r, SeqParamSet& sps, FieldLog* log);

// The change test used when a set with the id of the active one arrives: every field.
bool SpsEqual(const SeqParamSet& a, const SeqParamSet& b);

}  // namespace kelo
