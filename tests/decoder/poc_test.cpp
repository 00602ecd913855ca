// Picture order counts of the three types over short synthetic picture sequences.
#include "decoder/poc.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelo {
namespace {

struct Pic {
  unsigned frameNum;
  bool reference;
  int lsb = 0;  // type 0
  PictureStructure structure = kFrame;
  int deltaBottom = 0;  // type 0 frames
  int delta0 = 0;       // type 1
  int delta1 = 0;
  bool idr = false;
};

struct Expected {
  int top;
  int bottom;
  int frame;
};

SeqParamSet Sps(int type) {
  SeqParamSet sps;
  sps.pic_order_cnt_type = type;
  sps.log2_max_frame_num_minus4 = 0;          // MaxFrameNum 16
  sps.log2_max_pic_order_cnt_lsb_minus4 = 0;  // MaxPicOrderCntLsb 16
  return sps;
}

PocResult Compute(PocState& state, const SeqParamSet& sps, const Pic& p) {
  PocInput in;
  in.structure = p.structure;
  in.idr = p.idr;
  in.reference = p.reference;
  in.frameNum = p.frameNum;
  in.picOrderCntLsb = p.lsb;
  in.deltaPicOrderCntBottom = p.deltaBottom;
  in.deltaPicOrderCnt[0] = p.delta0;
  in.deltaPicOrderCnt[1] = p.delta1;
  return state.Compute(sps, in);
}

void ExpectSequence(const SeqParamSet& sps, const std::vector<Pic>& pics,
                    const std::vector<Expected>& expected) {
  PocState state;
  for (size_t i = 0; i < pics.size(); ++i) {
    const PocResult r = Compute(state, sps, pics[i]);
    EXPECT_EQ(r.topPoc, expected[i].top) << "picture " << i;
    EXPECT_EQ(r.bottomPoc, expected[i].bottom) << "picture " << i;
    EXPECT_EQ(r.framePoc, expected[i].frame) << "picture " << i;
    EXPECT_EQ(r.thisPoc, expected[i].frame) << "picture " << i;
  }
}

TEST(PocType0, LsbWrapsForwardAndBackward) {
  // MaxPicOrderCntLsb 16: a drop of at least 8 adds 16 to the msb, a rise of more than 8
  // subtracts 16.
  ExpectSequence(Sps(0),
                 {{0, true, 0, kFrame, 0, 0, 0, true},
                  {1, true, 6},
                  {2, true, 12},
                  {3, true, 2},  // 12 -> 2: wrap, msb 16
                  {4, true, 6},
                  {5, true, 15}},  // 6 -> 15 rises by 9: msb back to 0
                 {{0, 0, 0}, {6, 6, 6}, {12, 12, 12}, {18, 18, 18}, {22, 22, 22}, {15, 15, 15}});
}

TEST(PocType0, NonReferencePicturesDoNotMoveTheWrapReference) {
  ExpectSequence(Sps(0),
                 {{0, true, 0, kFrame, 0, 0, 0, true},
                  {1, true, 6},
                  {2, true, 12},
                  {3, false, 2},   // wraps relative to 12: 18
                  {3, true, 14}},  // still relative to 12: no wrap
                 {{0, 0, 0}, {6, 6, 6}, {12, 12, 12}, {18, 18, 18}, {14, 14, 14}});
}

TEST(PocType0, FramesAndFields) {
  ExpectSequence(Sps(0),
                 {{0, true, 4, kFrame, -3, 0, 0, true},  // bottom before top
                  {1, true, 8, kTopField},
                  {1, true, 9, kBottomField}},
                 {{4, 1, 1}, {8, 8, 8}, {9, 9, 9}});
}

TEST(PocType0, Mmco5ResetsTheReferenceToTheResetTopCount) {
  const SeqParamSet sps = Sps(0);
  PocState state;
  Compute(state, sps, {0, true, 0, kFrame, 0, 0, 0, true});
  Compute(state, sps, {1, true, 10});
  DecodedPicture reset;  // the marking reset the frame's counts to 0
  reset.structure = kFrame;
  state.ApplyMmco5(reset);
  // Relative to lsb 0: no wrap (relative to 10 it would have wrapped to 18).
  EXPECT_EQ(Compute(state, sps, {1, true, 2}).framePoc, 2);

  reset.structure = kBottomField;
  reset.topPoc = 7;  // ignored after a bottom field
  state.ApplyMmco5(reset);
  EXPECT_EQ(Compute(state, sps, {1, true, 14}).framePoc, -2);
}

SeqParamSet Type1Sps() {
  SeqParamSet sps = Sps(1);
  sps.num_ref_frames_in_pic_order_cnt_cycle = 2;
  sps.offset_for_ref_frame[0] = 4;
  sps.offset_for_ref_frame[1] = 6;
  sps.offset_for_non_ref_pic = -5;
  sps.offset_for_top_to_bottom_field = 1;
  return sps;
}

TEST(PocType1, CyclesWithNonReferenceOffsets) {
  // expectedDeltaPerPicOrderCntCycle 10; absFrameNum 1 -> 4, 2 -> 10, 3 -> 14, 4 -> 20.
  ExpectSequence(
      Type1Sps(),
      {{0, true, 0, kFrame, 0, 0, 0, true},
       {1, true},
       {2, false},  // absFrameNum 2 - 1 = 1: 4 - 5
       {2, true},
       {3, true, 0, kFrame, 0, 2, -1},  // deltas: top + 2, bottom + 1 - 1
       {4, true, 0, kTopField, 0, 1},
       {4, true, 0, kBottomField, 0, 1}},
      {{0, 1, 0}, {4, 5, 4}, {-1, 0, -1}, {10, 11, 10}, {16, 16, 16}, {21, 21, 21}, {22, 22, 22}});
}

TEST(PocType1, FrameNumWrapAddsMaxFrameNum) {
  const SeqParamSet sps = Type1Sps();
  PocState state;
  Compute(state, sps, {0, true, 0, kFrame, 0, 0, 0, true});
  Compute(state, sps, {15, true});
  // FrameNumOffset 16: absFrameNum 17 -> cycle 8, first offset: 80 + 4.
  EXPECT_EQ(Compute(state, sps, {1, true}).framePoc, 84);
}

TEST(PocType1, IdrWithNonZeroFrameNumIsFlagged) {
  PocState state;
  PocResult r = Compute(state, Type1Sps(), {3, true, 0, kFrame, 0, 0, 0, true});
  EXPECT_TRUE(r.idrFrameNumNonZero);
  r = Compute(state, Type1Sps(), {4, true});
  EXPECT_FALSE(r.idrFrameNumNonZero);
}

TEST(PocType2, TwiceTheFrameNumberLessOneForNonReference) {
  ExpectSequence(Sps(2),
                 {{0, true, 0, kFrame, 0, 0, 0, true},
                  {1, true},
                  {2, false},
                  {2, true, 0, kTopField},
                  {15, true},
                  {0, true}},  // wrapped: FrameNumOffset 16
                 {{0, 0, 0}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}, {30, 30, 30}, {32, 32, 32}});
}

