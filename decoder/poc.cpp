/*
 * Turns the order count syntax of one picture into top, bottom and frame counts by one of three
 * methods, chosen by pic_order_cnt_type. Type 0 extends a transmitted low part with a tracked high
 * part, while types 1 and 2 derive the counts from frame_num and a running offset. Compute updates
 * the state for the next picture, so it has to run once per picture in decoding order, with
 * ApplyMmco5 after a picture that reset the marking.
 */
#include "decoder/poc.h"

#include <algorithm>

namespace kelo {

namespace {

// Fills the counts of `structure` from the top and bottom values of the picture.
PocResult MakeResult(PictureStructure structure, int64_t top, int64_t bottom) {
  PocResult r;
  r.topPoc = static_cast<int>(top);
  r.bottomPoc = static_cast<int>(bottom);
  // Callers may pass 0 for the parity a field lacks; it is overwritten here before framePoc is
  // chosen.
  if (structure == kTopField) r.bottomPoc = r.topPoc;
  if (structure == kBottomField) r.topPoc = r.bottomPoc;
  r.framePoc = structure == kFrame      ? std::min(r.topPoc, r.bottomPoc)
               : structure == kTopField ? r.topPoc
                                        : r.bottomPoc;
  r.thisPoc = r.framePoc;
  return r;
}

}  // namespace

PocResult PocState::Compute(const SeqParamSet& sps, const PocInput& in) {
  if (sps.pic_order_cnt_type == 0) return ComputeType0(sps, in);

  // Types 1 and 2 share FrameNumOffset (8-6, 8-11).
  const int64_t maxFrameNum = int64_t{1} << (sps.log2_max_frame_num_minus4 + 4);
  int64_t frameNumOffset = 0;
  if (!in.idr) {
    // A smaller frame_num than before means it wrapped: with maxFrameNum 16, going from 15 to 0
    // raises the offset from 0 to 16.
    frameNumOffset = prevFrameNumOffset_ + (prevFrameNum_ > in.frameNum ? maxFrameNum : 0);
  }
  PocResult r;
  if (sps.pic_order_cnt_type == 1) {
    r = ComputeType1(sps, in, frameNumOffset);
  } else {
    int64_t temp = 0;
    // With offset 16 and frame_num 3 a reference picture gets 38 and a non-reference picture 37,
    // just below it.
    if (!in.idr) temp = 2 * (frameNumOffset + in.frameNum) - (in.reference ? 0 : 1);
    r = MakeResult(in.structure, temp, temp);
  }
  r.idrFrameNumNonZero = in.idr && in.frameNum != 0;
  prevFrameNumOffset_ = frameNumOffset;
  prevFrameNum_ = in.frameNum;
  return r;
}

bool PocState::SameFor(const PocState& other, int type) const {
  if (type == 0)
    return prevPicOrderCntMsb_ == other.prevPicOrderCntMsb_ &&
           prevPicOrderCntLsb_ == other.prevPicOrderCntLsb_;
  return prevFrameNumOffset_ == other.prevFrameNumOffset_ && prevFrameNum_ == other.prevFrameNum_;
}

PocResult PocState::ComputeType0(const SeqParamSet& sps, const PocInput& in) {
  if (in.idr) {
    prevPicOrderCntMsb_ = 0;
    prevPicOrderCntLsb_ = 0;
  }
  const int64_t maxLsb = int64_t{1} << (sps.log2_max_pic_order_cnt_lsb_minus4 + 4);
  const int64_t lsb = in.picOrderCntLsb;
  int64_t msb = prevPicOrderCntMsb_;
  // The shorter way round decides. With maxLsb 16 and a previous lsb of 14, lsb 2 is 12 lower, at
  // least 8, so msb grows by 16 and the count continues upwards.
  if (lsb < prevPicOrderCntLsb_ && prevPicOrderCntLsb_ - lsb >= maxLsb / 2) {
    msb += maxLsb;
  } else if (lsb > prevPicOrderCntLsb_ && lsb - prevPicOrderCntLsb_ > maxLsb / 2) {
    msb -= maxLsb;
  }
  const int64_t top = msb + lsb;
  const int64_t bottom = in.structure == kFrame ? top + in.deltaPicOrderCntBottom : top;
  // Non-reference pictures leave the prediction untouched, so losing one does not disturb later
  // counts.
  if (in.reference) {
    prevPicOrderCntMsb_ = msb;
    prevPicOrderCntLsb_ = lsb;
  }
  return MakeResult(in.structure, top, bottom);
}

PocResult PocState::ComputeType1(const SeqParamSet& sps, const PocInput& in,
                                 int64_t frameNumOffset) {
  const int cycleLength = std::clamp(sps.num_ref_frames_in_pic_order_cnt_cycle, 0, 255);
  int64_t absFrameNum = cycleLength != 0 ? frameNumOffset + in.frameNum : 0;
  if (!in.reference && absFrameNum > 0) --absFrameNum;

  // Unsigned arithmetic: the products of hostile offsets wrap instead of overflowing.
  uint64_t expected = 0;
  if (absFrameNum > 0) {
    uint64_t deltaPerCycle = 0;
    for (int i = 0; i < cycleLength; ++i) {
      deltaPerCycle += static_cast<uint64_t>(static_cast<int64_t>(sps.offset_for_ref_frame[i]));
    }
    // With a cycle of 2 and absFrameNum 5, cycleCnt is 2 and inCycle 0: two full cycles plus the
    // first offset. absFrameNum above 0 implies a cycle length other than 0, so the division is
    // defined.
    const int64_t cycleCnt = (absFrameNum - 1) / cycleLength;
    const int64_t inCycle = (absFrameNum - 1) % cycleLength;
    expected = static_cast<uint64_t>(cycleCnt) * deltaPerCycle;
    for (int i = 0; i <= inCycle; ++i) {
      expected += static_cast<uint64_t>(static_cast<int64_t>(sps.offset_for_ref_frame[i]));
    }
  }
  if (!in.reference) expected += static_cast<uint64_t>(int64_t{sps.offset_for_non_ref_pic});

  const int64_t e = static_cast<int32_t>(static_cast<uint32_t>(expected));
  const int64_t topToBottom = sps.offset_for_top_to_bottom_field;
  switch (in.structure) {
    case kFrame: {
      const int64_t top = e + in.deltaPicOrderCnt[0];
      return MakeResult(in.structure, top, top + topToBottom + in.deltaPicOrderCnt[1]);
    }
    case kTopField:
      return MakeResult(in.structure, e + in.deltaPicOrderCnt[0], 0);
    case kBottomField:
      break;
  }
  return MakeResult(in.structure, 0, e + topToBottom + in.deltaPicOrderCnt[0]);
}

void PocState::ApplyMmco5(const DecodedPicture& picture) {
  prevPicOrderCntMsb_ = 0;
  // The reset picture becomes the type 0 predecessor with msb 0 and its top count as lsb; a bottom
  // field has no top count of its own and leaves 0.
  prevPicOrderCntLsb_ = picture.structure == kBottomField ? 0 : picture.topPoc;
  prevFrameNumOffset_ = 0;
  prevFrameNum_ = 0;
}

}  // namespace kelo
