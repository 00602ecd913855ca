// The SSE4.1 kernels (SSE2 to SSE4.1 with SSSE3); this file is compiled with -msse4.1. See
// simd_kernels.h for what it may include.
#include <immintrin.h>

#include "kernels/luma_positions.h"
#include "kernels/simd_kernels.h"

namespace kelo {
namespace {

// Loads and stores of exactly N bytes (N = 2, 4, 8 or 16), so that no kernel reads a sample
// outside the area it was given.
template <int N>
inline __m128i Load(const uint8_t* p) {
  // The short loads go through memcpy because p may have any alignment. The bytes of the vector
  // above N are zero.
  if constexpr (N == 2) {
    uint16_t v;
    __builtin_memcpy(&v, p, 2);
    return _mm_cvtsi32_si128(v);
  } else if constexpr (N == 4) {
    int v;
    __builtin_memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
  } else if constexpr (N == 8) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  } else {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
}

// Writes only the low N bytes of v, so samples to the right of a narrow tile stay as they were.
template <int N>
inline void Store(uint8_t* p, __m128i v) {
  if constexpr (N == 2) {
    const uint16_t w = static_cast<uint16_t>(_mm_cvtsi128_si32(v));
    __builtin_memcpy(p, &w, 2);
  } else if constexpr (N == 4) {
    const int w = _mm_cvtsi128_si32(v);
    __builtin_memcpy(p, &w, 4);
  } else if constexpr (N == 8) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  }
}

// N (<= 8) samples widened to 16 bits.
template <int N>
inline __m128i Load16(const uint8_t* p) {
  return _mm_cvtepu8_epi16(Load<N>(p));
}

// The samples of a row of N = 4, 8 or 16 positions as 16-bit words, in one or two vectors.
template <int N>
struct Words {
  // Eight words fill one vector, so only N = 16 needs a second part. Code that names the second
  // part must index it with N > 8, which stays inside the array for narrow rows.
  static constexpr int kParts = N > 8 ? 2 : 1;
  __m128i v[kParts];
  static Words Load(const uint8_t* p) {
    Words w;
    if constexpr (N > 8) {
      // The qualified name is needed because the member Load hides the function template of the
      // same name. One 16-byte load feeds both halves: the low 8 bytes are widened directly, the
      // high 8 by interleaving them with zeros.
      const __m128i bytes = kelo::Load<16>(p);
      w.v[0] = _mm_cvtepu8_epi16(bytes);
      w.v[1] = _mm_unpackhi_epi8(bytes, _mm_setzero_si128());
    } else {
      w.v[0] = Load16<N>(p);
    }
    return w;
  }
  friend Words operator+(Words a, Words b) {
    for (int i = 0; i < kParts; ++i) a.v[i] = _mm_add_epi16(a.v[i], b.v[i]);
    return a;
  }
};

// e - 5 f + 20 g + 20 h - 5 i + j in 16-bit lanes from the sums e + j, f + i and g + h (exact
// for 8-bit samples: -2550..10710).
template <int N>
inline Words<N> SixTap16(Words<N> outer, Words<N> inner, Words<N> centre) {
  for (int i = 0; i < Words<N>::kParts; ++i) {
    // t is 4 centre - inner, and t + 4t gives the -5 and 20 weights without a multiply. With pair
    // sums of 0..510, t lies in -510..2040 and 5t in -2550..10200, so no step overflows.
    const __m128i t = _mm_sub_epi16(_mm_slli_epi16(centre.v[i], 2), inner.v[i]);
    outer.v[i] = _mm_add_epi16(outer.v[i], _mm_add_epi16(t, _mm_slli_epi16(t, 2)));
  }
  return outer;
}

// The horizontal six-tap sums of the N positions starting at s.
template <int N>
inline Words<N> HorizontalTaps(const uint8_t* s) {
  using V = Words<N>;
  // Reads the samples from s - 2 to s + N + 2, which is the margin the caller must provide around
  // the tile.
  return SixTap16(V::Load(s - 2) + V::Load(s + 3), V::Load(s - 1) + V::Load(s + 2),
                  V::Load(s) + V::Load(s + 1));
}

// (v + 16) >> 5 clipped to 8 bits, stored.
template <int N>
inline void StoreHalf(uint8_t* d, Words<N> v) {
  const __m128i bias = _mm_set1_epi16(16);
  const __m128i lo = _mm_srai_epi16(_mm_add_epi16(v.v[0], bias), 5);
  // For N <= 8 there is one part only; the index N > 8 is then 0, and packing lo twice fills the
  // upper bytes that Store<N> ignores.
  const __m128i hi = N > 8 ? _mm_srai_epi16(_mm_add_epi16(v.v[N > 8], bias), 5) : lo;
  Store<N>(d, _mm_packus_epi16(lo, hi));
}

// ((outer - 5 inner + 20 centre) + 512) >> 10 of 16-bit pair sums, as 16-bit words.
inline __m128i RoundCentre(__m128i outer, __m128i inner, __m128i centre) {
  // Each 32-bit constant is a pair of 16-bit weights with the low word first: (1, -5) for outer
  // and inner, (20, 512) for centre and the constant 1. The second pair adds the rounding term
  // inside the multiply. In a flat area of 255 the pair sums are 16320, giving 16 * 16320 + 512 =
  // 261632, and >> 10 yields 255.
  const __m128i tapsOI = _mm_set1_epi32((-5 << 16) | 1);
  const __m128i tapsC = _mm_set1_epi32((512 << 16) | 20);
  const __m128i one = _mm_set1_epi16(1);
  const __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(outer, inner), tapsOI),
                                   _mm_madd_epi16(_mm_unpacklo_epi16(centre, one), tapsC));
  const __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(outer, inner), tapsOI),
                                   _mm_madd_epi16(_mm_unpackhi_epi16(centre, one), tapsC));
  // The shifted values fit 16 bits, so the signed pack changes none of them; clipping to 0..255 is
  // left to the packus in StoreCentre.
  return _mm_packs_epi32(_mm_srai_epi32(lo, 10), _mm_srai_epi32(hi, 10));
}

