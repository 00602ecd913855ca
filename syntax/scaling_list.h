// Scaling lists of the parameter sets: reading (scaling_list()), the default lists and the
// inverse scans that map a list position to a raster position in the block.
#pragma once

#include <array>
#include <cstdint>

#include "syntax/field_log.h"

namespace kelo {

// Raster position (row * size + column) of each scan index.
inline constexpr uint8_t kZigzagScan4x4[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
inline constexpr uint8_t kFieldScan4x4[16] = {0, 4, 1, 8, 12, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
inline constexpr uint8_t kZigzagScan8x8[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
inline constexpr uint8_t kFieldScan8x8[64] = {
    0,  8,  16, 1,  9,  24, 32, 17, 2,  25, 40, 48, 56, 33, 10, 3,  18, 41, 49, 57, 26, 11,
    4,  19, 34, 42, 50, 58, 27, 12, 5,  20, 35, 43, 51, 59, 28, 13, 6,  21, 36, 44, 52, 60,
    29, 14, 22, 37, 45, 53, 61, 30, 7,  15, 38, 46, 54, 62, 23, 31, 39, 47, 55, 63};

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
