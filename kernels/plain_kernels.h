// The plain C sample kernels, the reference of every SIMD level: templates on the sample type
// T and its bit depth, so that planes of wider samples use the same code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "kernels/sample_kernels.h"

namespace kelo::plain {

template <int BitDepth>
constexpr int Clip(int v) {
  constexpr int kMax = (1 << BitDepth) - 1;
  return v < 0 ? 0 : v > kMax ? kMax : v;
}

inline int SixTap(int e, int f, int g, int h, int i, int j) {
  return e - 5 * f + 20 * g + 20 * h - 5 * i + j;
}

// The luma interpolation steps of luma_positions.h.
template <typename T, int BitDepth>
struct LumaOps {
  using Sample = T;

  template <int W>
  static void Copy(const T* __restrict src, ptrdiff_t ss, int h, T* __restrict dst, ptrdiff_t ds) {
    for (int y = 0; y < h; ++y) std::memcpy(dst + y * ds, src + y * ss, W * sizeof(T));
  }

  // Horizontal half samples b.
  template <int W>
  static void HalfH(const T* __restrict src, ptrdiff_t ss, int h, T* __restrict dst, ptrdiff_t ds) {
    for (int y = 0; y < h; ++y) {
      const T* s = src + y * ss;
      T* d = dst + y * ds;
      for (int x = 0; x < W; ++x) {
        d[x] = static_cast<T>(Clip<BitDepth>(
            (SixTap(s[x - 2], s[x - 1], s[x], s[x + 1], s[x + 2], s[x + 3]) + 16) >> 5));
      }
    }
  }

  // Vertical half samples h.
  template <int W>
  static void HalfV(const T* __restrict src, ptrdiff_t ss, int h, T* __restrict dst, ptrdiff_t ds) {
    for (int y = 0; y < h; ++y) {
      const T* s = src + y * ss;
      T* d = dst + y * ds;
      for (int x = 0; x < W; ++x) {
        d[x] = static_cast<T>(Clip<BitDepth>(
            (SixTap(s[x - 2 * ss], s[x - ss], s[x], s[x + ss], s[x + 2 * ss], s[x + 3 * ss]) +
             16) >>
            5));
      }
    }
  }

  // Centre half samples j: the vertical filter over the unrounded horizontal values b1. For
  // 8-bit samples b1 lies in -2550..10710, so the sum of two b1 values fits 16 bits: the pairs
  // of equal taps are added in 16-bit lanes and only the final combination is widened.
  template <int W>
  static void HalfHV(const T* __restrict src, ptrdiff_t ss, int h, T* __restrict dst,
                     ptrdiff_t ds) {
    using Inter = std::conditional_t<BitDepth == 8, int16_t, int32_t>;
    Inter b1[kKernelTile + 5][W];
    for (int r = 0; r < h + 5; ++r) {
      const T* s = src + (r - 2) * ss;
      for (int x = 0; x < W; ++x) {
        b1[r][x] =
            static_cast<Inter>(SixTap(s[x - 2], s[x - 1], s[x], s[x + 1], s[x + 2], s[x + 3]));
      }
    }
    for (int y = 0; y < h; ++y) {
      T* d = dst + y * ds;
      for (int x = 0; x < W; ++x) {
        const Inter outer = static_cast<Inter>(b1[y][x] + b1[y + 5][x]);
        const Inter inner = static_cast<Inter>(b1[y + 1][x] + b1[y + 4][x]);
        const Inter centre = static_cast<Inter>(b1[y + 2][x] + b1[y + 3][x]);
        d[x] = static_cast<T>(Clip<BitDepth>((outer - 5 * inner + 20 * centre + 512) >> 10));
      }
    }
  }

  // Quarter samples: the rounded-up mean of two samples.
  template <int W>
  static void Average(const T* __restrict a, ptrdiff_t as, const T* __restrict b, ptrdiff_t bs,
                      int h, T* __restrict dst, ptrdiff_t ds) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < W; ++x)
        dst[y * ds + x] = static_cast<T>((a[y * as + x] + b[y * bs + x] + 1) >> 1);
    }
  }
};

