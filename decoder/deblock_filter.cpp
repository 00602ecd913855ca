#include "decoder/deblock_filter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kelo {
namespace {

// Table 8-16: alpha' and beta' by indexA / indexB.
constexpr uint8_t kAlphaPrime[52] = {
    0,  0,  0,  0,  0,  0,  0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   4,  4,
    5,  6,  7,  8,  9,  10, 12,  13,  15,  17,  20,  22,  25,  28,  32,  36,  40, 45,
    50, 56, 63, 71, 80, 90, 101, 113, 127, 144, 162, 182, 203, 226, 255, 255,
};
constexpr uint8_t kBetaPrime[52] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  0,  0,  2,  2,  2,  3,  3,  3,  3,  4,  4,  4,
    6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 17, 17, 18, 18,
};

// Table 8-17: t'C0 by indexA for bS 1, 2, 3.
constexpr uint8_t kTc0Prime[52][3] = {
    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},  {0, 0, 0},   {0, 0, 0},   {0, 0, 0},
    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},  {0, 0, 0},   {0, 0, 0},   {0, 0, 0},
    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},    {0, 0, 1},  {0, 0, 1},   {0, 0, 1},   {0, 0, 1},
    {0, 1, 1},    {0, 1, 1},    {1, 1, 1},    {1, 1, 1},  {1, 1, 1},   {1, 1, 1},   {1, 1, 2},
    {1, 1, 2},    {1, 1, 2},    {1, 1, 2},    {1, 2, 3},  {1, 2, 3},   {2, 2, 3},   {2, 2, 4},
    {2, 3, 4},    {2, 3, 4},    {3, 3, 5},    {3, 4, 6},  {3, 4, 6},   {4, 5, 7},   {4, 5, 8},
    {4, 6, 9},    {5, 7, 10},   {6, 8, 11},   {6, 8, 13}, {7, 10, 14}, {8, 11, 16}, {9, 12, 18},
    {10, 13, 20}, {11, 15, 23}, {13, 17, 25},
};

inline int Abs(int v) {
  return std::abs(v);
}
constexpr int Clip3(int lo, int hi, int v) {
  return std::min(std::max(v, lo), hi);
}
constexpr int ClipSample(int v) {
  return std::min(std::max(v, 0), kSampleMax);
}

// The filters of one set of samples, written with masks (0 or -1) instead of conditions so
// that loops over sets compile to vector code: a set that is not filtered gets a zero change.
inline int Mask(bool condition) {
  return -static_cast<int>(condition);
}

// filterSamplesFlag of 8.7.2.2 for a candidate set, as a mask.
inline int FilterMask(bool candidate, int p1, int p0, int q0, int q1, int alpha, int beta) {
  return Mask(candidate & (Abs(p0 - q0) < alpha) & (Abs(p1 - p0) < beta) & (Abs(q1 - q0) < beta));
}

// old + (value - old) where mask is set.
inline int Select(int mask, int value, int old) {
  return old + ((value - old) & mask);
}

// bS below 4 (8.7.2.3); tc0 < 0 leaves the set.
template <bool kChromaStyle>
[[gnu::always_inline]] inline void NormalSet(int& p1, int& p0, int& q0, int& q1, int p2, int q2,
                                             int alpha, int beta, int tc0) {
  const int filter = FilterMask(tc0 >= 0, p1, p0, q0, q1, alpha, beta);
  const int c0 = tc0 & filter;  // 0 for sets left alone
  int tc = c0 + (1 & filter);
  const int oldP0 = p0, oldQ0 = q0, oldP1 = p1, oldQ1 = q1;
  if constexpr (!kChromaStyle) {
    const int ap = Mask(Abs(p2 - oldP0) < beta) & filter;
    const int aq = Mask(Abs(q2 - oldQ0) < beta) & filter;
    tc = c0 + (1 & ap) + (1 & aq);
    const int average = (oldP0 + oldQ0 + 1) >> 1;
    p1 = oldP1 + (Clip3(-c0, c0, (p2 + average - 2 * oldP1) >> 1) & ap);
    q1 = oldQ1 + (Clip3(-c0, c0, (q2 + average - 2 * oldQ1) >> 1) & aq);
  }
  const int delta = Clip3(-tc, tc, (4 * (oldQ0 - oldP0) + (oldP1 - oldQ1) + 4) >> 3);
  p0 = ClipSample(oldP0 + delta);
  q0 = ClipSample(oldQ0 - delta);
}

