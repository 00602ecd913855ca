// Sample filtering across one block edge (8.7.2.2 to 8.7.2.4): the thresholds of Tables 8-16
// and 8-17 and the filters for bS below 4 and bS equal to 4.
//
// An edge is handled as 8 or 16 sets of samples p3..p0 | q0..q3 across it, one per line
// (vertical edges) or column (horizontal edges) along it. The sets are filtered side by side
// as rows of samples (vertical edges of 16 lines are transposed first) with masks instead of
// branches per sample, in loops the compiler vectorises.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "base/sample.h"

namespace kelo {

inline constexpr int kEdgeMaxLines = 16;

// Thresholds of the sets that share qPav and the filter offsets (8.7.2.2, 8.7.2.3).
struct EdgeThresholds {
  int alpha = 0;
  int beta = 0;
  int8_t tc0[5] = {-1, -1, -1, -1, -1};  // by bS: t'C0 of Table 8-17 for 1..3, -1 for 0 and 4
};

namespace deblock_tables {
// Table 8-16: alpha' and beta' by indexA / indexB.
inline constexpr uint8_t kAlphaPrime[52] = {
    0,  0,  0,  0,  0,  0,  0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   4,  4,
    5,  6,  7,  8,  9,  10, 12,  13,  15,  17,  20,  22,  25,  28,  32,  36,  40, 45,
    50, 56, 63, 71, 80, 90, 101, 113, 127, 144, 162, 182, 203, 226, 255, 255,
};
inline constexpr uint8_t kBetaPrime[52] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  0,  0,  2,  2,  2,  3,  3,  3,  3,  4,  4,  4,
    6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 17, 17, 18, 18,
};

// Table 8-17: t'C0 by indexA for bS 1, 2, 3.
inline constexpr uint8_t kTc0Prime[52][3] = {
    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},  {0, 0, 0},   {0, 0, 0},   {0, 0, 0},
    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},  {0, 0, 0},   {0, 0, 0},   {0, 0, 0},
    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},    {0, 0, 1},  {0, 0, 1},   {0, 0, 1},   {0, 0, 1},
    {0, 1, 1},    {0, 1, 1},    {1, 1, 1},    {1, 1, 1},  {1, 1, 1},   {1, 1, 1},   {1, 1, 2},
    {1, 1, 2},    {1, 1, 2},    {1, 1, 2},    {1, 2, 3},  {1, 2, 3},   {2, 2, 3},   {2, 2, 4},
    {2, 3, 4},    {2, 3, 4},    {3, 3, 5},    {3, 4, 6},  {3, 4, 6},   {4, 5, 7},   {4, 5, 8},
    {4, 6, 9},    {5, 7, 10},   {6, 8, 11},   {6, 8, 13}, {7, 10, 14}, {8, 11, 16}, {9, 12, 18},
    {10, 13, 20}, {11, 15, 23}, {13, 17, 25},
};

// alpha and the t'C0 row of each indexA, ready to be completed with beta.
inline constexpr std::array<EdgeThresholds, 52> kThresholdsByIndexA = [] {
  std::array<EdgeThresholds, 52> table;
  for (int indexA = 0; indexA < 52; ++indexA) {
    table[indexA].alpha = kAlphaPrime[indexA];
    for (int bS = 1; bS < 4; ++bS) {
      table[indexA].tc0[bS] = static_cast<int8_t>(kTc0Prime[indexA][bS - 1]);
    }
  }
  return table;
}();

}  // namespace deblock_tables

// indexA = Clip3(0, 51, qPav + filterOffsetA), indexB likewise, with alpha and beta of
// Table 8-16 and the row of Table 8-17 at indexA, for 8-bit samples;
// qPav = (qPp + qPq + 1) >> 1. Inline: the deblocking driver asks for every edge.
inline EdgeThresholds EdgeThresholdsFor(int qPp, int qPq, int filterOffsetA, int filterOffsetB) {
  const int qPav = (qPp + qPq + 1) >> 1;
  EdgeThresholds t = deblock_tables::kThresholdsByIndexA[std::clamp(qPav + filterOffsetA, 0, 51)];
  t.beta = deblock_tables::kBetaPrime[std::clamp(qPav + filterOffsetB, 0, 51)];
  return t;
}

// Filters the sets of one edge: set k (k < lines) with strength bS[k], 0 leaving it, 1 to 3
// with the filter of 8.7.2.3, 4 with that of 8.7.2.4; bS entries from `lines` on must be 0.
// chromaStyle = chromaStyleFilteringFlag. q0 points at q0 of set 0.
//
// Horizontal edge: 8 or 16 sets side by side; q_i lies at q0 + i * across and p_i at
// q0 - (i + 1) * across (the line step of the plane, doubled for field lines).
void FilterHorizontalEdge(Sample* q0, ptrdiff_t across, int lines, const uint8_t bS[kEdgeMaxLines],
                          const EdgeThresholds& t, bool chromaStyle);
// Vertical edge: set k lies on the plane line at q0 + k * along, p_i left of q0. With 16 sets,
// p3..q3 of every set are read and written back whatever the filter changes.
void FilterVerticalEdge(Sample* q0, ptrdiff_t along, int lines, const uint8_t bS[kEdgeMaxLines],
                        const EdgeThresholds& t, bool chromaStyle);

// The same for 16-bit samples of bitDepth bits (9 to 14): alpha, beta and t'C0 (thresholds of
// 8-bit samples) are scaled by 2^(bitDepth - 8).
void FilterHorizontalEdge(WideSample* q0, ptrdiff_t across, int lines,
                          const uint8_t bS[kEdgeMaxLines], const EdgeThresholds& t,
                          bool chromaStyle, int bitDepth);
void FilterVerticalEdge(WideSample* q0, ptrdiff_t along, int lines, const uint8_t bS[kEdgeMaxLines],
                        const EdgeThresholds& t, bool chromaStyle, int bitDepth);

}  // namespace kelo
