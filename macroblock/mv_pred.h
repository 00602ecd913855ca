// Motion vector prediction (8.4.1.3) and the P_Skip motion (8.4.1.1).
#pragma once

#include "macroblock/mb_parse.h"

namespace kelo {

// Motion of a neighbouring partition, adapted to the field/frame kind of the current
// macroblock in MBAFF frames.
struct NeighbourMotion {
  bool available = false;  // the partition exists and is decoded
  int refIdx = -1;         // -1 also for intra neighbours and lists they do not use
  MotionVector mv;
};

// The motion of list `list` at luma location (xN, yN) relative to the current macroblock;
// blocks of the current macroblock later in decoding order than block (bx, by) count as not
// available.
NeighbourMotion MotionAt(const MbLayer& layer, const MbRecord& mb, int xN, int yN, int list,
                         int bx, int by);

// Partition shapes that have a directional predictor (8.4.1.3).
enum class PartitionShape { kOther, k16x8Upper, k16x8Lower, k8x16Left, k8x16Right };

// mvpLX of the partition with 4x4 position (bx, by) and width w (samples) for refIdx.
MotionVector PredictMotionVector(const MbLayer& layer, const MbRecord& mb, int list, int refIdx,
                                 int bx, int by, int w, PartitionShape shape);

// The motion vector of a P_Skip macroblock (refIdx 0).
MotionVector PSkipMotionVector(const MbLayer& layer, const MbRecord& mb);

// The current macroblock's 16 motion blocks in the picture and their row stride.
inline BlockMotion* CurrentMotion(const MbLayer& layer) {
  return layer.pic.picture->mbMotion(layer.state->mbX, layer.state->mbY);
}

// Fills the 4x4 blocks (bx, by) .. (bx + w4 - 1, by + h4 - 1) of list `list`.
void FillMotion(const MbLayer& layer, int list, int bx, int by, int w4, int h4, int refIdx,
                MotionVector mv);

}  // namespace kelo
