/*
 * Reads a sequence parameter set from the bit stream into a SeqParamSet and compares two such
 * records. ParseSps resets the record, then takes the elements in stream order, handing the chroma
 * format, picture order count, VUI and HRD groups to helpers that advance the same SyntaxReader.
 * Elements carry no position of their own, so a conditional read that is skipped or added by
 * mistake shifts everything after it. Counts that drive loops over fixed arrays are checked before
 * the loop starts.
 */
#include "syntax/sps.h"

#include "base/errors.h"

namespace kelo {

namespace {

// Decides whether ParseSps reads past profile_idc; a profile missing here is not an error, it just
// leaves the record invalid.
bool IsParsedProfile(int profile) {
  switch (profile) {
    case 44:
    case 66:
    case 77:
    case 88:
    case 100:
    case 110:
    case 122:
    case 244:
      return true;
    default:
      return false;
  }
}

// For the other parsed profiles (66, 77, 88) these elements are not in the stream, so the record
// keeps its defaults: chroma_format_idc 1 and both bit depths 8.
bool HasChromaFormatSyntax(int profile) {
  return profile == 44 || profile == 100 || profile == 110 || profile == 122 || profile == 244;
}

void ReadHrd(SyntaxReader& in, HrdParameters& hrd) {
  hrd.cpb_cnt_minus1 = in.Ue("cpb_cnt_minus1");
  // The loop below runs cpb_cnt_minus1 + 1 times over arrays of kMaxCpbCount entries: 31 fills the
  // last entry, 32 would write past it.
  if (hrd.cpb_cnt_minus1 >= kMaxCpbCount) Fail(kSyntaxCode, "Invalid cpb_cnt_minus1 in HRD");
  hrd.bit_rate_scale = static_cast<int>(in.U(4, "bit_rate_scale"));
  hrd.cpb_size_scale = static_cast<int>(in.U(4, "cpb_size_scale"));
  for (int i = 0; i <= hrd.cpb_cnt_minus1; ++i) {
    // Read as 32-bit unsigned because these two values can reach 2^32 - 2, which a signed int
    // cannot hold.
    hrd.bit_rate_value_minus1[i] = in.Ue32("bit_rate_value_minus1", i);
    hrd.cpb_size_value_minus1[i] = in.Ue32("cpb_size_value_minus1", i);
    hrd.cbr_flag[i] = in.Flag("cbr_flag", i);
  }
  hrd.initial_cpb_removal_delay_length_minus1 =
      static_cast<int>(in.U(5, "initial_cpb_removal_delay_length_minus1"));
  hrd.cpb_removal_delay_length_minus1 =
      static_cast<int>(in.U(5, "cpb_removal_delay_length_minus1"));
  hrd.dpb_output_delay_length_minus1 = static_cast<int>(in.U(5, "dpb_output_delay_length_minus1"));
  hrd.time_offset_length = static_cast<int>(in.U(5, "time_offset_length"));
}

// Each optional group sits behind its own flag. A group that is absent keeps the defaults from the
// reset in ParseSps, which is how matrix_coefficients stays 2 without a colour description.
void ReadVui(SyntaxReader& in, VuiParameters& vui) {
  constexpr int kExtendedSar = 255;
  vui.aspect_ratio_info_present_flag = in.Flag("aspect_ratio_info_present_flag");
  if (vui.aspect_ratio_info_present_flag) {
    vui.aspect_ratio_idc = static_cast<int>(in.U(8, "aspect_ratio_idc"));
    // Only this idc is followed by an explicit width and height; for any other value both stay 0.
    if (vui.aspect_ratio_idc == kExtendedSar) {
      vui.sar_width = static_cast<int>(in.U(16, "sar_width"));
      vui.sar_height = static_cast<int>(in.U(16, "sar_height"));
    }
  }
  vui.overscan_info_present_flag = in.Flag("overscan_info_present_flag");
  if (vui.overscan_info_present_flag)
    vui.overscan_appropriate_flag = in.Flag("overscan_appropriate_flag");
  vui.video_signal_type_present_flag = in.Flag("video_signal_type_present_flag");
  if (vui.video_signal_type_present_flag) {
    vui.video_format = static_cast<int>(in.U(3, "video_format"));
    vui.video_full_range_flag = in.Flag("video_full_range_flag");
    vui.colour_description_present_flag = in.Flag("colour_description_present_flag");
    if (vui.colour_description_present_flag) {
      vui.colour_primaries = static_cast<int>(in.U(8, "colour_primaries"));
      vui.transfer_characteristics = static_cast<int>(in.U(8, "transfer_characteristics"));
      vui.matrix_coefficients = static_cast<int>(in.U(8, "matrix_coefficients"));
    }
  }
  vui.chroma_loc_info_present_flag = in.Flag("chroma_loc_info_present_flag");
  if (vui.chroma_loc_info_present_flag) {
    vui.chroma_sample_loc_type_top_field = in.Ue("chroma_sample_loc_type_top_field");
    vui.chroma_sample_loc_type_bottom_field = in.Ue("chroma_sample_loc_type_bottom_field");
  }
  vui.timing_info_present_flag = in.Flag("timing_info_present_flag");
  if (vui.timing_info_present_flag) {
    vui.num_units_in_tick = in.U(32, "num_units_in_tick");
    vui.time_scale = in.U(32, "time_scale");
    vui.fixed_frame_rate_flag = in.Flag("fixed_frame_rate_flag");
  }
  vui.nal_hrd_parameters_present_flag = in.Flag("nal_hrd_parameters_present_flag");
  if (vui.nal_hrd_parameters_present_flag) ReadHrd(in, vui.nal_hrd);
  vui.vcl_hrd_parameters_present_flag = in.Flag("vcl_hrd_parameters_present_flag");
  if (vui.vcl_hrd_parameters_present_flag) ReadHrd(in, vui.vcl_hrd);
  // One flag serves both HRD sets, so it is coded once after them, and only when at least one is
  // present.
  if (vui.nal_hrd_parameters_present_flag || vui.vcl_hrd_parameters_present_flag) {
    vui.low_delay_hrd_flag = in.Flag("low_delay_hrd_flag");
  }
  vui.pic_struct_present_flag = in.Flag("pic_struct_present_flag");
  vui.bitstream_restriction_flag = in.Flag("bitstream_restriction_flag");
  if (vui.bitstream_restriction_flag) {
    vui.motion_vectors_over_pic_boundaries_flag =
        in.Flag("motion_vectors_over_pic_boundaries_flag");
    vui.max_bytes_per_pic_denom = in.Ue("max_bytes_per_pic_denom");
    vui.max_bits_per_mb_denom = in.Ue("max_bits_per_mb_denom");
    vui.log2_max_mv_length_horizontal = in.Ue("log2_max_mv_length_horizontal");
    vui.log2_max_mv_length_vertical = in.Ue("log2_max_mv_length_vertical");
    vui.max_num_reorder_frames = in.Ue("max_num_reorder_frames");
    vui.max_dec_frame_buffering = in.Ue("max_dec_frame_buffering");
  }
}

void ReadChromaFormatSyntax(SyntaxReader& in, SeqParamSet& sps) {
  sps.chroma_format_idc = in.Ue("chroma_format_idc");
  if (sps.chroma_format_idc > 3) Fail(kSyntaxCode, "Invalid chroma_format_idc in SPS");
  if (sps.chroma_format_idc == 3)
    sps.separate_colour_plane_flag = in.Flag("separate_colour_plane_flag");
  sps.bit_depth_luma_minus8 = in.Ue("bit_depth_luma_minus8");
  sps.bit_depth_chroma_minus8 = in.Ue("bit_depth_chroma_minus8");
  sps.qpprime_y_zero_transform_bypass_flag = in.Flag("qpprime_y_zero_transform_bypass_flag");
  sps.seq_scaling_matrix_present_flag = in.Flag("seq_scaling_matrix_present_flag");
  if (sps.seq_scaling_matrix_present_flag) {
    // The first six lists are 4x4 and the rest 8x8: two of those normally, six for 4:4:4, which
    // gives 8 or 12. The flag array has room for 12.
    ReadScalingLists(in, sps.chroma_format_idc == 3 ? 12 : 8, "seq_scaling_list_present_flag",
                     sps.seq_scaling_list_present_flag, sps.scaling);
  }
}

// Types 0 and 1 carry different elements; type 2 adds nothing, so no branch reads for it.
void ReadPicOrderCntSyntax(SyntaxReader& in, SeqParamSet& sps) {
  sps.pic_order_cnt_type = in.Ue("pic_order_cnt_type");
  if (sps.pic_order_cnt_type == 0) {
    sps.log2_max_pic_order_cnt_lsb_minus4 = in.Ue("log2_max_pic_order_cnt_lsb_minus4");
    // The coded value is the width less 4, so 12 means a 16-bit pic_order_cnt_lsb, the widest
    // allowed.
    if (sps.log2_max_pic_order_cnt_lsb_minus4 > 12) {
      Fail(kSyntaxCode, "log2_max_pic_order_cnt_lsb_minus4 is invalid");
    }
  } else if (sps.pic_order_cnt_type == 1) {
    sps.delta_pic_order_always_zero_flag = in.Flag("delta_pic_order_always_zero_flag");
    sps.offset_for_non_ref_pic = in.Se("offset_for_non_ref_pic");
    sps.offset_for_top_to_bottom_field = in.Se("offset_for_top_to_bottom_field");
    sps.num_ref_frames_in_pic_order_cnt_cycle = in.Ue("num_ref_frames_in_pic_order_cnt_cycle");
    // offset_for_ref_frame has 256 entries, so the largest accepted count of 255 fills indices 0
    // to 254.
    if (sps.num_ref_frames_in_pic_order_cnt_cycle > 255) {
      Fail(kSyntaxCode, "num_ref_frames_in_pic_order_cnt_cycle is invalid");
    }
    for (int i = 0; i < sps.num_ref_frames_in_pic_order_cnt_cycle; ++i) {
      sps.offset_for_ref_frame[i] = in.Se("offset_for_ref_frame", i);
    }
  }
}

}  // namespace

int ParseSps(BitReader& r, SeqParamSet& sps, FieldLog* log) {
  // Clears what an earlier parse left, so elements absent from this stream hold their defaults.
  // The caller's old contents are lost even when parsing then fails.
  sps = SeqParamSet{};
  const int start = r.bitOffset;
  SyntaxReader in(r, log);
  sps.profile_idc = static_cast<int>(in.U(8, "profile_idc"));
  // Returns after 8 bits with only profile_idc set and valid still 0, so callers must test valid,
  // not the returned size.
  if (!IsParsedProfile(sps.profile_idc)) return r.bitOffset - start;

  sps.constraint_set0_flag = in.Flag("constraint_set0_flag");
  sps.constraint_set1_flag = in.Flag("constraint_set1_flag");
  sps.constraint_set2_flag = in.Flag("constraint_set2_flag");
  sps.constraint_set3_flag = in.Flag("constraint_set3_flag");
  // Read in statements of their own because the operands of | have no fixed evaluation order, and
  // the bits must be taken in stream order. Flags 1 and 0 followed by reserved bits 00 pack to 8.
  const int set4 = in.Flag("constraint_set4_flag");
  const int set5 = in.Flag("constraint_set5_flag");
  sps.reserved_zero_4bits =
      (set4 << 3) | (set5 << 2) | static_cast<int>(in.U(2, "reserved_zero_2bits"));
  sps.level_idc = static_cast<int>(in.U(8, "level_idc"));
  sps.seq_parameter_set_id = in.Ue("seq_parameter_set_id");
  if (sps.seq_parameter_set_id >= kMaxSpsCount)
    Fail(kSyntaxCode, "Invalid seq_parameter_set_id in SPS");

  if (HasChromaFormatSyntax(sps.profile_idc)) ReadChromaFormatSyntax(in, sps);

  sps.log2_max_frame_num_minus4 = in.Ue("log2_max_frame_num_minus4");
  // As with the picture order count, 12 stands for 16 bits, so frame_num wraps at 65536 at most.
  if (sps.log2_max_frame_num_minus4 > 12) Fail(kSyntaxCode, "log2_max_frame_num_minus4 is invalid");
  ReadPicOrderCntSyntax(in, sps);

  sps.max_num_ref_frames = in.Ue("max_num_ref_frames");
  sps.gaps_in_frame_num_value_allowed_flag = in.Flag("gaps_in_frame_num_allowed_flag");
  sps.pic_width_in_mbs_minus1 = in.Ue("pic_width_in_mbs_minus1");
  sps.pic_height_in_map_units_minus1 = in.Ue("pic_height_in_map_units_minus1");
  sps.frame_mbs_only_flag = in.Flag("frame_mbs_only_flag");
  if (!sps.frame_mbs_only_flag)
    sps.mb_adaptive_frame_field_flag = in.Flag("mb_adaptive_frame_field_flag");
  sps.direct_8x8_inference_flag = in.Flag("direct_8x8_inference_flag");
  sps.frame_cropping_flag = in.Flag("frame_cropping_flag");
  if (sps.frame_cropping_flag) {
    sps.frame_crop_left_offset = in.Ue("frame_crop_left_offset");
    sps.frame_crop_right_offset = in.Ue("frame_crop_right_offset");
    sps.frame_crop_top_offset = in.Ue("frame_crop_top_offset");
    sps.frame_crop_bottom_offset = in.Ue("frame_crop_bottom_offset");
  }
  sps.vui_parameters_present_flag = in.Flag("vui_parameters_present_flag");
  if (sps.vui_parameters_present_flag) ReadVui(in, sps.vui);
  // Set last, so a StreamError raised anywhere above leaves the record marked invalid.
  sps.valid = 1;
  return r.bitOffset - start;
}

// The defaulted comparison also covers valid, the VUI and the HRD arrays. It is dependable for
// parsed sets because ParseSps resets the record first, so unread entries compare as equal
// defaults.
bool SpsEqual(const SeqParamSet& a, const SeqParamSet& b) {
  return a == b;
}

}  // namespace kelo
