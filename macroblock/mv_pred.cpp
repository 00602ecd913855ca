/*
 * Predicts motion vectors from the blocks to the left, above and above right, and stores the
 * motion of a partition in the picture's 4x4 grid. MotionAt reads from the same grid that
 * FillMotion writes, including earlier partitions of the current macroblock, so a partition must
 * be filled before a later one is predicted from it. P_Skip first tests for zero motion and
 * otherwise uses the common predictor as one 16 wide partition.
 */
#include "macroblock/mv_pred.h"

#include <algorithm>

namespace kelo {

namespace {

int Median(int a, int b, int c) {
  // Clamps c between the smaller and the larger of a and b: for 5, 1, 9 this is max(1, min(5, 9))
  // = 5.
  return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// The refSlot of entry refIdx of list `list` of the current macroblock's list set; refuses
// indexes beyond the list (error 500).
uint8_t RefSlotOf(const MbLayer& layer, int list, int refIdx) {
  const MbSliceParams& s = *layer.slice;
  const int l = layer.listSet + list;
  if (s.refSlots[l] == nullptr) Fail(kRangeCode, "reference list missing");
  // Only the upper end is checked; FillMotion keeps negative indexes away from here.
  if (refIdx >= s.refPicCount[l]) FailF(kRangeCode, "ref_idx_l%d %d out of range", list, refIdx);
  return s.refSlots[l][refIdx];
}

}  // namespace

void FillMotion(const MbLayer& layer, int list, int bx, int by, int w4, int h4, int refIdx,
                MotionVector mv) {
  BlockMotion* m = CurrentMotion(layer);
  const int stride = layer.pic.picture->blocksPerRow;
  // A negative refIdx marks the list as unused; it needs no reference list and stores slot 0.
  const uint8_t slot = refIdx >= 0 ? RefSlotOf(layer, list, refIdx) : 0;
  for (int y = by; y < by + h4; ++y) {
    for (int x = bx; x < bx + w4; ++x) {
      BlockMotion& b = m[y * stride + x];
      b.refIdx[list] = static_cast<int8_t>(refIdx);
      b.mv[list] = mv;
      b.refSlot[list] = slot;
    }
  }
}

MotionVector PredictMotionVector(const MbLayer& layer, const MbRecord& mb, int list, int refIdx,
                                 int bx, int by, int w, PartitionShape shape) {
  const int x = 4 * bx;
  const int y = 4 * by;
  const NeighbourMotion a = MotionAt(layer, mb, x - 1, y, list, bx, by);
  const NeighbourMotion b = MotionAt(layer, mb, x, y - 1, list, bx, by);
  NeighbourMotion c = MotionAt(layer, mb, x + w, y - 1, list, bx, by);
  // C is often missing because it is decoded later. For the 4x4 block (1, 1), C at (8, 3) is block
  // 4, after the current block 3, so the upper left block at (3, 3) replaces it.
  if (!c.available) c = MotionAt(layer, mb, x - 1, y - 1, list, bx, by);

  switch (shape) {
    case PartitionShape::k16x8Upper:
      if (b.refIdx == refIdx) return b.mv;
      break;
    case PartitionShape::k16x8Lower:
    case PartitionShape::k8x16Left:
      if (a.refIdx == refIdx) return a.mv;
      break;
    case PartitionShape::k8x16Right:
      if (c.refIdx == refIdx) return c.mv;
      break;
    case PartitionShape::kOther:
      break;
  }
  // When only A exists its vector is taken whatever its reference, before the references are
  // compared.
  if (!b.available && !c.available && a.available) return a.mv;
  const int matches = (a.refIdx == refIdx) + (b.refIdx == refIdx) + (c.refIdx == refIdx);
  if (matches == 1) {
    if (a.refIdx == refIdx) return a.mv;
    if (b.refIdx == refIdx) return b.mv;
    return c.mv;
  }
  // With no match or several, the median is taken per component; missing and intra neighbours
  // enter it as zero vectors.
  return {static_cast<int16_t>(Median(a.mv.x, b.mv.x, c.mv.x)),
          static_cast<int16_t>(Median(a.mv.y, b.mv.y, c.mv.y))};
}

MotionVector PSkipMotionVector(const MbLayer& layer, const MbRecord& mb) {
  const NeighbourMotion a = MotionAt(layer, mb, -1, 0, 0, 0, 0);
  const NeighbourMotion b = MotionAt(layer, mb, 0, -1, 0, 0, 0);
  if (!a.available || !b.available) return {};
  // MotionAt has already adapted refIdx and vector to the current macroblock's field or frame
  // kind, so in MBAFF frames a field neighbour's refIdx 1 counts as 0 for a frame macroblock.
  if (a.refIdx == 0 && a.mv.x == 0 && a.mv.y == 0) return {};
  if (b.refIdx == 0 && b.mv.x == 0 && b.mv.y == 0) return {};
  return PredictMotionVector(layer, mb, 0, 0, 0, 0, 16, PartitionShape::kOther);
}

}  // namespace kelo
