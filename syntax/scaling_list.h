// Scaling lists of the parameter sets: reading (scaling_list()) and the default lists.
// Lists are kept in raster order (the inverse zig-zag scans are in macroblock/scans.h).
#pragma once

#include <array>
#include <cstdint>

#include "syntax/field_log.h"

namespace kelo {

// Default scaling lists (Default_4x4_Intra ... Default_8x8_Inter), in raster order.
extern const std::array<uint8_t, 16> kDefault4x4Intra;
extern const std::array<uint8_t, 16> kDefault4x4Inter;
extern const std::array<uint8_t, 64> kDefault8x8Intra;
extern const std::array<uint8_t, 64> kDefault8x8Inter;

// The lists an SPS or PPS carries, each in raster order. Lists 0 to 5 are the 4x4 lists
// (intra Y, Cb, Cr, inter Y, Cb, Cr), 6 to 11 the 8x8 lists (same order).
struct ScalingLists {
  int ScalingList4x4[6][16] = {};
  int ScalingList8x8[6][64] = {};
  int UseDefaultScalingMatrixFlag[12] = {};

  bool operator==(const ScalingLists&) const = default;
};

// Reads `count` lists, each preceded by its present flag (logged as presentName[i]).
void ReadScalingLists(SyntaxReader& in, int count, const char* presentName, int* presentFlags,
                      ScalingLists& lists);

}  // namespace kelo
