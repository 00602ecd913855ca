// The AVX2 kernels: the luma interpolation of 16-wide tiles in 16 lanes of 16 bits; every
// other entry keeps its SSE4.1 kernel. This file is compiled with -mavx2. See simd_kernels.h
// for what it may include.
#include <immintrin.h>

#include "kernels/luma_positions.h"
#include "kernels/simd_kernels.h"

namespace kelo {
namespace {

inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Store(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
// 16 samples widened to 16 bits.
inline __m256i Load16(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(Load(p));
}

// Computes outer + 5 * (4 * centre - inner), which is outer - 5 inner + 20 centre, with shifts and
// adds alone. In a flat area of 255 each pair sum is 510, so t is 1530 and the result 510 + 7650 =
// 8160, or 32 * 255.
inline __m256i SixTap16(__m256i outer, __m256i inner, __m256i centre) {
  const __m256i t = _mm256_sub_epi16(_mm256_slli_epi16(centre, 2), inner);  // 4 centre - inner
  return _mm256_add_epi16(outer, _mm256_add_epi16(t, _mm256_slli_epi16(t, 2)));
}

// Each load takes 16 samples, so a row is read from s - 2 to s + 18.
inline __m256i HorizontalTaps(const uint8_t* s) {
  const __m256i outer = _mm256_add_epi16(Load16(s - 2), Load16(s + 3));
  const __m256i inner = _mm256_add_epi16(Load16(s - 1), Load16(s + 2));
  const __m256i centre = _mm256_add_epi16(Load16(s), Load16(s + 1));
  return SixTap16(outer, inner, centre);
}

// The 16 words of v clipped to bytes, in order.
inline __m128i PackBytes(__m256i v) {
  // packus works within 128-bit halves and leaves the quadwords as A A B B; 0xD8 reorders them to
  // A B A B, so the low half holds all 16 bytes in order.
  const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0xD8);
  return _mm256_castsi256_si128(packed);
}

inline __m128i RoundHalf(__m256i v) {
  return PackBytes(_mm256_srai_epi16(_mm256_add_epi16(v, _mm256_set1_epi16(16)), 5));
}

// The sums of two unrounded six-tap values fit 16 bits, but 20 * centre does not, so madd widens
// to 32 bits. Pairing centre with 1 lets the weight 512 add the rounding term in the same
// multiply.
inline __m128i RoundCentre(__m256i outer, __m256i inner, __m256i centre) {
  const __m256i tapsOI = _mm256_set1_epi32((-5 << 16) | 1);
  const __m256i tapsC = _mm256_set1_epi32((512 << 16) | 20);
  const __m256i one = _mm256_set1_epi16(1);
  const __m256i lo =
      _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(outer, inner), tapsOI),
                       _mm256_madd_epi16(_mm256_unpacklo_epi16(centre, one), tapsC));
  const __m256i hi =
      _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(outer, inner), tapsOI),
                       _mm256_madd_epi16(_mm256_unpackhi_epi16(centre, one), tapsC));
  // unpacklo/hi and packs work within 128-bit halves, so the words come back in order.
  return PackBytes(_mm256_packs_epi32(_mm256_srai_epi32(lo, 10), _mm256_srai_epi32(hi, 10)));
}

struct LumaOps {
  using Sample = uint8_t;

  template <int W>
  static void Copy(const uint8_t* src, ptrdiff_t ss, int h, uint8_t* dst, ptrdiff_t ds) {
    // Load and Store move exactly 16 bytes, so another width would touch samples outside the tile.
    static_assert(W == 16);
    for (int y = 0; y < h; ++y) Store(dst + y * ds, Load(src + y * ss));
  }

  template <int W>
  static void HalfH(const uint8_t* src, ptrdiff_t ss, int h, uint8_t* dst, ptrdiff_t ds) {
    for (int y = 0; y < h; ++y) Store(dst + y * ds, RoundHalf(HorizontalTaps(src + y * ss)));
  }

  // The six rows a result row reads slide down one row at a time.
  template <int W>
  static void HalfV(const uint8_t* src, ptrdiff_t ss, int h, uint8_t* dst, ptrdiff_t ds) {
    // Rows -2 to 2 are loaded ahead; each pass loads only row y + 3 and then shifts the window.
    __m256i r0 = Load16(src - 2 * ss), r1 = Load16(src - ss), r2 = Load16(src);
    __m256i r3 = Load16(src + ss), r4 = Load16(src + 2 * ss);
    for (int y = 0; y < h; ++y) {
      const __m256i r5 = Load16(src + (y + 3) * ss);
      const __m256i v =
          SixTap16(_mm256_add_epi16(r0, r5), _mm256_add_epi16(r1, r4), _mm256_add_epi16(r2, r3));
      Store(dst + y * ds, RoundHalf(v));
      r0 = r1;
      r1 = r2;
      r2 = r3;
      r3 = r4;
      r4 = r5;
    }
  }

  template <int W>
  static void HalfHV(const uint8_t* src, ptrdiff_t ss, int h, uint8_t* dst, ptrdiff_t ds) {
    // The window holds unrounded horizontal sums, so each source row is filtered horizontally once
    // although up to six result rows use it. Rounding here would lose precision that RoundCentre
    // needs.
    __m256i r0 = HorizontalTaps(src - 2 * ss), r1 = HorizontalTaps(src - ss);
    __m256i r2 = HorizontalTaps(src), r3 = HorizontalTaps(src + ss);
    __m256i r4 = HorizontalTaps(src + 2 * ss);
    for (int y = 0; y < h; ++y) {
      const __m256i r5 = HorizontalTaps(src + (y + 3) * ss);
      Store(dst + y * ds, RoundCentre(_mm256_add_epi16(r0, r5), _mm256_add_epi16(r1, r4),
                                      _mm256_add_epi16(r2, r3)));
      r0 = r1;
      r1 = r2;
      r2 = r3;
      r3 = r4;
      r4 = r5;
    }
  }

  template <int W>
  static void Average(const uint8_t* a, ptrdiff_t as, const uint8_t* b, ptrdiff_t bs, int h,
                      uint8_t* dst, ptrdiff_t ds) {
    for (int y = 0; y < h; ++y)
      Store(dst + y * ds, _mm_avg_epu8(Load(a + y * as), Load(b + y * bs)));
  }
};

}  // namespace

// Writes only the row of 16-wide luma entries, so k must already hold kernels for everything else.
void AddAvx2Kernels(SampleKernels& k) {
  FillLumaPositions<LumaOps, 16>(k.luma[WidthClass(16)]);
}

}  // namespace kelo