// Takes the pair sums of unrounded six-tap values, not samples. As in StoreHalf, narrow rows reuse
// lo for the upper half.
template <int N>
inline void StoreCentre(uint8_t* d, Words<N> outer, Words<N> inner, Words<N> centre) {
  const __m128i lo = RoundCentre(outer.v[0], inner.v[0], centre.v[0]);
  const __m128i hi = N > 8 ? RoundCentre(outer.v[N > 8], inner.v[N > 8], centre.v[N > 8]) : lo;
  Store<N>(d, _mm_packus_epi16(lo, hi));
}

// Loads all six rows anew for each result row, from two above s to three below it.
template <int N>
inline Words<N> VerticalTaps(const uint8_t* s, ptrdiff_t ss) {
  using V = Words<N>;
  return SixTap16(V::Load(s - 2 * ss) + V::Load(s + 3 * ss), V::Load(s - ss) + V::Load(s + 2 * ss),
                  V::Load(s) + V::Load(s + ss));
}

// The building blocks that FillLumaPositions gets as a template argument, for tile widths 4, 8 and
// 16.
struct LumaOps {
  using Sample = uint8_t;

  template <int W>
  static void Copy(const uint8_t* src, ptrdiff_t ss, int h, uint8_t* dst, ptrdiff_t ds) {
    for (int y = 0; y < h; ++y) Store<W>(dst + y * ds, Load<W>(src + y * ss));
  }

  template <int W>
  static void HalfH(const uint8_t* src, ptrdiff_t ss, int h, uint8_t* dst, ptrdiff_t ds) {
    for (int y = 0; y < h; ++y) StoreHalf<W>(dst + y * ds, HorizontalTaps<W>(src + y * ss));
  }

  template <int W>
  static void HalfV(const uint8_t* src, ptrdiff_t ss, int h, uint8_t* dst, ptrdiff_t ds) {
    for (int y = 0; y < h; ++y) StoreHalf<W>(dst + y * ds, VerticalTaps<W>(src + y * ss, ss));
  }

  // The unrounded horizontal values b1 filtered vertically; for 8-bit samples the sum of two
  // b1 values fits 16 bits.
  template <int W>
  static void HalfHV(const uint8_t* src, ptrdiff_t ss, int h, uint8_t* dst, ptrdiff_t ds) {
    // A tile of h rows needs two filtered rows above it and three below, hence h + 5 entries and
    // the limit of kKernelTile on h. b1[r] belongs to source row r - 2, so result row y has its
    // own row at b1[y + 2] and its six taps at b1[y] to b1[y + 5].
    Words<W> b1[kKernelTile + 5];
    for (int r = 0; r < h + 5; ++r) b1[r] = HorizontalTaps<W>(src + (r - 2) * ss);
    for (int y = 0; y < h; ++y) {
      StoreCentre<W>(dst + y * ds, b1[y] + b1[y + 5], b1[y + 1] + b1[y + 4], b1[y + 2] + b1[y + 3]);
    }
  }

