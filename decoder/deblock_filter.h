// Sample filtering across one block edge (8.7.2.2 to 8.7.2.4): the thresholds of Tables 8-16
// and 8-17 and the filters for bS below 4 and bS equal to 4.
//
// An edge is handled as 8 or 16 sets of samples p3..p0 | q0..q3 across it, one per line
// (vertical edges) or column (horizontal edges) along it. The sets are filtered side by side
// as rows of samples (vertical edges of 16 lines are transposed first) with masks instead of
// branches per sample, in loops the compiler vectorises.
#pragma once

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

// indexA = Clip3(0, 51, qPav + filterOffsetA), indexB likewise, with alpha and beta of
// Table 8-16 and the row of Table 8-17 at indexA, for 8-bit samples;
// qPav = (qPp + qPq + 1) >> 1.
EdgeThresholds EdgeThresholdsFor(int qPp, int qPq, int filterOffsetA, int filterOffsetB);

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

}  // namespace kelo
