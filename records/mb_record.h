// The per-macroblock record kept with every decoded picture and the macroblock codes shared by
// the layers that write and read it.
#pragma once

#include <cstdint>

namespace kelo {

// Internal macroblock type codes (MbRecord::mbType).
enum MbTypeCode : uint8_t {
  kMbSkipOrDirect = 0,  // P_Skip; B_Skip or B_Direct_16x16 (skipFlag tells them apart)
  kMb16x16 = 1,
  kMb16x8 = 2,
  kMb8x16 = 3,
  kMb8x8 = 8,
  kMbIntra4x4 = 9,
  kMbIntra16x16 = 10,
  kMbSi = 12,
  kMbIntra8x8 = 13,
  kMbIpcm = 14,
};

// Sub-partition codes per 8x8 quadrant (MbRecord::subType).
enum SubTypeCode : uint8_t {
  kSubDirect = 0,
  kSub16x16 = 1,
  kSub16x8 = 2,
  kSub8x16 = 3,
  kSub8x8 = 4,
  kSub8x4 = 5,
  kSub4x8 = 6,
  kSub4x4 = 7,
  kSubIntra4x4 = 11,
  kSubIntra8x8 = 13,
};

// Prediction direction per quadrant (MbRecord::predDir).
enum PredDir : int8_t { kPredIntra = -1, kPredL0 = 0, kPredL1 = 1, kPredBi = 2 };

// Slice types reduced to 0..4, as the macroblock layer tests them.
enum MbSliceType : int {
  kMbSliceP = 0,
  kMbSliceB = 1,
  kMbSliceI = 2,
  kMbSliceSp = 3,
  kMbSliceSi = 4
};

inline bool IsIntraMbType(int mbType) {
  return mbType == kMbIntra4x4 || mbType == kMbIntra16x16 || mbType == kMbSi ||
         mbType == kMbIntra8x8 || mbType == kMbIpcm;
}

// What the analyser and the later stages (deblocking, concealment, CABAC contexts, direct
// prediction) keep of one macroblock.
struct MbRecord {
  uint64_t codedBits[3];  // per component: 4x4 blocks with non-zero levels (bit = 4 * row + column)
  uint64_t nzBits[3];     // coded_block_flag values (CABAC contexts)
  int32_t addr;
  int32_t addrA, addrB, addrC, addrD;  // neighbouring macroblock addresses (6.4.9 / 6.4.10)
  int16_t sliceNum;                    // -1 while no slice decoded the macroblock
  int16_t cbp;                         // bits 0..3 luma 8x8, 4/5 chroma DC/AC; -1 for I_PCM
  int16_t mvd[2][4][4][2];             // list, 4x4 row, 4x4 column, (x, y)
  int8_t qp;
  int8_t qpC[2];
  int8_t mbQpDelta;
  uint8_t mbType;
  uint8_t rawMbType;
  uint8_t subType[4];
  int8_t predDir[4];
  uint8_t rawSubMbType[4];
  uint8_t nzBits8x8[3];
  int8_t i16PredMode;
  int8_t chromaPredMode;
  uint8_t errFlag;
  uint8_t lostPartFlag;
  int8_t lfDisableIdc;
  int8_t lfAlphaOffset;
  int8_t lfBetaOffset;
  uint8_t mbField;
  uint8_t skipFlag;
  uint8_t transform8x8;
  uint8_t noSubPartLt8x8;
  uint8_t sliceType;
  uint8_t availA, availB, availC, availD;
};
static_assert(sizeof(MbRecord) == 240, "MbRecord is kept per macroblock of every picture");

}  // namespace kelo
