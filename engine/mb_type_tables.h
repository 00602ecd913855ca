// The standard's macroblock and sub-macroblock type tables as the analysis views use them.
#pragma once

namespace kelo {

// Prediction mode codes of the macroblock information: 2 Pred_L0, 3 Pred_L1, 4 BiPred,
// 5 Direct, -1 not applicable.
inline constexpr int kInfoPredL0 = 2;
inline constexpr int kInfoDirect = 5;

struct IntraMbTypeRow {  // Table 7-11, by mb_type 0 (I_NxN) to 25 (I_PCM)
  const char* label;
  int intra16x16PredMode;  // -1 when not Intra_16x16
  int cbpChroma;           // -1 when coded by coded_block_pattern
  int cbpLuma;
};

struct InterMbTypeRow {  // Tables 7-13 and 7-14; the last row is P_Skip / B_Skip
  const char* label;
  int numMbPart;  // -1 for the direct types
  int predMode[2];
  int width;
  int height;
};

struct SubMbTypeRow {  // Tables 7-17 and 7-18
  const char* label;
  int numSubMbPart;
  int predMode;
  int width;
  int height;
};

extern const IntraMbTypeRow kIntraMbTypes[26];
extern const InterMbTypeRow kPMbTypes[6];   // 0..4, 5 = P_Skip
extern const InterMbTypeRow kBMbTypes[24];  // 0..22, 23 = B_Skip
extern const SubMbTypeRow kPSubMbTypes[4];
extern const SubMbTypeRow kBSubMbTypes[13];

}  // namespace kelo
