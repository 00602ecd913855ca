// Picture parameter set: the record with every element of pic_parameter_set_rbsp() and its
// parser.
#pragma once

#include <cstdint>
#include <vector>

#include "syntax/bit_reader.h"
#include "syntax/field_log.h"
#include "syntax/scaling_list.h"

namespace kelo {

inline constexpr int kMaxPpsCount = 256;
inline constexpr int kMaxSliceGroups = 8;

class ParameterSets;

struct PicParamSet {
  int valid = 0;
  int hasExtension = 0;  // more_rbsp_data() was true after redundant_pic_cnt_present_flag
  int pic_parameter_set_id = 0;
  int seq_parameter_set_id = 0;
  int entropy_coding_mode_flag = 0;
  int bottom_field_pic_order_in_frame_present_flag = 0;
  int num_slice_groups_minus1 = 0;
  int slice_group_map_type = 0;
  int run_length_minus1[kMaxSliceGroups] = {};
  int top_left[kMaxSliceGroups] = {};
  int bottom_right[kMaxSliceGroups] = {};
  int slice_group_change_direction_flag = 0;
  int slice_group_change_rate_minus1 = 0;
  int pic_size_in_map_units_minus1 = 0;
  std::vector<uint8_t> slice_group_id;  // pic_size_in_map_units_minus1 + 1 entries (map type 6)
  int num_ref_idx_l0_default_active_minus1 = 0;
  int num_ref_idx_l1_default_active_minus1 = 0;
  int weighted_pred_flag = 0;
  int weighted_bipred_idc = 0;
  int pic_init_qp_minus26 = 0;
  int pic_init_qs_minus26 = 0;
  int chroma_qp_index_offset = 0;
  int deblocking_filter_control_present_flag = 0;
  int constrained_intra_pred_flag = 0;
  int redundant_pic_cnt_present_flag = 0;
  int transform_8x8_mode_flag = 0;
  int pic_scaling_matrix_present_flag = 0;
  int pic_scaling_list_present_flag[12] = {};
  ScalingLists scaling;
  int second_chroma_qp_index_offset = 0;  // chroma_qp_index_offset without the extension

  bool operator==(const PicParamSet&) const = default;
};

// Parses a PPS RBSP (the bytes after the NAL header) into `pps`; the number of scaling lists
// depends on the chroma format of the SPS stored in `sets` under the PPS's
// seq_parameter_set_id. Returns the header size in bits. Malformed values raise a
// StreamError (code 170).
int ParsePps(BitReader& r, const ParameterSets& sets, PicParamSet& pps, FieldLog* log);

// The change test used when a set with the id of the active one arrives: every field.
bool PpsEqual(const PicParamSet& a, const PicParamSet& b);

}  // namespace kelo
