// Picture order counts (8.2.1) of all three pic_order_cnt_type values, with the state that
// carries from picture to picture.
#pragma once

#include <cstdint>

#include "records/decoded_picture.h"
#include "syntax/sps.h"

namespace kelo {

// Reported with code 1 for an IDR picture whose frame_num is not 0 (types 1 and 2).
inline constexpr char kIdrFrameNumMessage[] = "frame_num not equal to zero in IDR picture";

// The values of the current picture the computation reads.
struct PocInput {
  PictureStructure structure = kFrame;
  bool idr = false;
  bool reference = false;  // nal_ref_idc != 0
  unsigned frameNum = 0;
  int picOrderCntLsb = 0;
  int deltaPicOrderCntBottom = 0;
  int deltaPicOrderCnt[2] = {0, 0};
};

struct PocResult {
  int topPoc = 0;     // TopFieldOrderCnt (for a bottom field: equal to bottomPoc)
  int bottomPoc = 0;  // BottomFieldOrderCnt (for a top field: equal to topPoc)
  int framePoc = 0;   // the smaller of the two for a frame, the field's own count for a field
  int thisPoc = 0;    // order count of the current picture (equal to framePoc)
  bool idrFrameNumNonZero = false;  // the caller reports kIdrFrameNumMessage
};

// State of the order count computation between pictures (one per decoder). Counts are
// computed in 64 bits and wrap to int, so hostile parameter values cannot overflow.
class PocState {
 public:
  PocResult Compute(const SeqParamSet& sps, const PocInput& in);

  // After a picture with memory_management_control_operation 5 was stored: `picture` holds
  // its order counts as reset by the marking (tempPicOrderCnt subtracted, 8.2.1).
  void ApplyMmco5(const DecodedPicture& picture);

  // Whether the state of the values the counts of pic_order_cnt_type `type` read is the same
  // (those of the other types stay as they were when the stream changed its type).
  bool SameFor(const PocState& other, int type) const;

 private:
  PocResult ComputeType0(const SeqParamSet& sps, const PocInput& in);
  PocResult ComputeType1(const SeqParamSet& sps, const PocInput& in, int64_t frameNumOffset);

  int64_t prevPicOrderCntMsb_ = 0;
  int64_t prevPicOrderCntLsb_ = 0;
  int64_t prevFrameNumOffset_ = 0;
  unsigned prevFrameNum_ = 0;
};

}  // namespace kelo
