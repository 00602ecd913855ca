// Slice header: slice_header() with ref_pic_list_modification(), pred_weight_table() and
// dec_ref_pic_marking(), read into the record of the slice in the standard's names
// (SliceHeaderRecord) and the values derived from it that the decoder works with (SliceDerived).
//
// Order of use for a slice NAL unit:
//   ReadSliceHeaderStart(r, sets, header, log);
//   ReadSliceHeaderRest(r, sets, nal_unit_type, nal_ref_idc, header, log);
//   sets.ActivatePps(header.record.pic_parameter_set_id,
//                    header.record.marking.no_output_of_prior_pics_flag, listener);
// The rest of the header is read with the SPS and PPS the slice names, so activation knows
// the slice's no_output_of_prior_pics_flag. Activation may finish the previous picture:
// read into a SliceHeader that the previous picture does not depend on.
#pragma once

#include <cstdint>

#include "syntax/bit_reader.h"
#include "syntax/field_log.h"
#include "syntax/parameter_sets.h"
#include "syntax/picture_structure.h"

namespace kelo {

// Room of every list in the record: reordering commands (with the final 3), weight table
// entries and marking operations (with the final 0). The reader refuses headers that would
// need more: at most 32 reference indices per list, so 33 commands and 32 entries.
inline constexpr int kMaxHeaderListEntries = 35;

// Presence bits of SliceHeaderRecord::presence.
enum SlicePresence : uint32_t {
  kPresentFieldPicFlag = 0x1,  // with bottom_field_flag when field_pic_flag is 1
  kPresentIdrPicId = 0x2,
  kPresentPicOrderCntLsb = 0x4,
  kPresentDeltaPicOrderCntBottom = 0x8,
  kPresentDeltaPicOrderCnt0 = 0x10,
  kPresentDeltaPicOrderCnt1 = 0x20,
  kPresentRedundantPicCnt = 0x40,
  kPresentDirectSpatialMvPredFlag = 0x80,
  kPresentNumRefIdxOverride = 0x100,  // with num_ref_idx_l0_active_minus1 when it is 1
  kPresentNumRefIdxL1 = 0x200,
  kPresentPredWeightTable = 0x400,
  kPresentRefPicMarking = 0x800,
  kPresentCabacInitIdc = 0x1000,
  kPresentSpForSwitchFlag = 0x2000,
  kPresentDeblocking = 0x4000,  // with the two offsets when disable_deblocking_filter_idc != 1
  kPresentSliceGroupChangeCycle = 0x8000,
};

// Slice types reduced to 0..4.
enum SliceType : int { kSliceP = 0, kSliceB = 1, kSliceI = 2, kSliceSP = 3, kSliceSI = 4 };

// ref_pic_list_modification() of one list; commands up to and including idc 3.
struct RefPicListReordering {
  int ref_pic_list_reordering_flag = 0;
  int reordering_of_pic_nums_idc[kMaxHeaderListEntries] = {};
  int abs_diff_pic_num_minus1[kMaxHeaderListEntries] = {};
  int long_term_pic_idx[kMaxHeaderListEntries] = {};  // long_term_pic_num of idc 2
};

// One reference index of pred_weight_table(); entries without their flag hold the default
// weight 2^denominator and offset 0.
struct WeightEntry {
  int luma_weight_flag = 0;
  int luma_weight = 0;
  int luma_offset = 0;
  int chroma_weight_flag = 0;
  int chroma_weight[2] = {};  // Cb, Cr
  int chroma_offset[2] = {};
};

struct PredWeightTable {
  uint8_t chromaPresent = 0;  // ChromaArrayType != 0
  uint8_t list1Present = 0;   // B slice
  uint8_t numRefIdxL0ActiveMinus1 = 0;
  uint8_t numRefIdxL1ActiveMinus1 = 0;
  int luma_log2_weight_denom = 0;
  int chroma_log2_weight_denom = 0;
  WeightEntry entries[2][kMaxHeaderListEntries];
};

// One memory_management_control_operation; fields it does not carry are 0.
struct MarkingOperation {
  int memory_management_control_operation = 0;
  int difference_of_pic_nums_minus1 = 0;
  int long_term_pic_num = 0;
  int long_term_frame_idx = 0;
  int max_long_term_frame_idx_plus1 = 0;
};

// dec_ref_pic_marking(). The operations are the slice's pending marking operations, the
// final operation 0 included in operationCount.
struct RefPicMarking {
  uint8_t idrFlag = 0;
  uint16_t operationCount = 0;
  int no_output_of_prior_pics_flag = 0;
  int long_term_reference_flag = 0;
  int adaptive_ref_pic_marking_mode_flag = 0;
  MarkingOperation operations[kMaxHeaderListEntries];
};

// Every element present in the slice header, with presence bits; kept per slice for the
// analysis views.
struct SliceHeaderRecord {
  uint32_t presence = 0;
  int first_mb_in_slice = 0;
  int slice_type = 0;  // as coded, 0..9
  int pic_parameter_set_id = 0;
  int frame_num = 0;
  int field_pic_flag = 0;
  int bottom_field_flag = 0;
  int idr_pic_id = 0;
  int pic_order_cnt_lsb = 0;
  int delta_pic_order_cnt_bottom = 0;
  int delta_pic_order_cnt[2] = {};
  int redundant_pic_cnt = 0;
  int direct_spatial_mv_pred_flag = 0;
  int num_ref_idx_active_override_flag = 0;
  int num_ref_idx_l0_active_minus1 = 0;  // the value in force, also without the override
  int num_ref_idx_l1_active_minus1 = 0;
  int reorderingPresent = 0;  // the slice is not I or SI
  RefPicListReordering reordering[2];
  PredWeightTable predWeight;
  RefPicMarking marking;
  int cabac_init_idc = 0;
  int slice_qp_delta = 0;
  int sp_for_switch_flag = 0;
  int slice_qs_delta = 0;
  int disable_deblocking_filter_idc = 0;
  int slice_alpha_c0_offset_div2 = 0;
  int slice_beta_offset_div2 = 0;
  int slice_group_change_cycle = 0;
  int colour_plane_id = 0;  // present when the SPS codes colour planes separately
};

// Values derived from the slice header with its NAL unit header and parameter sets: none of
// them is a syntax element. Named as the standard names the variable where it has a name.
struct SliceDerived {
  int headerStartBit = 0;  // reader position where the header began
  int sliceType = 0;       // slice_type % 5 (SliceType)
  int structure = 0;       // PictureStructure
  int IdrPicFlag = 0;      // nal_unit_type == 5
  int nal_ref_idc = 0;     // of the slice's NAL unit
  int MbaffFrameFlag = 0;
  int SliceQPY = 0;  // 26 + pic_init_qp_minus26 + slice_qp_delta
  int QSY = 0;       // 26 + pic_init_qs_minus26 + slice_qs_delta (SP and SI slices)
  int FilterOffsetA = 0;
  int FilterOffsetB = 0;
  int numRefIdxActive[2] = {};          // num_ref_idx_lX_active_minus1 + 1; list 1 is 0 unless B
  int redundantFirstAbsDiffPicNum = 0;  // abs_diff_pic_num_minus1 + 1 of the first list-0
                                        // command of a redundant slice, else 0
  int lumaWeightRound = 0;              // 2^(luma_log2_weight_denom - 1), 0 for a zero denominator
  int chromaWeightRound = 0;
  int PicHeightInMbs = 0;
  int PicSizeInMbs = 0;
  int FrameSizeInMbs = 0;
};

// A slice header as read (the record, in the standard's names) and what follows from it.
struct SliceHeader {
  SliceHeaderRecord record;
  SliceDerived derived;
};

// Reads first_mb_in_slice, slice_type, pic_parameter_set_id and, when the SPS of that PPS
// codes colour planes separately, colour_plane_id. Clears the record and the derived values
// first. Returns the
// bits read since the header began.
int ReadSliceHeaderStart(BitReader& r, const ParameterSets& sets, SliceHeader& h, FieldLog* log);

// Reads the rest of the header, from frame_num on, with the PPS the slice names and its SPS.
// Returns the header size in bits. Errors raise a StreamError (codes 130, 200, 500).
int ReadSliceHeaderRest(BitReader& r, const ParameterSets& sets, int nalUnitType, int nalRefIdc,
                        SliceHeader& h, FieldLog* log);

// slice_id of a partition A (nal_unit_type 2), which follows its slice header.
int ReadPartitionASliceId(BitReader& r, FieldLog* log);

// The fields in front of the slice data of a partition B or C (nal_unit_type 3 or 4).
struct PartitionHeader {
  int slice_id = 0;
  int colour_plane_id = 0;
  int redundant_pic_cnt = 0;
};
PartitionHeader ReadPartitionHeader(BitReader& r, int nalUnitType, bool separateColourPlane,
                                    bool redundantPicCntPresent, FieldLog* log);

// The three sub-syntaxes. `numRefIdxActiveMinus1` bounds the reordering commands of each list.
void ReadReordering(SyntaxReader& in, int sliceType, const int numRefIdxActiveMinus1[2],
                    RefPicListReordering reordering[2]);
void ReadPredWeightTable(SyntaxReader& in, int sliceType, int chromaArrayType,
                         const int numRefIdxActiveMinus1[2], PredWeightTable& table);
void ReadRefPicMarking(SyntaxReader& in, bool idr, RefPicMarking& marking);

}  // namespace kelo
