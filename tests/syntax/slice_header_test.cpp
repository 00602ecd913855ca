/*
 * Headers are written element by element with RbspBuilder, read back by ReadSliceHeaderStart and
 * ReadSliceHeaderRest, and checked in three places: the coded elements in h.record, the values
 * computed from them in h.derived, and the labels in the log. A test first adjusts the fixture's
 * sps and pps, then calls Read, which stores both and parses. The bits written must match those
 * sets and the NAL type and nal_ref_idc passed to Read, since these decide which elements are
 * present and how wide they are. The parameterized part at the end does the same with illegal
 * values and expects a StreamError.
 */
#include "syntax/slice_header.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "syntax/rbsp_builder.h"

namespace kelo {
namespace {

using test::RbspBuilder;
using test::RbspInput;

// Storing parameter sets needs a listener; no pictures are decoded here, so its callbacks do
// nothing.
class NoDecoder : public ActivationListener {
 public:
  void FinishPicture() override {}
  void SequenceActivated(const SeqParamSet&, const ActiveFormat&, bool) override {}
};

// An SPS of 4x3 macroblocks with 4-bit frame_num and pic_order_cnt_lsb, and a CAVLC PPS
// with deblocking control; each test adjusts them before the slice is read.
class SliceHeaderTest : public testing::Test {
 protected:
  SliceHeaderTest() {
    sps.valid = 1;
    sps.profile_idc = 100;
    sps.pic_width_in_mbs_minus1 = 3;
    sps.pic_height_in_map_units_minus1 = 2;
    sps.frame_mbs_only_flag = 1;
    pps.valid = 1;
    pps.deblocking_filter_control_present_flag = 1;
  }

  // Stores the sets and reads the header; returns its size in bits.
  int Read(const RbspBuilder& slice, int nalUnitType, int nalRefIdc) {
    // The sets go in before the header is read because its syntax depends on them. They are stored
    // anew on each call, so changes to sps and pps take effect at the next Read. h and log are
    // members and are not reset here.
    NoDecoder decoder;
    sets.StoreSps(sps, decoder);
    // A temporary copy is handed over, so the fixture's pps stays as the test left it.
    sets.StorePps(PicParamSet(pps), decoder);
    RbspInput in(slice.Finish());
    // Both halves use one reader: the second goes on at the bit where the first stopped.
    ReadSliceHeaderStart(in.reader, sets, h, &log);
    return ReadSliceHeaderRest(in.reader, sets, nalUnitType, nalRefIdc, h, &log);
  }

  // Compares whole labels, indices included, as in "luma_weight_l1_flag[0]".
  bool Logged(const std::string& label) const {
    for (const FieldEntry& e : log.entries()) {
      if (e.Label() == label) return true;
    }
    return false;
  }

