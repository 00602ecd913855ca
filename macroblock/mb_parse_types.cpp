/*
 * Turns the code numbers of mb_type and sub_mb_type into the macroblock type, the sub-type and
 * prediction direction of each quadrant, and the coded block pattern where the type implies one.
 * The P, B and SI functions handle their own numbers first, then subtract the size of that range
 * and pass the rest to InterpretMbTypeI, which rejects what is left over. For 8x8 types the
 * quadrants stay unset until InterpretSubMbType has run for each of them.
 */
#include "macroblock/mb_parse_types.h"

#include "base/errors.h"

namespace kelo {

namespace {

void SetAll(MbRecord& mb, int mbType, int subType, int predDir) {
  mb.mbType = static_cast<uint8_t>(mbType);
  for (int q = 0; q < 4; ++q) {
    mb.subType[q] = static_cast<uint8_t>(subType);
    mb.predDir[q] = static_cast<int8_t>(predDir);
  }
}

// Prediction directions of the two partitions of B_16x8 / B_8x16 types 4..21 (Table 7-14).
constexpr int8_t kBPartitionDirs[18][2] = {{0, 0}, {0, 0}, {1, 1}, {1, 1}, {0, 1}, {0, 1},
                                           {1, 0}, {1, 0}, {0, 2}, {0, 2}, {1, 2}, {1, 2},
                                           {2, 0}, {2, 0}, {2, 1}, {2, 1}, {2, 2}, {2, 2}};

// B sub_mb_type 0..12 (Table 7-18): subType, predDir.
constexpr uint8_t kBSubTypes[13][2] = {{0, 2}, {4, 0}, {4, 1}, {4, 2}, {5, 0}, {6, 0}, {5, 1},
                                       {6, 1}, {5, 2}, {6, 2}, {7, 0}, {7, 1}, {7, 2}};

}  // namespace

void InterpretMbTypeI(MbRecord& mb, int v) {
  // Indexed by (v - 1) / 4: the chroma part 0, 16 or 32, first without and then with all four luma
  // bits (15). For v = 16 the index is 3, giving cbp 15, and the prediction mode is 15 % 4 = 3.
  static constexpr int16_t kIcbp[6] = {0, 16, 32, 15, 31, 47};
  if (v == 0) {
    SetAll(mb, kMbIntra4x4, kSubIntra4x4, kPredIntra);
  } else if (v >= 1 && v <= 24) {
    SetAll(mb, kMbIntra16x16, 0, kPredIntra);
    mb.cbp = kIcbp[(v - 1) / 4];
    mb.i16PredMode = static_cast<int8_t>((v - 1) % 4);
  } else if (v == 25) {
    SetAll(mb, kMbIpcm, 0, kPredIntra);
    // All bits are set, so a test of any cbp bit on this macroblock finds it coded.
    mb.cbp = -1;
    mb.i16PredMode = 0;
  } else {
    FailF(kSyntaxCode, "Invalid mb_type %d", v);
  }
}

void InterpretMbTypeP(MbRecord& mb, int v, int& allRefZero) {
  allRefZero = 0;
  if (v <= 2) {
    // Numbers 0 to 2 become codes 1 to 3, used for both mbType and subType; this relies on the two
    // code sets agreeing there.
    SetAll(mb, v + 1, v + 1, kPredL0);
  } else if (v <= 4) {
    mb.mbType = kMb8x8;
    allRefZero = v == 4;
  } else {
    InterpretMbTypeI(mb, v - 5);
  }
}

void InterpretMbTypeB(MbRecord& mb, int v) {
  if (v == 0) {
    SetAll(mb, kMbSkipOrDirect, kSubDirect, kPredBi);
  } else if (v <= 3) {
    // Numbers 1, 2 and 3 give directions 0, 1 and 2: list 0, list 1 and both.
    SetAll(mb, kMb16x16, kSub16x16, v - 1);
  } else if (v <= 21) {
    const int8_t* dirs = kBPartitionDirs[v - 4];
    // Even numbers are 16x8, odd ones 8x16. For v = 12 the row is {0, 2}: list 0 for quadrants 0
    // and 1, both lists for quadrants 2 and 3.
    if (v % 2 == 0) {  // 16x8: upper and lower halves
      SetAll(mb, kMb16x8, kSub16x8, dirs[0]);
      mb.predDir[2] = mb.predDir[3] = dirs[1];
    } else {  // 8x16: left and right halves
      SetAll(mb, kMb8x16, kSub8x16, dirs[0]);
      mb.predDir[1] = mb.predDir[3] = dirs[1];
    }
  } else if (v == 22) {
    mb.mbType = kMb8x8;
  } else {
    InterpretMbTypeI(mb, v - 23);
  }
}

void InterpretMbTypeSi(MbRecord& mb, int v) {
  if (v == 0) {
    SetAll(mb, kMbSi, kSubIntra4x4, kPredIntra);
  } else {
    InterpretMbTypeI(mb, v - 1);
  }
}

void InterpretSubMbType(MbRecord& mb, int q, int v, bool bSlice) {
  if (bSlice) {
    // The check must come before the lookup, as v indexes the 13 rows directly.
    if (v < 0 || v > 12) FailF(kSyntaxCode, "Invalid sub_mb_type %d", v);
    mb.subType[q] = kBSubTypes[v][0];
    mb.predDir[q] = static_cast<int8_t>(kBSubTypes[v][1]);
  } else {
    if (v < 0 || v > 3) FailF(kSyntaxCode, "Invalid sub_mb_type %d", v);
    mb.subType[q] = static_cast<uint8_t>(kSub8x8 + v);
    mb.predDir[q] = kPredL0;
  }
}

SubPartitionShape SubPartitionOf(int subType) {
  switch (subType) {
    case kSub8x4:
      return {2, 8, 4};
    case kSub4x8:
      return {2, 4, 8};
    case kSub4x4:
    case kSubDirect:
      // Direct sub-macroblocks count as four 4x4 parts, as their motion can differ per block.
      return {4, 4, 4};
    default:
      return {1, 8, 8};
  }
}

}  // namespace kelo
