#include "macroblock/direct.h"

#include <algorithm>
#include <cstdlib>

#include "macroblock/mv_pred.h"

namespace kelo {

namespace {

// Motion of the co-located 4x4 block (8.4.1.2.1).
struct Colocated {
  int refIdx = -1;  // -1: intra (or no motion)
  MotionVector mv;
  RefPicId refPicId = kNoRefPicId;
};

const DecodedPicture* ColocatedPicture(const MbLayer& layer) {
  const MbSliceParams& s = *layer.slice;
  if (s.refPicCount[1] < 1) Fail(500, "direct prediction without RefPicList1");
  return s.refPics[1][0];
}

// The co-located block of 4x4 block (bx, by); with direct_8x8_inference_flag the corner block
// of its 8x8 quadrant.
Colocated ColocatedAt(const MbLayer& layer, int bx, int by) {
  Colocated c;
  const DecodedPicture* col = ColocatedPicture(layer);
  if (col == nullptr || col->motion.empty()) return c;
  if (layer.slice->direct8x8Inference) {
    bx = (bx & 2) ? (bx | 1) : (bx & ~1);
    by = (by & 2) ? (by | 1) : (by & ~1);
  }
  const MbState& s = *layer.state;
  const BlockMotion& b = col->mbMotion(s.mbX, s.mbY)[by * col->blocksPerRow + bx];
  const int list = b.refIdx[0] >= 0 ? 0 : 1;
  if (b.refIdx[list] < 0) return c;
  c.refIdx = b.refIdx[list];
  c.mv = b.mv[list];
  c.refPicId = b.refPicId[list];
  return c;
}

int MinPositive(int a, int b) { return (a >= 0 && b >= 0) ? std::min(a, b) : std::max(a, b); }

// The macroblock-level part of spatial direct (8.4.1.2.2): reference indices and vectors.
struct SpatialDirect {
  int refIdx[2];
  MotionVector mv[2];
};

SpatialDirect DeriveSpatial(const MbLayer& layer, const MbRecord& mb) {
  SpatialDirect d;
  for (int list = 0; list < 2; ++list) {
    const NeighbourMotion a = MotionAt(layer, mb, -1, 0, list, 0, 0);
    const NeighbourMotion b = MotionAt(layer, mb, 0, -1, list, 0, 0);
    NeighbourMotion c = MotionAt(layer, mb, 16, -1, list, 0, 0);
    if (!c.available) c = MotionAt(layer, mb, -1, -1, list, 0, 0);
    d.refIdx[list] = MinPositive(a.refIdx, MinPositive(b.refIdx, c.refIdx));
  }
  if (d.refIdx[0] < 0 && d.refIdx[1] < 0) {
    d.refIdx[0] = d.refIdx[1] = 0;
    d.mv[0] = d.mv[1] = {};
    return d;
  }
  for (int list = 0; list < 2; ++list) {
    d.mv[list] = d.refIdx[list] < 0 ? MotionVector{}
                                    : PredictMotionVector(layer, mb, list, d.refIdx[list], 0, 0,
                                                          16, PartitionShape::kOther);
  }
  return d;
}

void ApplySpatial(const MbLayer& layer, const SpatialDirect& d, int bx, int by) {
  const DecodedPicture* col = ColocatedPicture(layer);
  const Colocated c = ColocatedAt(layer, bx, by);
  const bool colZero = col && !col->isLongTerm && c.refIdx == 0 &&
                       std::abs(c.mv.x) <= 1 && std::abs(c.mv.y) <= 1;
  for (int list = 0; list < 2; ++list) {
    const int refIdx = d.refIdx[list];
    const MotionVector mv = (refIdx < 0 || (refIdx == 0 && colZero)) ? MotionVector{} : d.mv[list];
    FillMotion(layer, list, bx, by, 1, 1, refIdx, mv);
  }
}

// Temporal direct (8.4.1.2.3) of 4x4 block (bx, by).
void ApplyTemporal(MbLayer& layer, int bx, int by) {
  const MbSliceParams& s = *layer.slice;
  const Colocated c = ColocatedAt(layer, bx, by);
  int refIdx0 = 0;
  if (c.refIdx >= 0) {
    const std::vector<RefPicId>& ids = s.refIds->lists[layer.listSet];
    const auto it = std::find_if(ids.begin(), ids.end(), [&](RefPicId id) {
      return FrameIdOf(id) == FrameIdOf(c.refPicId);
    });
    if (it == ids.end()) {
      layer.reporter->warning(2, "temporal direct error: colocated block has ref that is unavailable");
    } else {
      refIdx0 = static_cast<int>(it - ids.begin());
    }
  }
  MotionVector mv0 = c.mv;
  MotionVector mv1{};
  if (c.refIdx >= 0) {
    const DecodedPicture* pic0 = s.refPics[layer.listSet][refIdx0];
    const DecodedPicture* pic1 = s.refPics[layer.listSet + 1][0];
    const int td = std::clamp(pic1->poc - pic0->poc, -128, 127);
    if (td != 0 && !pic0->isLongTerm) {
      const int tb = std::clamp(s.currPoc - pic0->poc, -128, 127);
      const int tx = (16384 + std::abs(td / 2)) / td;
      const int scale = std::clamp((tb * tx + 32) >> 6, -1024, 1023);
      mv0 = {static_cast<int16_t>((scale * c.mv.x + 128) >> 8),
             static_cast<int16_t>((scale * c.mv.y + 128) >> 8)};
      mv1 = {static_cast<int16_t>(mv0.x - c.mv.x), static_cast<int16_t>(mv0.y - c.mv.y)};
    }
  } else {
    mv0 = {};
  }
  FillMotion(layer, 0, bx, by, 1, 1, refIdx0, mv0);
  FillMotion(layer, 1, bx, by, 1, 1, 0, mv1);
}

void DeriveQuadrant(MbLayer& layer, const SpatialDirect* spatial, int q) {
  for (int k = 0; k < 4; ++k) {
    const int bx = (q % 2) * 2 + k % 2;
    const int by = (q / 2) * 2 + k / 2;
    if (spatial) {
      ApplySpatial(layer, *spatial, bx, by);
    } else {
      ApplyTemporal(layer, bx, by);
    }
  }
}

void Derive(MbLayer& layer, MbRecord& mb, bool onlyDirectQuadrants) {
  SpatialDirect spatial{};
  if (layer.slice->directSpatial) spatial = DeriveSpatial(layer, mb);
  for (int q = 0; q < 4; ++q) {
    if (onlyDirectQuadrants && mb.subType[q] != kSubDirect) continue;
    DeriveQuadrant(layer, layer.slice->directSpatial ? &spatial : nullptr, q);
  }
}

}  // namespace

void DeriveDirectMacroblock(MbLayer& layer, MbRecord& mb) { Derive(layer, mb, false); }

void DeriveDirectQuadrants(MbLayer& layer, MbRecord& mb) { Derive(layer, mb, true); }

}  // namespace kelo
