#include "decoder/deblock_filter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kelo {
namespace {

// Table 8-16: alpha' and beta' by indexA / indexB.
constexpr uint8_t kAlphaPrime[52] = {
    0,  0,  0,  0,  0,  0,  0,  0,  0,   0,   0,   0,   0,   0,   0,   0,   4,   4,
    5,  6,  7,  8,  9,  10, 12, 13, 15,  17,  20,  22,  25,  28,  32,  36,  40,  45,
    50, 56, 63, 71, 80, 90, 101, 113, 127, 144, 162, 182, 203, 226, 255, 255,
};
constexpr uint8_t kBetaPrime[52] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  0,  2,  2,  2,  3,  3,  3,  3,  4,  4,  4,
    6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 17, 17, 18, 18,
};

// Table 8-17: t'C0 by indexA for bS 1, 2, 3.
constexpr uint8_t kTc0Prime[52][3] = {
    {0, 0, 0},  {0, 0, 0},   {0, 0, 0},   {0, 0, 0},   {0, 0, 0},   {0, 0, 0},   {0, 0, 0},
    {0, 0, 0},  {0, 0, 0},   {0, 0, 0},   {0, 0, 0},   {0, 0, 0},   {0, 0, 0},   {0, 0, 0},
    {0, 0, 0},  {0, 0, 0},   {0, 0, 0},   {0, 0, 1},   {0, 0, 1},   {0, 0, 1},   {0, 0, 1},
    {0, 1, 1},  {0, 1, 1},   {1, 1, 1},   {1, 1, 1},   {1, 1, 1},   {1, 1, 1},   {1, 1, 2},
    {1, 1, 2},  {1, 1, 2},   {1, 1, 2},   {1, 2, 3},   {1, 2, 3},   {2, 2, 3},   {2, 2, 4},
    {2, 3, 4},  {2, 3, 4},   {3, 3, 5},   {3, 4, 6},   {3, 4, 6},   {4, 5, 7},   {4, 5, 8},
    {4, 6, 9},  {5, 7, 10},  {6, 8, 11},  {6, 8, 13},  {7, 10, 14}, {8, 11, 16}, {9, 12, 18},
    {10, 13, 20}, {11, 15, 23}, {13, 17, 25},
};

inline int Abs(int v) { return std::abs(v); }
constexpr int Clip3(int lo, int hi, int v) { return std::min(std::max(v, lo), hi); }
constexpr int ClipSample(int v) { return std::min(std::max(v, 0), kSampleMax); }

// The loops below select with masks (0 or -1) instead of conditions so that they compile to
// vector code: a line that is not filtered gets a zero change.
inline int Mask(bool condition) { return -static_cast<int>(condition); }

// filterSamplesFlag of 8.7.2.2 for a candidate line, as a mask.
inline int FilterMask(bool candidate, int p1, int p0, int q0, int q1, int alpha, int beta) {
  return Mask(candidate & (Abs(p0 - q0) < alpha) & (Abs(p1 - p0) < beta) & (Abs(q1 - q0) < beta));
}

// old + (value - old) where mask is set.
inline Sample Select(int mask, int value, int old) {
  return static_cast<Sample>(old + ((value - old) & mask));
}

template <bool kChromaStyle>
void Normal(EdgeLines& s, int alpha, int beta, const int8_t* __restrict tc0) {
  for (int k = 0; k < kEdgeMaxLines; ++k) {
    const int p0 = s.p[0][k], p1 = s.p[1][k], q0 = s.q[0][k], q1 = s.q[1][k];
    const int filter = FilterMask(tc0[k] >= 0, p1, p0, q0, q1, alpha, beta);
    const int c0 = tc0[k] & filter;  // 0 for lines left alone
    int tc = c0 + (1 & filter);
    if constexpr (!kChromaStyle) {
      const int p2 = s.p[2][k], q2 = s.q[2][k];
      const int ap = Mask(Abs(p2 - p0) < beta) & filter;
      const int aq = Mask(Abs(q2 - q0) < beta) & filter;
      tc = c0 + (1 & ap) + (1 & aq);
      const int average = (p0 + q0 + 1) >> 1;
      s.p[1][k] = static_cast<Sample>(p1 + (Clip3(-c0, c0, (p2 + average - 2 * p1) >> 1) & ap));
      s.q[1][k] = static_cast<Sample>(q1 + (Clip3(-c0, c0, (q2 + average - 2 * q1) >> 1) & aq));
    }
    const int delta = Clip3(-tc, tc, (4 * (q0 - p0) + (p1 - q1) + 4) >> 3);
    s.p[0][k] = static_cast<Sample>(ClipSample(p0 + delta));
    s.q[0][k] = static_cast<Sample>(ClipSample(q0 - delta));
  }
}

