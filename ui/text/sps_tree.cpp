/*
 * Shows the valid sequence parameter sets as trees in the order of the H.264 syntax, one root per
 * set. ShowSpsTree walks the ids, and AddSps writes one set, calling on the other functions for
 * the high-profile elements, the VUI and, through it, the HRD parameters. Some optional parts hang
 * under the item of the flag that announces them; others get a node with the condition as its
 * text. Numbers appear as coded, without undoing offsets such as "minus1". A child is completed
 * before its parent gets another, so no reference is used across that growth.
 */
#include <cstdio>

#include "ui/text/header_trees.h"

namespace kelo {

namespace {

// Serves both the NAL and the VCL parameters; the flag item passed in is what tells them apart in
// the tree.
void AddHrd(TreeNode& flag, const HrdParameters& hrd) {
  TreeNode& h = flag.Add("hrd_parameters()");
  h.Element(hrd.cpb_cnt_minus1, "cpb_cnt_minus1");
  h.Element(hrd.bit_rate_scale, "bit_rate_scale");
  h.Element(hrd.cpb_size_scale, "cpb_size_scale");
  TreeNode& loop = h.Add("for(SchedSelIdx=0;SchedSelIdx<=cpb_cnt_minus1+1;SchedSelIdx++)");
  // The count is stored minus one, so 0 still gives one schedule; the second test keeps the index
  // below kMaxCpbCount when the coded count is larger.
  for (int i = 0; i <= hrd.cpb_cnt_minus1 && i < kMaxCpbCount; ++i) {
    loop.Element(hrd.bit_rate_value_minus1[i], "bit_rate_value_minus1", i);
    loop.Element(hrd.cpb_size_value_minus1[i], "cpb_size_value_minus1", i);
    loop.Element(hrd.cbr_flag[i], "cbr_flag", i);
  }
  h.Element(hrd.initial_cpb_removal_delay_length_minus1, "initial_cpb_removal_delay_length_minus1");
  h.Element(hrd.cpb_removal_delay_length_minus1, "cpb_removal_delay_length_minus1");
  h.Element(hrd.dpb_output_delay_length_minus1, "dpb_output_delay_length_minus1");
  h.Element(hrd.time_offset_length, "time_offset_length");
}

// The item of a present flag is shown even when the flag is 0, and its details go below it only
// when it is set. The reference returned by Element makes that nesting possible.
void AddVui(TreeNode& vui, const VuiParameters& v) {
  TreeNode& aspect =
      vui.Element(v.aspect_ratio_info_present_flag, "aspect_ratio_info_present_flag");
  if (v.aspect_ratio_info_present_flag) {
    TreeNode& idc = aspect.Element(v.aspect_ratio_idc, "aspect_ratio_idc");
    // 255 is the Extended_SAR code: only then are an explicit width and height coded. Other codes,
    // such as 1 for square samples, need no further values and end here.
    if (v.aspect_ratio_idc == 255) {
      idc.Element(v.sar_width, "sar_width");
      idc.Element(v.sar_height, "sar_height");
    }
  }
  TreeNode& overscan = vui.Element(v.overscan_info_present_flag, "overscan_info_present_flag");
  if (v.overscan_info_present_flag)
    overscan.Element(v.overscan_appropriate_flag, "overscan_appropriate_flag");
  TreeNode& signal =
      vui.Element(v.video_signal_type_present_flag, "video_signal_type_present_flag");
  if (v.video_signal_type_present_flag) {
    signal.Element(v.video_format, "video_format");
    signal.Element(v.video_full_range_flag, "video_full_range_flag");
    TreeNode& colour =
        signal.Element(v.colour_description_present_flag, "colour_description_present_flag");
    if (v.colour_description_present_flag) {
      colour.Element(v.colour_primaries, "colour_primaries");
      colour.Element(v.transfer_characteristics, "transfer_characteristics");
      colour.Element(v.matrix_coefficients, "matrix_coefficients");
    }
  }
  TreeNode& loc = vui.Element(v.chroma_loc_info_present_flag, "chroma_loc_info_present_flag");
  if (v.chroma_loc_info_present_flag) {
    loc.Element(v.chroma_sample_loc_type_top_field, "chroma_sample_loc_type_top_field");
    loc.Element(v.chroma_sample_loc_type_bottom_field, "chroma_sample_loc_type_bottom_field");
  }
  TreeNode& timing = vui.Element(v.timing_info_present_flag, "timing_info_present_flag");
  if (v.timing_info_present_flag) {
    timing.Element(v.num_units_in_tick, "num_units_in_tick");
    timing.Element(v.time_scale, "time_scale");
    timing.Element(v.fixed_frame_rate_flag, "fixed_frame_rate_flag");
  }
  TreeNode& nal = vui.Element(v.nal_hrd_parameters_present_flag, "nal_hrd_parameters_present_flag");
  if (v.nal_hrd_parameters_present_flag) AddHrd(nal, v.nal_hrd);
  TreeNode& vcl = vui.Element(v.vcl_hrd_parameters_present_flag, "vcl_hrd_parameters_present_flag");
  if (v.vcl_hrd_parameters_present_flag) AddHrd(vcl, v.vcl_hrd);
  // One flag covers both HRD sets, so it is added once, after them, if either is present; with
  // neither it is left out.
  if (v.nal_hrd_parameters_present_flag || v.vcl_hrd_parameters_present_flag)
    vui.Add("if (vui->nal_hrd_parameters_present_flag || vui->vcl_hrd_parameters_present_flag)")
        .Element(v.low_delay_hrd_flag, "low_delay_hrd_flag");
  vui.Element(v.pic_struct_present_flag, "pic_struct_present_flag");
  TreeNode& restriction = vui.Element(v.bitstream_restriction_flag, "bitstream_restriction_flag");
  if (v.bitstream_restriction_flag) {
    restriction.Element(v.motion_vectors_over_pic_boundaries_flag,
                        "motion_vectors_over_pic_boundaries_flag");
    restriction.Element(v.max_bytes_per_pic_denom, "max_bytes_per_pic_denom");
    restriction.Element(v.max_bits_per_mb_denom, "max_bits_per_mb_denom");
    restriction.Element(v.log2_max_mv_length_horizontal, "log2_max_mv_length_horizontal");
    restriction.Element(v.max_num_reorder_frames, "max_num_reorder_frames");
    restriction.Element(v.max_dec_frame_buffering, "max_dec_frame_buffering");
  }
}

void AddHighProfileElements(TreeNode& root, const SeqParamSet& s) {
  TreeNode& high =
      root.Add("if(profile_idc==100||profile_idc==110||profile_idc==122||profile_idc==144)");
  high.Element(s.chroma_format_idc, "chroma_format_idc");
  // The plane flag is coded only for 4:4:4, format 3. It is shown under a label that differs from
  // the field's name.
  if (s.chroma_format_idc == 3)
    high.Add("if(chroma_format_idc==3)")
        .Element(s.separate_colour_plane_flag, "residual_colour_transform_flag");
  high.Element(s.bit_depth_luma_minus8, "bit_depth_luma_minus8");
  high.Element(s.bit_depth_chroma_minus8, "bit_depth_chroma_minus8");
  high.Element(s.qpprime_y_zero_transform_bypass_flag, "qpprime_y_zero_transform_bypass_flag");
  high.Element(s.seq_scaling_matrix_present_flag, "seq_scaling_matrix_present_flag");
  if (s.seq_scaling_matrix_present_flag) {
    TreeNode& loop = high.Add("if(seq_scaling_matrix_present_flag)").Add("for (i=0;i<8;i++)");
    for (int i = 0; i < 8; ++i)
      loop.Element(s.seq_scaling_list_present_flag[i], "seq_scaling_list_present_flag", i);
  }
}

void AddSps(HeaderTree& tree, const SeqParamSet& s, int id) {
  char title[48];
  std::snprintf(title, sizeof title, "SequenceParameterSet[%d]", id);
  tree.push_back(TreeNode{title, {}});
  TreeNode& root = tree.back();
  root.Element(s.profile_idc, "profile_idc");
  root.Element(s.constraint_set0_flag, "constraint_set0_flag");
  root.Element(s.constraint_set1_flag, "constraint_set1_flag");
  root.Element(s.constraint_set2_flag, "constraint_set2_flag");
  root.Element(s.constraint_set3_flag, "constraint_set3_flag");
  // The four bits hold two more constraint flags above two reserved bits: 12 (binary 1100) shows
  // 1, 1 and 0, while 4 (0100) shows 0, 1 and 0.
  root.Element((s.reserved_zero_4bits >> 3) & 1, "constraint_set4_flag");
  root.Element((s.reserved_zero_4bits >> 2) & 1, "constraint_set5_flag");
  root.Element(s.reserved_zero_4bits & 3, "reserved_zero_2bits");
  root.Element(s.level_idc, "level_idc");
  root.Element(s.seq_parameter_set_id, "seq_parameter_set_id");
  const int p = s.profile_idc;
  // Any other profile skips this branch; 77, for example, goes straight on to
  // log2_max_frame_num_minus4.
  if (p == 100 || p == 110 || p == 122 || p == 144) AddHighProfileElements(root, s);
  root.Element(s.log2_max_frame_num_minus4, "log2_max_frame_num_minus4");
  root.Element(s.pic_order_cnt_type, "pic_order_cnt_type");
  // Type 0 sends an LSB length and type 1 a cycle of offsets; type 2 needs neither, so nothing is
  // added for it.
  if (s.pic_order_cnt_type == 0)
    root.Add("if(pic_order_cnt_type == 0)")
        .Element(s.log2_max_pic_order_cnt_lsb_minus4, "log2_max_pic_order_cnt_lsb_minus4");
  if (s.pic_order_cnt_type == 1) {
    TreeNode& poc = root.Add("if(pic_order_cnt_type == 1)");
    poc.Element(s.delta_pic_order_always_zero_flag, "delta_pic_order_always_zero_flag");
    poc.Element(s.offset_for_non_ref_pic, "offset_for_non_ref_pic");
    poc.Element(s.offset_for_top_to_bottom_field, "offset_for_top_to_bottom_field");
    poc.Element(s.num_ref_frames_in_pic_order_cnt_cycle, "num_ref_frames_in_pic_order_cnt_cycle");
    TreeNode& loop = poc.Add("for( i = 0; i < num_ref_frames_in_pic_order_cnt_cycle; i++ )");
    // The cap stops the index at 255 whatever the coded count is; a count of 0 leaves the loop
    // node without children.
    for (int i = 0; i < s.num_ref_frames_in_pic_order_cnt_cycle && i < 256; ++i)
      loop.Element(s.offset_for_ref_frame[i], "offset_for_ref_frame", i);
  }
  root.Element(s.max_num_ref_frames, "max_num_ref_frames");
  root.Element(s.gaps_in_frame_num_value_allowed_flag, "gaps_in_frame_num_allowed_flag");
  // The tree shows the coded number: 119 here means 120 macroblocks, or 1920 luma samples across.
  root.Element(s.pic_width_in_mbs_minus1, "pic_width_in_mbs_minus1");
  root.Element(s.pic_height_in_map_units_minus1, "pic_height_in_map_units_minus1");
  TreeNode& frameMbs = root.Element(s.frame_mbs_only_flag, "frame_mbs_only_flag");
  // Unlike the present flags, this one brings its child when it is 0, since the adaptive flag is
  // coded only if field macroblocks are possible.
  if (!s.frame_mbs_only_flag)
    frameMbs.Element(s.mb_adaptive_frame_field_flag, "mb_adaptive_frame_field_flag");
  root.Element(s.direct_8x8_inference_flag, "direct_8x8_inference_flag");
  TreeNode& cropping = root.Element(s.frame_cropping_flag, "frame_cropping_flag");
  // Offsets are in crop units, not samples: for 4:2:0 with frame macroblocks only, a bottom offset
  // of 4 removes 8 luma rows, 1088 to 1080.
  if (s.frame_cropping_flag) {
    cropping.Element(s.frame_crop_left_offset, "frame_crop_left_offset");
    cropping.Element(s.frame_crop_right_offset, "frame_crop_right_offset");
    cropping.Element(s.frame_crop_top_offset, "frame_crop_top_offset");
    cropping.Element(s.frame_crop_bottom_offset, "frame_crop_bottom_offset");
  }
  TreeNode& vui = root.Element(s.vui_parameters_present_flag, "vui_parameters_present_flag");
  if (s.vui_parameters_present_flag) AddVui(vui.Add("vui_parameters()"), s.vui);
}

}  // namespace

HeaderTree ShowSpsTree(const ParameterSets& sets) {
  HeaderTree tree;
  // An id without a valid set adds no node, so titles can jump, for example from [0] to [3].
  for (int id = 0; id < kMaxSpsCount; ++id)
    if (sets.sps(id).valid) AddSps(tree, sets.sps(id), id);
  return tree;
}

}  // namespace kelo
