// Sample filtering across one block edge (8.7.2.2 to 8.7.2.4): the thresholds of Tables 8-16
// and 8-17 and the kernels for bS below 4 and bS equal to 4.
//
// An edge is handled as up to 16 lines of samples across it: the lines are copied into an
// EdgeLines block, filtered there with loops over the lines (no branch per sample, so the
// compiler can vectorise them) and copied back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "macroblock/sample.h"

namespace kelo {

inline constexpr int kEdgeMaxLines = 16;

// The samples of the lines across one edge: p[i][k] and q[i][k] are p_i and q_i of line k
// (p0 and q0 next to the edge).
struct EdgeLines {
  Sample p[4][kEdgeMaxLines];
  Sample q[4][kEdgeMaxLines];
};

// Thresholds of the lines that share qPav and the filter offsets (8.7.2.2).
struct EdgeThresholds {
  int alpha = 0;
  int beta = 0;
  int indexA = 0;  // row of Table 8-17
};

// indexA = Clip3(0, 51, qPav + filterOffsetA), indexB likewise, and alpha, beta of Table 8-16
// for 8-bit samples; qPav = (qPp + qPq + 1) >> 1.
EdgeThresholds EdgeThresholdsFor(int qPp, int qPq, int filterOffsetA, int filterOffsetB);

// t'C0 of Table 8-17 for bS 1, 2 or 3.
int Tc0For(int indexA, int bS);

// Copies `lines` lines across an edge into s. q0 points at q0 of the first line; `across`
// steps from q_i to q_(i+1) (p_i lies at q0 - (i + 1) * across), `along` from one line to the
// next. depth samples are taken on each side (2 for chroma-style filtering, else 4).
void LoadEdgeLines(EdgeLines& s, const Sample* q0, ptrdiff_t across, ptrdiff_t along, int lines,
                   int depth);
// Writes p0..p(depth-1) and q0..q(depth-1) of each line back (depth 1 for chroma-style
// filtering, else 3: the samples a filter may change).
void StoreEdgeLines(const EdgeLines& s, Sample* q0, ptrdiff_t across, ptrdiff_t along, int lines,
                    int depth);

// bS below 4 (8.7.2.3): line k is a candidate when tc0[k] >= 0, which is its t'C0; it is
// filtered when the sample test of 8.7.2.2 holds. chromaStyle = chromaStyleFilteringFlag.
void FilterEdgeNormal(EdgeLines& s, const EdgeThresholds& t, const int8_t tc0[kEdgeMaxLines],
                      bool chromaStyle);

// bS equal to 4 (8.7.2.4): line k is a candidate when strong[k] is non-zero.
void FilterEdgeStrong(EdgeLines& s, const EdgeThresholds& t, const uint8_t strong[kEdgeMaxLines],
                      bool chromaStyle);

}  // namespace kelo
