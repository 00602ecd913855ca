// Reference picture lists of a P, SP or B slice (8.2.4): picture numbers, initial order for
// frames and fields, reordering with its checks, and the field lists that field macroblocks
// of MBAFF frames use.
#pragma once

#include <array>
#include <vector>

#include "decoder/dpb.h"
#include "records/decoded_picture.h"
#include "syntax/slice_header.h"

namespace kelo {

// What list building reads of the slice.
struct RefListSlice {
  int sliceType = kSliceP;  // SliceType
  PictureStructure structure = kFrame;
  unsigned frameNum = 0;
  int currPoc = 0;  // order count of the current picture (thisPoc)
  int picOrderCntType = 0;
  int numRefIdxActive[2] = {0, 0};
  const RefPicListReordering* reordering = nullptr;  // [2], as parsed
  bool nonConformingStart = false;                   // decoding began at a recovery point
};

// The slice's values from its header and the current order count.
RefListSlice RefListSliceOf(const SliceHeader& header, int currPoc, int picOrderCntType,
                            bool nonConformingStart);

// Initial lists (8.2.4.1, 8.2.4.2) cut to the active sizes, then reordered (8.2.4.3) and
// checked; for frames also lists 2 to 5. Errors (500): an invalid reordering command, the
// last active entry naming no picture (unless nonConformingStart).
void BuildRefPicLists(Dpb& dpb, const RefListSlice& slice, RefPicLists& lists);

// The steps of BuildRefPicLists.
void InitRefPicLists(Dpb& dpb, const RefListSlice& slice, RefPicLists& lists);
void ReorderRefPicLists(const Dpb& dpb, const RefListSlice& slice, RefPicLists& lists);
void BuildMbaffLists(const Dpb& dpb, RefPicLists& lists);

// The identities of the listed pictures.
void StoreListIdentifiers(const RefPicLists& lists, SliceRefIds& ids);

}  // namespace kelo
