/*
 * Finds, for a 4x4 block of a B macroblock, the stored motion at the matching place of the first
 * RefPicList1 picture, and translates the reference it used into an index of the current
 * RefPicList0. The constructor of ColocatedMacroblock picks the picture or field to read and
 * compares its structure with the current one. Block then either indexes the motion directly, when
 * both are fields or both plain frames, or goes through AddressOf and PositionOf to convert
 * between frame, field and MBAFF layouts. The VertMvScale it returns steers both ScaledMvCol and
 * MapColToList0.
 */
#include "macroblock/colocated.h"

#include <cstdlib>

namespace kelo {

namespace {

CodingStructure StructOf(const DecodedPicture& p) {
  if (p.isField()) return CodingStructure::kField;
  return p.mbaffFrameFlag ? CodingStructure::kMbaffFrame : CodingStructure::kFrame;
}

int64_t AbsDiff(int a, int b) {
  return std::llabs(int64_t{a} - b);
}

// Table 8-6.
const DecodedPicture* ColPicOf(const ColocatedSlice& s, int currMbAddr, bool mbField) {
  const DecodedPicture* first = s.list1First;
  if (s.structure != kFrame) {
    // A field of a decoded frame: the frame; a decoded field: itself.
    return first->isField() && first->codedFrame && first->frame ? first->frame : first;
  }
  if (first->codedFrame || !first->topField || !first->bottomField) return first;
  // A complementary field pair: one of its fields.
  if (mbField) return (currMbAddr & 1) == 0 ? first->topField : first->bottomField;
  // The field nearer in output order wins, and a tie takes the bottom one: with currPoc 8, fields
  // at 10 and 11 give top, fields at 6 and 10 give bottom.
  const bool top =
      AbsDiff(first->topField->poc, s.currPoc) < AbsDiff(first->bottomField->poc, s.currPoc);
  return top ? first->topField : first->bottomField;
}

struct ColocatedAddress {
  // Counted the way colPic numbers its macroblocks: raster for fields and plain frames, pair by
  // pair for MBAFF frames.
  int mbAddrCol;
  int yM;
  VertMvScale scale;
};

// Table 8-8. `fieldMbOf` tells whether a macroblock address of colPic is a field macroblock.
template <typename FieldMbOf>
ColocatedAddress AddressOf(CodingStructure cur, CodingStructure col, int currMbAddr, bool mbField,
                           int yCol, int w, bool bottomFieldFlag, bool topNearer,
                           FieldMbOf fieldMbOf) {
  using V = VertMvScale;
  switch (cur) {
    case CodingStructure::kField:
      if (col == CodingStructure::kField) return {currMbAddr, yCol, V::kOneToOne};
      if (col == CodingStructure::kFrame) {
        // One field macroblock spans the height of two frame macroblocks, one above the other.
        // With w = 10, address 13 and yCol 12 give 20 + 3 + 10 = 33 and yM 24 % 16 = 8.
        return {2 * w * (currMbAddr / w) + currMbAddr % w + w * (yCol / 8), (2 * yCol) % 16,
                V::kFrmToFld};
      }
      // Field macroblocks and MBAFF pairs are both counted in raster order, so field address n
      // matches pair n, whose top macroblock is 2 * n.
      if (!fieldMbOf(2 * currMbAddr)) {
        return {2 * currMbAddr + yCol / 8, (2 * yCol) % 16, V::kFrmToFld};
      }
      return {2 * currMbAddr + (bottomFieldFlag ? 1 : 0), yCol, V::kOneToOne};
    case CodingStructure::kFrame:
      if (col == CodingStructure::kField) {
        // The reverse mapping: frame macroblock 33 at w = 10 gives field macroblock 10 + 3 = 13;
        // its odd row selects the lower half, so yCol 12 gives yM 8 + 4 = 12.
        return {w * (currMbAddr / (2 * w)) + currMbAddr % w,
                8 * ((currMbAddr / w) % 2) + 4 * (yCol / 8), V::kFldToFrm};
      }
      return {currMbAddr, yCol, V::kOneToOne};
    case CodingStructure::kMbaffFrame:
      break;
  }
  if (col == CodingStructure::kField) {
    if (!mbField) return {currMbAddr / 2, 8 * (currMbAddr % 2) + 4 * (yCol / 8), V::kFldToFrm};
    return {currMbAddr / 2, yCol, V::kOneToOne};
  }
  const bool colField = fieldMbOf(currMbAddr);
  if (mbField == colField) return {currMbAddr, yCol, V::kOneToOne};
  if (!mbField) {
    // Both macroblocks of the frame pair read one field macroblock, that of the nearer field: the
    // top one its upper half, the bottom one its lower half.
    return {2 * (currMbAddr / 2) + (topNearer ? 0 : 1), 8 * (currMbAddr % 2) + 4 * (yCol / 8),
            V::kFldToFrm};
  }
  return {2 * (currMbAddr / 2) + yCol / 8, (2 * yCol) % 16, V::kFrmToFld};
}

// Position of macroblock `addr` in a picture (pairs in MBAFF frames).
void PositionOf(const DecodedPicture& p, bool pairs, int addr, int& mbX, int& mbY) {
  const int w = p.picWidthInMbs;
  if (pairs) {
    // Address 27 at w = 10 is the bottom macroblock of pair 13: column 3, row 2 * 1 + 1 = 3.
    mbX = (addr / 2) % w;
    mbY = 2 * ((addr / 2) / w) + addr % 2;
  } else {
    mbX = addr % w;
    mbY = addr / w;
  }
}

// The size tests make a picture whose motion or field flags were not stored count as outside, so
// callers do not index vectors that are too short.
bool Inside(const DecodedPicture& p, int mbX, int mbY) {
  return mbX >= 0 && mbY >= 0 && mbX < p.picWidthInMbs && mbY < p.picHeightInMbs &&
         p.motion.size() >= static_cast<size_t>(p.picSizeInMbs) * 16 &&
         p.mbFieldFlags.size() >= static_cast<size_t>(p.picSizeInMbs);
}

int IndexOf(const std::vector<const DecodedPicture*>& list, RefPicId id) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i]->id == id) return static_cast<int>(i);
  }
  return -1;
}