  template <int W>
  static void Average(const uint8_t* a, ptrdiff_t as, const uint8_t* b, ptrdiff_t bs, int h,
                      uint8_t* dst, ptrdiff_t ds) {
    for (int y = 0; y < h; ++y) {
      // The instruction rounds halves up, as (a + b + 1) >> 1 does: 3 and 4 give 4.
      Store<W>(dst + y * ds, _mm_avg_epu8(Load<W>(a + y * as), Load<W>(b + y * bs)));
    }
  }
};

// Chroma: the weights a, b (and c, d) of neighbouring samples as byte pairs multiplied with the
// interleaved sample pairs of a row (pmaddubsw); sums stay within 64 * 255 + 32.
template <int N>
inline __m128i ChromaPairs(const uint8_t* s) {
  // Sample s[i] lands next to s[i + 1], filling 2N bytes. The sample at s + N is read even when
  // xFrac is 0 and its weight is zero.
  return _mm_unpacklo_epi8(Load<N>(s), Load<N>(s + 1));
}

// The bilinear chroma weights of one fractional position, as byte pairs (a, b) for the upper
// row's pairs and (c, d) for the lower row's.
struct ChromaTaps {
  // The four weights add up to 64. For xFrac 2 and yFrac 4 they are 6 * 4 = 24, 2 * 4 = 8, 24 and
  // 8. None exceeds 64, so each fits the signed byte that pmaddubsw expects.
  ChromaTaps(int xFrac, int yFrac)
      : ab(Taps((8 - xFrac) * (8 - yFrac), xFrac * (8 - yFrac))),
        cd(Taps((8 - xFrac) * yFrac, xFrac * yFrac)) {}
  // ((a, b) . upper + (c, d) . lower + 32) >> 6, packed to bytes (twice).
  __m128i Filter(__m128i upper, __m128i lower) const {
    // The argument order matters: maddubs takes its first operand as unsigned bytes, the samples,
    // and its second as signed bytes, the weights.
    const __m128i sum =
        _mm_add_epi16(_mm_add_epi16(_mm_maddubs_epi16(upper, ab), _mm_maddubs_epi16(lower, cd)),
                      _mm_set1_epi16(32));
    // The sum is never negative and at most 16352, so a logical shift will do and the result is at
    // most 255.
    const __m128i r = _mm_srli_epi16(sum, 6);
    return _mm_packus_epi16(r, r);
  }
  static __m128i Taps(int first, int second) {
    // The weight of the left sample goes into the low byte, matching the order in which
    // ChromaPairs interleaves a sample and its right neighbour.
    return _mm_set1_epi16(static_cast<int16_t>((second << 8) | first));
  }
  __m128i ab;
  __m128i cd;
};

template <int W>
void Chroma(const uint8_t* src, ptrdiff_t ss, int xFrac, int yFrac, int h, uint8_t* dst,
            ptrdiff_t ds) {
  // Interleaved pairs take two bytes per sample, so one vector covers 8 positions and a 16-wide
  // tile is done as two columns of 8.
  constexpr int kGroup = W < 8 ? W : 8;
  const ChromaTaps taps(xFrac, yFrac);
  for (int x = 0; x < W; x += kGroup) {
    __m128i upper = ChromaPairs<kGroup>(src + x);
    for (int y = 0; y < h; ++y) {
      const __m128i lower = ChromaPairs<kGroup>(src + (y + 1) * ss + x);
      Store<kGroup>(dst + y * ds + x, taps.Filter(upper, lower));
      // The lower row of this step is the upper row of the next, so each source row is loaded once
      // per column. Rows 0 to h are read, one more than are written.
      upper = lower;
    }
  }
}

