/*
 * Reads slice headers in two steps, along with the short headers of data partitions.
 * ReadSliceHeaderStart clears the header and reads as far as the PPS id and colour plane;
 * ReadSliceHeaderRest must follow with the same reader and header, since it finds the parameter
 * sets through that id and counts bits from the stored start. Its helpers run in bitstream order,
 * and later ones depend on the slice type, field flag and reference counts set by earlier ones.
 * The record takes the coded values, with presence bits for optional ones, and derived takes what
 * is computed from them.
 */
#include "syntax/slice_header.h"

#include <cstdint>

#include "base/errors.h"

namespace kelo {

namespace {

// Bounds the shifts that follow: the largest default weight is 1 << 7 = 128.
constexpr int kMaxWeightDenom = 7;

// Bits of slice_group_change_cycle: Ceil(Log2(PicSizeInMapUnits / SliceGroupChangeRate + 1)),
// which is the bit length of Ceil(PicSizeInMapUnits / SliceGroupChangeRate).
int SliceGroupChangeCycleBits(int picSizeInMapUnits, int sliceGroupChangeRateMinus1) {
  const int64_t rate = int64_t{sliceGroupChangeRateMinus1} + 1;
  // Division rounded up. With 99 map units and a rate of 10 this is 108 / 10 = 10, which is 1010
  // in binary, so the field has 4 bits.
  int64_t units = (picSizeInMapUnits + rate - 1) / rate;
  int bits = 0;
  while (units > 0) {
    ++bits;
    units >>= 1;
  }
  return bits;
}

void ReadListReordering(SyntaxReader& in, int list, int numRefIdxActiveMinus1,
                        RefPicListReordering& out) {
  out.ref_pic_list_reordering_flag = in.Flag(list == 0 ? "ref_pic_list_modification_flag_l0"
                                                       : "ref_pic_list_modification_flag_l1");
  if (!out.ref_pic_list_reordering_flag) return;
  // Each command but the last (3) moves one reference index.
  const int maxCommands = numRefIdxActiveMinus1 + 2;
  // The limit is tested before a command is read or stored. Two active indices allow two moves and
  // the closing 3, at k = 0 to 2; k = 3 fails.
  for (int k = 0;; ++k) {
    if (k == maxCommands)
      FailF(kRangeCode, "more reordering commands than reference indices in list %d", list);
    const int idc = in.Ue("modification_of_pic_nums_idc");
    // The closing 3 is stored as well, so that the end of the list can be found in the record.
    out.reordering_of_pic_nums_idc[k] = idc;
    if (idc == 3) return;
    if (idc == 0 || idc == 1) {
      out.abs_diff_pic_num_minus1[k] = in.Ue("abs_diff_pic_num_minus1");
    } else if (idc == 2) {
      out.long_term_pic_idx[k] = in.Ue("long_term_pic_num");
    } else {
      Fail(kRangeCode, "Invalid remapping_of_pic_nums_idc command");
    }
  }
}

// Fills the entries of one list. Both denominators in t must be set beforehand, because entries
// without coded weights derive their default from them.
void ReadWeightEntries(SyntaxReader& in, int list, int count, bool chroma, PredWeightTable& t) {
  static constexpr const char* kNames[2][6] = {
      {"luma_weight_l0_flag", "luma_weight_l0", "luma_offset_l0", "chroma_weight_l0_flag",
       "chroma_weight_l0", "chroma_offset_l0"},
      {"luma_weight_l1_flag", "luma_weight_l1", "luma_offset_l1", "chroma_weight_l1_flag",
       "chroma_weight_l1", "chroma_offset_l1"}};
  const char* const* name = kNames[list];
  for (int i = 0; i < count; ++i) {
    WeightEntry& e = t.entries[list][i];
    e.luma_weight_flag = in.Flag(name[0], i);
    if (e.luma_weight_flag) {
      e.luma_weight = in.Se(name[1], i);
      e.luma_offset = in.Se(name[2], i);
    } else {
      // The default weight stands for a factor of 1: with a denominator exponent of 5 it is 32.
      // The offset is not written here.
      e.luma_weight = 1 << t.luma_log2_weight_denom;
    }
    if (!chroma) continue;
    e.chroma_weight_flag = in.Flag(name[3], i);
    // One flag covers both chroma components; j is 0 for Cb and 1 for Cr.
    for (int j = 0; j < 2; ++j) {
      if (e.chroma_weight_flag) {
        e.chroma_weight[j] = in.Se(name[4], i, j);
        e.chroma_offset[j] = in.Se(name[5], i, j);
      } else {
        e.chroma_weight[j] = 1 << t.chroma_log2_weight_denom;
      }
    }
  }
}

// The range is checked here because the result is used as a shift count for default weights and
// for Round.
int ReadWeightDenom(SyntaxReader& in, const char* name) {
  const int denom = in.Ue(name);
  if (denom > kMaxWeightDenom) FailF(kRangeCode, "%s is out of range", name);
  return denom;
}

// Half of the weighting divisor, for rounding to nearest: 5 gives 16. A denom of 0 needs no
// rounding and would otherwise shift by -1.
int Round(int denom) {
  return denom > 0 ? 1 << (denom - 1) : 0;
}

void ReadPicOrderCnt(SyntaxReader& in, const SeqParamSet& sps, const PicParamSet& pps,
                     SliceHeader& h) {
  SliceHeaderRecord& rec = h.record;
  // A separate delta for the bottom field makes sense only in a frame picture, so field_pic_flag
  // must have been read before this.
  const bool bottomPresent =
      pps.bottom_field_pic_order_in_frame_present_flag && !rec.field_pic_flag;
  if (sps.pic_order_cnt_type == 0) {
    rec.pic_order_cnt_lsb =
        static_cast<int>(in.U(sps.log2_max_pic_order_cnt_lsb_minus4 + 4, "pic_order_cnt_lsb"));
    rec.presence |= kPresentPicOrderCntLsb;
    if (bottomPresent) {
      rec.delta_pic_order_cnt_bottom = in.Se("delta_pic_order_cnt_bottom");
      rec.presence |= kPresentDeltaPicOrderCntBottom;
    }
  }
  // Types 0 and 1 are coded differently, and type 2 has no syntax here, as its order follows from
  // frame_num.
  if (sps.pic_order_cnt_type == 1 && !sps.delta_pic_order_always_zero_flag) {
    rec.delta_pic_order_cnt[0] = in.Se("delta_pic_order_cnt", 0);
    rec.presence |= kPresentDeltaPicOrderCnt0;
    if (bottomPresent) {
      rec.delta_pic_order_cnt[1] = in.Se("delta_pic_order_cnt", 1);
      rec.presence |= kPresentDeltaPicOrderCnt1;
    }
  }
}

void ReadRefIdxActive(SyntaxReader& in, const PicParamSet& pps, SliceHeader& h) {
  SliceHeaderRecord& rec = h.record;
  const int type = h.derived.sliceType;
  // The PPS defaults go in first, and an override in the slice replaces them. They are recorded
  // for intra slices too, where the derived counts below are 0.
  rec.num_ref_idx_l0_active_minus1 = pps.num_ref_idx_l0_default_active_minus1;
  rec.num_ref_idx_l1_active_minus1 = pps.num_ref_idx_l1_default_active_minus1;
  if (type == kSliceP || type == kSliceSP || type == kSliceB) {
    rec.num_ref_idx_active_override_flag = in.Flag("num_ref_idx_active_override_flag");
    rec.presence |= kPresentNumRefIdxOverride;
    if (rec.num_ref_idx_active_override_flag) {
      rec.num_ref_idx_l0_active_minus1 = in.Ue("num_ref_idx_l0_active_minus1");
      if (type == kSliceB) {
        rec.num_ref_idx_l1_active_minus1 = in.Ue("num_ref_idx_l1_active_minus1");
        rec.presence |= kPresentNumRefIdxL1;
      }
    }
  }
  const bool intra = type == kSliceI || type == kSliceSI;
  h.derived.numRefIdxActive[0] = intra ? 0 : rec.num_ref_idx_l0_active_minus1 + 1;
  // List 1 exists only in B slices, so its count is 0 elsewhere, whatever the PPS default says.
  h.derived.numRefIdxActive[1] = type == kSliceB ? rec.num_ref_idx_l1_active_minus1 + 1 : 0;
  // 16 reference indices for a frame, 32 for a field.
  const int maxActive = rec.field_pic_flag ? 32 : 16;
  // Testing the derived count covers PPS defaults as well as overrides. In a frame a coded 15
  // means 16 indices and passes, while 16 fails. The loops over reordering commands and weights
  // rely on this bound.
  if (h.derived.numRefIdxActive[0] > maxActive)
    Fail(kRangeCode, "num_ref_idx_l0_active_minus1 is out of range");
  if (h.derived.numRefIdxActive[1] > maxActive)
    Fail(kRangeCode, "num_ref_idx_l1_active_minus1 is out of range");
}

void ReadQuantisation(SyntaxReader& in, const PicParamSet& pps, const ActiveFormat& format,
                      SliceHeader& h) {
  SliceHeaderRecord& rec = h.record;
  const int type = h.derived.sliceType;
  rec.slice_qp_delta = in.Se("slice_qp_delta");
  // Summed in 64 bits so that an extreme delta cannot overflow before the range check. An init
  // value of 2 and a delta of -4 give 24.
  const int64_t qp = 26 + int64_t{pps.pic_init_qp_minus26} + rec.slice_qp_delta;
  // The lower limit drops with higher luma bit depths: a QpBdOffsetY of 12 allows -12 to 51.
  if (qp < -format.QpBdOffsetY || qp > 51)
    Fail(kRangeCode, "slice_qp_delta makes slice_qp_y out of range");
  h.derived.SliceQPY = static_cast<int>(qp);
  // Only SP and SI slices carry a second quantiser, and the switch flag ahead of it is coded for
  // SP alone. QS has no bit depth offset, so its range is 0 to 51.
  if (type == kSliceSP || type == kSliceSI) {
    if (type == kSliceSP) {
      rec.sp_for_switch_flag = in.Flag("sp_for_switch_flag");
      rec.presence |= kPresentSpForSwitchFlag;
    }
    rec.slice_qs_delta = in.Se("slice_qs_delta");
    const int64_t qs = 26 + int64_t{pps.pic_init_qs_minus26} + rec.slice_qs_delta;
    if (qs < 0 || qs > 51) Fail(kRangeCode, "slice_qs_delta makes slice_qs_y out of range");
    h.derived.QSY = static_cast<int>(qs);
  }
}

void ReadDeblocking(SyntaxReader& in, const PicParamSet& pps, SliceHeader& h) {
  if (!pps.deblocking_filter_control_present_flag) return;
  SliceHeaderRecord& rec = h.record;
  int idc = in.Ue("disable_deblocking_filter_idc");
  if (idc > 2) Fail(kRangeCode, "disable_deblocking_filter_idc is out of range");
  int alpha = 0;
  int beta = 0;
  // A value of 1 turns the filter off, and the offsets are then not coded and stay 0.
  if (idc != 1) {
    alpha = in.Se("slice_alpha_c0_offset_div2");
    beta = in.Se("slice_beta_offset_div2");
    if (alpha < -6 || alpha > 6 || beta < -6 || beta > 6) {
      Fail(kRangeCode, "slice_alpha_c0_offset_div2 or slice_beta_offset_div2 is out of range");
    }
  }
  // Stored only after the checks above have passed, so a failing slice leaves these fields as they
  // were reset.
  rec.disable_deblocking_filter_idc = idc;
  rec.slice_alpha_c0_offset_div2 = alpha;
  rec.slice_beta_offset_div2 = beta;
  rec.presence |= kPresentDeblocking;
  h.record.disable_deblocking_filter_idc = idc;
  // The syntax codes half the offset: -3 becomes -6, and the full range is -12 to 12.
  h.derived.FilterOffsetA = 2 * alpha;
  h.derived.FilterOffsetB = 2 * beta;
}

// Needs field_pic_flag and MbaffFrameFlag, so it can run only after ReadPictureIdentity. A field
// has half the height of the frame.
void SetPictureSize(const ActiveFormat& format, SliceHeader& h) {
  SliceDerived& d = h.derived;
  d.PicHeightInMbs = format.FrameHeightInMbs / (1 + h.record.field_pic_flag);
  d.PicSizeInMbs = d.PicHeightInMbs * format.PicWidthInMbs;
  d.FrameSizeInMbs = format.FrameSizeInMbs;
  // In MBAFF frames first_mb_in_slice counts macroblock pairs. With 1620 macroblocks, 809 stands
  // for address 1618 and passes, while 810 gives 1620 and fails.
  if (int64_t{h.record.first_mb_in_slice} * (1 + d.MbaffFrameFlag) >= d.PicSizeInMbs) {
    Fail(kRangeCode, "first_mb_in_slice is out of range");
  }
}

// frame_num to redundant_pic_cnt and direct_spatial_mv_pred_flag: which picture the slice
// belongs to.
void ReadPictureIdentity(SyntaxReader& in, const SeqParamSet& sps, const PicParamSet& pps, bool idr,
                         SliceHeader& h) {
  SliceHeaderRecord& rec = h.record;
  rec.frame_num = static_cast<int>(in.U(sps.log2_max_frame_num_minus4 + 4, "frame_num"));
  // A sequence with frame macroblocks only does not code these flags; they stay at their reset
  // values and the slice counts as a frame.
  if (!sps.frame_mbs_only_flag) {
    rec.field_pic_flag = in.Flag("field_pic_flag");
    if (rec.field_pic_flag) rec.bottom_field_flag = in.Flag("bottom_field_flag");
    rec.presence |= kPresentFieldPicFlag;
  }
  h.derived.MbaffFrameFlag = sps.mb_adaptive_frame_field_flag && !rec.field_pic_flag;
  // 0 is a frame, 1 a top field and 2 a bottom field.
  h.derived.structure = rec.field_pic_flag ? 1 + rec.bottom_field_flag : 0;  // PictureStructure
  if (idr) {
    rec.idr_pic_id = in.Ue("idr_pic_id");
    rec.presence |= kPresentIdrPicId;
  }
  ReadPicOrderCnt(in, sps, pps, h);
  if (pps.redundant_pic_cnt_present_flag) {
    rec.redundant_pic_cnt = in.Ue("redundant_pic_cnt");
    rec.presence |= kPresentRedundantPicCnt;
  }
  if (h.derived.sliceType == kSliceB) {
    rec.direct_spatial_mv_pred_flag = in.Flag("direct_spatial_mv_pred_flag");
    rec.presence |= kPresentDirectSpatialMvPredFlag;
  }
}

// The reference index counts, ref_pic_list_modification(), pred_weight_table(),
// dec_ref_pic_marking() and cabac_init_idc.
void ReadReferenceSyntax(SyntaxReader& in, const PicParamSet& pps, int chromaArrayType, bool idr,
                         int nalRefIdc, SliceHeader& h) {
  SliceHeaderRecord& rec = h.record;
  SliceDerived& d = h.derived;
  const int type = d.sliceType;
  ReadRefIdxActive(in, pps, h);
  // Copied after ReadRefIdxActive, so that the reordering and weight loops use the counts that
  // hold for this slice.
  const int numRefIdxMinus1[2] = {rec.num_ref_idx_l0_active_minus1,
                                  rec.num_ref_idx_l1_active_minus1};
  rec.reorderingPresent = type != kSliceI && type != kSliceSI;
  ReadReordering(in, type, numRefIdxMinus1, rec.reordering);
  const RefPicListReordering& l0 = rec.reordering[0];
  // Set only for a redundant slice whose first list 0 command moves a short-term picture (command
  // 0 or 1). The added 1 keeps a real difference apart from 0, which means there is none.
  d.redundantFirstAbsDiffPicNum = rec.redundant_pic_cnt > 0 && l0.ref_pic_list_reordering_flag &&
                                          l0.reordering_of_pic_nums_idc[0] < 2
                                      ? l0.abs_diff_pic_num_minus1[0] + 1
                                      : 0;

  // Only explicit weighting has a table in the slice header. For B slices that is
  // weighted_bipred_idc 1; with 2 the weights are implicit and nothing is coded.
  const bool weighted = (pps.weighted_pred_flag && (type == kSliceP || type == kSliceSP)) ||
                        (pps.weighted_bipred_idc == 1 && type == kSliceB);
  if (weighted) {
    ReadPredWeightTable(in, type, chromaArrayType, numRefIdxMinus1, rec.predWeight);
    rec.presence |= kPresentPredWeightTable;
  }
  d.lumaWeightRound = Round(rec.predWeight.luma_log2_weight_denom);
  d.chromaWeightRound = Round(rec.predWeight.chroma_log2_weight_denom);

  // Pictures with nal_ref_idc 0 are not used for reference, so their slices carry no marking
  // syntax.
  if (nalRefIdc != 0) {
    ReadRefPicMarking(in, idr, rec.marking);
    rec.presence |= kPresentRefPicMarking;
  }

  if (pps.entropy_coding_mode_flag && type != kSliceI && type != kSliceSI) {
    rec.cabac_init_idc = in.Ue("cabac_init_idc");
    if (rec.cabac_init_idc > 2) Fail(kRangeCode, "cabac_init_idc is out of range");
    rec.presence |= kPresentCabacInitIdc;
  }
}

}  // namespace

// Intra slices code no reordering at all, and list 1 follows list 0 only in B slices. The counts
// must already be range checked, as they limit the number of commands.
void ReadReordering(SyntaxReader& in, int sliceType, const int numRefIdxActiveMinus1[2],
                    RefPicListReordering reordering[2]) {
  if (sliceType == kSliceI || sliceType == kSliceSI) return;
  ReadListReordering(in, 0, numRefIdxActiveMinus1[0], reordering[0]);
  if (sliceType == kSliceB) ReadListReordering(in, 1, numRefIdxActiveMinus1[1], reordering[1]);
}

void ReadPredWeightTable(SyntaxReader& in, int sliceType, int chromaArrayType,
                         const int numRefIdxActiveMinus1[2], PredWeightTable& table) {
  table.chromaPresent = chromaArrayType != 0;
  table.list1Present = sliceType == kSliceB;
  table.numRefIdxL0ActiveMinus1 = static_cast<uint8_t>(numRefIdxActiveMinus1[0]);
  table.numRefIdxL1ActiveMinus1 = static_cast<uint8_t>(numRefIdxActiveMinus1[1]);
  // Both denominators are coded ahead of the entries, and ReadWeightEntries needs them for its
  // defaults. Without chroma the second one is absent from the bitstream.
  table.luma_log2_weight_denom = ReadWeightDenom(in, "luma_log2_weight_denom");
  if (table.chromaPresent)
    table.chroma_log2_weight_denom = ReadWeightDenom(in, "chroma_log2_weight_denom");
  ReadWeightEntries(in, 0, numRefIdxActiveMinus1[0] + 1, table.chromaPresent, table);
  if (table.list1Present)
    ReadWeightEntries(in, 1, numRefIdxActiveMinus1[1] + 1, table.chromaPresent, table);
}

void ReadRefPicMarking(SyntaxReader& in, bool idr, RefPicMarking& m) {
  // Starting from a fresh value drops the operations of an earlier header, so operationCount
  // begins at 0.
  m = RefPicMarking{};
  m.idrFlag = idr;
  // An IDR slice has just two flags, since the picture clears the earlier references and has
  // nothing to mark one by one.
  if (idr) {
    m.no_output_of_prior_pics_flag = in.Flag("no_output_of_prior_pics_flag");
    m.long_term_reference_flag = in.Flag("long_term_reference_flag");
    return;
  }
  m.adaptive_ref_pic_marking_mode_flag = in.Flag("adaptive_ref_pic_marking_mode_flag");
  if (!m.adaptive_ref_pic_marking_mode_flag) return;
  for (;;) {
    // Tested before the next slot is taken, so that operationCount cannot index past the
    // operations array.
    if (m.operationCount == kMaxHeaderListEntries) {
      Fail(kRangeCode,
           "more than 35 memory_management_control_operation commands in a slice header");
    }
    // The closing 0 takes a slot too: the commands 1 and 0 leave operationCount at 2.
    MarkingOperation& op = m.operations[m.operationCount++];
    const int mmco = in.Ue("memory_management_control_operation");
    op.memory_management_control_operation = mmco;
    if (mmco == 0) return;
    if (mmco > 6) Fail(kRangeCode, "invalid memory_management_control_operation in buffer");
    // The operands depend on the command. Command 3 has two, and the picture number difference
    // comes before the frame index; command 5 has none.
    if (mmco == 1 || mmco == 3)
      op.difference_of_pic_nums_minus1 = in.Ue("difference_of_pic_nums_minus1");
    if (mmco == 2) op.long_term_pic_num = in.Ue("long_term_pic_num");
    if (mmco == 3 || mmco == 6) op.long_term_frame_idx = in.Ue("long_term_frame_idx");
    if (mmco == 4) op.max_long_term_frame_idx_plus1 = in.Ue("max_long_term_frame_idx_plus1");
  }
}

// Reads the part that is needed to find the parameter sets. Returns the number of bits read, and
// keeps the start position for ReadSliceHeaderRest.
int ReadSliceHeaderStart(BitReader& r, const ParameterSets& sets, SliceHeader& h, FieldLog* log) {
  SyntaxReader in(r, log);
  h.record = SliceHeaderRecord{};
  h.derived = SliceDerived{};
  h.derived.headerStartBit = r.bitOffset;
  SliceHeaderRecord& rec = h.record;
  rec.first_mb_in_slice = in.Ue("first_mb_in_slice");
  rec.slice_type = in.Ue("slice_type");
  if (rec.slice_type > 9) Fail(kSyntaxCode, "Unsupported slice type");
  rec.pic_parameter_set_id = in.Ue("pic_parameter_set_id");
  if (rec.pic_parameter_set_id >= kMaxPpsCount) {
    // The id is set to 0 before failing, so the record is not left with an index beyond the PPS
    // table.
    rec.pic_parameter_set_id = 0;
    Fail(kMissingSetCode, "wrong pic_parameter_set_id in Slice Header");
  }
  h.derived.sliceType = rec.slice_type % 5;

  const PicParamSet& pps = sets.PpsForSlice(rec.pic_parameter_set_id);
  if (sets.sps(pps.seq_parameter_set_id).separate_colour_plane_flag) {
    rec.colour_plane_id = static_cast<int>(in.U(2, "colour_plane_id"));
    if (rec.colour_plane_id > 2) Fail(kRangeCode, "colour_plane_id is out of range");
  }
  return r.bitOffset - h.derived.headerStartBit;
}

// Returns the bits counted from the start of the whole header, including those read by
// ReadSliceHeaderStart.
int ReadSliceHeaderRest(BitReader& r, const ParameterSets& sets, int nalUnitType, int nalRefIdc,
                        SliceHeader& h, FieldLog* log) {
  SyntaxReader in(r, log);
  const PicParamSet& pps = sets.PpsForSlice(h.record.pic_parameter_set_id);
  const SeqParamSet& sps = sets.sps(pps.seq_parameter_set_id);
  // The stored format belongs to the active SPS. A slice that refers to another one needs its
  // format derived, as the bit widths and range checks below depend on it.
  const ActiveFormat format = sets.activeSps() == &sps ? sets.activeFormat() : DeriveFormat(sps);
  const bool idr = nalUnitType == 5;
  h.derived.IdrPicFlag = idr;
  h.derived.nal_ref_idc = nalRefIdc;
  ReadPictureIdentity(in, sps, pps, idr, h);
  ReadReferenceSyntax(in, pps, format.ChromaArrayType, idr, nalRefIdc, h);
  ReadQuantisation(in, pps, format, h);
  ReadDeblocking(in, pps, h);
  SliceHeaderRecord& rec = h.record;
  // Only the evolving map types 3 to 5 code a cycle. Its width depends on the picture size and
  // change rate, so a wrong format here would shift the rest of the reading.
  if (pps.num_slice_groups_minus1 > 0 && pps.slice_group_map_type >= 3 &&
      pps.slice_group_map_type <= 5) {
    const int bits =
        SliceGroupChangeCycleBits(format.PicSizeInMapUnits, pps.slice_group_change_rate_minus1);
    rec.slice_group_change_cycle = static_cast<int>(in.U(bits, "slice_group_change_cycle"));
    rec.presence |= kPresentSliceGroupChangeCycle;
  }
  SetPictureSize(format, h);
  return r.bitOffset - h.derived.headerStartBit;
}

int ReadPartitionASliceId(BitReader& r, FieldLog* log) {
  SyntaxReader in(r, log);
  return in.Ue("NALU: DP_A slice_id");
}

// NAL unit type 3 is partition B, and other values are treated as partition C. These headers name
// no PPS, so the caller has to say which optional fields are coded; fields not coded keep their
// defaults.
PartitionHeader ReadPartitionHeader(BitReader& r, int nalUnitType, bool separateColourPlane,
                                    bool redundantPicCntPresent, FieldLog* log) {
  SyntaxReader in(r, log);
  const bool b = nalUnitType == 3;
  PartitionHeader h;
  h.slice_id = in.Ue(b ? "NALU: DP_B slice_id" : "NALU: DP_C slice_id");
  if (separateColourPlane)
    h.colour_plane_id =
        static_cast<int>(in.U(2, b ? "NALU: DP_B colour_plane_id" : "NALU: DP_C colour_plane_id"));
  if (redundantPicCntPresent)
    h.redundant_pic_cnt =
        in.Ue(b ? "NALU: DP_B redudant_pic_cnt" : "NALU:SLICE_C redudand_pic_cnt");
  return h;
}

}  // namespace kelo
