/*
 * Turns the stored picture parameter sets into trees that follow the order of the H.264 syntax,
 * one root per valid set. ShowPpsTree picks the sets, AddPps writes the elements, and the two
 * helpers add the branches for slice groups and for the extension. Condition labels are fixed
 * text; the C++ tests around them decide whether a branch appears. A child is filled before its
 * parent gains another, so no node reference is used after the list around it has grown.
 */
#include <algorithm>
#include <cstdio>

#include "ui/text/header_trees.h"

namespace kelo {

namespace {

void AddSliceGroups(TreeNode& root, const PicParamSet& p) {
  TreeNode& groups = root.Add("if(num_slice_groups_minus1 > 0)");
  groups.Element(p.slice_group_map_type, "slice_group_map_type");
  const int type = p.slice_group_map_type;
  // The coded value is one less than the number of groups; the cap keeps the per-group indexes
  // below kMaxSliceGroups when that value is too large.
  const int count = std::min(p.num_slice_groups_minus1 + 1, kMaxSliceGroups);
  if (type == 0) {
    TreeNode& runs = groups.Add("if(slice_group_map_type == 0)");
    for (int i = 0; i < count; ++i) runs.Element(p.run_length_minus1[i], "run_length_minus1", i);
  } else if (type == 2) {
    TreeNode& boxes = groups.Add("if(slice_group_map_type == 2)");
    // Stops one short of the group count because the last group is what the rectangles leave over:
    // 3 groups give boxes 0 and 1.
    for (int i = 0; i + 1 < count; ++i) {
      boxes.Element(p.top_left[i], "top_left", i);
      boxes.Element(p.bottom_right[i], "bottom_right", i);
    }
  } else if (type >= 3 && type <= 5) {
    TreeNode& change = groups.Add(
        "if(slice_group_map_type == 3 || slice_group_map_type == 4 || slice_group_map_type == 5)");
    change.Element(p.slice_group_change_direction_flag, "slice_group_change_direction_flag");
    change.Element(p.slice_group_change_rate_minus1, "slice_group_change_rate_minus1");
  } else if (type == 6) {
    TreeNode& ids = groups.Add("if(slice_group_map_type == 6)");
    ids.Element(p.pic_size_in_map_units_minus1, "num_slice_group_map_units_minus1");
    // The loop follows the ids actually stored, not the coded map size shown above, so a shorter
    // vector is not read past its end.
    for (size_t i = 0; i < p.slice_group_id.size(); ++i)
      ids.Element(p.slice_group_id[i], "slice_group_id", static_cast<int>(i));
  }
}

void AddExtension(TreeNode& root, const PicParamSet& p, int chromaFormatIdc) {
  TreeNode& more = root.Add("if(more_rbsp_data())");
  more.Element(p.transform_8x8_mode_flag, "transform_8x8_mode_flag");
  more.Element(p.pic_scaling_matrix_present_flag, "pic_scaling_matrix_present_flag");
  if (p.pic_scaling_matrix_present_flag) {
    TreeNode& loop = more.Add("for (i=0; i<6+2*transform_8x8_mode_flag; i++)");
    // With the 8x8 flag set, 4:4:4 (format 3) gives 6 + 6 = 12 lists and the other formats 6 + 2 =
    // 8; with it clear, 6 remain.
    const int lists = 6 + (chromaFormatIdc == 3 ? 6 : 2) * p.transform_8x8_mode_flag;
    for (int i = 0; i < lists; ++i)
      loop.Element(p.pic_scaling_list_present_flag[i], "pic_scaling_list_present_flag", i);
  }
  more.Element(p.second_chroma_qp_index_offset, "second_chroma_qp_index_offset");
}

void AddPps(HeaderTree& tree, const PicParamSet& p, int id, const ParameterSets& sets) {
  char title[48];
  std::snprintf(title, sizeof title, "PictureParameterSet[%d]", id);
  tree.push_back(TreeNode{title, {}});
  TreeNode& root = tree.back();
  root.Element(p.pic_parameter_set_id, "pic_parameter_set_id");
  root.Element(p.seq_parameter_set_id, "seq_parameter_set_id");
  root.Element(p.entropy_coding_mode_flag, "entropy_coding_mode_flag");
  root.Element(p.bottom_field_pic_order_in_frame_present_flag,
               "bottom_field_pic_order_in_frame_present_flag");
  root.Element(p.num_slice_groups_minus1, "num_slice_groups_minus1");
  if (p.num_slice_groups_minus1 > 0) AddSliceGroups(root, p);
  root.Element(p.num_ref_idx_l0_default_active_minus1, "num_ref_idx_l0_default_active_minus1");
  root.Element(p.num_ref_idx_l1_default_active_minus1, "num_ref_idx_l1_default_active_minus1");
  root.Element(p.weighted_pred_flag, "weighted_pred_flag");
  root.Element(p.weighted_bipred_idc, "weighted_bipred_idc");
  root.Element(p.pic_init_qp_minus26, "pic_init_qp_minus26");
  root.Element(p.pic_init_qs_minus26, "pic_init_qs_minus26");
  root.Element(p.chroma_qp_index_offset, "chroma_qp_index_offset");
  root.Element(p.deblocking_filter_control_present_flag, "deblocking_filter_control_present_flag");
  root.Element(p.constrained_intra_pred_flag, "constrained_intra_pred_flag");
  root.Element(p.redundant_pic_cnt_present_flag, "redundant_pic_cnt_present_flag");
  if (p.hasExtension) {
    const int spsId = p.seq_parameter_set_id;
    // The id is range-checked before it serves as an index; outside the range the format falls
    // back to 1 (4:2:0), which selects the shorter list count.
    const int chroma = spsId >= 0 && spsId < kMaxSpsCount ? sets.sps(spsId).chroma_format_idc : 1;
    AddExtension(root, p, chroma);
  }
}

}  // namespace

HeaderTree ShowPpsTree(const ParameterSets& sets) {
  HeaderTree tree;
  for (int id = 0; id < kMaxPpsCount; ++id)
    if (sets.pps(id).valid) AddPps(tree, sets.pps(id), id, sets);
  return tree;
}

}  // namespace kelo
