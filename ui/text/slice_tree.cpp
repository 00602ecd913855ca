/*
 * Lays out the slice headers of a picture as a tree under one "Slice Header" root, in the order of
 * the H.264 slice header syntax. The session overload gathers the records and hands them to the
 * vector overload, which calls AddSlice once per record; AddSlice leaves list reordering, weights
 * and marking to the helpers. What each record says was present decides which optional branches
 * appear, so the parameter sets are not consulted. A branch is finished before its next sibling is
 * added, so no node reference is used after its parent's list has grown.
 */
#include <cstdio>

#include "engine/accessors.h"
#include "ui/text/header_trees.h"

namespace kelo {

namespace {

// The list number only selects the labels; the caller passes the matching record and condition
// text. With the flag clear, the branch ends after the flag item.
void AddListReordering(TreeNode& parent, const char* condition, int list,
                       const RefPicListReordering& r) {
  TreeNode& cond = parent.Add(condition);
  cond.Element(r.ref_pic_list_reordering_flag,
               list == 0 ? "ref_pic_list_reordering_flag_l0" : "ref_pic_list_reordering_flag_l1");
  if (!r.ref_pic_list_reordering_flag) return;
  TreeNode& loop = cond.Add("do {");
  // Each command is added before it is tested, so the terminating value shows too: 0, 2, 3 gives
  // three items, the first followed by a picture difference, the second by a long-term number, the
  // last by no operand. The bound ends the loop when no terminator is found.
  for (int k = 0; k < kMaxHeaderListEntries; ++k) {
    const int idc = r.reordering_of_pic_nums_idc[k];
    loop.Element(idc, list == 0 ? "reordering_of_pic_nums_idc_l0" : "reordering_of_pic_nums_idc_l1",
                 k);
    if (idc == 0 || idc == 1) {
      loop.Add("if(reordering_of_pic_nums_idc == 0 || reordering_of_pic_nums_idc == 1)")
          .Element(r.abs_diff_pic_num_minus1[k], "abs_diff_pic_num_minus1");
    } else if (idc == 2) {
      loop.Add("else if(reordering_of_pic_nums_idc == 2)")
          .Element(r.long_term_pic_idx[k], "long_term_pic_num");
    } else {
      break;
    }
  }
  cond.Add("while(reordering_of_pic_nums_idc != 3)");
}

void AddWeightList(TreeNode& parent, const PredWeightTable& t, int list) {
  const bool l0 = list == 0;
  // Counts are stored minus one, hence the inclusive test below: a value of 0 still yields one
  // entry. The second test there caps the index whatever the count says.
  const int last = l0 ? t.numRefIdxL0ActiveMinus1 : t.numRefIdxL1ActiveMinus1;
  TreeNode& loop = parent.Add(l0 ? "for (i=0; i<=num_ref_idx_l0_active_minus1; i++)"
                                 : "for (i=0; i<=num_ref_idx_l1_active_minus1; i++)");
  for (int i = 0; i <= last && i < kMaxHeaderListEntries; ++i) {
    const WeightEntry& e = t.entries[list][i];
    TreeNode& flag =
        loop.Element(e.luma_weight_flag, l0 ? "luma_weight_l0_flag" : "luma_weight_l1_flag", i);
    if (e.luma_weight_flag) {
      flag.Element(e.luma_weight, l0 ? "luma_weight_l0" : "luma_weight_l1", i);
      flag.Element(e.luma_offset, l0 ? "luma_offset_l0" : "luma_offset_l1", i);
    }
    if (!t.chromaPresent) continue;
    TreeNode& chroma = loop.Add("if(chroma_format_idc != 0)");
    chroma.Element(e.chroma_weight_flag, l0 ? "chroma_weight_l0_flag" : "chroma_weight_l1_flag", i);
    // With the flag clear no values were coded, so the entry stops at the flag rather than showing
    // fields that carry nothing.
    if (!e.chroma_weight_flag) continue;
    TreeNode& components =
        chroma.Add(l0 ? "if(chroma_weight_l0_flag)" : "if(chroma_weight_l1_flag)")
            .Add("for (j=0; j<2; j++)");
    for (int j = 0; j < 2; ++j) {
      components.Element(e.chroma_weight[j], l0 ? "chroma_weight_l0" : "chroma_weight_l1", j);
      components.Element(e.chroma_offset[j], l0 ? "chroma_offset_l0" : "chroma_offset_l1", j);
    }
  }
}

void AddPredWeightTable(TreeNode& parent, const PredWeightTable& t) {
  TreeNode& table = parent.Add("pred_weight_table()");
  table.Element(t.luma_log2_weight_denom, "luma_log2_weight_denom");
  if (t.chromaPresent)
    table.Add("if(chroma_format_idc != 0)")
        .Element(t.chroma_log2_weight_denom, "chroma_log2_weight_denom");
  AddWeightList(table, t, 0);
  if (t.list1Present) AddWeightList(table.Add("if (slice_type == B"), t, 1);
}

void AddMarking(TreeNode& parent, const RefPicMarking& m) {
  TreeNode& marking = parent.Add("dec_ref_pic_marking()");
  // An IDR picture carries two flags in place of the marking commands, so the two forms do not
  // appear together.
  if (m.idrFlag) {
    TreeNode& idr = marking.Add("if(nal_unit_type== 5)");
    idr.Element(m.no_output_of_prior_pics_flag, "no_output_of_prior_pics_flag");
    idr.Element(m.long_term_reference_flag, "long_term_reference_flag");
    return;
  }
  marking.Element(m.adaptive_ref_pic_marking_mode_flag, "adaptive_ref_pic_marking_mode_flag");
  if (!m.adaptive_ref_pic_marking_mode_flag) return;
  TreeNode& loop = marking.Add("do {");
  // The stored count ends the loop, not the value 0, so a closing 0 shows only if it was recorded
  // as an operation.
  for (int k = 0; k < m.operationCount && k < kMaxHeaderListEntries; ++k) {
    const MarkingOperation& op = m.operations[k];
    const int mmco = op.memory_management_control_operation;
    loop.Element(mmco, "memory_management_control_operation");
    // The operands depend on the command: 3 takes both a picture difference and a long-term frame
    // index, while 0 and 5 match none of these tests and show alone.
    if (mmco == 1 || mmco == 3)
      loop.Element(op.difference_of_pic_nums_minus1, "difference_of_pic_nums_minus1");
    if (mmco == 2) loop.Element(op.long_term_pic_num, "long_term_pic_num");
    if (mmco == 3 || mmco == 6) loop.Element(op.long_term_frame_idx, "long_term_frame_idx");
    if (mmco == 4) loop.Element(op.max_long_term_frame_idx_plus1, "max_long_term_frame_idx_plus1");
  }
  marking.Add("}while(memory_management_control_operation!=0)");
}

void AddSlice(TreeNode& root, const SliceHeaderRecord& h, int number) {
  char title[32];
  std::snprintf(title, sizeof title, "slice %d", number);
  TreeNode& s = root.Add(title);
  // A set bit lets its element into the tree and a clear bit leaves it out, so a coded 0 can be
  // told apart from a value that was not sent.
  const uint32_t bits = h.presence;
  s.Element(h.first_mb_in_slice, "first_mb_in_slice");
  s.Element(h.slice_type, "slice_type");
  s.Element(h.pic_parameter_set_id, "pic_parameter_set_id");
  s.Element(h.frame_num, "frame_num");
  if (bits & kPresentFieldPicFlag) {
    s.Add("if(!frame_mbs_only_flag)").Element(h.field_pic_flag, "field_pic_flag");
    // The bottom flag is coded only for field pictures, so it follows the value of field_pic_flag
    // instead of a bit of its own.
    if (h.field_pic_flag)
      s.Add("if(field_pic_flag)").Element(h.bottom_field_flag, "bottom_field_flag");
  }
  if (bits & kPresentIdrPicId) s.Add("if(nal_unit_type == 5)").Element(h.idr_pic_id, "idr_pic_id");
  if (bits & kPresentPicOrderCntLsb) {
    TreeNode& poc = s.Add("if(pic_order_cnt == 0)");
    poc.Element(h.pic_order_cnt_lsb, "pic_order_cnt_lsb");
    if (bits & kPresentDeltaPicOrderCntBottom)
      poc.Add("if(pic_order_present_flag && !field_pic_flag)")
          .Element(h.delta_pic_order_cnt_bottom, "delta_pic_order_cnt_bottom");
  }
  if (bits & kPresentDeltaPicOrderCnt0) {
    TreeNode& poc = s.Add("if( pic_order_cnt_type = = 1 && !delta_pic_order_always_zero_flag )");
    poc.Element(h.delta_pic_order_cnt[0], "delta_pic_order_cnt_0");
    if (bits & kPresentDeltaPicOrderCnt1)
      poc.Add("pic_order_present_flag && !field_pic_flag")
          .Element(h.delta_pic_order_cnt[1], "delta_pic_order_cnt_1");
  }
  if (bits & kPresentRedundantPicCnt)
    s.Add("if(redundant_pic_cnt_present_flag)").Element(h.redundant_pic_cnt, "redundant_pic_cnt");
  if (bits & kPresentDirectSpatialMvPredFlag)
    s.Add("slice_type==B").Element(h.direct_spatial_mv_pred_flag, "direct_spatial_mv_pred_flag");
  if (bits & kPresentNumRefIdxOverride) {
    TreeNode& inter = s.Add("if(slice_type == P | | slice_type == SP | | slice_type == B)");
    inter.Element(h.num_ref_idx_active_override_flag, "num_ref_idx_active_override_flag");
    if (h.num_ref_idx_active_override_flag) {
      TreeNode& counts = inter.Add("if(num_ref_idx_active_override_flag)");
      counts.Element(h.num_ref_idx_l0_active_minus1, "num_ref_idx_l0_active_minus1");
      if (bits & kPresentNumRefIdxL1)
        counts.Add("if(slice_type == B)")
            .Element(h.num_ref_idx_l1_active_minus1, "num_ref_idx_l1_active_minus1");
    }
  }
  if (h.reorderingPresent) {
    TreeNode& reordering = s.Add("ref_pic_list_reordering()");
    AddListReordering(reordering, "if(slice_type != I && slice_type != SI)", 0, h.reordering[0]);
    // Slice types 5 to 9 repeat 0 to 4, so the remainder makes 1 and 6 both count as B: 6 % 5 = 1.
    if (h.slice_type % 5 == kSliceB)
      AddListReordering(reordering, "if(slice_type == B)", 1, h.reordering[1]);
  }
  if (bits & kPresentPredWeightTable)
    AddPredWeightTable(s.Add("if((weighted_pred_flag && (slice_type == P || slice_type == SP)) || "
                             "( weighted_bipred_idc == 1 && slice_type == B))"),
                       h.predWeight);
  if (bits & kPresentRefPicMarking) AddMarking(s.Add("if(nal_ref_idc != 0)"), h.marking);
  if (bits & kPresentCabacInitIdc)
    s.Add("if(entropy_coding_mode_flag && slice_type != I && slice_type != SI)")
        .Element(h.cabac_init_idc, "cabac_init_idc");
  s.Element(h.slice_qp_delta, "slice_qp_delta");
  if (bits & kPresentSpForSwitchFlag) {
    TreeNode& sp = s.Add("if(slice_type == SP || slice_type == SI)").Add("if(slice_type == SP)");
    sp.Element(h.sp_for_switch_flag, "sp_for_switch_flag");
    sp.Element(h.slice_qs_delta, "slice_qs_delta");
  }
  if (bits & kPresentDeblocking) {
    TreeNode& deblocking = s.Add("if(deblocking_filter_control_present_flag)");
    deblocking.Element(h.disable_deblocking_filter_idc, "disable_deblocking_filter_idc");
    // Value 1 turns the filter off and no offsets are coded; 0 and 2 both show them.
    if (h.disable_deblocking_filter_idc != 1) {
      TreeNode& offsets = deblocking.Add("if(disable_deblocking_filter_idc != 1)");
      offsets.Element(h.slice_alpha_c0_offset_div2, "slice_alpha_c0_offset_div2");
      offsets.Element(h.slice_beta_offset_div2, "slice_beta_offset_div2");
    }
  }
  if (bits & kPresentSliceGroupChangeCycle)
    s.Add(
         "if(num_slice_groups_minus1 > 0 && slice_group_map_type >= 3 && "
         "slice_group_map_type <= 5)")
        .Element(h.slice_group_change_cycle, "slice_group_change_cycle");
}

}  // namespace

// The root is added even for an empty vector. Titles count from 1, so index 0 becomes "slice 1".
HeaderTree ShowSliceTree(const std::vector<SliceHeaderRecord>& slices) {
  HeaderTree tree;
  tree.push_back(TreeNode{"Slice Header", {}});
  for (size_t i = 0; i < slices.size(); ++i)
    AddSlice(tree.back(), slices[i], static_cast<int>(i) + 1);
  return tree;
}

HeaderTree ShowSliceTree(const AnalysisSession* session, int fieldSel) {
  const int count = EngineGetSliceCount(session, fieldSel);
  // A negative count gives a tree with no root at all, unlike a count of 0, which gives the bare
  // "Slice Header" root.
  if (count < 0) return {};
  std::vector<SliceHeaderRecord> slices;
  for (int i = 0; i < count; ++i) {
    const SliceHeaderRecord* h = EngineGetSliceHeader(session, i, fieldSel);
    // Null headers are dropped before numbering, so titles count the records kept: with index 1
    // null, index 2 is shown as "slice 2".
    if (h != nullptr) slices.push_back(*h);
  }
  return ShowSliceTree(slices);
}

}  // namespace kelo