// Cb and Cr together: tiles of 2 and 4 samples share one vector (Cb in the low half), wider
// tiles run one after the other.
template <int W>
void ChromaPair(const uint8_t* srcCb, const uint8_t* srcCr, ptrdiff_t ss, int xFrac, int yFrac,
                int h, uint8_t* dstCb, uint8_t* dstCr, ptrdiff_t ds) {
  if constexpr (W >= 8) {
    Chroma<W>(srcCb, ss, xFrac, yFrac, h, dstCb, ds);
    Chroma<W>(srcCr, ss, xFrac, yFrac, h, dstCr, ds);
  } else {
    // One set of weights serves both planes because they share the fractional position.
    const ChromaTaps taps(xFrac, yFrac);
    const auto pairs = [&](ptrdiff_t offset) {  // Cb pairs in the low 2W bytes, Cr above them
      const __m128i cb = ChromaPairs<W>(srcCb + offset);
      const __m128i cr = ChromaPairs<W>(srcCr + offset);
      // The pairs of one plane take 2W bytes: 8 for W = 4, joined as 64-bit halves, and 4 for W =
      // 2, joined as 32-bit units.
      if constexpr (W == 4) return _mm_unpacklo_epi64(cb, cr);
      return _mm_unpacklo_epi32(cb, cr);
    };
    __m128i upper = pairs(0);
    for (int y = 0; y < h; ++y) {
      const __m128i lower = pairs((y + 1) * ss);
      const __m128i bytes = taps.Filter(upper, lower);  // Cb in bytes 0..W-1, Cr in W..2W-1
      Store<W>(dstCb + y * ds, bytes);
      // Filter returns one byte per pair, so Cr starts at byte W and is shifted down to where
      // Store<W> takes its bytes.
      Store<W>(dstCr + y * ds, _mm_srli_si128(bytes, W));
      upper = lower;
    }
  }
}

// 32-bit values of lo (lanes 0..3) and hi (lanes 4..7) clipped to 8 bits; the saturating packs
// keep the order of values outside 0..255, so the result is the clip of the exact value.
inline __m128i Pack32(__m128i lo, __m128i hi) {
  const __m128i r = _mm_packs_epi32(lo, hi);
  return _mm_packus_epi16(r, r);
}

// Weighting in 16-bit lanes when the weighted sum fits 16 bits; the offset is added with
// saturation, which keeps the clip of the exact value. Otherwise in 32-bit lanes.
inline int Magnitude(int v) {
  return v < 0 ? -v : v;
}
// Bounds the sum for either sign of the weights, since samples are at most 255. A weight of 128
// with round 32 gives 32640 + 32 = 32672 and fits; a weight of 129 already gives 32895 and needs
// the 32-bit path.
inline bool SumFits16(int weightMagnitude, int round) {
  return weightMagnitude * 255 + round <= 32767;
}

template <int W>
void Weight(const uint8_t* s, ptrdiff_t ss, int w, int o, int round, int shift, int h, uint8_t* dst,
            ptrdiff_t ds) {
  constexpr int kGroup = W < 8 ? W : 8;
  const __m128i count = _mm_cvtsi32_si128(shift);
  // The test depends only on the parameters, so one path serves the whole tile.
  if (SumFits16(Magnitude(w), round)) {
    const __m128i weight = _mm_set1_epi16(static_cast<int16_t>(w));
    const __m128i bias = _mm_set1_epi16(static_cast<int16_t>(round));
    const __m128i offset = _mm_set1_epi16(static_cast<int16_t>(o));
    const auto weigh = [&](__m128i v) {
      // Multiply, bias and shift are exact here by the test above; only the offset can leave the
      // range. A weighted value of 200 plus an offset of 32700 saturates to 32767, which packs to
      // 255 just as 32900 would.
      return _mm_adds_epi16(_mm_sra_epi16(_mm_add_epi16(_mm_mullo_epi16(v, weight), bias), count),
                            offset);
    };
    for (int y = 0; y < h; ++y) {
      // The step covers the whole tile for each width, so this loop runs once per row; 16-wide
      // tiles compute two groups of 8 and store them together.
      for (int x = 0; x < W; x += 2 * kGroup) {
        const __m128i lo = weigh(Load16<kGroup>(s + y * ss + x));
        if constexpr (W >= 16) {
          const __m128i hi = weigh(Load16<kGroup>(s + y * ss + x + 8));
          Store<16>(dst + y * ds + x, _mm_packus_epi16(lo, hi));
        } else {
          Store<kGroup>(dst + y * ds + x, _mm_packus_epi16(lo, lo));
        }
      }
    }
    return;
  }
  // The mask keeps the sign bits of a negative w out of the upper word, which holds round.
  const __m128i taps = _mm_set1_epi32((round << 16) | (w & 0xFFFF));  // (s, 1) . (w, round)
  const __m128i one = _mm_set1_epi16(1);
  const __m128i offset = _mm_set1_epi32(o);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < W; x += kGroup) {
      // For a 4-wide group the upper four words are zero; their results end up in bytes that
      // Store<4> does not write.
      const __m128i v = Load16<kGroup>(s + y * ss + x);
      const auto part = [&](__m128i pairs) {
        return _mm_add_epi32(_mm_sra_epi32(_mm_madd_epi16(pairs, taps), count), offset);
      };
      // unpacklo and unpackhi pair each sample with 1 in lane order, so Pack32 gets lanes 0..3 and
      // 4..7 as it expects.
      Store<kGroup>(dst + y * ds + x,
                    Pack32(part(_mm_unpacklo_epi16(v, one)), part(_mm_unpackhi_epi16(v, one))));
    }
  }
}