  SeqParamSet sps;
  PicParamSet pps;
  ParameterSets sets;
  SliceHeader h;
  FieldLog log;
};

// first_mb_in_slice 0, slice_type 7 (I), pic_parameter_set_id 0, frame_num 0 (4 bits),
// idr_pic_id 1, pic_order_cnt_lsb 0 (4 bits)
RbspBuilder IdrStart() {
  // Contains idr_pic_id, so it suits only reads with nalUnitType 5. There is no field_pic_flag
  // because the fixture's SPS has frame_mbs_only_flag 1. The caller appends the marking flags,
  // slice_qp_delta and the deblocking elements.
  RbspBuilder b;
  b.Ue(0).Ue(7).Ue(0).U(4, 0).Ue(1).U(4, 0);
  return b;
}

TEST_F(SliceHeaderTest, IdrSliceOfTypeSeven) {
  RbspBuilder b = IdrStart();
  b.Flag(1).Flag(0);     // no_output_of_prior_pics_flag 1, long_term_reference_flag 0
  b.Se(2);               // slice_qp_delta
  b.Ue(0).Se(1).Se(-1);  // deblocking idc 0, alpha 1, beta -1
  // Equal bit counts show that the reader neither skipped an element nor read one too many.
  EXPECT_EQ(Read(b, 5, 3), b.bitCount());
  EXPECT_EQ(h.record.slice_type, 7);
  // Types 5 to 9 repeat 0 to 4, so 7 becomes 7 - 5 = 2, while the record keeps the coded 7.
  EXPECT_EQ(h.derived.sliceType, kSliceI);
  // Compared as a whole, so a bit set for an element that is not in the header fails too.
  EXPECT_EQ(h.record.presence,
            kPresentIdrPicId | kPresentPicOrderCntLsb | kPresentRefPicMarking | kPresentDeblocking);
  EXPECT_EQ(h.record.idr_pic_id, 1);
  // 26 + pic_init_qp_minus26 (0) + slice_qp_delta (2) = 28.
  EXPECT_EQ(h.derived.SliceQPY, 28);
  // The coded deblocking offsets are halves: 1 gives 2, and -1 gives -2.
  EXPECT_EQ(h.derived.FilterOffsetA, 2);
  EXPECT_EQ(h.derived.FilterOffsetB, -2);
  EXPECT_EQ(h.record.marking.idrFlag, 1);
  EXPECT_EQ(h.record.marking.no_output_of_prior_pics_flag, 1);
  EXPECT_EQ(h.derived.IdrPicFlag, 1);
  EXPECT_EQ(h.derived.numRefIdxActive[0], 0);
  EXPECT_EQ(h.derived.PicSizeInMbs, 12);
  EXPECT_EQ(h.derived.structure, 0);
}

TEST_F(SliceHeaderTest, IntraSliceIgnoresTheReferenceCountOfThePps) {
  pps.num_ref_idx_l0_default_active_minus1 = 20;  // too many for a frame, unused by I slices
  RbspBuilder b = IdrStart();
  // Deblocking idc 1 turns the filter off, and then no offsets follow, so the header ends here.
  b.Flag(0).Flag(0).Se(0).Ue(1);
  EXPECT_EQ(Read(b, 5, 3), b.bitCount());
  EXPECT_EQ(h.derived.numRefIdxActive[0], 0);
}

// Intra profiles are filtered as their slices code it, like every other profile (the
// reference decoder and the standard agree; leaving them unfiltered gives wrong pictures).
TEST_F(SliceHeaderTest, IntraProfilesAreDeblockedAsCoded) {
  sps.profile_idc = 244;
  sps.constraint_set3_flag = 1;  // High 4:4:4 Intra
  RbspBuilder b = IdrStart();
  // Idc 0 with both offsets coded as 3, which become 3 * 2 = 6.
  b.Flag(0).Flag(0).Se(0).Ue(0).Se(3).Se(3);
  Read(b, 5, 3);
  EXPECT_EQ(h.record.disable_deblocking_filter_idc, 0);
  EXPECT_EQ(h.derived.FilterOffsetA, 6);
  EXPECT_EQ(h.derived.FilterOffsetB, 6);
  EXPECT_NE(h.record.presence & kPresentDeblocking, 0u);
}

TEST_F(SliceHeaderTest, ReorderingCommandsOfAPSlice) {
  // Makes redundant_pic_cnt part of the header, between pic_order_cnt_lsb and the override flag.
  pps.redundant_pic_cnt_present_flag = 1;
  RbspBuilder b;
  b.Ue(2).Ue(0).Ue(0).U(4, 5).U(4, 10);     // first_mb 2, P, pps 0, frame_num 5, poc lsb 10
  b.Ue(1);                                  // redundant_pic_cnt
  b.Flag(1).Ue(2);                          // override: 3 references
  // Idc 3 ends the list. The two commands before it stay within the three references set by the
  // override.
  b.Flag(1).Ue(0).Ue(4).Ue(2).Ue(1).Ue(3);  // reordering: idc 0 (abs_diff 4), idc 2 (1), idc 3
  b.Se(-4);                                 // slice_qp_delta
  b.Ue(1);                                  // deblocking off
  // With nal_ref_idc 0 no marking syntax is coded, so slice_qp_delta comes right after the
  // reordering.
  Read(b, 1, 0);
  const RefPicListReordering& l0 = h.record.reordering[0];
  EXPECT_EQ(h.record.reorderingPresent, 1);
  EXPECT_EQ(l0.ref_pic_list_reordering_flag, 1);
  EXPECT_EQ(l0.reordering_of_pic_nums_idc[0], 0);
  EXPECT_EQ(l0.abs_diff_pic_num_minus1[0], 4);
  EXPECT_EQ(l0.reordering_of_pic_nums_idc[1], 2);
  // The arrays share the command index: the long-term command is number 1, so its operand is at
  // [1] and not at [0].
  EXPECT_EQ(l0.long_term_pic_idx[1], 1);
  EXPECT_EQ(l0.reordering_of_pic_nums_idc[2], 3);
  EXPECT_EQ(h.derived.numRefIdxActive[0], 3);
  EXPECT_EQ(h.derived.numRefIdxActive[1], 0);
  // The first command's abs_diff_pic_num_minus1 of 4, plus 1.
  EXPECT_EQ(h.derived.redundantFirstAbsDiffPicNum, 5);
  EXPECT_EQ(h.record.disable_deblocking_filter_idc, 1);
  EXPECT_EQ(h.record.presence & kPresentRefPicMarking, 0u);  // nal_ref_idc 0
  // The log uses the syntax element's name, which differs from the field long_term_pic_idx.
  EXPECT_TRUE(Logged("long_term_pic_num"));
}

// B slice: direct_spatial_mv_pred_flag 1, override with two list-0 and one list-1 reference,
// no reordering, then (when weighted) the table: denominators 5 and 3; list 0 entry 0 with
// luma weight 40 and offset -3, entry 1 with chroma weights (7, 1) and (9, -1); list 1 entry 0
// with no weights.
RbspBuilder WeightedBSlice(bool withTable) {
  // withTable must be true exactly when the PPS has weighted_bipred_idc 1; otherwise the reader
  // would take table bits for later elements or the reverse.
  RbspBuilder b;
  b.Ue(0).Ue(1).Ue(0).U(4, 3).U(4, 6).Flag(1).Flag(1).Ue(1).Ue(0).Flag(0).Flag(0);
  if (withTable) {
    b.Ue(5).Ue(3);
    b.Flag(1).Se(40).Se(-3).Flag(0);
    // No luma weights, then chroma weights: weight and offset of the first chroma component, then
    // of the second.
    b.Flag(0).Flag(1).Se(7).Se(1).Se(9).Se(-1);
    b.Flag(0).Flag(0);
  }
  // Coded only for reference pictures, so callers pass a nonzero nal_ref_idc.
  b.Flag(0);      // adaptive_ref_pic_marking_mode_flag
  b.Se(0).Ue(1);  // slice_qp_delta, deblocking off
  return b;
}

TEST_F(SliceHeaderTest, ExplicitWeightsWithDefaults) {
  pps.weighted_bipred_idc = 1;
  Read(WeightedBSlice(true), 1, 2);
  // Asserted, because the entries below mean nothing if no table was read.
  ASSERT_NE(h.record.presence & kPresentPredWeightTable, 0u);
  const PredWeightTable& t = h.record.predWeight;
  EXPECT_EQ(t.list1Present, 1);
  EXPECT_EQ(t.numRefIdxL0ActiveMinus1, 1);
  EXPECT_EQ(t.entries[0][0].luma_weight, 40);
  EXPECT_EQ(t.entries[0][0].luma_offset, -3);
  // Entry 0 has no chroma weights, so it gets the weight that stands for 1.0 at the chroma
  // denominator, 1 << 3.
  EXPECT_EQ(t.entries[0][0].chroma_weight[1], 8);  // default 2^3
  EXPECT_EQ(t.entries[0][1].luma_weight, 32);      // default 2^5
  EXPECT_EQ(t.entries[0][1].chroma_weight[1], 9);
  EXPECT_EQ(t.entries[0][1].chroma_offset[1], -1);
  EXPECT_EQ(t.entries[1][0].luma_weight, 32);
  // Half of the denominator, for rounding: 1 << (5 - 1) = 16 for luma and 1 << (3 - 1) = 4 for
  // chroma.
  EXPECT_EQ(h.derived.lumaWeightRound, 16);
  EXPECT_EQ(h.derived.chromaWeightRound, 4);
  EXPECT_EQ(h.derived.numRefIdxActive[1], 1);
  // The indices are the reference entry, then the chroma component.
  EXPECT_TRUE(Logged("chroma_offset_l0[1][1]"));
  EXPECT_TRUE(Logged("luma_weight_l1_flag[0]"));
}

TEST_F(SliceHeaderTest, BipredIdc2HasNoWeightTable) {
  // Idc 2 is implicit weighting: weights come from picture distances, so the header carries no
  // table and the rounding terms stay 0.
  pps.weighted_bipred_idc = 2;
  Read(WeightedBSlice(false), 1, 2);
  EXPECT_EQ(h.record.presence & kPresentPredWeightTable, 0u);
  EXPECT_EQ(h.derived.lumaWeightRound, 0);
  EXPECT_EQ(h.record.direct_spatial_mv_pred_flag, 1);
  EXPECT_NE(h.record.presence & kPresentNumRefIdxL1, 0u);
}

TEST_F(SliceHeaderTest, MarkingOperations) {
  RbspBuilder b;
  b.Ue(0).Ue(5).Ue(0).U(4, 1).U(4, 2).Flag(0).Flag(0);        // P, no override, no reordering
  // Operands differ by command: 1 takes a picture number difference (3), 3 takes a difference (0)
  // and a long-term index (2), 4 takes a maximum plus 1 (2).
  b.Flag(1).Ue(1).Ue(3).Ue(3).Ue(0).Ue(2).Ue(4).Ue(2).Ue(0);  // mmco 1, 3, 4, then 0
  b.Se(0).Ue(1);
  Read(b, 1, 1);
  const RefPicMarking& m = h.record.marking;
  // The closing 0 is stored and counted as an operation.
  EXPECT_EQ(m.operationCount, 4);
  EXPECT_EQ(m.operations[0].memory_management_control_operation, 1);
  EXPECT_EQ(m.operations[0].difference_of_pic_nums_minus1, 3);
  EXPECT_EQ(m.operations[1].difference_of_pic_nums_minus1, 0);
  EXPECT_EQ(m.operations[1].long_term_frame_idx, 2);
  EXPECT_EQ(m.operations[2].max_long_term_frame_idx_plus1, 2);
  EXPECT_EQ(m.operations[3].memory_management_control_operation, 0);
  EXPECT_EQ(h.record.marking.adaptive_ref_pic_marking_mode_flag, 1);
}

TEST_F(SliceHeaderTest, SliceGroupChangeCycleOf99MapUnitsAtRate10HasFourBits) {
  // 11 x 9 = 99 map units; at rate 10 the cycle needs Ceil(Log2(99 / 10 + 1)) = Ceil(Log2(10.9)) =
  // 4 bits.
  sps.pic_width_in_mbs_minus1 = 10;
  sps.pic_height_in_map_units_minus1 = 8;
  pps.num_slice_groups_minus1 = 1;
  pps.slice_group_map_type = 4;
  pps.slice_group_change_rate_minus1 = 9;
  RbspBuilder b = IdrStart();
  b.Flag(0).Flag(0).Se(0).Ue(1).U(4, 9);
  // A wrong width for the cycle would show up here as a different bit count.
  EXPECT_EQ(Read(b, 5, 3), b.bitCount());
  EXPECT_EQ(h.record.slice_group_change_cycle, 9);
  EXPECT_NE(h.record.presence & kPresentSliceGroupChangeCycle, 0u);
}

TEST_F(SliceHeaderTest, FieldAndMbaffPictures) {
  // Three map units of height now mean 3 * 2 = 6 macroblock rows in a frame, so 4 * 6 = 24
  // macroblocks, and field_pic_flag enters the header.
  sps.frame_mbs_only_flag = 0;
  sps.mb_adaptive_frame_field_flag = 1;
  RbspBuilder frame;
  // In an MBAFF frame first_mb_in_slice counts pairs, of which there are 24 / 2 = 12.
  frame.Ue(5).Ue(2).Ue(0).U(4, 0).Flag(0).U(4, 0).Se(0).Ue(1);  // I frame, first pair 5
  Read(frame, 1, 0);
  EXPECT_EQ(h.derived.MbaffFrameFlag, 1);
  EXPECT_EQ(h.derived.PicSizeInMbs, 24);
  // The flag was coded as 0: presence records that an element was in the header, not its value.
  EXPECT_EQ(h.record.presence & kPresentFieldPicFlag, kPresentFieldPicFlag);

  RbspBuilder field;
  // 11 is the last address of a field of 4 * 3 = 12 macroblocks. The two flags are field_pic_flag
  // and bottom_field_flag.
  field.Ue(11).Ue(2).Ue(0).U(4, 0).Flag(1).Flag(1).U(4, 1).Se(0).Ue(1);  // bottom field
  Read(field, 1, 0);
  // The SPS still allows MBAFF, but it applies to frames only. h is reused, so the values of the
  // frame read before must be replaced.
  EXPECT_EQ(h.derived.MbaffFrameFlag, 0);
  EXPECT_EQ(h.derived.structure, 2);
  EXPECT_EQ(h.derived.PicHeightInMbs, 3);
  EXPECT_EQ(h.derived.PicSizeInMbs, 12);
  EXPECT_EQ(h.derived.FrameSizeInMbs, 24);
}

TEST_F(SliceHeaderTest, ColourPlaneOfSeparatelyCodedPlanes) {
  sps.chroma_format_idc = 3;
  sps.separate_colour_plane_flag = 1;
  RbspBuilder b;
  // colour_plane_id takes two bits between pic_parameter_set_id and frame_num.
  b.Ue(0).Ue(2).Ue(0).U(2, 2).U(4, 0).U(4, 0).Se(0).Ue(1);
  Read(b, 1, 0);
  EXPECT_EQ(h.record.colour_plane_id, 2);
  EXPECT_TRUE(Logged("colour_plane_id"));
}

// build may change the sets as well as the bits, since some errors arise only from the two
// together.
struct HeaderErrorCase {
  const char* name;
  std::function<void(SeqParamSet&, PicParamSet&, RbspBuilder&)> build;
  int code;
  const char* text;
};

// SliceHeaderTest is already a testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class SliceHeaderErrors : public SliceHeaderTest,
                          public testing::WithParamInterface<HeaderErrorCase> {};

TEST_P(SliceHeaderErrors, AreFatal) {
  RbspBuilder b;
  // build runs before Read, which stores the changed sets. Many cases stop writing at the bad
  // value, so the error has to come before the reader asks for more.
  GetParam().build(sps, pps, b);
  try {
    Read(b, 1, 0);
    FAIL() << "no error";
  } catch (const StreamError& e) {
    EXPECT_EQ(e.code, GetParam().code);
    EXPECT_EQ(e.text, std::string(GetParam().text) + "\n");
  }
}

// A P slice of pps 0, frame_num 0, poc lsb 0, no override (one reference) up to the
// reordering flag.
void PStart(RbspBuilder& b, int firstMb = 0) {
  // Suits nonreference, non-IDR slices, as AreFatal reads them. The caller goes on with the
  // reordering flag.
  b.Ue(firstMb).Ue(0).Ue(0).U(4, 0).U(4, 0).Flag(0);
}

INSTANTIATE_TEST_SUITE_P(
    SliceHeader, SliceHeaderErrors,
    testing::Values(
        HeaderErrorCase{"PpsId256",
                        [](SeqParamSet&, PicParamSet&, RbspBuilder& b) { b.Ue(0).Ue(0).Ue(256); },
                        130, "wrong pic_parameter_set_id in Slice Header"},
        HeaderErrorCase{"SliceType10",
                        [](SeqParamSet&, PicParamSet&, RbspBuilder& b) { b.Ue(0).Ue(10); }, 200,
                        "Unsupported slice type"},
        HeaderErrorCase{"QpAbove51",
                        [](SeqParamSet&, PicParamSet& pps, RbspBuilder& b) {
                          // 26 + 20 + 6 = 52, one above the limit.
                          pps.pic_init_qp_minus26 = 20;
                          PStart(b);
                          b.Flag(0).Se(6);
                        },
                        500, "slice_qp_delta makes slice_qp_y out of range"},
        HeaderErrorCase{"QsBelow0",
                        [](SeqParamSet&, PicParamSet&, RbspBuilder& b) {
                          // slice_qs_delta follows slice_qp_delta in SP and SI slices: 26 - 27 =
                          // -1.
                          b.Ue(0).Ue(4).Ue(0).U(4, 0).U(4, 0).Se(0).Se(-27);  // SI slice
                        },
                        500, "slice_qs_delta makes slice_qs_y out of range"},
        HeaderErrorCase{"ThreeCommandsForOneReference",
                        [](SeqParamSet&, PicParamSet&, RbspBuilder& b) {
                          PStart(b);
                          // Commands 0, 1 and 0 with no closing 3, while PStart leaves list 0 with
                          // a single reference.
                          b.Flag(1).Ue(0).Ue(0).Ue(1).Ue(0).Ue(0).Ue(0);
                        },
                        500, "more reordering commands than reference indices in list 0"},
        HeaderErrorCase{"ReorderingIdc4",
                        [](SeqParamSet&, PicParamSet&, RbspBuilder& b) {
                          PStart(b);
                          b.Flag(1).Ue(4);
                        },
                        500, "Invalid remapping_of_pic_nums_idc command"},
        HeaderErrorCase{"SeventeenFrameReferences",
                        [](SeqParamSet&, PicParamSet&, RbspBuilder& b) {
                          // An override of 16 + 1 = 17 references; a frame may have 16.
                          b.Ue(0).Ue(0).Ue(0).U(4, 0).U(4, 0).Flag(1).Ue(16);
                        },
                        500, "num_ref_idx_l0_active_minus1 is out of range"},
        HeaderErrorCase{"CabacInitIdc3",
                        [](SeqParamSet&, PicParamSet& pps, RbspBuilder& b) {
                          pps.entropy_coding_mode_flag = 1;
                          PStart(b);
                          b.Flag(0).Ue(3);
                        },
                        500, "cabac_init_idc is out of range"},
        HeaderErrorCase{"FirstMbPastThePicture",
                        [](SeqParamSet&, PicParamSet&, RbspBuilder& b) {
                          // The 4x3 picture has addresses 0 to 11, so 12 is the first one outside.
                          PStart(b, 12);
                          b.Flag(0).Se(0).Ue(1);
                        },
                        500, "first_mb_in_slice is out of range"},
        HeaderErrorCase{"BitDepth15",
                        [](SeqParamSet& sps, PicParamSet&, RbspBuilder& b) {
                          // 8 + 7 = 15 bits for chroma, with luma left at 8; one bad component is
                          // enough.
                          sps.bit_depth_chroma_minus8 = 7;
                          PStart(b);
                        },
                        500, "bit depth outside 8 to 14 bits (luma 8, chroma 15 bits)"}),
    [](const testing::TestParamInfo<HeaderErrorCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace kelo