// Direct macroblocks come in runs, and the co-located motion lies in a picture decoded a
// while ago: the motion of the macroblock kPrefetchDistance to the right is fetched while this
// one is predicted (the first and last block of each of its rows). Always inlined: a function
// doing nothing but prefetch counts as free of effects, and its calls are dropped.
constexpr int kPrefetchDistance = 2;

[[gnu::always_inline]] inline void PrefetchAhead(const DecodedPicture& colPic, int mbX, int mbY) {
  if (mbX + kPrefetchDistance >= colPic.picWidthInMbs) return;
  const BlockMotion* ahead = colPic.mbMotion(mbX + kPrefetchDistance, mbY);
  for (int row = 0; row < 4; ++row) {
    __builtin_prefetch(ahead + row * colPic.blocksPerRow);
    __builtin_prefetch(ahead + row * colPic.blocksPerRow + 3);
  }
}

}  // namespace

// Only pointers into the pictures are kept, not the slice, so the pictures must outlive this
// object. Without a first RefPicList1 picture the constructor stops early and Block returns its
// defaults.
ColocatedMacroblock::ColocatedMacroblock(const ColocatedSlice& slice, int currMbAddr,
                                         bool mbFieldDecodingFlag)
    : currMbAddr_(currMbAddr),
      picWidthInMbs_(slice.picWidthInMbs),
      bottomField_(slice.structure == kBottomField),
      direct8x8Inference_(slice.direct8x8Inference) {
  if (!slice.list1First) return;
  mbField_ = slice.structure == kFrame && slice.mbaff && mbFieldDecodingFlag;
  colPic_ = ColPicOf(slice, currMbAddr, mbField_);
  const DecodedPicture& colPic = *colPic_;
  cur_ = slice.structure != kFrame ? CodingStructure::kField
         : slice.mbaff             ? CodingStructure::kMbaffFrame
                                   : CodingStructure::kFrame;
  col_ = StructOf(colPic);
  // Frames of a stream change between MBAFF and plain only at an IDR picture; a damaged
  // stream that mixes them is read with the current picture's addressing.
  if (cur_ == CodingStructure::kFrame && col_ == CodingStructure::kMbaffFrame)
    col_ = CodingStructure::kFrame;
  if (cur_ == CodingStructure::kMbaffFrame && col_ == CodingStructure::kFrame)
    col_ = CodingStructure::kMbaffFrame;
  if (colPic.topField && colPic.bottomField) {
    topNearer_ = AbsDiff(colPic.topField->poc, slice.currPoc) <
                 AbsDiff(colPic.bottomField->poc, slice.currPoc);
  }
  // MBAFF is left out even when both pictures use it, since the macroblocks at one address can
  // differ in being field or frame.
  if (cur_ == col_ && cur_ != CodingStructure::kMbaffFrame) {
    int mbX = 0;
    int mbY = 0;
    PositionOf(colPic, false, currMbAddr, mbX, mbY);
    if (Inside(colPic, mbX, mbY)) {
      sameStructure_ = colPic.mbMotion(mbX, mbY);
      PrefetchAhead(colPic, mbX, mbY);
    }
  }
}