template <int W>
void Weight2(const uint8_t* a, ptrdiff_t as, const uint8_t* b, ptrdiff_t bs, int w0, int w1, int o,
             int round, int shift, int h, uint8_t* dst, ptrdiff_t ds) {
  constexpr int kGroup = W < 8 ? W : 8;
  const __m128i count = _mm_cvtsi32_si128(shift);
  // Adding the magnitudes bounds the sum whatever the signs of the two weights, and also each
  // product alone. Weights 64 and 64 with round 64 give 32640 + 64 = 32704, which still fits.
  if (SumFits16(Magnitude(w0) + Magnitude(w1), round)) {
    const __m128i weight0 = _mm_set1_epi16(static_cast<int16_t>(w0));
    const __m128i weight1 = _mm_set1_epi16(static_cast<int16_t>(w1));
    const __m128i bias = _mm_set1_epi16(static_cast<int16_t>(round));
    const __m128i offset = _mm_set1_epi16(static_cast<int16_t>(o));
    const auto weigh = [&](const uint8_t* pa, const uint8_t* pb) {
      // mullo keeps the low 16 bits of a product, which is the whole product under the bound just
      // tested.
      const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(Load16<kGroup>(pa), weight0),
                                        _mm_mullo_epi16(Load16<kGroup>(pb), weight1));
      return _mm_adds_epi16(_mm_sra_epi16(_mm_add_epi16(sum, bias), count), offset);
    };
    for (int y = 0; y < h; ++y) {
      const uint8_t* ra = a + y * as;
      const uint8_t* rb = b + y * bs;
      for (int x = 0; x < W; x += 2 * kGroup) {
        const __m128i lo = weigh(ra + x, rb + x);
        if constexpr (W >= 16) {
          const __m128i hi = weigh(ra + x + 8, rb + x + 8);
          Store<16>(dst + y * ds + x, _mm_packus_epi16(lo, hi));
        } else {
          Store<kGroup>(dst + y * ds + x, _mm_packus_epi16(lo, lo));
        }
      }
    }
    return;
  }
  // The words of each pair are a sample of a and one of b, so w0 sits in the low word and w1 in
  // the high one. With both places taken, round is added separately, unlike in Weight.
  const __m128i taps = _mm_set1_epi32((w1 << 16) | (w0 & 0xFFFF));
  const __m128i bias = _mm_set1_epi32(round);
  const __m128i offset = _mm_set1_epi32(o);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < W; x += kGroup) {
      const __m128i va = Load16<kGroup>(a + y * as + x);
      const __m128i vb = Load16<kGroup>(b + y * bs + x);
      const auto part = [&](__m128i pairs) {
        const __m128i sum = _mm_add_epi32(_mm_madd_epi16(pairs, taps), bias);
        // The offset is added after the shift and in 32 bits, so the sum is exact and only Pack32
        // clips it.
        return _mm_add_epi32(_mm_sra_epi32(sum, count), offset);
      };
      Store<kGroup>(dst + y * ds + x,
                    Pack32(part(_mm_unpacklo_epi16(va, vb)), part(_mm_unpackhi_epi16(va, vb))));
    }
  }
}

template <int W>
void AddResidual(const uint8_t* pred, ptrdiff_t ps, const int* r, int rs, int h, uint8_t* dst,
                 ptrdiff_t ds) {
  constexpr int kGroup = W < 8 ? W : 8;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < W; x += kGroup) {
      const __m128i p = Load<kGroup>(pred + y * ps + x);
      // rs counts ints, not bytes, and may be larger than the tile width.
      const int* row = r + y * rs + x;
      const __m128i lo = _mm_add_epi32(_mm_cvtepu8_epi32(p),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(row)));
      // In a 4-wide group hi stays zero and only four residuals are read, so nothing past the
      // row's tile is touched.
      __m128i hi = _mm_setzero_si128();
      if constexpr (kGroup == 8) {
        hi = _mm_add_epi32(_mm_cvtepu8_epi32(_mm_srli_si128(p, 4)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4)));
      }
      // Sums are clipped only here: a prediction of 250 with a residual of 20 gives 270 and is
      // stored as 255.
      Store<kGroup>(dst + y * ds + x, Pack32(lo, hi));
    }
  }
}