// Chroma eighth-sample interpolation: the bilinear filter of the four surrounding samples.
template <typename T, int BitDepth, int W>
void Chroma(const T* __restrict src, ptrdiff_t ss, int xFrac, int yFrac, int h, T* __restrict dst,
            ptrdiff_t ds) {
  // The weights add up to 64, so for 8-bit samples every sum fits 16 bits; 16-bit lanes pay off
  // from 4 wide.
  using Acc = std::conditional_t<(W >= 4 && BitDepth == 8), int16_t, int>;
  const int a = (8 - xFrac) * (8 - yFrac);
  const int b = xFrac * (8 - yFrac);
  const int c = (8 - xFrac) * yFrac;
  const int d = xFrac * yFrac;
  for (int y = 0; y < h; ++y) {
    const T* s0 = src + y * ss;
    const T* s1 = s0 + ss;
    for (int x = 0; x < W; ++x) {
      const Acc sum = static_cast<Acc>(a * s0[x] + b * s0[x + 1] + c * s1[x] + d * s1[x + 1] + 32);
      dst[y * ds + x] = static_cast<T>(sum >> 6);
    }
  }
}

template <typename T, int BitDepth, int W>
void ChromaPair(const T* srcCb, const T* srcCr, ptrdiff_t ss, int xFrac, int yFrac, int h, T* dstCb,
                T* dstCr, ptrdiff_t ds) {
  Chroma<T, BitDepth, W>(srcCb, ss, xFrac, yFrac, h, dstCb, ds);
  Chroma<T, BitDepth, W>(srcCr, ss, xFrac, yFrac, h, dstCr, ds);
}

template <typename T, int W>
void Average(const T* __restrict a, ptrdiff_t as, const T* __restrict b, ptrdiff_t bs, int h,
             T* __restrict dst, ptrdiff_t ds) {
  LumaOps<T, 8>::template Average<W>(a, as, b, bs, h, dst, ds);
}

// Whether sum(|weight|) * max + round, and that shifted plus |offset|, stay within int16.
template <int BitDepth>
bool WeightsFitInt16(int weightMagnitude, int round, int shift, int offset) {
  const int64_t products = int64_t{weightMagnitude} * ((1 << BitDepth) - 1) + round;
  return products <= INT16_MAX && (products >> shift) + std::abs(int64_t{offset}) <= INT16_MAX;
}

// The weighting kernels accumulate in Acc: 16-bit lanes (twice as many per vector) when every
// intermediate value of the given weights fits, 32 bits otherwise.
template <typename T, int BitDepth, typename Acc, int W>
void WeightRows(const T* __restrict s, ptrdiff_t ss, int w, int o, int round, int shift, int h,
                T* __restrict d, ptrdiff_t ds) {
  const Acc wa = static_cast<Acc>(w);
  const Acc ra = static_cast<Acc>(round);
  const Acc oa = static_cast<Acc>(o);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < W; ++x) {
      const Acc v = static_cast<Acc>(s[y * ss + x] * wa + ra);
      d[y * ds + x] = static_cast<T>(Clip<BitDepth>(static_cast<Acc>((v >> shift) + oa)));
    }
  }
}

template <typename T, int BitDepth, int W>
void Weight(const T* s, ptrdiff_t ss, int w, int o, int round, int shift, int h, T* d,
            ptrdiff_t ds) {
  if (WeightsFitInt16<BitDepth>(std::abs(w), round, shift, o)) {
    WeightRows<T, BitDepth, int16_t, W>(s, ss, w, o, round, shift, h, d, ds);
  } else {
    WeightRows<T, BitDepth, int, W>(s, ss, w, o, round, shift, h, d, ds);
  }
}

