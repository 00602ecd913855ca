#include "decoder/deblock_filter.h"

#include <cstring>

#include "kernels/plain_kernels.h"
#include "kernels/sample_kernels.h"

namespace kelo {
namespace {

static_assert(kEdgeMaxLines == kKernelTile, "an edge is one row of the kernels' sets");

// Runs the filters over rows loaded from an edge, set k with strength bS[k].
void FilterLoadedRows(EdgeRows& r, const uint8_t* bS, const EdgeThresholds& t, bool chromaStyle) {
  EdgeRowParams e;
  e.alpha = t.alpha;
  e.beta = t.beta;
  for (int k = 0; k < kEdgeMaxLines; ++k) {
    e.tc0[k] = t.tc0[bS[k]];
    e.strong[k] = bS[k] == 4;
  }
  Kernels().filterEdgeRows[chromaStyle](r, e);
}

template <bool kChromaStyle, int kLines>
void FilterRows(Sample* q0, ptrdiff_t across, const uint8_t* bS, const EdgeThresholds& t) {
  constexpr int kRead = kChromaStyle ? 2 : 4;   // samples read on each side
  constexpr int kWrite = kChromaStyle ? 1 : 3;  // samples a filter may change
  EdgeRows r{};
  for (int i = 0; i < kRead; ++i) {
    std::memcpy(r.q[i], q0 + i * across, kLines);
    std::memcpy(r.p[i], q0 - (i + 1) * across, kLines);
  }
  FilterLoadedRows(r, bS, t, kChromaStyle);
  for (int i = 0; i < kWrite; ++i) {
    std::memcpy(q0 + i * across, r.q[i], kLines);
    std::memcpy(q0 - (i + 1) * across, r.p[i], kLines);
  }
}

// Vertical edges of 16 lines are turned into rows: the 8 samples p3..q3 of each line are
// transposed into 8 rows of 16 with byte shuffles (compiler vector extensions), filtered as
// rows and transposed back.
using Bytes16 = uint8_t __attribute__((vector_size(16)));

inline Bytes16 Interleave8Low(Bytes16 a, Bytes16 b) {
  return __builtin_shufflevector(a, b, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
}
inline Bytes16 Interleave8High(Bytes16 a, Bytes16 b) {
  return __builtin_shufflevector(a, b, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15,
                                 31);
}
inline Bytes16 Interleave16Low(Bytes16 a, Bytes16 b) {
  return __builtin_shufflevector(a, b, 0, 1, 16, 17, 2, 3, 18, 19, 4, 5, 20, 21, 6, 7, 22, 23);
}
inline Bytes16 Interleave16High(Bytes16 a, Bytes16 b) {
  return __builtin_shufflevector(a, b, 8, 9, 24, 25, 10, 11, 26, 27, 12, 13, 28, 29, 14, 15, 30,
                                 31);
}
inline Bytes16 Interleave32Low(Bytes16 a, Bytes16 b) {
  return __builtin_shufflevector(a, b, 0, 1, 2, 3, 16, 17, 18, 19, 4, 5, 6, 7, 20, 21, 22, 23);
}
inline Bytes16 Interleave32High(Bytes16 a, Bytes16 b) {
  return __builtin_shufflevector(a, b, 8, 9, 10, 11, 24, 25, 26, 27, 12, 13, 14, 15, 28, 29, 30,
                                 31);
}
inline Bytes16 Interleave64Low(Bytes16 a, Bytes16 b) {
  return __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23);
}
inline Bytes16 Interleave64High(Bytes16 a, Bytes16 b) {
  return __builtin_shufflevector(a, b, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30,
                                 31);
}

// rows[i] = sample i (p3, p2, p1, p0, q0, q1, q2, q3) of the 16 lines starting at q0 - 4.
void LoadColumns(Bytes16 rows[8], const Sample* q0, ptrdiff_t along) {
  Bytes16 pairs[8];  // line pairs 2j, 2j + 1 interleaved by sample
  for (int j = 0; j < 8; ++j) {
    Bytes16 even{}, odd{};
    std::memcpy(&even, q0 + 2 * j * along - 4, 8);
    std::memcpy(&odd, q0 + (2 * j + 1) * along - 4, 8);
    pairs[j] = Interleave8Low(even, odd);
  }
  Bytes16 quads[4][2];  // lines 4m..4m+3 by sample, samples 0..3 and 4..7
  for (int m = 0; m < 4; ++m) {
    quads[m][0] = Interleave16Low(pairs[2 * m], pairs[2 * m + 1]);
    quads[m][1] = Interleave16High(pairs[2 * m], pairs[2 * m + 1]);
  }
  for (int half = 0; half < 2; ++half) {
    // Samples 4 * half + 0, 1 and + 2, 3 of lines 0..7 and 8..15.
    const Bytes16 a0 = Interleave32Low(quads[0][half], quads[1][half]);
    const Bytes16 a1 = Interleave32Low(quads[2][half], quads[3][half]);
    const Bytes16 b0 = Interleave32High(quads[0][half], quads[1][half]);
    const Bytes16 b1 = Interleave32High(quads[2][half], quads[3][half]);
    rows[4 * half + 0] = Interleave64Low(a0, a1);
    rows[4 * half + 1] = Interleave64High(a0, a1);
    rows[4 * half + 2] = Interleave64Low(b0, b1);
    rows[4 * half + 3] = Interleave64High(b0, b1);
  }
}

// The inverse of LoadColumns: writes p3..q3 of the 16 lines back.
void StoreColumns(const Bytes16 rows[8], Sample* q0, ptrdiff_t along) {
  for (int half = 0; half < 2; ++half) {  // lines 8 * half + 0..7
    Bytes16 pairs[4];                     // samples 2j, 2j + 1 interleaved by line
    for (int j = 0; j < 4; ++j) {
      pairs[j] = half == 0 ? Interleave8Low(rows[2 * j], rows[2 * j + 1])
                           : Interleave8High(rows[2 * j], rows[2 * j + 1]);
    }
    // Samples 0..3 and 4..7 of lines + 0..3 ([0]) and + 4..7 ([1]).
    const Bytes16 first[2] = {Interleave16Low(pairs[0], pairs[1]),
                              Interleave16High(pairs[0], pairs[1])};
    const Bytes16 second[2] = {Interleave16Low(pairs[2], pairs[3]),
                               Interleave16High(pairs[2], pairs[3])};
    for (int quad = 0; quad < 2; ++quad) {
      const Bytes16 lines01 = Interleave32Low(first[quad], second[quad]);
      const Bytes16 lines23 = Interleave32High(first[quad], second[quad]);
      Sample* line = q0 + (8 * half + 4 * quad) * along - 4;
      std::memcpy(line, &lines01, 8);
      std::memcpy(line + along, reinterpret_cast<const uint8_t*>(&lines01) + 8, 8);
      std::memcpy(line + 2 * along, &lines23, 8);
      std::memcpy(line + 3 * along, reinterpret_cast<const uint8_t*>(&lines23) + 8, 8);
    }
  }
}

template <bool kChromaStyle>
void FilterColumnsAsRows(Sample* q0, ptrdiff_t along, const uint8_t* bS, const EdgeThresholds& t) {
  Bytes16 rows[8];
  LoadColumns(rows, q0, along);
  EdgeRows r;
  for (int i = 0; i < 4; ++i) {
    std::memcpy(r.p[i], &rows[3 - i], kEdgeMaxLines);
    std::memcpy(r.q[i], &rows[4 + i], kEdgeMaxLines);
  }
  FilterLoadedRows(r, bS, t, kChromaStyle);
  for (int i = 0; i < 4; ++i) {
    std::memcpy(&rows[3 - i], r.p[i], kEdgeMaxLines);
    std::memcpy(&rows[4 + i], r.q[i], kEdgeMaxLines);
  }
  StoreColumns(rows, q0, along);
}

// Vertical edges of 8 lines (4:2:0 chroma): the sets are filtered where they lie, one by one,
// and sets that fail the sample test are passed over at once; for so few lines this is
// cheaper than the transposition.
template <bool kChromaStyle>
void FilterColumnsInPlace(Sample* q0, ptrdiff_t along, int lines, const uint8_t* bS,
                          const EdgeThresholds& t) {
  for (int k = 0; k < lines; ++k) {
    Sample* s = q0 + k * along;
    int p1 = s[-2], p0 = s[-1], q0v = s[0], q1 = s[1];
    if (plain::FilterMask(bS[k] != 0, p1, p0, q0v, q1, t.alpha, t.beta) == 0) continue;
    if constexpr (kChromaStyle) {
      if (bS[k] < 4) {
        plain::NormalSet<8, true>(p1, p0, q0v, q1, 0, 0, t.alpha, t.beta, t.tc0[bS[k]]);
      } else {
        int unusedP2 = 0, unusedQ2 = 0;
        plain::StrongSet<true>(unusedP2, p1, p0, q0v, q1, unusedQ2, 0, 0, t.alpha, t.beta, true);
      }
    } else {
      int p2 = s[-3], q2 = s[2];
      if (bS[k] < 4) {
        plain::NormalSet<8, false>(p1, p0, q0v, q1, p2, q2, t.alpha, t.beta, t.tc0[bS[k]]);
      } else {
        plain::StrongSet<false>(p2, p1, p0, q0v, q1, q2, s[-4], s[3], t.alpha, t.beta, true);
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

// The sets of an edge of 16-bit samples: set k at q0 + k * along, q_i at + i * across and p_i
// at - (i + 1) * across, gathered into rows, filtered with the thresholds scaled to the depth
// and written back.
void FilterWideSets(WideSample* q0, ptrdiff_t along, ptrdiff_t across, int lines, const uint8_t* bS,
                    const EdgeThresholds& t, bool chromaStyle, int bitDepth) {
  const int scale = 1 << (bitDepth - 8);
  WideSampleKernels::EdgeParams e;
  e.alpha = t.alpha * scale;
  e.beta = t.beta * scale;
  for (int k = 0; k < kEdgeMaxLines; ++k) {
    const int tc0 = t.tc0[bS[k]];
    e.tc0[k] = static_cast<int16_t>(tc0 < 0 ? -1 : tc0 * scale);
    e.strong[k] = bS[k] == 4;
  }
  const int read = chromaStyle ? 2 : 4;   // samples read on each side
  const int write = chromaStyle ? 1 : 3;  // samples a filter may change
  EdgeRowsOf<WideSample> r{};
  for (int k = 0; k < lines; ++k) {
    const WideSample* set = q0 + k * along;
    for (int i = 0; i < read; ++i) {
      r.q[i][k] = set[i * across];
      r.p[i][k] = set[-(i + 1) * across];
    }
  }
  WideKernels(bitDepth).filterEdgeRows[chromaStyle](r, e);
  for (int k = 0; k < lines; ++k) {
    WideSample* set = q0 + k * along;
    for (int i = 0; i < write; ++i) {
      set[i * across] = r.q[i][k];
      set[-(i + 1) * across] = r.p[i][k];
    }
  }
}

}  // namespace

void FilterHorizontalEdge(WideSample* q0, ptrdiff_t across, int lines,
                          const uint8_t bS[kEdgeMaxLines], const EdgeThresholds& t,
                          bool chromaStyle, int bitDepth) {
  FilterWideSets(q0, 1, across, lines, bS, t, chromaStyle, bitDepth);
}

void FilterVerticalEdge(WideSample* q0, ptrdiff_t along, int lines, const uint8_t bS[kEdgeMaxLines],
                        const EdgeThresholds& t, bool chromaStyle, int bitDepth) {
  FilterWideSets(q0, along, 1, lines, bS, t, chromaStyle, bitDepth);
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
  if (lines == kEdgeMaxLines) {
    if (chromaStyle) {
      FilterColumnsAsRows<true>(q0, along, bS, t);
    } else {
      FilterColumnsAsRows<false>(q0, along, bS, t);
    }
  } else if (chromaStyle) {
    FilterColumnsInPlace<true>(q0, along, lines, bS, t);
  } else {
    FilterColumnsInPlace<false>(q0, along, lines, bS, t);
  }
}

}  // namespace kelo
