#include "macroblock/direct.h"

#include <algorithm>
#include <cstdlib>

#include "macroblock/colocated.h"
#include "macroblock/mv_pred.h"

namespace kelo {

namespace {

ColocatedSlice ColocatedSliceOf(const MbLayer& layer) {
  const MbSliceParams& s = *layer.slice;
  if (s.refPicCount[1] < 1) Fail(kRangeCode, "direct prediction without RefPicList1");
  ColocatedSlice c;
  c.list1First = s.refPics[1][0];
  c.structure = s.structure;
  c.mbaff = s.mbaff;
  c.currPoc = s.currPoc;
  c.direct8x8Inference = s.direct8x8Inference;
  c.picWidthInMbs = layer.pic.grid.picWidthInMbs;
  return c;
}

// Order count of the current picture, or of the field of a field macroblock.
int CurrentPoc(const MbLayer& layer, const MbRecord& mb) {
  const MbSliceParams& s = *layer.slice;
  return (s.mbaff && mb.mbField) ? s.currFieldPoc[mb.addr % 2] : s.currPoc;
}

int MinPositive(int a, int b) {
  return (a >= 0 && b >= 0) ? std::min(a, b) : std::max(a, b);
}

// The macroblock-level part of spatial direct (8.4.1.2.2): reference indices and vectors.
struct SpatialDirect {
  int refIdx[2];
  MotionVector mv[2];
};

// The smallest reference index of list `list` the neighbours A, B and C use (8-186), -1 when
// none uses the list.
int NeighbourRefIdx(const MbLayer& layer, const MbRecord& mb, int list) {
  const NeighbourMotion a = MotionAt(layer, mb, -1, 0, list, 0, 0);
  const NeighbourMotion b = MotionAt(layer, mb, 0, -1, list, 0, 0);
  NeighbourMotion c = MotionAt(layer, mb, 16, -1, list, 0, 0);
  if (!c.available) c = MotionAt(layer, mb, -1, -1, list, 0, 0);
  return MinPositive(a.refIdx, MinPositive(b.refIdx, c.refIdx));
}

SpatialDirect DeriveSpatial(const MbLayer& layer, const MbRecord& mb) {
  // Both indices are tested as scalars: written one by one into the record and read back
  // together, they would make the test wait on the two stores.
  const int refIdx0 = NeighbourRefIdx(layer, mb, 0);
  const int refIdx1 = NeighbourRefIdx(layer, mb, 1);
  SpatialDirect d;
  if (refIdx0 < 0 && refIdx1 < 0) {
    d.refIdx[0] = d.refIdx[1] = 0;
    d.mv[0] = d.mv[1] = {};
    return d;
  }
  d.refIdx[0] = refIdx0;
  d.refIdx[1] = refIdx1;
  for (int list = 0; list < 2; ++list) {
    d.mv[list] = d.refIdx[list] < 0 ? MotionVector{}
                                    : PredictMotionVector(layer, mb, list, d.refIdx[list], 0, 0, 16,
                                                          PartitionShape::kOther);
  }
  return d;
}

// Spatial direct of the size x size 4x4 blocks from (bx, by), which share one co-located
// block; `col` is null when colZeroFlag cannot change their motion.
void ApplySpatial(const MbLayer& layer, const ColocatedMacroblock* col, const ColocatedSlice& cs,
                  const SpatialDirect& d, int bx, int by, int size) {
  const bool colZero = col && ColZeroFlag(cs, col->Block(bx, by));
  for (int list = 0; list < 2; ++list) {
    const int refIdx = d.refIdx[list];
    const MotionVector mv = (refIdx < 0 || (refIdx == 0 && colZero)) ? MotionVector{} : d.mv[list];
    FillMotion(layer, list, bx, by, size, size, refIdx, mv);
  }
}

// Temporal direct (8.4.1.2.3) of the size x size 4x4 blocks from (bx, by), which share one
// co-located block.
void ApplyTemporal(MbLayer& layer, const MbRecord& mb, const ColocatedMacroblock& col, int bx,
                   int by, int size) {
  const MbSliceParams& s = *layer.slice;
  const bool field = s.mbaff && mb.mbField;
  const ColocatedBlock c = col.Block(bx, by);
  const MotionVector mvCol = ScaledMvCol(c);
  int refIdx0 = 0;
  if (c.refIdxCol >= 0) {
    refIdx0 = MapColToList0(c, *s.refList0, s.structure, field, mb.addr);
    if (refIdx0 < 0 || refIdx0 >= s.refPicCount[layer.listSet]) {
      // One warning per 4x4 block, as when each block is derived on its own.
      for (int k = 0; k < size * size; ++k)
        layer.reporter->warning(
            kWarningCode, "temporal direct error: colocated block has ref that is unavailable");
      refIdx0 = 0;
    }
  }
  MotionVector mv0 = mvCol;
  MotionVector mv1{};
  if (c.refIdxCol >= 0) {
    const DecodedPicture* pic0 = s.refPics[layer.listSet][refIdx0];
    const DecodedPicture* pic1 = s.refPics[layer.listSet + 1][0];
    const int td = std::clamp(pic1->poc - pic0->poc, -128, 127);
    if (td != 0 && !pic0->isLongTerm) {
      const int tb = std::clamp(CurrentPoc(layer, mb) - pic0->poc, -128, 127);
      const int tx = (16384 + std::abs(td / 2)) / td;
      const int scale = std::clamp((tb * tx + 32) >> 6, -1024, 1023);
      mv0 = {static_cast<int16_t>((scale * mvCol.x + 128) >> 8),
             static_cast<int16_t>((scale * mvCol.y + 128) >> 8)};
      mv1 = {static_cast<int16_t>(mv0.x - mvCol.x), static_cast<int16_t>(mv0.y - mvCol.y)};
    }
  } else {
    mv0 = {};
  }
  FillMotion(layer, 0, bx, by, size, size, refIdx0, mv0);
  FillMotion(layer, 1, bx, by, size, size, 0, mv1);
}

// Whether colZeroFlag can change the spatial direct motion: some list uses index 0 and
// RefPicList1[0] is a short-term reference.
bool ColZeroMatters(const ColocatedSlice& cs, const SpatialDirect& d) {
  const DecodedPicture* first = cs.list1First;
  return (d.refIdx[0] == 0 || d.refIdx[1] == 0) && first && first->usedForReference &&
         !first->isLongTerm;
}

void Derive(MbLayer& layer, MbRecord& mb, bool onlyDirectQuadrants) {
  const ColocatedSlice cs = ColocatedSliceOf(layer);
  const bool spatial = layer.slice->directSpatial;
  SpatialDirect d{};
  if (spatial) d = DeriveSpatial(layer, mb);
  const bool needsCol = !spatial || ColZeroMatters(cs, d);
  const ColocatedMacroblock col(needsCol ? cs : ColocatedSlice{}, mb.addr,
                                layer.slice->mbaff && mb.mbField);
  // With direct_8x8_inference_flag the four 4x4 blocks of an 8x8 quadrant share the co-located
  // block of the quadrant's corner, and so their motion: the quadrant is derived once.
  const int size = cs.direct8x8Inference ? 2 : 1;
  for (int q = 0; q < 4; ++q) {
    if (onlyDirectQuadrants && mb.subType[q] != kSubDirect) continue;
    for (int k = 0; k < 4; k += size * size) {
      const int bx = (q % 2) * 2 + k % 2;
      const int by = (q / 2) * 2 + k / 2;
      if (spatial) {
        ApplySpatial(layer, needsCol ? &col : nullptr, cs, d, bx, by, size);
      } else {
        ApplyTemporal(layer, mb, col, bx, by, size);
      }
    }
  }
}

}  // namespace

void DeriveDirectMacroblock(MbLayer& layer, MbRecord& mb) {
  Derive(layer, mb, false);
}

void DeriveDirectQuadrants(MbLayer& layer, MbRecord& mb) {
  Derive(layer, mb, true);
}

}  // namespace kelo