template <typename T, int BitDepth, typename Acc, int W>
void Weight2Rows(const T* __restrict a, ptrdiff_t as, const T* __restrict b, ptrdiff_t bs, int w0,
                 int w1, int o, int round, int shift, int h, T* __restrict d, ptrdiff_t ds) {
  const Acc w0a = static_cast<Acc>(w0);
  const Acc w1a = static_cast<Acc>(w1);
  const Acc ra = static_cast<Acc>(round);
  const Acc oa = static_cast<Acc>(o);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < W; ++x) {
      const Acc v = static_cast<Acc>(a[y * as + x] * w0a + b[y * bs + x] * w1a + ra);
      d[y * ds + x] = static_cast<T>(Clip<BitDepth>(static_cast<Acc>((v >> shift) + oa)));
    }
  }
}

template <typename T, int BitDepth, int W>
void Weight2(const T* a, ptrdiff_t as, const T* b, ptrdiff_t bs, int w0, int w1, int o, int round,
             int shift, int h, T* d, ptrdiff_t ds) {
  if (WeightsFitInt16<BitDepth>(std::abs(w0) + std::abs(w1), round, shift, o)) {
    Weight2Rows<T, BitDepth, int16_t, W>(a, as, b, bs, w0, w1, o, round, shift, h, d, ds);
  } else {
    Weight2Rows<T, BitDepth, int, W>(a, as, b, bs, w0, w1, o, round, shift, h, d, ds);
  }
}

// Inverse transforms (independent of the sample type).
void InverseTransform4x4(const int d[16], int r[16]);
void InverseTransform8x8(const int d[64], int r[64]);

template <typename T, int BitDepth, int W>
void AddResidual(const T* __restrict pred, ptrdiff_t ps, const int* __restrict r, int rs, int h,
                 T* __restrict dst, ptrdiff_t ds) {
  for (int y = 0; y < h; ++y) {
#pragma GCC unroll 16
    for (int x = 0; x < W; ++x) {
      dst[y * ds + x] = static_cast<T>(Clip<BitDepth>(pred[y * ps + x] + r[y * rs + x]));
    }
  }
}

template <typename T, int BitDepth, int W>
void IntraPlane(int base, int b, int c, int h, T* dst, ptrdiff_t ds) {
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < W; ++x) {
      dst[y * ds + x] = static_cast<T>(Clip<BitDepth>((base + b * x + c * y) >> 5));
    }
  }
}

// The deblocking filters of the sets of one edge, written with masks (0 or -1) instead of
// conditions so that the loops over the sets compile to vector code: a set that is not
// filtered gets a zero change.
inline int Mask(bool condition) {
  return -static_cast<int>(condition);
}
inline int Clip3(int lo, int hi, int v) {
  return v < lo ? lo : v > hi ? hi : v;
}

// filterSamplesFlag for a candidate set, as a mask.
inline int FilterMask(bool candidate, int p1, int p0, int q0, int q1, int alpha, int beta) {
  const int pass = static_cast<int>(candidate) & static_cast<int>(std::abs(p0 - q0) < alpha) &
                   static_cast<int>(std::abs(p1 - p0) < beta) &
                   static_cast<int>(std::abs(q1 - q0) < beta);
  return -pass;
}

// old + (value - old) where mask is set.
inline int Select(int mask, int value, int old) {
  return old + ((value - old) & mask);
}

// bS below 4; tc0 < 0 leaves the set.
template <int BitDepth, bool kChromaStyle>
[[gnu::always_inline]] inline void NormalSet(int& p1, int& p0, int& q0, int& q1, int p2, int q2,
                                             int alpha, int beta, int tc0) {
  const int filter = FilterMask(tc0 >= 0, p1, p0, q0, q1, alpha, beta);
  const int c0 = tc0 & filter;  // 0 for sets left alone
  int tc = c0 + (1 & filter);
  const int oldP0 = p0, oldQ0 = q0, oldP1 = p1, oldQ1 = q1;
  if constexpr (!kChromaStyle) {
    const int ap = Mask(std::abs(p2 - oldP0) < beta) & filter;
    const int aq = Mask(std::abs(q2 - oldQ0) < beta) & filter;
    tc = c0 + (1 & ap) + (1 & aq);
    const int average = (oldP0 + oldQ0 + 1) >> 1;
    p1 = oldP1 + (Clip3(-c0, c0, (p2 + average - 2 * oldP1) >> 1) & ap);
    q1 = oldQ1 + (Clip3(-c0, c0, (q2 + average - 2 * oldQ1) >> 1) & aq);
  }
  const int delta = Clip3(-tc, tc, (4 * (oldQ0 - oldP0) + (oldP1 - oldQ1) + 4) >> 3);
  p0 = Clip<BitDepth>(oldP0 + delta);
  q0 = Clip<BitDepth>(oldQ0 - delta);
}

