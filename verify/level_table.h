// The limits each level sets (Table A-1) with the profile-specific ones of Tables,
// and the bit rate factors of the profiles (Table A-2).
#pragma once

namespace kelo {

// One level. A limit of 0 is the tables' "-": the level sets none. The profile-specific
// columns agree between Tables where a profile has them.
struct LevelLimits {
  const char* name;  // "1", "1b", "1.1" ... "6.2"
  int levelIdc;      // level_idc of the Baseline, Main and Extended profiles (1b: 11)
  int levelIdcHigh;  // level_idc of the High profiles (1b: 9)
  bool needsSet3;    // 1b and 1.1 share level_idc 11: constraint_set3_flag tells them apart
  int maxMbps;       // MB/s
  int maxFs;         // MBs
  int maxDpbMbs;     // MBs
  int maxBr;         // units of 1000 (VCL), 1200 (NAL) or the profile's factor, bits/s
  int maxCpb;        // the same units, bits
  int maxVmvR;       // luma frame samples
  int minCr;
  int maxMvsPer2Mb;         // 0: none
  int maxSubMbRectSize;     // Baseline and Extended: 0 none
  int sliceRate;            // Main and High profiles: 0 none
  bool minLumaBiPred8x8;    // Main, High and Extended: no bi-predicted blocks below 8x8
  bool direct8x8Inference;  // Main and High: direct_8x8_inference_flag must be 1
  bool frameMbsOnly;        // Main, High and Extended: frame_mbs_only_flag must be 1
};

// The level a stream indicates by profile_idc, level_idc and constraint_set3_flag; null when
// level_idc names none.
const LevelLimits* FindLevel(int profileIdc, int levelIdc, bool constraintSet3);

// Every level in the table's order.
const LevelLimits* LevelTable(int* count);

// The factors that turn MaxBR and MaxCPB into bits for the VCL and NAL HRD parameters.
struct BitRateFactors {
  int vcl;
  int nal;
};
BitRateFactors BitRateFactorsOf(int profileIdc);

// The profiles that take level_idc 9 for level 1b and the High bit rate factors: High, High 10,
// High 4:2:2, High 4:4:4 Predictive and the intra profiles.
bool IsHighFamily(int profileIdc);

}  // namespace kelo