// Rows of the plane prediction in 16-bit lanes (the sums stay within +-2^15).
template <int W>
void IntraPlane(int base, int b, int c, int h, uint8_t* dst, ptrdiff_t ds) {
  // Holds b * x for x = 0..7, which is the same for every row; upper continues it for x = 8..15.
  // With |b| <= 2048 the largest step is 15 * 2048 = 30720, which fits a lane.
  const __m128i steps = _mm_mullo_epi16(_mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7),
                                        _mm_set1_epi16(static_cast<int16_t>(b)));
  const __m128i upper = _mm_add_epi16(steps, _mm_set1_epi16(static_cast<int16_t>(8 * b)));
  for (int y = 0; y < h; ++y) {
    // Only the row's start changes with y. With base 16, b 32 and c 0, position 3 gives (16 + 96)
    // >> 5 = 3.
    const __m128i start = _mm_set1_epi16(static_cast<int16_t>(base + c * y));
    // The arithmetic shift keeps negative sums negative, so that packus clips them to 0.
    const __m128i lo = _mm_srai_epi16(_mm_add_epi16(start, steps), 5);
    if constexpr (W == 16) {
      const __m128i hi = _mm_srai_epi16(_mm_add_epi16(start, upper), 5);
      Store<16>(dst + y * ds, _mm_packus_epi16(lo, hi));
    } else {
      Store<W>(dst + y * ds, _mm_packus_epi16(lo, lo));
    }
  }
}

// Deblocking of 8 sets of an edge at once (lanes of 16 bits), in the same two passes as the
// plain kernels: the bS < 4 filter, then the bS = 4 filter on the result.
struct EdgeLanes {
  // Lane k of p[i] is sample p_i of set k. Samples are widened to 16 bits so that differences and
  // filter sums keep their sign and do not wrap.
  __m128i p[4], q[4];
};

inline __m128i AbsDiff(__m128i a, __m128i b) {
  return _mm_abs_epi16(_mm_sub_epi16(a, b));
}
// A strict comparison giving all ones or all zeros per lane. A limit of 0 therefore rejects every
// absolute difference and switches the filter off.
inline __m128i Below(__m128i v, __m128i limit) {
  return _mm_cmplt_epi16(v, limit);
}
inline __m128i Clip3(__m128i lo, __m128i hi, __m128i v) {
  return _mm_min_epi16(_mm_max_epi16(v, lo), hi);
}
// filterSamplesFlag of the candidate lanes.
inline __m128i SampleTest(const EdgeLanes& s, __m128i candidate, __m128i alpha, __m128i beta) {
  const __m128i edge = Below(AbsDiff(s.p[0], s.q[0]), alpha);
  const __m128i sides =
      _mm_and_si128(Below(AbsDiff(s.p[1], s.p[0]), beta), Below(AbsDiff(s.q[1], s.q[0]), beta));
  return _mm_and_si128(candidate, _mm_and_si128(edge, sides));
}

