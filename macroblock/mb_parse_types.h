// Interpretation of mb_type and sub_mb_type (Tables 7-11 to 7-14, 7-17, 7-18) into the
// internal codes of MbRecord.
#pragma once

#include "macroblock/mb_state.h"

namespace kelo {

// Each sets mbType, subType, predDir and, for intra types, cbp and i16PredMode. Values outside
// the table of the slice type raise error 200. `allRefZero` reports P_8x8ref0.
void InterpretMbTypeI(MbRecord& mb, int mbTypeI);
void InterpretMbTypeP(MbRecord& mb, int mbTypeP, int& allRefZero);  // the standard's number
void InterpretMbTypeB(MbRecord& mb, int mbTypeB);
void InterpretMbTypeSi(MbRecord& mb, int mbTypeSi);

// sub_mb_type of quadrant q of a P/SP (bSlice false) or B macroblock: subType[q], predDir[q].
void InterpretSubMbType(MbRecord& mb, int q, int subMbType, bool bSlice);

// Partition geometry of a sub-partition code: width and height in samples.
struct SubPartitionShape {
  int count;
  int width;
  int height;
};
SubPartitionShape SubPartitionOf(int subType);

}  // namespace kelo
