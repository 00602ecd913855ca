#include "macroblock/mv_pred.h"

#include <algorithm>

namespace kelo {

namespace {

// Decoding order of the 4x4 blocks of a macroblock by (row, column).
constexpr uint8_t kBlockOrder[4][4] = {{0, 1, 4, 5}, {2, 3, 6, 7}, {8, 9, 12, 13}, {10, 11, 14, 15}};

int Median(int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

}  // namespace

void FillMotion(const MbLayer& layer, int list, int bx, int by, int w4, int h4, int refIdx,
                MotionVector mv) {
  BlockMotion* m = CurrentMotion(layer);
  const int stride = layer.pic.picture->blocksPerRow;
  const RefPicId id = refIdx >= 0 ? RefIdOf(layer, list, refIdx) : kNoRefPicId;
  for (int y = by; y < by + h4; ++y) {
    for (int x = bx; x < bx + w4; ++x) {
      BlockMotion& b = m[y * stride + x];
      b.refIdx[list] = static_cast<int8_t>(refIdx);
      b.mv[list] = mv;
      b.refPicId[list] = id;
    }
  }
}

namespace {

// MotionAt, inlined into the motion vector predictors: returned from a call the record is
// assembled in memory by narrow stores that its caller's wide load then waits on.
[[gnu::always_inline]] inline NeighbourMotion NeighbourMotionAt(const MbLayer& layer,
                                                                const MbRecord& mb, int xN, int yN,
                                                                int list, int bx, int by) {
  const NeighbourLocation n = GetNeighbour(layer.pic.grid, mb, xN, yN, 16, 16);
  if (!n.available) return {};
  const int nbx = n.x >> 2;
  const int nby = n.y >> 2;
  if (n.mbAddr == mb.addr && kBlockOrder[nby][nbx] > kBlockOrder[by][bx]) return {};
  const MbRecord& nmb = layer.pic.records[n.mbAddr];
  if (IsIntraMbType(nmb.mbType)) return {true, -1, {}};
  const DecodedPicture& pic = *layer.pic.picture;
  const BlockMotion* m;
  if (layer.slice->mbaff) {
    const MbPosition p = PositionOf(layer.pic.grid, n.mbAddr);
    m = &pic.mbMotion(p.mbX, p.mbY)[nby * pic.blocksPerRow + nbx];
  } else {  // the neighbouring block lies next to the current one in the picture's grid
    const MbState& s = *layer.state;
    m = &pic.motion[static_cast<size_t>(s.blockY + (yN >> 2)) * pic.blocksPerRow + s.blockX + (xN >> 2)];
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

}  // namespace

NeighbourMotion MotionAt(const MbLayer& layer, const MbRecord& mb, int xN, int yN, int list,
                         int bx, int by) {
  return NeighbourMotionAt(layer, mb, xN, yN, list, bx, by);
}

MotionVector PredictMotionVector(const MbLayer& layer, const MbRecord& mb, int list, int refIdx,
                                 int bx, int by, int w, PartitionShape shape) {
  const int x = 4 * bx;
  const int y = 4 * by;
  const NeighbourMotion a = NeighbourMotionAt(layer, mb, x - 1, y, list, bx, by);
  const NeighbourMotion b = NeighbourMotionAt(layer, mb, x, y - 1, list, bx, by);
  NeighbourMotion c = NeighbourMotionAt(layer, mb, x + w, y - 1, list, bx, by);
  if (!c.available) c = NeighbourMotionAt(layer, mb, x - 1, y - 1, list, bx, by);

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
  if (!b.available && !c.available && a.available) return a.mv;
  const int matches = (a.refIdx == refIdx) + (b.refIdx == refIdx) + (c.refIdx == refIdx);
  if (matches == 1) {
    if (a.refIdx == refIdx) return a.mv;
    if (b.refIdx == refIdx) return b.mv;
    return c.mv;
  }
  return {static_cast<int16_t>(Median(a.mv.x, b.mv.x, c.mv.x)),
          static_cast<int16_t>(Median(a.mv.y, b.mv.y, c.mv.y))};
}

MotionVector PSkipMotionVector(const MbLayer& layer, const MbRecord& mb) {
  const NeighbourMotion a = NeighbourMotionAt(layer, mb, -1, 0, 0, 0, 0);
  const NeighbourMotion b = NeighbourMotionAt(layer, mb, 0, -1, 0, 0, 0);
  if (!a.available || !b.available) return {};
  if (a.refIdx == 0 && a.mv.x == 0 && a.mv.y == 0) return {};
  if (b.refIdx == 0 && b.mv.x == 0 && b.mv.y == 0) return {};
  return PredictMotionVector(layer, mb, 0, 0, 0, 0, 16, PartitionShape::kOther);
}

}  // namespace kelo
