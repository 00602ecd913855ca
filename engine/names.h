// Names the analysis views show for slice, macroblock, picture and slice group types and for
// the coding-tool flags.
#pragma once

namespace kelo {

// 0 "P Slice" .. 4 "SI Slice", else "Invalid".
const char* EngineSliceTypeName(int sliceType);
// The label of a macroblock: mbType 9 to 14 name `number` in the I table (-1 "(-1)Invalid");
// other types the P (P and SP slices) or B table entry of `number`; SI slices "Intra_4x4" at
// number 0 and the I entry of number - 1 above it.
const char* EngineMbTypeName(int sliceType, int number, int mbType);
// Sub-macroblock labels of P (and SP) and B slices.
const char* EngineSubMbTypeName(int sliceType, int rawSubMbType);
// mbType 9 "(0)I_4x4", 13 "(0)I_8x8", else "(-1)Invalid".
const char* EngineIntraNxNName(int mbType);
// From a view's flags: bit 0 frame, bit 1 top field, bit 2 derived, bit 3 MBAFF frame.
const char* EnginePictureTypeName(int viewFlags);
const char* EngineSliceGroupTypeName(int sliceGroupMapType, int changeDirectionFlag);
// Index 0 to 21 names a tool flag bit; 22 to 32 give an empty name; other indices null.
const char* EngineToolName(int index);

}  // namespace kelo
