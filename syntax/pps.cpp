/*
 * Turns the bits of a picture parameter set into a PicParamSet, reading elements strictly in
 * bitstream order because the place of each depends on those before it. ParsePps clears the
 * record, checks ids and counts as they arrive, and branches into the slice group syntax and the
 * optional extension. Bad values leave through Fail, so valid, set last, marks a record that was
 * read to the end.
 */
#include "syntax/pps.h"

#include "base/errors.h"
#include "syntax/parameter_sets.h"

namespace kelo {

namespace {

// Gives the width of a slice_group_id, the base-2 logarithm of the group count rounded up: 2
// groups need 1 bit, 3 or 4 need 2, and 5 to 8 need 3.
int SliceGroupIdBits(int numSliceGroupsMinus1) {
  const int groups = numSliceGroupsMinus1 + 1;
  return groups > 4 ? 3 : groups > 2 ? 2 : 1;
}

// Relies on the caller having limited num_slice_groups_minus1 to 7, since it indexes arrays of 8.
void ReadSliceGroupSyntax(SyntaxReader& in, PicParamSet& pps) {
  pps.slice_group_map_type = in.Ue("slice_group_map_type");
  switch (pps.slice_group_map_type) {
    case 0:
      for (int i = 0; i <= pps.num_slice_groups_minus1; ++i) {
        pps.run_length_minus1[i] = in.Ue("run_length_minus1", i);
      }
      break;
    case 2:
      // One rectangle per group except the last, which takes the map units left over.
      for (int i = 0; i < pps.num_slice_groups_minus1; ++i) {
        pps.top_left[i] = in.Ue("top_left", i);
        pps.bottom_right[i] = in.Ue("bottom_right", i);
      }
      break;
    case 3:
    case 4:
    case 5:
      pps.slice_group_change_direction_flag = in.Flag("slice_group_change_direction_flag");
      pps.slice_group_change_rate_minus1 = in.Ue("slice_group_change_rate_minus1");
      break;
    case 6: {
      pps.pic_size_in_map_units_minus1 = in.Ue("pic_size_in_map_units_minus1");
      const int bits = SliceGroupIdBits(pps.num_slice_groups_minus1);
      // Each id takes `bits` bits, so the RBSP bounds how many there can be.
      const int64_t count = int64_t{pps.pic_size_in_map_units_minus1} + 1;
      // Checked before the resize, so a huge count cannot force a large allocation. With 3 groups,
      // 1000 ids need 2000 bits.
      if (count * bits > in.BitsLeft())
        Fail(kPpsValueCode, "pic_size_in_map_units_minus1 exceeds the PPS data");
      pps.slice_group_id.resize(static_cast<size_t>(count));
      for (int64_t i = 0; i < count; ++i) {
        pps.slice_group_id[i] =
            static_cast<uint8_t>(in.U(bits, "slice_group_id", static_cast<int>(i)));
      }
      break;
    }
    default:
      break;
  }
}

int ReadRefIdxDefault(SyntaxReader& in, const char* name, const char* message) {
  const int value = in.Ue(name);
  if (value > 31) Fail(kPpsValueCode, message);
  return value;
}

}  // namespace

int ParsePps(BitReader& r, const ParameterSets& sets, PicParamSet& pps, FieldLog* log) {
  pps = PicParamSet{};
  const int start = r.bitOffset;
  SyntaxReader in(r, log);
  pps.pic_parameter_set_id = in.Ue("pic_parameter_set_id");
  if (pps.pic_parameter_set_id >= kMaxPpsCount)
    Fail(kPpsValueCode, "Invalid pic_parameter_set_id in PPS");
  pps.seq_parameter_set_id = in.Ue("seq_parameter_set_id");
  if (pps.seq_parameter_set_id >= kMaxSpsCount)
    Fail(kPpsValueCode, "Invalid seq_parameter_set_id in PPS");
  pps.entropy_coding_mode_flag = in.Flag("entropy_coding_mode_flag");
  pps.bottom_field_pic_order_in_frame_present_flag =
      in.Flag("bottom_field_pic_order_in_frame_present_flag");
  pps.num_slice_groups_minus1 = in.Ue("num_slice_groups_minus1");
  if (pps.num_slice_groups_minus1 >= kMaxSliceGroups) {
    Fail(kPpsValueCode, "num_slice_groups_minus1 is larger than 7");
  }
  if (pps.num_slice_groups_minus1 > 0) ReadSliceGroupSyntax(in, pps);

  pps.num_ref_idx_l0_default_active_minus1 =
      ReadRefIdxDefault(in, "num_ref_idx_l0_default_active_minus1",
                        "num_ref_idx_l0_default_active_minus1 is larger than 31");
  pps.num_ref_idx_l1_default_active_minus1 =
      ReadRefIdxDefault(in, "num_ref_idx_l1_default_active_minus1",
                        "num_ref_idx_l1_default_active_minus1 is larger than 31");
  pps.weighted_pred_flag = in.Flag("weighted_pred_flag");
  pps.weighted_bipred_idc = static_cast<int>(in.U(2, "weighted_bipred_idc"));
  pps.pic_init_qp_minus26 = in.Se("pic_init_qp_minus26");
  pps.pic_init_qs_minus26 = in.Se("pic_init_qs_minus26");
  pps.chroma_qp_index_offset = in.Se("chroma_qp_index_offset");
  pps.deblocking_filter_control_present_flag = in.Flag("deblocking_filter_control_present_flag");
  pps.constrained_intra_pred_flag = in.Flag("constrained_intra_pred_flag");
  pps.redundant_pic_cnt_present_flag = in.Flag("redundant_pic_cnt_present_flag");

  if (MoreRbspData(r)) {
    pps.hasExtension = 1;
    pps.transform_8x8_mode_flag = in.Flag("transform_8x8_mode_flag");
    pps.pic_scaling_matrix_present_flag = in.Flag("pic_scaling_matrix_present_flag");
    if (pps.pic_scaling_matrix_present_flag) {
      // The SPS is looked up only here, by an id range-checked above, so it has to be stored
      // before a PPS with scaling matrices is parsed.
      const int chromaFormat = sets.sps(pps.seq_parameter_set_id).chroma_format_idc;
      // Six 4x4 lists, plus 8x8 lists only with the 8x8 transform: 6 without it, 8 with it, or 12
      // when chroma_format_idc is 3.
      const int count = 6 + (chromaFormat == 3 ? 6 : 2) * pps.transform_8x8_mode_flag;
      ReadScalingLists(in, count, "pic_scaling_list_present_flag",
                       pps.pic_scaling_list_present_flag, pps.scaling);
    }
    pps.second_chroma_qp_index_offset = in.Se("second_chroma_qp_index_offset");
  } else {
    pps.second_chroma_qp_index_offset = pps.chroma_qp_index_offset;
  }
  pps.valid = 1;
  return r.bitOffset - start;
}

// The defaulted comparison also covers valid and hasExtension, so a PPS that spells out the
// inferred extension values differs from one that omits them.
bool PpsEqual(const PicParamSet& a, const PicParamSet& b) {
  return a == b;
}

}  // namespace kelo