// Computes all lanes and uses masks in place of branches: where the filter is off the clipping
// limits are 0, so the change added to the samples is 0.
template <bool kChromaStyle>
void NormalLanes(EdgeLanes& s, __m128i tc0, __m128i alpha, __m128i beta) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi16(1);
  // A tC0 of 0 still counts as filtered; only negative values drop a lane.
  const __m128i filter = SampleTest(s, _mm_cmpgt_epi16(tc0, _mm_set1_epi16(-1)), alpha, beta);
  const __m128i c0 = _mm_and_si128(tc0, filter);
  __m128i tc = _mm_add_epi16(c0, _mm_and_si128(one, filter));
  // Copies of the unfiltered samples, because s.p[1] and s.q[1] are overwritten below before p0
  // and q0 are worked out from the old values.
  const __m128i p0 = s.p[0], q0 = s.q[0], p1 = s.p[1], q1 = s.q[1];
  if constexpr (!kChromaStyle) {
    const __m128i ap = _mm_and_si128(Below(AbsDiff(s.p[2], p0), beta), filter);
    const __m128i aq = _mm_and_si128(Below(AbsDiff(s.q[2], q0), beta), filter);
    // Luma replaces the chroma limit tC0 + 1 by tC0 plus one for each side whose third sample is
    // close to the edge sample. A tC0 of 2 with only ap set gives 3. ap and aq already include
    // filter.
    tc = _mm_add_epi16(_mm_add_epi16(c0, _mm_and_si128(one, ap)), _mm_and_si128(one, aq));
    const __m128i average = _mm_avg_epu16(p0, q0);  // (p0 + q0 + 1) >> 1
    const __m128i minusC0 = _mm_sub_epi16(zero, c0);
    const auto side = [&](__m128i x2, __m128i x1) {  // (x2 + average - 2 x1) >> 1, clipped
      const __m128i d =
          _mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(x2, average), _mm_add_epi16(x1, x1)), 1);
      // p1 and q1 are limited by tC0 itself, not by the larger tc. With x2 = 10, average = 20 and
      // x1 = 12 the change is 6 >> 1 = 3, cut to 2 when tC0 is 2.
      return Clip3(minusC0, c0, d);
    };
    s.p[1] = _mm_add_epi16(p1, _mm_and_si128(side(s.p[2], p1), ap));
    s.q[1] = _mm_add_epi16(q1, _mm_and_si128(side(s.q[2], q1), aq));
  }
  // The step across the edge is 4 * (q0 - p0) + (p1 - q1). For p samples of 100 and q samples of
  // 108 it is 32 - 8 = 24, and (24 + 4) >> 3 = 3; with tc 2 the change is cut to 2, giving p0 =
  // 102 and q0 = 106.
  const __m128i sum =
      _mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(q0, p0), 2), _mm_sub_epi16(p1, q1));
  const __m128i delta =
      Clip3(_mm_sub_epi16(zero, tc), tc, _mm_srai_epi16(_mm_add_epi16(sum, _mm_set1_epi16(4)), 3));
  const __m128i max = _mm_set1_epi16(255);
  s.p[0] = Clip3(zero, max, _mm_add_epi16(p0, delta));
  s.q[0] = Clip3(zero, max, _mm_sub_epi16(q0, delta));
}

// blendv picks by the top bit of each byte, so mask must be all ones or all zeros in each lane, as
// the comparisons make it.
inline __m128i Pick(__m128i mask, __m128i value, __m128i old) {
  return _mm_blendv_epi8(old, value, mask);
}

template <bool kChromaStyle>
void StrongLanes(EdgeLanes& s, __m128i on, __m128i alpha, __m128i beta) {
  const __m128i two = _mm_set1_epi16(2);
  const __m128i four = _mm_set1_epi16(4);
  // Both sides are computed from these copies. The p side is written first, and the q side still
  // needs the old P0 and P1.
  const __m128i P0 = s.p[0], P1 = s.p[1], P2 = s.p[2], Q0 = s.q[0], Q1 = s.q[1], Q2 = s.q[2];
  const __m128i filter = SampleTest(s, on, alpha, beta);
  const auto weak = [&](__m128i x1, __m128i x0, __m128i y1) {  // (2 x1 + x0 + y1 + 2) >> 2
    return _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(x1, x1), x0), _mm_add_epi16(y1, two)), 2);
  };
  // Where filter is off this is already the old sample, so later picks can fall back on it without
  // testing filter again.
  const __m128i weakP0 = Pick(filter, weak(P1, P0, Q1), P0);
  const __m128i weakQ0 = Pick(filter, weak(Q1, Q0, P1), Q0);
  if constexpr (kChromaStyle) {
    s.p[0] = weakP0;
    s.q[0] = weakQ0;
  } else {
    // Long smoothing also needs a small step across the edge: alpha 40 allows differences below
    // (40 >> 2) + 2 = 12. The two sides are then decided separately, so one can get three new
    // samples while the other gets only the weak x0.
    const __m128i near =
        _mm_and_si128(Below(AbsDiff(P0, Q0), _mm_add_epi16(_mm_srai_epi16(alpha, 2), two)), filter);
    const __m128i fullP = _mm_and_si128(Below(AbsDiff(P2, P0), beta), near);
    const __m128i fullQ = _mm_and_si128(Below(AbsDiff(Q2, Q0), beta), near);
    const __m128i centre = _mm_add_epi16(P0, Q0);
    // One side: x* are the samples of the side, y* those of the other.
    const auto strong = [&](__m128i full, __m128i x3, __m128i x2, __m128i x1, __m128i y1,
                            __m128i weakX0, __m128i* out) {
      const __m128i x2x1 = _mm_add_epi16(x2, x1);
      const __m128i base = _mm_add_epi16(x2x1, centre);  // x2 + x1 + p0 + q0
      const __m128i new0 = _mm_srli_epi16(               // x2 + 2 x1 + 2 x0 + 2 y0 + y1 + 4
          _mm_add_epi16(_mm_add_epi16(base, _mm_add_epi16(x1, centre)), _mm_add_epi16(y1, four)),
          3);
      const __m128i new1 = _mm_srli_epi16(_mm_add_epi16(base, two), 2);
      const __m128i new2 =
          _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(x3, x3), _mm_add_epi16(x2, x2)),
                                       _mm_add_epi16(base, four)),
                         3);
      // Lanes without full take the weak result for x0 and keep x1 and x2. out[3] is not written.
      out[0] = Pick(full, new0, weakX0);
      out[1] = Pick(full, new1, x1);
      out[2] = Pick(full, new2, x2);
    };
    strong(fullP, s.p[3], P2, P1, Q1, weakP0, s.p);
    strong(fullQ, s.q[3], Q2, Q1, P1, weakQ0, s.q);
  }
}