TEST(PocType2, Mmco5RestartsFrameNumOffset) {
  const SeqParamSet sps = Sps(2);
  PocState state;
  Compute(state, sps, {0, true, 0, kFrame, 0, 0, 0, true});
  Compute(state, sps, {15, true});
  Compute(state, sps, {0, true});  // offset 16
  DecodedPicture reset;
  state.ApplyMmco5(reset);
  EXPECT_EQ(Compute(state, sps, {1, true}).framePoc, 2);
}

TEST(PocType1, HostileOffsetsWrapWithoutOverflow) {
  SeqParamSet sps = Type1Sps();
  sps.num_ref_frames_in_pic_order_cnt_cycle = 255;
  for (int& offset : sps.offset_for_ref_frame) offset = 2147483647;
  sps.offset_for_non_ref_pic = -2147483647;
  // The sums wrap to 32 bits: a * (2^31 - 1) is -a modulo 2^32 for even a, and the
  // non-reference offset -(2^31 - 1) moves it by 2^31 + 1 more. Picture 3 (absFrameNum 2 after
  // the non-reference decrement) has 2 * (2^31 - 1) - (2^31 - 1) = 2^31 - 1 at the top, so its
  // bottom field (offset_for_top_to_bottom_field 1) wraps to -2^31.
  PocState state;
  Compute(state, sps, {0, true, 0, kFrame, 0, 0, 0, true});
  std::vector<PocResult> results;
  for (unsigned n = 1; n < 40; ++n) results.push_back(Compute(state, sps, {n % 16, n % 2 == 0}));
  const PocResult& second = results[1];  // reference, absFrameNum 2
  EXPECT_EQ(second.topPoc, -2);
  EXPECT_EQ(second.bottomPoc, -1);
  const PocResult& third = results[2];  // non-reference, absFrameNum 2
  EXPECT_EQ(third.topPoc, 2147483647);
  EXPECT_EQ(third.bottomPoc, -2147483647 - 1);
  EXPECT_EQ(third.framePoc, -2147483647 - 1);
  const PocResult& last = results[38];  // picture 39: non-reference, absFrameNum 38
  EXPECT_EQ(last.topPoc, 2147483611);   // -38 - (2^31 - 1) modulo 2^32
  EXPECT_EQ(last.bottomPoc, 2147483612);
}

}  // namespace
}  // namespace kelo
