// Motion-compensated prediction of the current macroblock into MbState.pred (8.4.2).
#include "macroblock/interpolation.h"
#include "macroblock/mb_decode.h"
#include "macroblock/mb_parse_types.h"
#include "macroblock/mv_pred.h"
#include "macroblock/weighted_pred.h"
#include "macroblock/weights.h"

namespace kelo {

namespace {

// Makes the motion-compensated prediction of an inter macroblock, or just checks that its
// reference pictures exist. ForEachPartition splits the macroblock into partitions by its type and
// hands each to a visitor, PredictPartition for samples or CheckPartition for the check alone.
// PredictPartition reads the partition's stored motion, interpolates from one or two reference
// pictures and copies, averages or weights the result into the prediction buffer of the macroblock
// state. The motion vectors and reference indices must therefore be stored for the whole
// macroblock beforehand, and the residual is still to be added afterwards.
struct Partition {
  int bx, by;  // 4x4 position inside the macroblock
  int w, h;    // luma samples
};

// Interpolated blocks of one list: luma and the two chroma components, rows 16 apart.
template <typename S>
struct ListBlocks {
  // Big enough for a 16x16 partition of 4:4:4 chroma. A smaller partition fills the top-left
  // corner from sample 0 on, not the place it has in the macroblock.
  S plane[3][16 * 16];
};

// The index is tested against the list's count before it is used, and an empty entry inside the
// count fails too. FailF must not return, since the entry is dereferenced right after.
const DecodedPicture& ReferenceOf(const MbLayer& layer, int list, int refIdx) {
  const int l = layer.listSet + list;
  if (refIdx < 0 || refIdx >= layer.slice->refPicCount[l] ||
      layer.slice->refPics[l][refIdx] == nullptr)
    FailF(kRangeCode, "ref_idx_l%d %d has no reference picture", list, refIdx);
  return *layer.slice->refPics[l][refIdx];
}

// Chroma vertical offset of field prediction between fields of opposite parity (Table 8-10).
int ChromaFieldOffset(const MbLayer& layer, const MbRecord& mb, const DecodedPicture& ref) {
  // Only 4:2:0 halves the chroma rows of a field, which is what shifts the chroma of opposite
  // parities against each other.
  if (layer.slice->chromaArrayType != 1 || ref.structure == kFrame) return 0;
  bool currentBottom;
  if (layer.slice->structure != kFrame) {
    currentBottom = layer.slice->structure == kBottomField;
  } else if (layer.slice->mbaff && mb.mbField) {
    // In a field macroblock pair the even address holds the top field and the odd address the
    // bottom field.
    currentBottom = (mb.addr % 2) == 1;
  } else {
    return 0;
  }
  const bool refBottom = ref.structure == kBottomField;
  if (currentBottom == refBottom) return 0;
  // In eighths of a chroma row: a bottom field predicting from a top field moves a quarter row
  // down, the opposite case a quarter row up.
  return currentBottom ? 2 : -2;
}

// Positions are absolute in the reference picture: the block's whole luma position is scaled to
// the quarter samples of mv. With x = 20 and mv.x = 5 the luma position is 85, that is sample 21
// and a quarter.
template <typename S>
void Interpolate(const MbLayer& layer, const MbRecord& mb, const Partition& p,
                 const DecodedPicture& ref, MotionVector mv, S* const dst[3]) {
  const MbSliceParams& slice = *layer.slice;
  const MbState& s = *layer.state;
  const int x = s.pixX + 4 * p.bx;
  const int y = 4 * (s.blockYField + p.by);
  const SampleDepth<S> lumaDepth = DepthOf<S>(slice, 0);
  const SampleDepth<S> chromaDepth = DepthOf<S>(slice, 1);
  InterpolateLuma(ref.luma.refOf<S>(), 4 * x + mv.x, 4 * y + mv.y, p.w, p.h, dst[0], 16, lumaDepth);
  switch (slice.chromaArrayType) {
    case 1:
    case 2: {
      const bool is420 = slice.chromaArrayType == 1;
      // A quarter luma sample is an eighth of a chroma sample at half width, so mv.x is added
      // unscaled: x = 20 and mv.x = 5 give 85, chroma sample 10 and five eighths. With 4:2:2 the
      // rows are not halved, so mv.y is doubled to reach eighths.
      const int ex = 8 * (x / 2) + mv.x;
      const int ey =
          is420 ? 8 * (y / 2) + mv.y + ChromaFieldOffset(layer, mb, ref) : 8 * y + 2 * mv.y;
      const int ch = is420 ? p.h / 2 : p.h;
      InterpolateChromaPair(ref.chroma[0].refOf<S>(), ref.chroma[1].refOf<S>(), ex, ey, p.w / 2, ch,
                            dst[1], dst[2], 16, chromaDepth);
      break;
    }
    case 3:
      for (int c = 0; c < 2; ++c)
        InterpolateLuma(ref.chroma[c].refOf<S>(), 4 * x + mv.x, 4 * y + mv.y, p.w, p.h, dst[1 + c],
                        16, chromaDepth);
      break;
    default:
      break;
  }
}

// Size of component `plane` of a partition.
void PlaneSize(const MbSliceParams& slice, int plane, const Partition& p, int& w, int& h) {
  w = p.w;
  h = p.h;
  if (plane == 0 || slice.chromaArrayType == 3) return;
  w /= 2;
  if (slice.chromaArrayType == 1) h /= 2;
}

// Offset of the partition's first sample in a prediction plane, whose rows are 16 apart also for
// narrower chroma. Partition (2, 2) starts at 136 in luma, at 68 in 4:2:0 chroma and at 132 in
// 4:2:2 chroma.
int PlaneOffset(const MbSliceParams& slice, int plane, const Partition& p) {
  if (plane == 0 || slice.chromaArrayType == 3) return 4 * p.by * 16 + 4 * p.bx;
  const int cy = slice.chromaArrayType == 1 ? 2 * p.by : 4 * p.by;
  return cy * 16 + 2 * p.bx;
}

// The pictures a partition predicts from, checked; false when it predicts from one list only.
bool PartitionReferences(const MbLayer& layer, const BlockMotion& m) {
  // A negative index means that the list is not used; at least one list must be.
  const bool use0 = m.refIdx[0] >= 0;
  const bool use1 = m.refIdx[1] >= 0;
  if (use0 != use1) {
    ReferenceOf(layer, use0 ? 0 : 1, m.refIdx[use0 ? 0 : 1]);
    return false;
  }
  if (!use0) FailF(kRangeCode, "inter partition without reference");
  ReferenceOf(layer, 0, m.refIdx[0]);
  ReferenceOf(layer, 1, m.refIdx[1]);
  return true;
}

// One motion entry, that of the top-left 4x4 block, stands for the whole partition, so a partition
// must never span blocks of different motion.
const BlockMotion& PartitionMotion(const MbLayer& layer, const Partition& p) {
  return CurrentMotion(layer)[p.by * layer.pic.picture->blocksPerRow + p.bx];
}

void CheckPartition(MbLayer& layer, const MbRecord&, const Partition& p) {
  PartitionReferences(layer, PartitionMotion(layer, p));
}

// The explicit weighting offset of a component, scaled to the samples' depth.
int ScaledOffset(const MbSliceParams& slice, int list, int refIdx, int c) {
  // Multiplied instead of shifted because the offset can be negative: -3 becomes -12 for 10-bit
  // samples and stays -3 for 8-bit ones.
  return slice.offset[list][refIdx][c] * (1 << ((c == 0 ? slice.bitDepthY : slice.bitDepthC) - 8));
}

template <typename S>
void PredictPartition(MbLayer& layer, const MbRecord& mb, const Partition& p) {
  const MbSliceParams& slice = *layer.slice;
  MbState& s = *layer.state;
  const BlockMotion& m = PartitionMotion(layer, p);
  const int planes = slice.chromaArrayType == 0 ? 1 : 3;
  S* pred[3];
  for (int c = 0; c < 3; ++c) pred[c] = &PredOf<S>(s)[c][0][0] + PlaneOffset(slice, c, p);
  const SampleDepth<S> depth[3] = {DepthOf<S>(slice, 0), DepthOf<S>(slice, 1),
                                   DepthOf<S>(slice, 2)};
  const bool use0 = m.refIdx[0] >= 0;
  const bool use1 = m.refIdx[1] >= 0;
  const bool explicitWeights = slice.weightMode == 1;
  // Reference indices of field macroblocks in MBAFF frames count fields, while the explicit
  // weights are kept per frame. Halving the index lets both fields of a frame share an entry:
  // index 5 uses weights 2.
  const int wpShift = (slice.mbaff && mb.mbField) ? 1 : 0;

  if (use0 != use1) {
    const int list = use0 ? 0 : 1;
    const int refIdx = m.refIdx[list];
    const DecodedPicture& ref = ReferenceOf(layer, list, refIdx);
    // Implicit weighting applies to two-list prediction alone, so here weight modes 0 and 2 both
    // take the interpolated samples unchanged and can write straight into pred.
    if (!explicitWeights) {
      Interpolate(layer, mb, p, ref, m.mv[list], pred);
      return;
    }
    ListBlocks<S> tmp;
    S* dst[3] = {tmp.plane[0], tmp.plane[1], tmp.plane[2]};
    Interpolate(layer, mb, p, ref, m.mv[list], dst);
    const int wi = refIdx >> wpShift;
    for (int c = 0; c < planes; ++c) {
      int w, h;
      PlaneSize(slice, c, p, w, h);
      WeightBlock(dst[c], 16, slice.logWD[c], slice.weight[list][wi][c],
                  ScaledOffset(slice, list, wi, c), w, h, pred[c], 16, depth[c]);
    }
    return;
  }
  if (!use0) FailF(kRangeCode, "inter partition without reference");
  ListBlocks<S> tmp[2];
  S* dst0[3] = {tmp[0].plane[0], tmp[0].plane[1], tmp[0].plane[2]};
  S* dst1[3] = {tmp[1].plane[0], tmp[1].plane[1], tmp[1].plane[2]};
  const DecodedPicture& ref0 = ReferenceOf(layer, 0, m.refIdx[0]);
  const DecodedPicture& ref1 = ReferenceOf(layer, 1, m.refIdx[1]);
  Interpolate(layer, mb, p, ref0, m.mv[0], dst0);
  Interpolate(layer, mb, p, ref1, m.mv[1], dst1);
  PredWeights implicitWp;
  if (slice.weightMode == 2) {
    int currPoc = slice.currPoc;
    // The implicit weights depend on picture order distances, so a field macroblock must measure
    // from its own field and not from the frame.
    if (slice.mbaff && mb.mbField) currPoc = slice.currFieldPoc[mb.addr % 2];
    implicitWp = ImplicitWeights(currPoc, ref0.poc, ref1.poc, ref0.isLongTerm || ref1.isLongTerm);
  }
  const int i0 = m.refIdx[0] >> wpShift;
  const int i1 = m.refIdx[1] >> wpShift;
  for (int c = 0; c < planes; ++c) {
    int w, h;
    PlaneSize(slice, c, p, w, h);
    // Mode 0 leaves the loop body before the weights are read, as implicitWp is filled for mode 2
    // alone.
    if (slice.weightMode == 0) {
      AverageBlocks(dst0[c], 16, dst1[c], 16, w, h, pred[c], 16, depth[c]);
      continue;
    }
    PredWeights wp = implicitWp;
    if (explicitWeights) {
      wp = {slice.logWD[c], slice.weight[0][i0][c], slice.weight[1][i1][c],
            ScaledOffset(slice, 0, i0, c), ScaledOffset(slice, 1, i1, c)};
    }
    WeightBlocks(dst0[c], 16, dst1[c], 16, wp, w, h, pred[c], 16, depth[c]);
  }
}

}  // namespace

// Visits the partitions of an inter macroblock in decoding order.
template <typename Visit>
void ForEachPartition(MbLayer& layer, const MbRecord& mb, Visit visit) {
  const MbSliceParams& slice = *layer.slice;
  switch (mb.mbType) {
    case kMb16x16:
      visit(layer, mb, Partition{0, 0, 16, 16});
      return;
    case kMb16x8:
      visit(layer, mb, Partition{0, 0, 16, 8});
      visit(layer, mb, Partition{0, 2, 16, 8});
      return;
    case kMb8x16:
      visit(layer, mb, Partition{0, 0, 8, 16});
      visit(layer, mb, Partition{2, 0, 8, 16});
      return;
    default:
      break;
  }
  // Outside B slices a skipped macroblock has a single motion vector, so it is one partition.
  if (mb.mbType == kMbSkipOrDirect && slice.sliceType != kMbSliceB) {
    visit(layer, mb, Partition{0, 0, 16, 16});
    return;
  }
  // 8x8 macroblocks and B_Skip / B_Direct_16x16: per quadrant.
  for (int q = 0; q < 4; ++q) {
    const int qx = (q % 2) * 2;
    const int qy = (q / 2) * 2;
    const int subType = mb.mbType == kMb8x8 ? mb.subType[q] : int{kSubDirect};
    // With direct_8x8_inference_flag the four blocks of a quadrant share their motion, so one 8x8
    // prediction replaces four smaller ones.
    if (subType == kSubDirect && slice.direct8x8Inference) {
      visit(layer, mb, Partition{qx, qy, 8, 8});
      continue;
    }
    const SubPartitionShape shape = SubPartitionOf(subType);
    const int w4 = shape.width / 4;
    const int h4 = shape.height / 4;
    for (int k = 0; k < shape.count; ++k) {
      // Sub-partitions go left to right, then down, in units of 4x4 blocks. For 8x4 (w4 = 2, h4 =
      // 1) k = 1 lands one block down; for 4x8 (w4 = 1, h4 = 2) it lands one block to the right.
      const int bx = qx + (k * w4) % 2;
      const int by = qy + ((k * w4) / 2) * h4;
      visit(layer, mb, Partition{bx, by, shape.width, shape.height});
    }
  }
}

template <typename S>
void PredictInter(MbLayer& layer, MbRecord& mb) {
  ForEachPartition(layer, mb, PredictPartition<S>);
}

// Walks the same partitions as PredictInter, so both reject the same references.
void CheckInterReferences(MbLayer& layer, const MbRecord& mb) {
  ForEachPartition(layer, mb, CheckPartition);
}

template void PredictInter<Sample>(MbLayer&, MbRecord&);
template void PredictInter<WideSample>(MbLayer&, MbRecord&);

}  // namespace kelo
