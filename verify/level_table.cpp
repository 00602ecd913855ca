/*
 * Keeps one constant table of level limits and answers lookups into it. A level is found from the
 * profile, level_idc and constraint_set3_flag, and the profile decides which of the two idc
 * columns is compared. The bit rate factors depend on the profile alone and scale the table's
 * MaxBR and MaxCPB. Callers get pointers into the static table, so nothing needs to be freed.
 */
#include "verify/level_table.h"

#include <iterator>

namespace kelo {

namespace {

// clang-format off
constexpr LevelLimits kLevels[] = {
  // name  idc  hi  set3  MaxMBPS   MaxFS   MaxDpbMbs MaxBR  MaxCPB  VmvR MinCR Mvs  Rect Rate  Bi8x8  D8x8   FMO
  {"1",    10, 10, false, 1485,     99,     396,    64,     175,    64,   2, 0,  576,  0, false, false, true},
  {"1b",   11,  9, true,  1485,     99,     396,    128,    350,    64,   2, 0,  576,  0, false, false, true},
  {"1.1",  11, 11, false, 3000,     396,    900,    192,    500,    128,  2, 0,  576,  0, false, false, true},
  {"1.2",  12, 12, false, 6000,     396,    2376,   384,    1000,   128,  2, 0,  576,  0, false, false, true},
  {"1.3",  13, 13, false, 11880,    396,    2376,   768,    2000,   128,  2, 0,  576,  0, false, false, true},
  {"2",    20, 20, false, 11880,    396,    2376,   2000,   2000,   128,  2, 0,  576,  0, false, false, true},
  {"2.1",  21, 21, false, 19800,    792,    4752,   4000,   4000,   256,  2, 0,  576,  0, false, false, false},
  {"2.2",  22, 22, false, 20250,    1620,   8100,   4000,   4000,   256,  2, 0,  576,  0, false, false, false},
  {"3",    30, 30, false, 40500,    1620,   8100,   10000,  10000,  256,  2, 32, 576, 22, false, true,  false},
  {"3.1",  31, 31, false, 108000,   3600,   18000,  14000,  14000,  512,  4, 16, 0,   60, true,  true,  false},
  {"3.2",  32, 32, false, 216000,   5120,   20480,  20000,  20000,  512,  4, 16, 0,   60, true,  true,  false},
  {"4",    40, 40, false, 245760,   8192,   32768,  20000,  25000,  512,  4, 16, 0,   60, true,  true,  false},
  {"4.1",  41, 41, false, 245760,   8192,   32768,  50000,  62500,  512,  2, 16, 0,   24, true,  true,  false},
  {"4.2",  42, 42, false, 522240,   8704,   34816,  50000,  62500,  512,  2, 16, 0,   24, true,  true,  true},
  {"5",    50, 50, false, 589824,   22080,  110400, 135000, 135000, 512,  2, 16, 0,   24, true,  true,  true},
  {"5.1",  51, 51, false, 983040,   36864,  184320, 240000, 240000, 512,  2, 16, 0,   24, true,  true,  true},
  {"5.2",  52, 52, false, 2073600,  36864,  184320, 240000, 240000, 512,  2, 16, 0,   24, true,  true,  true},
  {"6",    60, 60, false, 4177920,  139264, 696320, 240000, 240000, 8192, 2, 16, 0,   24, true,  true,  true},
  {"6.1",  61, 61, false, 8355840,  139264, 696320, 480000, 480000, 8192, 2, 16, 0,   24, true,  true,  true},
  {"6.2",  62, 62, false, 16711680, 139264, 696320, 800000, 800000, 8192, 2, 16, 0,   24, true,  true,  true},
};
// clang-format on

}  // namespace

// The answer picks the idc column in FindLevel. BitRateFactorsOf lists the same five profiles in
// its own switch, so a profile added here has to be added there too.
bool IsHighFamily(int profileIdc) {
  switch (profileIdc) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
      return true;
    default:
      return false;
  }
}

// Writes through count without a null check, so the caller must pass a valid pointer.
const LevelLimits* LevelTable(int* count) {
  *count = static_cast<int>(std::size(kLevels));
  return kLevels;
}

// Level_idc 11 shows the cases: a High profile gets 1.1 whatever the flag, while Main gets 1b with
// the flag set and 1.1 without it. Level_idc 9 finds 1b for a High profile and null for Main.
const LevelLimits* FindLevel(int profileIdc, int levelIdc, bool constraintSet3) {
  const bool high = IsHighFamily(profileIdc);
  for (const LevelLimits& level : kLevels) {
    if (high) {
      if (level.levelIdcHigh == levelIdc) return &level;
      // Keeps High profiles away from the levelIdc column, where 11 with the flag set would match
      // the 1b row.
      continue;
    }
    if (level.levelIdc != levelIdc) continue;
    // level_idc 11 is level 1b with constraint_set3_flag in Baseline, Main and Extended.
    if (levelIdc == 11 && level.needsSet3 != constraintSet3) continue;
    return &level;
  }
  return nullptr;
}

// At level 4 MaxBR is 20000, so profile 100 allows 20000 * 1250 = 25,000,000 bits/s for VCL and
// 30,000,000 for NAL.
BitRateFactors BitRateFactorsOf(int profileIdc) {
  switch (profileIdc) {
    case 100:
      return {1250, 1500};
    case 110:
      return {3000, 3600};
    case 122:
    case 244:
    case 44:
      return {4000, 4800};
    default:
      return {1000, 1200};
  }
}

}  // namespace kelo
