// The co-located 4x4 block of direct prediction in B slices (8.4.1.2.1) and the mapping of
// its reference into the current RefPicList0 for temporal direct (8.4.1.2.3).
#pragma once

#include <cstdint>
#include <vector>

#include "records/decoded_picture.h"

namespace kelo {

enum class VertMvScale : uint8_t { kOneToOne, kFrmToFld, kFldToFrm };

// What the derivation reads of the current B slice.
struct ColocatedSlice {
  const DecodedPicture* list1First = nullptr;  // RefPicList1[0] (a frame for frame pictures)
  PictureStructure structure = kFrame;         // of the current picture
  bool mbaff = false;                          // MbaffFrameFlag
  int currPoc = 0;  // PicOrderCnt(CurrPic): the frame's order count, or the field's
  bool direct8x8Inference = false;
  int picWidthInMbs = 0;
};

// The co-located block: its motion as stored in colPic (vertical component not yet scaled),
// the reference index and identity of the picture it referred to (refIdxCol -1 and a zero
// vector for intra blocks, pictures without motion and blocks outside colPic).
struct ColocatedBlock {
  MotionVector mvCol;
  int refIdxCol = -1;
  RefPicId refPicCol = kNoRefPicId;
  VertMvScale vertMvScale = VertMvScale::kOneToOne;
};

enum class CodingStructure : uint8_t { kField, kFrame, kMbaffFrame };

// The co-located picture of macroblock currMbAddr (Table 8-6) and what Table 8-8 needs of it,
// found once for all the blocks of the macroblock, a field macroblock when mbFieldDecodingFlag
// is set (MBAFF frames; field pictures pass false).
class ColocatedMacroblock {
 public:
  ColocatedMacroblock(const ColocatedSlice& slice, int currMbAddr, bool mbFieldDecodingFlag);

  // The co-located block of 4x4 block (bx, by) (0..3 each).
  ColocatedBlock Block(int bx, int by) const;

 private:
  const DecodedPicture* colPic_ = nullptr;  // null without RefPicList1[0]
  // The co-located macroblock's motion when it is the current macroblock's own position of a
  // picture of the same structure (vertical scale 1:1), null when it lies outside colPic or
  // the structures differ.
  const BlockMotion* sameStructure_ = nullptr;
  CodingStructure cur_ = CodingStructure::kFrame;
  CodingStructure col_ = CodingStructure::kFrame;
  int currMbAddr_ = 0;
  int picWidthInMbs_ = 0;
  bool mbField_ = false;
  bool bottomField_ = false;
  bool topNearer_ = false;
  bool direct8x8Inference_ = false;
};

// The co-located block of 4x4 block (bx, by) (0..3 each) of macroblock currMbAddr, a field
// macroblock when mbFieldDecodingFlag is set (MBAFF frames; field pictures pass false).
ColocatedBlock FindColocated(const ColocatedSlice& slice, int currMbAddr, bool mbFieldDecodingFlag,
                             int bx, int by);

// colZeroFlag of spatial direct: RefPicList1[0] is a short-term reference and the block
// referred with index 0 to a picture and moved by at most one quarter sample each way.
bool ColZeroFlag(const ColocatedSlice& slice, const ColocatedBlock& col);

// mvCol in the units of the current macroblock (8-193, 8-194).
MotionVector ScaledMvCol(const ColocatedBlock& col);

// MapColToList0 (8.4.1.2.3) for a block with refIdxCol >= 0: the lowest index of RefPicList0
// (the frame list of a frame picture, also for its field macroblocks, whose index then
// counts fields) that references the picture the co-located block referred to; -1 when the
// list does not hold it.
int MapColToList0(const ColocatedBlock& col, const std::vector<const DecodedPicture*>& refPicList0,
                  PictureStructure structure, bool mbFieldDecodingFlag, int currMbAddr);

}  // namespace kelo