// bS equal to 4 (8.7.2.4), when on.
template <bool kChromaStyle>
[[gnu::always_inline]] inline void StrongSet(int& p2, int& p1, int& p0, int& q0, int& q1, int& q2,
                                             int p3, int q3, int alpha, int beta, bool on) {
  const int P0 = p0, P1 = p1, P2 = p2, Q0 = q0, Q1 = q1, Q2 = q2;
  const int filter = FilterMask(on, P1, P0, Q0, Q1, alpha, beta);
  const int weakP0 = Select(filter, (2 * P1 + P0 + Q1 + 2) >> 2, P0);
  const int weakQ0 = Select(filter, (2 * Q1 + Q0 + P1 + 2) >> 2, Q0);
  if constexpr (kChromaStyle) {
    p0 = weakP0;
    q0 = weakQ0;
  } else {
    const int near = Mask(Abs(P0 - Q0) < (alpha >> 2) + 2) & filter;
    const int fullP = Mask(Abs(P2 - P0) < beta) & near;
    const int fullQ = Mask(Abs(Q2 - Q0) < beta) & near;
    p0 = Select(fullP, (P2 + 2 * P1 + 2 * P0 + 2 * Q0 + Q1 + 4) >> 3, weakP0);
    p1 = Select(fullP, (P2 + P1 + P0 + Q0 + 2) >> 2, P1);
    p2 = Select(fullP, (2 * p3 + 3 * P2 + P1 + P0 + Q0 + 4) >> 3, P2);
    q0 = Select(fullQ, (P1 + 2 * P0 + 2 * Q0 + 2 * Q1 + Q2 + 4) >> 3, weakQ0);
    q1 = Select(fullQ, (P0 + Q0 + Q1 + Q2 + 2) >> 2, Q1);
    q2 = Select(fullQ, (2 * q3 + 3 * Q2 + Q1 + Q0 + P0 + 4) >> 3, Q2);
  }
}

// Horizontal edges: the sets lie side by side, so p_i and q_i of all of them are rows of the
// plane. The rows are copied into local arrays, filtered there with loops the compiler
// vectorises, and copied back.
struct EdgeRows {
  Sample p[4][kEdgeMaxLines];
  Sample q[4][kEdgeMaxLines];
};

template <bool kChromaStyle>
void NormalRows(EdgeRows& r, int alpha, int beta, const int8_t* __restrict tc0) {
  for (int k = 0; k < kEdgeMaxLines; ++k) {
    int p1 = r.p[1][k], p0 = r.p[0][k], q0 = r.q[0][k], q1 = r.q[1][k];
    NormalSet<kChromaStyle>(p1, p0, q0, q1, r.p[2][k], r.q[2][k], alpha, beta, tc0[k]);
    r.p[1][k] = static_cast<Sample>(p1);
    r.p[0][k] = static_cast<Sample>(p0);
    r.q[0][k] = static_cast<Sample>(q0);
    r.q[1][k] = static_cast<Sample>(q1);
  }
}

template <bool kChromaStyle>
void StrongRows(EdgeRows& r, int alpha, int beta, const uint8_t* __restrict strong) {
  for (int k = 0; k < kEdgeMaxLines; ++k) {
    int p2 = r.p[2][k], p1 = r.p[1][k], p0 = r.p[0][k];
    int q0 = r.q[0][k], q1 = r.q[1][k], q2 = r.q[2][k];
    StrongSet<kChromaStyle>(p2, p1, p0, q0, q1, q2, r.p[3][k], r.q[3][k], alpha, beta,
                            strong[k] != 0);
    r.p[2][k] = static_cast<Sample>(p2);
    r.p[1][k] = static_cast<Sample>(p1);
    r.p[0][k] = static_cast<Sample>(p0);
    r.q[0][k] = static_cast<Sample>(q0);
    r.q[1][k] = static_cast<Sample>(q1);
    r.q[2][k] = static_cast<Sample>(q2);
  }
}