// bS equal to 4, when on.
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
    const int near = Mask(std::abs(P0 - Q0) < (alpha >> 2) + 2) & filter;
    const int fullP = Mask(std::abs(P2 - P0) < beta) & near;
    const int fullQ = Mask(std::abs(Q2 - Q0) < beta) & near;
    p0 = Select(fullP, (P2 + 2 * P1 + 2 * P0 + 2 * Q0 + Q1 + 4) >> 3, weakP0);
    p1 = Select(fullP, (P2 + P1 + P0 + Q0 + 2) >> 2, P1);
    p2 = Select(fullP, (2 * p3 + 3 * P2 + P1 + P0 + Q0 + 4) >> 3, P2);
    q0 = Select(fullQ, (P1 + 2 * P0 + 2 * Q0 + 2 * Q1 + Q2 + 4) >> 3, weakQ0);
    q1 = Select(fullQ, (P0 + Q0 + Q1 + Q2 + 2) >> 2, Q1);
    q2 = Select(fullQ, (2 * q3 + 3 * Q2 + Q1 + Q0 + P0 + 4) >> 3, Q2);
  }
}

template <typename T, int BitDepth, bool kChromaStyle, typename Tc>
void NormalRows(EdgeRowsOf<T>& r, int alpha, int beta, const Tc* __restrict tc0) {
  for (int k = 0; k < kKernelTile; ++k) {
    int p1 = r.p[1][k], p0 = r.p[0][k], q0 = r.q[0][k], q1 = r.q[1][k];
    NormalSet<BitDepth, kChromaStyle>(p1, p0, q0, q1, r.p[2][k], r.q[2][k], alpha, beta, tc0[k]);
    r.p[1][k] = static_cast<T>(p1);
    r.p[0][k] = static_cast<T>(p0);
    r.q[0][k] = static_cast<T>(q0);
    r.q[1][k] = static_cast<T>(q1);
  }
}

template <typename T, bool kChromaStyle>
void StrongRows(EdgeRowsOf<T>& r, int alpha, int beta, const uint8_t* __restrict strong) {
  for (int k = 0; k < kKernelTile; ++k) {
    int p2 = r.p[2][k], p1 = r.p[1][k], p0 = r.p[0][k];
    int q0 = r.q[0][k], q1 = r.q[1][k], q2 = r.q[2][k];
    StrongSet<kChromaStyle>(p2, p1, p0, q0, q1, q2, r.p[3][k], r.q[3][k], alpha, beta,
                            strong[k] != 0);
    r.p[2][k] = static_cast<T>(p2);
    r.p[1][k] = static_cast<T>(p1);
    r.p[0][k] = static_cast<T>(p0);
    r.q[0][k] = static_cast<T>(q0);
    r.q[1][k] = static_cast<T>(q1);
    r.q[2][k] = static_cast<T>(q2);
  }
}

template <typename T, int BitDepth, bool kChromaStyle>
void FilterEdgeRows(EdgeRowsOf<T>& r, const typename SampleKernelsOf<T>::EdgeParams& e) {
  int normalCount = 0, strongCount = 0;
  for (int k = 0; k < kKernelTile; ++k) {
    normalCount += e.tc0[k] >= 0;
    strongCount += e.strong[k];
  }
  if (normalCount > 0) NormalRows<T, BitDepth, kChromaStyle>(r, e.alpha, e.beta, e.tc0);
  if (strongCount > 0) StrongRows<T, kChromaStyle>(r, e.alpha, e.beta, e.strong);
}

}  // namespace kelo::plain
