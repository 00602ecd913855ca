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

// Decoding order of the 4x4 blocks of a macroblock by (row, column).
inline constexpr uint8_t kBlockDecodingOrder[4][4] = {
    {0, 1, 4, 5}, {2, 3, 6, 7}, {8, 9, 12, 13}, {10, 11, 14, 15}};

// The motion of list `list` at luma location (xN, yN) relative to the current macroblock;
// blocks of the current macroblock later in decoding order than block (bx, by) count as not
// available. Always inlined: returned from a call, the record is assembled in memory by narrow
// stores that the caller's wide load of it then waits on.
[[gnu::always_inline]] inline NeighbourMotion MotionAt(const MbLayer& layer, const MbRecord& mb,
                                                       int xN, int yN, int list, int bx, int by) {
  const NeighbourLocation n = GetNeighbour(layer.pic.grid, mb, xN, yN, 16, 16);
  if (!n.available) return {};
  const int nbx = n.x >> 2;
  const int nby = n.y >> 2;
  if (n.mbAddr == mb.addr && kBlockDecodingOrder[nby][nbx] > kBlockDecodingOrder[by][bx]) return {};
  const MbRecord& nmb = layer.pic.records[n.mbAddr];
  if (IsIntraMbType(nmb.mbType)) return {true, -1, {}};
  const DecodedPicture& pic = *layer.pic.picture;
  const BlockMotion* m;
  if (layer.slice->mbaff) {
    const MbPosition p = PositionOf(layer.pic.grid, n.mbAddr);
    m = &pic.mbMotion(p.mbX, p.mbY)[nby * pic.blocksPerRow + nbx];
  } else {  // the neighbouring block lies next to the current one in the picture's grid
    const MbState& s = *layer.state;
    m = &pic.motion[static_cast<size_t>(s.blockY + (yN >> 2)) * pic.blocksPerRow + s.blockX +
                    (xN >> 2)];
  }
  const BlockMotion& b = *m;
  int refIdx = b.refIdx[list];
  if (refIdx < 0) return {true, refIdx, {}};
  MotionVector mv = b.mv[list];
  if (layer.slice->mbaff && mb.mbField != nmb.mbField) {
    if (mb.mbField) {  // field macroblock, frame neighbour
      mv.y = static_cast<int16_t>(mv.y / 2);
      refIdx *= 2;
    } else {
      mv.y = static_cast<int16_t>(mv.y * 2);
      refIdx >>= 1;
    }
  }
  return {true, refIdx, mv};
}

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