template <bool kChromaStyle, int kLines>
void FilterRows(Sample* q0, ptrdiff_t across, const uint8_t* bS, const EdgeThresholds& t) {
  constexpr int kRead = kChromaStyle ? 2 : 4;   // samples read on each side
  constexpr int kWrite = kChromaStyle ? 1 : 3;  // samples a filter may change
  int8_t tc0[kEdgeMaxLines];
  uint8_t strong[kEdgeMaxLines];
  int normalCount = 0, strongCount = 0;
  for (int k = 0; k < kEdgeMaxLines; ++k) {
    tc0[k] = t.tc0[bS[k]];
    strong[k] = bS[k] == 4;
    normalCount += tc0[k] >= 0;
    strongCount += strong[k];
  }
  EdgeRows r{};
  for (int i = 0; i < kRead; ++i) {
    std::memcpy(r.q[i], q0 + i * across, kLines);
    std::memcpy(r.p[i], q0 - (i + 1) * across, kLines);
  }
  if (normalCount > 0) NormalRows<kChromaStyle>(r, t.alpha, t.beta, tc0);
  if (strongCount > 0) StrongRows<kChromaStyle>(r, t.alpha, t.beta, strong);
  for (int i = 0; i < kWrite; ++i) {
    std::memcpy(q0 + i * across, r.q[i], kLines);
    std::memcpy(q0 - (i + 1) * across, r.p[i], kLines);
  }
}

// Vertical edges: the samples of a set are neighbours on one line of the plane; each set is
// filtered where it lies, and sets that fail the sample test are passed over at once.
template <bool kChromaStyle>
void FilterColumns(Sample* q0, ptrdiff_t along, int lines, const uint8_t* bS,
                   const EdgeThresholds& t) {
  for (int k = 0; k < lines; ++k) {
    Sample* s = q0 + k * along;
    int p1 = s[-2], p0 = s[-1], q0v = s[0], q1 = s[1];
    if (FilterMask(bS[k] != 0, p1, p0, q0v, q1, t.alpha, t.beta) == 0) continue;
    if constexpr (kChromaStyle) {
      if (bS[k] < 4) {
        NormalSet<true>(p1, p0, q0v, q1, 0, 0, t.alpha, t.beta, t.tc0[bS[k]]);
      } else {
        int unusedP2 = 0, unusedQ2 = 0;
        StrongSet<true>(unusedP2, p1, p0, q0v, q1, unusedQ2, 0, 0, t.alpha, t.beta, true);
      }
    } else {
      int p2 = s[-3], q2 = s[2];
      if (bS[k] < 4) {
        NormalSet<false>(p1, p0, q0v, q1, p2, q2, t.alpha, t.beta, t.tc0[bS[k]]);
      } else {
        StrongSet<false>(p2, p1, p0, q0v, q1, q2, s[-4], s[3], t.alpha, t.beta, true);
      }
      s[-3] = static_cast<Sample>(p2);
      s[-2] = static_cast<Sample>(p1);
      s[1] = static_cast<Sample>(q1);
      s[2] = static_cast<Sample>(q2);
    }
    s[-1] = static_cast<Sample>(p0);
    s[0] = static_cast<Sample>(q0v);
  }
}

}  // namespace

EdgeThresholds EdgeThresholdsFor(int qPp, int qPq, int filterOffsetA, int filterOffsetB) {
  const int qPav = (qPp + qPq + 1) >> 1;
  const int indexA = Clip3(0, 51, qPav + filterOffsetA);
  EdgeThresholds t;
  t.alpha = kAlphaPrime[indexA];
  t.beta = kBetaPrime[Clip3(0, 51, qPav + filterOffsetB)];
  for (int bS = 1; bS < 4; ++bS) t.tc0[bS] = static_cast<int8_t>(kTc0Prime[indexA][bS - 1]);
  return t;
}

void FilterHorizontalEdge(Sample* q0, ptrdiff_t across, int lines, const uint8_t bS[kEdgeMaxLines],
                          const EdgeThresholds& t, bool chromaStyle) {
  if (lines == kEdgeMaxLines) {
    if (chromaStyle) {
      FilterRows<true, kEdgeMaxLines>(q0, across, bS, t);
    } else {
      FilterRows<false, kEdgeMaxLines>(q0, across, bS, t);
    }
  } else if (chromaStyle) {
    FilterRows<true, kEdgeMaxLines / 2>(q0, across, bS, t);
  } else {
    FilterRows<false, kEdgeMaxLines / 2>(q0, across, bS, t);
  }
}

void FilterVerticalEdge(Sample* q0, ptrdiff_t along, int lines, const uint8_t bS[kEdgeMaxLines],
                        const EdgeThresholds& t, bool chromaStyle) {
  if (chromaStyle) {
    FilterColumns<true>(q0, along, lines, bS, t);
  } else {
    FilterColumns<false>(q0, along, lines, bS, t);
  }
}

}  // namespace kelo