ColocatedBlock ColocatedMacroblock::Block(int bx, int by) const {
  ColocatedBlock result;
  if (!colPic_) return result;
  const DecodedPicture& colPic = *colPic_;
  // Each coordinate moves to the outer corner of its 8x8 quadrant: 0 and 1 become 0, 2 and 3
  // become 3.
  if (direct8x8Inference_) {
    bx = (bx >> 1) * 3;
    by = (by >> 1) * 3;
  }
  const BlockMotion* m = nullptr;
  if (cur_ == col_ && cur_ != CodingStructure::kMbaffFrame) {
    if (!sameStructure_) return result;
    m = &sameStructure_[by * colPic.blocksPerRow + bx];
  } else {
    const bool colPairs = col_ == CodingStructure::kMbaffFrame;
    const auto fieldMbOf = [&](int addr) {
      int mbX = 0;
      int mbY = 0;
      PositionOf(colPic, colPairs, addr, mbX, mbY);
      return Inside(colPic, mbX, mbY) && colPic.mbFieldFlags[mbX + mbY * colPic.picWidthInMbs];
    };
    const ColocatedAddress a = AddressOf(cur_, col_, currMbAddr_, mbField_, 4 * by, picWidthInMbs_,
                                         bottomField_, topNearer_, fieldMbOf);
    // Set before the position test, so a block outside colPic still reports its scale.
    result.vertMvScale = a.scale;
    int mbX = 0;
    int mbY = 0;
    PositionOf(colPic, colPairs, a.mbAddrCol, mbX, mbY);
    if (!Inside(colPic, mbX, mbY)) return result;
    m = &colPic.mbMotion(mbX, mbY)[(a.yM / 4) * colPic.blocksPerRow + bx];
  }
  // List 0 motion takes precedence; list 1 serves only blocks that do not use list 0.
  const int list = m->refIdx[0] >= 0 ? 0 : m->refIdx[1] >= 0 ? 1 : -1;
  if (list < 0) return result;
  result.mvCol = m->mv[list];
  result.refIdxCol = m->refIdx[list];
  result.refPicCol = colPic.refPicIdOf(*m, list);
  return result;
}

ColocatedBlock FindColocated(const ColocatedSlice& slice, int currMbAddr, bool mbFieldDecodingFlag,
                             int bx, int by) {
  return ColocatedMacroblock(slice, currMbAddr, mbFieldDecodingFlag).Block(bx, by);
}

bool ColZeroFlag(const ColocatedSlice& slice, const ColocatedBlock& col) {
  const DecodedPicture* first = slice.list1First;
  // Tests the vector as stored, before ScaledMvCol, and the reference marking of the list entry
  // itself rather than of a field picked from it.
  return first && first->usedForReference && !first->isLongTerm && col.refIdxCol == 0 &&
         col.mvCol.x >= -1 && col.mvCol.x <= 1 && col.mvCol.y >= -1 && col.mvCol.y <= 1;
}

MotionVector ScaledMvCol(const ColocatedBlock& col) {
  MotionVector mv = col.mvCol;
  // Division truncates toward zero, so -3 becomes -1.
  if (col.vertMvScale == VertMvScale::kFrmToFld) mv.y = static_cast<int16_t>(mv.y / 2);
  if (col.vertMvScale == VertMvScale::kFldToFrm) mv.y = static_cast<int16_t>(mv.y * 2);
  return mv;
}

int MapColToList0(const ColocatedBlock& col, const std::vector<const DecodedPicture*>& refPicList0,
                  PictureStructure structure, bool mbFieldDecodingFlag, int currMbAddr) {
  const bool fieldPicture = structure != kFrame;
  const RefPicId ref = col.refPicCol;
  switch (col.vertMvScale) {
    case VertMvScale::kOneToOne: {
      if (fieldPicture || !mbFieldDecodingFlag) return IndexOf(refPicList0, ref);
      // A field macroblock of a frame: the frame holding the field, counted in fields of
      // the same parity first.
      const int frameIdx = IndexOf(refPicList0, FrameIdOf(ref));
      if (frameIdx < 0) return -1;
      const PictureStructure mbParity = (currMbAddr & 1) == 0 ? kTopField : kBottomField;
      // Frame index 2 becomes 4 for the field of the macroblock's own parity and 5 for the
      // opposite one.
      return (frameIdx << 1) + (StructureOfId(ref) == mbParity ? 0 : 1);
    }
    case VertMvScale::kFrmToFld: {
      // The co-located block referred to a whole frame; a field picture looks for the field of
      // that frame with its own parity.
      if (fieldPicture) return IndexOf(refPicList0, FieldIdOf(ref, structure));
      const int frameIdx = IndexOf(refPicList0, ref);
      // A field macroblock takes the same-parity field, at the even index: frame 3 gives 6.
      return frameIdx < 0 ? -1 : frameIdx << 1;
    }
    case VertMvScale::kFldToFrm:
      break;
  }
  return IndexOf(refPicList0, FrameIdOf(ref));
}

}  // namespace kelo
