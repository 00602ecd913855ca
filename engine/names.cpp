/*
 * Maps numeric codes of slices, macroblocks, pictures, slice groups and coding tools to label
 * text. Macroblock and sub-macroblock labels come from the shared type tables after a range check,
 * the others from local arrays, switches or flag tests. The functions keep no state and allocate
 * nothing, so a returned pointer is not to be freed. A code out of range gives a fallback value
 * instead of a failure.
 */
#include "engine/names.h"

#include <iterator>

#include "engine/mb_type_tables.h"

namespace kelo {

namespace {
constexpr const char* kInvalidLabel = "(-1)Invalid";

const char* IntraLabel(int number) {
  if (number < 0 || number > 25) return kInvalidLabel;
  return kIntraMbTypes[number].label;
}

bool IsIntraCode(int mbType) {
  return mbType >= 9 && mbType <= 14;
}
}  // namespace

const char* EngineSliceTypeName(int sliceType) {
  static constexpr const char* kNames[] = {"P Slice", "B Slice", "I Slice", "SP Slice", "SI Slice"};
  return sliceType >= 0 && sliceType <= 4 ? kNames[sliceType] : "Invalid";
}

const char* EngineMbTypeName(int sliceType, int number, int mbType) {
  if (IsIntraCode(mbType)) return IntraLabel(number);
  switch (sliceType) {
    case 0:
    case 3:
      return number >= 0 && number <= 5 ? kPMbTypes[number].label : kInvalidLabel;
    case 1:
      return number >= 0 && number <= 23 ? kBMbTypes[number].label : kInvalidLabel;
    case 4:
      return number == 0 ? "Intra_4x4" : IntraLabel(number - 1);
    default:
      return "Invalid";
  }
}

const char* EngineSubMbTypeName(int sliceType, int rawSubMbType) {
  if ((sliceType == 0 || sliceType == 3) && rawSubMbType >= 0 && rawSubMbType <= 3)
    return kPSubMbTypes[rawSubMbType].label;
  if (sliceType == 1 && rawSubMbType >= 0 && rawSubMbType <= 12)
    return kBSubMbTypes[rawSubMbType].label;
  return kInvalidLabel;
}

const char* EngineIntraNxNName(int mbType) {
  if (mbType == 9) return "(0)I_4x4";
  if (mbType == 13) return "(0)I_8x8";
  return kInvalidLabel;
}

const char* EnginePictureTypeName(int viewFlags) {
  const bool derived = (viewFlags & 4) != 0;
  // The order of the tests decides when several bits are set: flags 9 give the MBAFF text, 5 the
  // combined frame, 6 the split top field. A bottom field has no bit of its own, so 0 and 4 fall
  // through to it.
  if (viewFlags & 8) return "Frame with MBAFF";
  if (viewFlags & 1) return derived ? "Frame(combined from fields)" : "Frame";
  if (viewFlags & 2) return derived ? "Top Field(splitted from frame)" : "Top Field";
  return derived ? "Bot Field(splitted from frame)" : "Bot Field";
}

const char* EngineSliceGroupTypeName(int type, int changeDirectionFlag) {
  // Only types 3 to 5 look at the direction; for the others the flag has no effect.
  const bool reverse = changeDirectionFlag != 0;
  switch (type) {
    case 0:
      return "interleaved slice groups";
    case 1:
      return "dispersed slice group";
    case 2:
      return "foreground/leftover slice group";
    case 3:
      return reverse ? "Box-out counter-clockwise" : "Box-out clockwise";
    case 4:
      return reverse ? "Reverse raster scan" : "Raster scan";
    case 5:
      return reverse ? "Wipe left" : "Wipe right";
    case 6:
      return "explicit assignment";
    default:
      return "Invalid slice group";
  }
}

const char* EngineToolName(int index) {
  static constexpr const char* kNames[] = {"I Slices",
                                           "P Slices",
                                           "B Slices",
                                           "SI Slices",
                                           "SP Slices",
                                           "1/4 Pixel MC",
                                           "Multiple Ref. Frames",
                                           "In-Loop Filter",
                                           "Intra Prediction",
                                           "CAVLC",
                                           "Diff. Block Size",
                                           "FMO/ASO",
                                           "Redundant Slices",
                                           "Weighted Prediction",
                                           "CABAC",
                                           "Field Coding",
                                           "MBAFF",
                                           "Data Partition",
                                           "8x8 Transform",
                                           "Quantization Scaling Matrices",
                                           "Seperate Cb/Cr QP Control",
                                           "Monochrome",
                                           "Luma above 8 Bits",
                                           "Chroma above 8 Bits",
                                           "4:2:2 Chroma",
                                           "4:4:4 Chroma",
                                           "Separate Colour Planes",
                                           "Lossless Transform Bypass"};
  constexpr int kNamed = static_cast<int>(std::size(kNames));
  if (index >= 0 && index < kNamed) return kNames[index];
  // The array has 28 names, so 28 to 32 are accepted but unnamed and give empty text, while null
  // marks an index outside the range.
  if (index >= kNamed && index <= 32) return "";
  return nullptr;
}

}  // namespace kelo
