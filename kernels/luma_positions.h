// The 16 quarter-sample positions of luma interpolation, each composed of the integer sample G,
// the half samples b (horizontal), h (vertical) and j (centre) and the rounded-up means of two
// of them. `Ops` supplies, for a tile of width W and h rows (src points at G, rows ss apart):
//   Copy<W>, HalfH<W>, HalfV<W>, HalfHV<W>(src, ss, h, dst, ds) and
//   Average<W>(a, as, b, bs, h, dst, ds),
// on samples of type Ops::Sample; the plain kernels and every SIMD level share this table.
#pragma once

#include <cstddef>
#include <utility>

namespace kelo {

template <class Ops, int W, int kFrac>
void LumaPosition(const typename Ops::Sample* src, ptrdiff_t ss, int h, typename Ops::Sample* dst,
                  ptrdiff_t ds) {
  using S = typename Ops::Sample;
  constexpr int kT = 16;
  alignas(32) S t0[kT * kT];
  alignas(32) S t1[kT * kT];
  const S* right = src + 1;    // G of the next column: m = h at x + 1, c uses H
  const S* below = src + ss;   // G of the next row: s = b at y + 1, n uses M
  if constexpr (kFrac == 0) {  // G
    Ops::template Copy<W>(src, ss, h, dst, ds);
  } else if constexpr (kFrac == 1) {  // a = (G + b + 1) >> 1
    Ops::template HalfH<W>(src, ss, h, t0, kT);
    Ops::template Average<W>(src, ss, t0, kT, h, dst, ds);
  } else if constexpr (kFrac == 2) {  // b
    Ops::template HalfH<W>(src, ss, h, dst, ds);
  } else if constexpr (kFrac == 3) {  // c = (H + b + 1) >> 1
    Ops::template HalfH<W>(src, ss, h, t0, kT);
    Ops::template Average<W>(right, ss, t0, kT, h, dst, ds);
  } else if constexpr (kFrac == 4) {  // d = (G + h + 1) >> 1
    Ops::template HalfV<W>(src, ss, h, t0, kT);
    Ops::template Average<W>(src, ss, t0, kT, h, dst, ds);
  } else if constexpr (kFrac == 8) {  // h
    Ops::template HalfV<W>(src, ss, h, dst, ds);
  } else if constexpr (kFrac == 10) {  // j
    Ops::template HalfHV<W>(src, ss, h, dst, ds);
  } else if constexpr (kFrac == 12) {  // n = (M + h + 1) >> 1
    Ops::template HalfV<W>(src, ss, h, t0, kT);
    Ops::template Average<W>(below, ss, t0, kT, h, dst, ds);
  } else {
    if constexpr (kFrac == 5) {  // e = (b + h + 1) >> 1
      Ops::template HalfH<W>(src, ss, h, t0, kT);
      Ops::template HalfV<W>(src, ss, h, t1, kT);
    } else if constexpr (kFrac == 6) {  // f = (b + j + 1) >> 1
      Ops::template HalfH<W>(src, ss, h, t0, kT);
      Ops::template HalfHV<W>(src, ss, h, t1, kT);
    } else if constexpr (kFrac == 7) {  // g = (b + m + 1) >> 1
      Ops::template HalfH<W>(src, ss, h, t0, kT);
      Ops::template HalfV<W>(right, ss, h, t1, kT);
    } else if constexpr (kFrac == 9) {  // i = (h + j + 1) >> 1
      Ops::template HalfV<W>(src, ss, h, t0, kT);
      Ops::template HalfHV<W>(src, ss, h, t1, kT);
    } else if constexpr (kFrac == 11) {  // k = (j + m + 1) >> 1
      Ops::template HalfHV<W>(src, ss, h, t0, kT);
      Ops::template HalfV<W>(right, ss, h, t1, kT);
    } else if constexpr (kFrac == 13) {  // p = (h + s + 1) >> 1
      Ops::template HalfV<W>(src, ss, h, t0, kT);
      Ops::template HalfH<W>(below, ss, h, t1, kT);
    } else if constexpr (kFrac == 14) {  // q = (j + s + 1) >> 1
      Ops::template HalfHV<W>(src, ss, h, t0, kT);
      Ops::template HalfH<W>(below, ss, h, t1, kT);
    } else {  // 15: r = (m + s + 1) >> 1
      Ops::template HalfV<W>(right, ss, h, t0, kT);
      Ops::template HalfH<W>(below, ss, h, t1, kT);
    }
    Ops::template Average<W>(t0, kT, t1, kT, h, dst, ds);
  }
}

// Fills row[0..15] with the 16 positions of width W.
template <class Ops, int W, typename Fn>
void FillLumaPositions(Fn* row) {
  [&]<int... kFrac>(std::integer_sequence<int, kFrac...>) {
    ((row[kFrac] = &LumaPosition<Ops, W, kFrac>), ...);
  }
  (std::make_integer_sequence<int, 16>{});
}

}  // namespace kelo