template <bool kChromaStyle>
void FilterEdgeRows(EdgeRows& r, const EdgeRowParams& e) {
  const __m128i alpha = _mm_set1_epi16(static_cast<int16_t>(e.alpha));
  const __m128i beta = _mm_set1_epi16(static_cast<int16_t>(e.beta));
  // Looks at all 16 sets in two halves of 8, so tc0 and strong must hold meaningful values for
  // each of them.
  for (int half = 0; half < 2; ++half) {
    const int k = 8 * half;
    // Sign extension keeps -1 negative in 16 bits; zero extension would turn it into 255 and
    // filter the lane.
    const __m128i tc0 = _mm_cvtepi8_epi16(Load<8>(reinterpret_cast<const uint8_t*>(e.tc0) + k));
    const __m128i on =
        _mm_cmpgt_epi16(_mm_cvtepu8_epi16(Load<8>(e.strong + k)), _mm_setzero_si128());
    const bool normal = _mm_movemask_epi8(_mm_cmpgt_epi16(tc0, _mm_set1_epi16(-1))) != 0;
    const bool strong = _mm_movemask_epi8(on) != 0;
    // A half with nothing to filter is left without loading or storing its samples.
    if (!normal && !strong) continue;
    EdgeLanes s;
    for (int i = 0; i < 4; ++i) {
      s.p[i] = Load16<8>(r.p[i] + k);
      s.q[i] = Load16<8>(r.q[i] + k);
    }
    // The order matters: the strong pass reads what the normal pass left in s.
    if (normal) NormalLanes<kChromaStyle>(s, tc0, alpha, beta);
    if (strong) StrongLanes<kChromaStyle>(s, on, alpha, beta);
    // p3 and q3 are only read, so three rows per side go back. In the chroma style p1, p2, q1 and
    // q2 return with the values they had.
    for (int i = 0; i < 3; ++i) {
      Store<8>(r.p[i] + k, _mm_packus_epi16(s.p[i], s.p[i]));
      Store<8>(r.q[i] + k, _mm_packus_epi16(s.q[i], s.q[i]));
    }
  }
}

template <int W>
void FillWidth(SampleKernels& k) {
  constexpr int c = WidthClass(W);
  // For tiles of 2 samples only the chroma entries are set; the luma, weighting, residual and
  // plane entries keep what k held.
  if constexpr (W >= 4) FillLumaPositions<LumaOps, W>(k.luma[c]);
  k.chroma[c] = &Chroma<W>;
  k.chromaPair[c] = &ChromaPair<W>;
  if constexpr (W >= 4) {
    k.weight[c] = &Weight<W>;
    k.weight2[c] = &Weight2<W>;
    k.addResidual[c] = &AddResidual<W>;
    k.intraPlane[c] = &IntraPlane<W>;
  }
}

}  // namespace

// Sets no entry for width 1, nor average or the inverse transforms, so k must come in as a
// complete table. The index of filterEdgeRows is the chroma style flag and must agree with the
// template argument.
void AddSse41Kernels(SampleKernels& k) {
  FillWidth<2>(k);
  FillWidth<4>(k);
  FillWidth<8>(k);
  FillWidth<16>(k);
  k.filterEdgeRows[0] = &FilterEdgeRows<false>;
  k.filterEdgeRows[1] = &FilterEdgeRows<true>;
}

}  // namespace kelo