template <bool kChromaStyle>
void Strong(EdgeLines& s, int alpha, int beta, const uint8_t* __restrict strong) {
  const int smallGap = (alpha >> 2) + 2;
  for (int k = 0; k < kEdgeMaxLines; ++k) {
    const int p0 = s.p[0][k], p1 = s.p[1][k], q0 = s.q[0][k], q1 = s.q[1][k];
    const int filter = FilterMask(strong[k] != 0, p1, p0, q0, q1, alpha, beta);
    const int weakP0 = (2 * p1 + p0 + q1 + 2) >> 2;
    const int weakQ0 = (2 * q1 + q0 + p1 + 2) >> 2;
    if constexpr (kChromaStyle) {
      s.p[0][k] = Select(filter, weakP0, p0);
      s.q[0][k] = Select(filter, weakQ0, q0);
    } else {
      const int p2 = s.p[2][k], p3 = s.p[3][k], q2 = s.q[2][k], q3 = s.q[3][k];
      const int near = Mask(Abs(p0 - q0) < smallGap) & filter;
      const int fullP = Mask(Abs(p2 - p0) < beta) & near;
      const int fullQ = Mask(Abs(q2 - q0) < beta) & near;
      const int fullP0 = (p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3;
      const int fullQ0 = (p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3;
      s.p[0][k] = Select(fullP, fullP0, Select(filter, weakP0, p0));
      s.p[1][k] = Select(fullP, (p2 + p1 + p0 + q0 + 2) >> 2, p1);
      s.p[2][k] = Select(fullP, (2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3, p2);
      s.q[0][k] = Select(fullQ, fullQ0, Select(filter, weakQ0, q0));
      s.q[1][k] = Select(fullQ, (p0 + q0 + q1 + q2 + 2) >> 2, q1);
      s.q[2][k] = Select(fullQ, (2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3, q2);
    }
  }
}

}  // namespace

EdgeThresholds EdgeThresholdsFor(int qPp, int qPq, int filterOffsetA, int filterOffsetB) {
  const int qPav = (qPp + qPq + 1) >> 1;
  EdgeThresholds t;
  t.indexA = Clip3(0, 51, qPav + filterOffsetA);
  t.alpha = kAlphaPrime[t.indexA];
  t.beta = kBetaPrime[Clip3(0, 51, qPav + filterOffsetB)];
  return t;
}

int Tc0For(int indexA, int bS) { return kTc0Prime[indexA][bS - 1]; }

void LoadEdgeLines(EdgeLines& s, const Sample* q0, ptrdiff_t across, ptrdiff_t along, int lines,
                   int depth) {
  if (lines < kEdgeMaxLines) s = EdgeLines{};
  if (along == 1) {
    for (int i = 0; i < depth; ++i) {
      std::memcpy(s.q[i], q0 + i * across, lines);
      std::memcpy(s.p[i], q0 - (i + 1) * across, lines);
    }
    return;
  }
  for (int k = 0; k < lines; ++k) {
    const Sample* line = q0 + k * along;
    for (int i = 0; i < depth; ++i) {
      s.q[i][k] = line[i * across];
      s.p[i][k] = line[-(i + 1) * across];
    }
  }
}

void StoreEdgeLines(const EdgeLines& s, Sample* q0, ptrdiff_t across, ptrdiff_t along, int lines,
                    int depth) {
  if (along == 1) {
    for (int i = 0; i < depth; ++i) {
      std::memcpy(q0 + i * across, s.q[i], lines);
      std::memcpy(q0 - (i + 1) * across, s.p[i], lines);
    }
    return;
  }
  for (int k = 0; k < lines; ++k) {
    Sample* line = q0 + k * along;
    for (int i = 0; i < depth; ++i) {
      line[i * across] = s.q[i][k];
      line[-(i + 1) * across] = s.p[i][k];
    }
  }
}

void FilterEdgeNormal(EdgeLines& s, const EdgeThresholds& t, const int8_t tc0[kEdgeMaxLines],
                      bool chromaStyle) {
  if (chromaStyle) {
    Normal<true>(s, t.alpha, t.beta, tc0);
  } else {
    Normal<false>(s, t.alpha, t.beta, tc0);
  }
}

void FilterEdgeStrong(EdgeLines& s, const EdgeThresholds& t, const uint8_t strong[kEdgeMaxLines],
                      bool chromaStyle) {
  if (chromaStyle) {
    Strong<true>(s, t.alpha, t.beta, strong);
  } else {
    Strong<false>(s, t.alpha, t.beta, strong);
  }
}

}  // namespace kelo
