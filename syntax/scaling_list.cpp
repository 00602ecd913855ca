/*
 * Decodes the scaling lists of a parameter set and provides the default ones, both rearranged from
 * zig-zag to raster order. ReadScalingLists reads a present flag per list and lets ReadScalingList
 * decode those that are present; an absent list keeps what the caller had in it. The default
 * tables are rearranged by ToRaster and are not consulted while reading.
 */
#include "syntax/scaling_list.h"

#include <array>

#include "base/scans.h"

namespace kelo {

namespace {

// The default lists in scan order, as the standard lists them.
constexpr uint8_t kDefault4x4IntraScan[16] = {6,  13, 13, 20, 20, 20, 28, 28,
                                              28, 28, 32, 32, 32, 37, 37, 42};
constexpr uint8_t kDefault4x4InterScan[16] = {10, 14, 14, 20, 20, 20, 24, 24,
                                              24, 24, 27, 27, 27, 30, 30, 34};
constexpr uint8_t kDefault8x8IntraScan[64] = {
    6,  10, 10, 13, 11, 13, 16, 16, 16, 16, 18, 18, 18, 18, 18, 23, 23, 23, 23, 23, 23, 25,
    25, 25, 25, 25, 25, 25, 27, 27, 27, 27, 27, 27, 27, 27, 29, 29, 29, 29, 29, 29, 29, 31,
    31, 31, 31, 31, 31, 33, 33, 33, 33, 33, 36, 36, 36, 36, 38, 38, 38, 40, 40, 42};
constexpr uint8_t kDefault8x8InterScan[64] = {
    9,  13, 13, 15, 13, 15, 17, 17, 17, 17, 19, 19, 19, 19, 19, 21, 21, 21, 21, 21, 21, 22,
    22, 22, 22, 22, 22, 22, 24, 24, 24, 24, 24, 24, 24, 24, 25, 25, 25, 25, 25, 25, 25, 27,
    27, 27, 27, 27, 27, 28, 28, 28, 28, 28, 30, 30, 30, 30, 32, 32, 32, 33, 33, 35};

template <size_t N>
constexpr std::array<uint8_t, N> ToRaster(const uint8_t (&scanOrder)[N], const uint8_t (&scan)[N]) {
  std::array<uint8_t, N> raster{};
  for (size_t k = 0; k < N; ++k) raster[scan[k]] = scanOrder[k];
  return raster;
}

// scaling_list(): entries are stored at the raster position of their zig-zag index.
void ReadScalingList(SyntaxReader& in, int* list, int size, int& useDefault) {
  const uint8_t* scan = size == 16 ? kZigzag4x4 : kZigzag8x8;
  int lastScale = 8;
  int nextScale = 8;
  for (int j = 0; j < size; ++j) {
    if (nextScale != 0) {
      const int delta = in.Se("delta_scale", j);
      // Wraps into 0 to 255 even for a negative sum: 8 - 10 gives -2, then 254. The 64-bit sum
      // cannot overflow.
      nextScale = static_cast<int>(((int64_t{lastScale} + delta) % 256 + 256) % 256);
      // Zero at the first entry selects the default list; the stored entries are then all 8, so
      // only this flag tells.
      useDefault = (j == 0 && nextScale == 0);
    }
    // A zero ends the deltas and repeats the last value: deltas 8 and -16 give 16 for the whole
    // list.
    list[scan[j]] = nextScale == 0 ? lastScale : nextScale;
    lastScale = list[scan[j]];
  }
}

}  // namespace

// The extern declarations in the header give these constants external linkage; const alone would
// keep them local to this source.
const std::array<uint8_t, 16> kDefault4x4Intra = ToRaster(kDefault4x4IntraScan, kZigzag4x4);
const std::array<uint8_t, 16> kDefault4x4Inter = ToRaster(kDefault4x4InterScan, kZigzag4x4);
const std::array<uint8_t, 64> kDefault8x8Intra = ToRaster(kDefault8x8IntraScan, kZigzag8x8);
const std::array<uint8_t, 64> kDefault8x8Inter = ToRaster(kDefault8x8InterScan, kZigzag8x8);

void ReadScalingLists(SyntaxReader& in, int count, const char* presentName, int* presentFlags,
                      ScalingLists& lists) {
  for (int i = 0; i < count; ++i) {
    presentFlags[i] = in.Flag(presentName, i);
    if (!presentFlags[i]) continue;
    if (i < 6) {
      ReadScalingList(in, lists.ScalingList4x4[i], 16, lists.UseDefaultScalingMatrixFlag[i]);
    } else {
      ReadScalingList(in, lists.ScalingList8x8[i - 6], 64, lists.UseDefaultScalingMatrixFlag[i]);
    }
  }
}

}  // namespace kelo
