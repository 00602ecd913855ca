/*
 * Builds H.264 intra prediction blocks from neighbour samples copied out of a plane. The caller
 * sets the availability flags, a gather function copies the flagged samples, and a predictor
 * checks the mode, lays out an Edge with substitutes for what is missing and writes the block to
 * dst. 4x4 and 8x8 blocks share PredictNxN, whose directional modes are lookups in position tables
 * made at compile time; 8x8 blocks filter their references first. 16x16 and chroma blocks have
 * their own DC rules and hand the plane mode to a kernel. No state is kept between calls.
 */
#include "macroblock/intra_pred.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "base/errors.h"
#include "kernels/kernels_of.h"

namespace kelo {
namespace {

// The reference samples of a block after substitution, indexed like the standard:
// T(x) = p[x,-1] for x = -1..2N-1, L(y) = p[-1,y] for y = -1..N-1.
template <typename S>
struct Edge {
  // Index 0 is the corner, followed by the up row and the up-right samples. MakeEdge writes only 1
  // + N + UpRight entries, so for 16x16 and chroma blocks T(N) and beyond are unset and must not
  // be read.
  S t[33];
  // The corner is stored here as well as in t, so that L(-1) works and the plane sums can run past
  // the top of the column at their last step.
  S l[17];
  int T(int x) const { return t[x + 1]; }
  int L(int y) const { return l[y + 1]; }
};

// Copies Count available samples or fills them with `fill` (sizes known at compile time, so
// that the copies are inlined).
template <int Count, typename S>
void CopyOrFill(S* dst, const S* src, bool available, int fill) {
  // Count may be 0, as for the up-right part of 16x16 and chroma blocks; both branches then write
  // nothing.
  if (available) {
    std::memcpy(dst, src, Count * sizeof(S));
  } else {
    std::fill_n(dst, Count, static_cast<S>(fill));
  }
}

// Unavailable samples take the default value; missing up-right samples repeat p[N-1,-1]. N up
// samples are followed by UpRight up-right ones; for chroma the lower half of the left column
// has its own flag.
template <int N, int UpRight, int LeftCount, bool Chroma = false, typename S>
Edge<S> MakeEdge(const IntraNeighboursOf<S>& nb, int mid) {
  // Outside chroma kUpper is the whole column, so the copy governed by hasLeftLower has length 0
  // and that flag has no effect. A 4:2:2 chroma column of 16 splits into 8 and 8.
  constexpr int kUpper = Chroma ? LeftCount / 2 : LeftCount;
  Edge<S> e;
  e.t[0] = e.l[0] = nb.hasUpLeft ? nb.upLeft : static_cast<S>(mid);
  CopyOrFill<N>(e.t + 1, nb.up, nb.hasUp, mid);
  // The last up sample is repeated only when the up row is there; with neither row available the
  // up-right part is mid as well. For N = 4, up = 10, 20, 30, 40 and no up-right samples, T(4) to
  // T(7) are all 40.
  CopyOrFill<UpRight>(e.t + 1 + N, nb.up + N, nb.hasUpRight, nb.hasUp ? nb.up[N - 1] : mid);
  CopyOrFill<kUpper>(e.l + 1, nb.left, nb.hasLeft, mid);
  CopyOrFill<LeftCount - kUpper>(e.l + 1 + kUpper, nb.left + kUpper, nb.hasLeftLower, mid);
  return e;
}

// The value is narrowed to S without clipping, so callers must pass one already in the sample
// range, such as a mean or a single reference sample.
template <int Width, typename S>
void Fill(S* dst, ptrdiff_t stride, int height, int value) {
  for (int y = 0; y < height; ++y) std::fill_n(dst + y * stride, Width, static_cast<S>(value));
}

// Copies a row of Width samples to each of `height` rows.
template <int Width, typename S>
void RepeatRow(S* dst, ptrdiff_t stride, int height, const S* row) {
  for (int y = 0; y < height; ++y) std::memcpy(dst + y * stride, row, Width * sizeof(S));
}

// Adds substituted samples too, so a caller must test availability itself before it uses the sum
// in a mean.
template <typename S>
int SumUp(const Edge<S>& e, int from, int count) {
  int s = 0;
  for (int x = from; x < from + count; ++x) s += e.T(x);
  return s;
}

// Left-column counterpart of SumUp. A nonzero `from` lets chroma DC sum the four rows beside one
// 4x4 block.
template <typename S>
int SumLeft(const Edge<S>& e, int from, int count) {
  int s = 0;
  for (int y = from; y < from + count; ++y) s += e.L(y);
  return s;
}

// Weights 1, 2, 1 with rounding: 10, 20, 40 gives (10 + 40 + 40 + 2) >> 2 = 23. The int arguments
// keep the sum from wrapping at sample width.
int Tap3(int a, int b, int c) {
  return (a + 2 * b + c + 2) >> 2;
}
// A half rounds up: 10 and 13 give (23 + 1) >> 1 = 12.
int Tap2(int a, int b) {
  return (a + b + 1) >> 1;
}

// Intra_4x4 (N = 4) and Intra_8x8 (N = 8, on filtered samples) directional prediction reads
// every sample from a source array built once per block: the edge line E of the 3N + 1
// reference samples from p[-1,N-1] up to the corner and along to p[2N-1,-1], the 2-tap means
// and the 3-tap filtered values along it, and the two end-of-line values. Each mode is a table
// of source positions, derived at compile time from the mode equations below.
template <int N>
struct NxNSource {
  // For N = 4 the line E takes positions 0 to 12, the 2-tap means start at 13, the 3-tap values at
  // 26, and kEndTop = 39 and kEndLeft = 40 close the 41 entries. For N = 8 the size is 77, so
  // positions fit the uint8_t tables.
  static constexpr int kEdge = 3 * N + 1;
  static constexpr int kCorner = N;             // E[N] = p[-1,-1]
  static constexpr int kEndTop = 3 * kEdge;     // (p[2N-2,-1] + 3 p[2N-1,-1] + 2) >> 2
  static constexpr int kEndLeft = kEndTop + 1;  // (p[-1,N-2] + 3 p[-1,N-1] + 2) >> 2
  static constexpr int kSize = kEndLeft + 1;
  static constexpr int Top(int x) { return N + 1 + x; }        // E position of p[x,-1]
  // The left column runs backwards: Left(N - 1) = 0 starts the line and Left(0) = N - 1 sits
  // beside the corner. Left(-1) and Top(-1) both equal kCorner; Vertical_Right uses the latter
  // when k is 0.
  static constexpr int Left(int y) { return N - 1 - y; }       // E position of p[-1,y]
  static constexpr int Mean2(int i) { return kEdge + i; }      // (E[i] + E[i+1] + 1) >> 1
  static constexpr int Mean3(int i) { return 2 * kEdge + i; }  // 3-tap filter centred on E[i]
};

// The source position of sample (x, y) in a directional mode (every mode but DC; Vertical and
// Horizontal are also predicted directly).
template <int N>
constexpr int SourceIndex(int mode, int x, int y) {
  using S = NxNSource<N>;
  switch (mode) {
    case kIntraVertical:
      return S::Top(x);
    case kIntraHorizontal:
      return S::Left(y);
    case kIntraDiagonalDownLeft:
      // x + y + 1 reaches 2N - 1 only for the bottom-right sample, where a 3-tap filter would need
      // a sample beyond the end of E, hence the end-of-line value. For N = 4, sample (1, 2) takes
      // the filter centred on p[4,-1].
      return (x == N - 1 && y == N - 1) ? S::kEndTop : S::Mean3(S::Top(x + y + 1));
    case kIntraDiagonalDownRight:  // centred on p[x-y-1,-1], the corner or p[-1,y-x-1]
      return S::Mean3(S::kCorner + x - y);
    case kIntraVerticalRight: {
      // z picks the case. Sample (0, 0) has z = 0 and takes the mean of the corner and p[0,-1];
      // (1, 1) has z = 1, k = 1 and is centred on p[0,-1]; (0, 1) has z = -1 and is centred on the
      // corner; (0, 3) has z = -3 and is centred on p[-1,1].
      const int z = 2 * x - y;
      const int k = x - (y >> 1);
      if (z >= 0) return (z & 1) == 0 ? S::Mean2(S::Top(k - 1)) : S::Mean3(S::Top(k - 1));
      if (z == -1) return S::Mean3(S::kCorner);
      return S::Mean3(S::Left(y - 2 * x - 2));
    }
    case kIntraHorizontalDown: {
      // Vertical_Right with x and y, and the up and left edges, exchanged. Because left positions
      // run backwards, Mean2(Left(k)) pairs p[-1,k] with the sample above it, so no k - 1 is
      // needed there.
      const int z = 2 * y - x;
      const int k = y - (x >> 1);
      if (z >= 0) return (z & 1) == 0 ? S::Mean2(S::Left(k)) : S::Mean3(S::Left(k - 1));
      if (z == -1) return S::Mean3(S::kCorner);
      return S::Mean3(S::Top(x - 2 * y - 2));
    }
    case kIntraVerticalLeft: {
      // Even rows take 2-tap means and odd rows 3-tap values, and every two rows the source moves
      // one sample to the right. For N = 4 the furthest centre is p[5,-1], so the end of the line
      // needs no special case.
      const int k = x + (y >> 1);
      return (y & 1) == 0 ? S::Mean2(S::Top(k)) : S::Mean3(S::Top(k + 1));
    }
    default: {  // kIntraHorizontalUp
      // z counts half-sample steps down the left column. For N = 4, z = 4 is the mean of p[-1,2]
      // and p[-1,3], z = 5 is the end-of-line value, and from z = 6 on nothing lies below p[-1,3],
      // so that sample is repeated.
      const int z = x + 2 * y;
      const int k = y + (x >> 1);
      if (z < 2 * N - 3) return (z & 1) == 0 ? S::Mean2(S::Left(k + 1)) : S::Mean3(S::Left(k + 1));
      if (z == 2 * N - 3) return S::kEndLeft;
      return S::Left(N - 1);
    }
  }
}

// Entries are in raster order, k = y * N + x, the order in which PredictNxN reads them.
template <int N>
constexpr std::array<std::array<uint8_t, N * N>, 9> MakeSourceIndex() {
  std::array<std::array<uint8_t, N * N>, 9> table{};
  for (int mode = 0; mode < 9; ++mode) {
    // The DC row stays zero and must not be looked up; PredictNxN returns before the lookup in
    // that mode.
    if (mode == kIntraDc) continue;
    for (int k = 0; k < N * N; ++k) {
      table[mode][k] = static_cast<uint8_t>(SourceIndex<N>(mode, k % N, k / N));
    }
  }
  return table;
}

// One table per block size, fixed at compile time, so that prediction makes no mode decision per
// sample.
template <int N>
inline constexpr auto kSourceIndex = MakeSourceIndex<N>();

// Expects an edge with missing samples already substituted and, for N = 8, filtered. The mode must
// have been checked before, because it indexes kSourceIndex without a bounds test. hasUp and
// hasLeft matter only to DC.
template <int N, typename T>
void PredictNxN(int mode, const Edge<T>& e, bool hasUp, bool hasLeft, T* dst, ptrdiff_t stride,
                int mid) {
  using S = NxNSource<N>;
  if (mode == kIntraDc) {  // the checks have refused every value outside 0..8
    constexpr int kLog2 = N == 4 ? 2 : 3;
    // Stays mid when neither side is available. With both sides, N = 4 averages eight samples:
    // sums of 40 and 80 give (40 + 80 + 4) >> 3 = 15.
    int dc = mid;
    if (hasUp && hasLeft) {
      dc = (SumUp(e, 0, N) + SumLeft(e, 0, N) + N) >> (kLog2 + 1);
    } else if (hasLeft) {
      dc = (SumLeft(e, 0, N) + N / 2) >> kLog2;
    } else if (hasUp) {
      dc = (SumUp(e, 0, N) + N / 2) >> kLog2;
    }
    return Fill<N>(dst, stride, N, dc);
  }
  if (mode == kIntraVertical) return RepeatRow<N>(dst, stride, N, e.t + 1);
  if (mode == kIntraHorizontal) {
    for (int y = 0; y < N; ++y) Fill<N>(dst + y * stride, stride, 1, e.l[1 + y]);
    return;
  }
  T src[S::kSize];  // the positions no table refers to stay unset
  T* edge = src;
  // Storing the left column bottom first makes neighbours along the block's border neighbours in
  // the array, so the loops below can filter straight across the corner.
  for (int y = 0; y < N; ++y) edge[S::Left(y)] = e.l[1 + y];
  edge[S::kCorner] = e.t[0];
  std::memcpy(edge + S::Top(0), e.t + 1, 2 * N * sizeof(T));
  // kEdge samples form kEdge - 1 adjacent pairs. The 3-tap loop after it also skips both ends of
  // the line, which lack a neighbour on one side.
  for (int i = 0; i + 1 < S::kEdge; ++i)
    src[S::Mean2(i)] = static_cast<T>(Tap2(edge[i], edge[i + 1]));
  for (int i = 1; i + 1 < S::kEdge; ++i) {
    src[S::Mean3(i)] = static_cast<T>(Tap3(edge[i - 1], edge[i], edge[i + 1]));
  }
  // The end sample stands in for its missing neighbour and so gets weight 3: 100 followed by 104
  // gives (100 + 312 + 2) >> 2 = 103.
  src[S::kEndTop] = static_cast<T>((e.T(2 * N - 2) + 3 * e.T(2 * N - 1) + 2) >> 2);
  src[S::kEndLeft] = static_cast<T>((e.L(N - 2) + 3 * e.L(N - 1) + 2) >> 2);
  const std::array<uint8_t, N* N>& index = kSourceIndex<N>[mode];
  for (int y = 0; y < N; ++y) {
    for (int x = 0; x < N; ++x) dst[y * stride + x] = src[index[y * N + x]];
  }
}

// Raises `message` with `code` when a required neighbour group is missing.
void Require(bool present, ErrorCode code, const char* message) {
  if (!present) Fail(code, message);
}

// Error texts for the modes that need neighbours; DC has none. The tables below are initialised by
// position, so their strings must stay in the order of these fields.
struct NxNMessages {
  const char* vertical;
  const char* horizontal;
  const char* diagonalDownLeft;
  const char* diagonalDownRight;
  const char* verticalRight;
  const char* horizontalDown;
  const char* verticalLeft;
  const char* horizontalUp;
};

constexpr NxNMessages kMessages4x4 = {
    "warning: Intra_4x4_Vertical prediction mode does not have up neighbor",
    "warning: Intra_4x4_Horizontal prediction mode does not have left neighbor",
    "warning: Intra_4x4_Diagonal_Down_Left prediction mode does not have up neighbor",
    "warning: Intra_4x4_Diagonal_Down_Right prediction mode does not have left/up/up_left "
    "neighbor",
    "warning: Intra_4x4_Vertical_Right prediction mode does not up/left/up_left neighbor",
    "warning: Intra_4x4_Horizontal_Down prediction mode does not have up/left/up_left neighbor",
    "warning: Intra_4x4_Vertical_Left prediction mode does not have up neighbor",
    "warning: Intra_4x4_Horizontal_Up prediction mode does not have left neighbor",
};

constexpr NxNMessages kMessages8x8 = {
    "warning: Intra_8x8_Vertical prediction mode does not have up neighbour",
    "warning: Intra_8x8_Horizontal prediction mode does not have left neighbour",
    "warning: Intra_8x8_Diagonal_Down_Left prediction mode does not have up neighbour",
    "warning: Intra_8x8_Diagonal_Down_Right prediction mode does not have up/left/up_left "
    "neighbour",
    "warning: Intra_8x8_Vertical_Right prediction mode does not have up/left/up_left neighbour",
    "warning: Intra_8x8_Horizontal_Down prediction mode does not have up/left/up_left neighbour",
    "warning: Intra_4x4_Vertical_Left prediction mode does not have up neighbour",
    "warning: Intra_8x8_Horizontal_Up prediction mode does not have left neighbour",
};

// Requires just the neighbour groups that the mode reads. Diagonal_Down_Left and Vertical_Left ask
// only for the up row, although they read up-right samples, because MakeEdge can substitute those.
// The three modes that filter across the corner need up, left and corner together.
template <typename S>
void CheckNxNMode(int mode, const IntraNeighboursOf<S>& nb, const NxNMessages& m) {
  const bool all = nb.hasUp && nb.hasLeft && nb.hasUpLeft;
  switch (mode) {
    case kIntraVertical:
      return Require(nb.hasUp, kSyntaxCode, m.vertical);
    case kIntraHorizontal:
      return Require(nb.hasLeft, kSyntaxCode, m.horizontal);
    case kIntraDc:
      return;
    case kIntraDiagonalDownLeft:
      return Require(nb.hasUp, kSyntaxCode, m.diagonalDownLeft);
    case kIntraDiagonalDownRight:
      return Require(all, kSyntaxCode, m.diagonalDownRight);
    case kIntraVerticalRight:
      return Require(all, kSyntaxCode, m.verticalRight);
    case kIntraHorizontalDown:
      return Require(all, kSyntaxCode, m.horizontalDown);
    case kIntraVerticalLeft:
      return Require(nb.hasUp, kSyntaxCode, m.verticalLeft);
    case kIntraHorizontalUp:
      return Require(nb.hasLeft, kSyntaxCode, m.horizontalUp);
    default:
      Fail(kSyntaxCode, "Error: illegal intra_4x4 prediction mode");
  }
}

}  // namespace

// The flags in nb must be set before the call, and a sample whose flag is clear keeps the value it
// had. Since nb holds copies, writing the prediction into the same plane later does not disturb
// the references.
template <typename S>
void GatherIntraNeighbours(const S* block, ptrdiff_t stride, int size, IntraNeighboursOf<S>& nb) {
  const S* above = block - stride;
  if (nb.hasUpLeft) nb.upLeft = above[-1];
  if (nb.hasUp) std::memcpy(nb.up, above, size * sizeof(S));
  // The up-right samples follow the up row directly, at up[size], where MakeEdge expects them;
  // size 16 would fill all 32 entries.
  if (nb.hasUpRight) std::memcpy(nb.up + size, above + size, size * sizeof(S));
  if (nb.hasLeft) {
    for (int y = 0; y < size; ++y) nb.left[y] = block[y * stride - 1];
  }
}

template <typename S>
void GatherChromaNeighbours(const S* block, ptrdiff_t stride, int height,
                            IntraNeighboursOf<S>& nb) {
  constexpr int kWidth = 8;
  const S* above = block - stride;
  if (nb.hasUpLeft) nb.upLeft = above[-1];
  if (nb.hasUp) std::memcpy(nb.up, above, kWidth * sizeof(S));
  // For height 8, rows 0 to 3 depend on hasLeft and rows 4 to 7 on hasLeftLower; for height 16 the
  // split is at row 8.
  const int half = height / 2;
  for (int y = 0; y < height; ++y) {
    if (y < half ? nb.hasLeft : nb.hasLeftLower) nb.left[y] = block[y * stride - 1];
  }
}

template <typename S>
void CheckIntra4x4Mode(int mode, const IntraNeighboursOf<S>& nb) {
  CheckNxNMode(mode, nb, kMessages4x4);
}

template <typename S>
void CheckIntra8x8Mode(int mode, const IntraNeighboursOf<S>& nb) {
  CheckNxNMode(mode, nb, kMessages8x8);
}

// A missing neighbour is raised with kRangeCode, an unknown mode number with kSyntaxCode. DC
// passes without any neighbour because the predictor falls back to mid.
template <typename S>
void CheckIntra16x16Mode(int mode, const IntraNeighboursOf<S>& nb) {
  switch (mode) {
    case kIntra16x16Vertical:
      return Require(nb.hasUp, kRangeCode, "invalid 16x16 intra pred Mode VERT_PRED_16");
    case kIntra16x16Horizontal:
      return Require(nb.hasLeft, kRangeCode, "invalid 16x16 intra pred Mode HOR_PRED_16");
    case kIntra16x16Dc:
      return;
    case kIntra16x16Plane:
      return Require(nb.hasUp && nb.hasLeft && nb.hasUpLeft, kRangeCode,
                     "invalid 16x16 intra pred Mode PLANE_16");
    default:
      Fail(kSyntaxCode, "illegal 16x16 intra prediction mode input");
  }
}

template <typename S>
void CheckIntraChromaMode(int mode, const IntraNeighboursOf<S>& nb) {
  // Horizontal and plane prediction read the whole column, so both halves must be available. DC
  // needs no such check, as it decides for each 4x4 block which edge to use.
  const bool left = nb.hasLeft && nb.hasLeftLower;
  switch (mode) {
    case kIntraChromaDc:
      return;
    case kIntraChromaHorizontal:
      return Require(left, kChromaNeighbourCode,
                     "unexpected HOR_PRED_8 chroma intra prediction mode");
    case kIntraChromaVertical:
      return Require(nb.hasUp, kChromaNeighbourCode,
                     "unexpected VERT_PRED_8 chroma intra prediction mode");
    case kIntraChromaPlane:
      return Require(left && nb.hasUp && nb.hasUpLeft, kChromaNeighbourCode,
                     "unexpected PLANE_8 chroma intra prediction mode");
    default:
      Fail(kMacroblockModeCode, "illegal chroma intra prediction mode");
  }
}

template <typename S>
IntraNeighboursOf<S> FilterIntra8x8References(const IntraNeighboursOf<S>& in, int mid) {
  // The filters read this unfiltered copy and write to out. Filtering in place would feed already
  // filtered samples into the next position.
  const Edge<S> e = MakeEdge<8, 8, 8>(in, mid);
  IntraNeighboursOf<S> out = in;
  for (int x = 0; x < 16; ++x) out.up[x] = static_cast<S>(e.T(x));
  for (int y = 0; y < 8; ++y) out.left[y] = static_cast<S>(e.L(y));
  out.upLeft = static_cast<S>(e.T(-1));
  // Without this, the second MakeEdge in PredictIntra8x8 would overwrite the filtered up[8] to
  // up[15] with copies of up[7].
  out.hasUpRight = in.hasUp || in.hasUpRight;  // substituted up-right samples count as available
  // Up and up-right samples are filtered as one run of 16, so up[7] also depends on T(8),
  // substituted or not. When the corner is missing the first sample gets weight 3: T(0) = 80 and
  // T(1) = 84 give (240 + 84 + 2) >> 2 = 81.
  if (in.hasUp) {
    out.up[0] = static_cast<S>(in.hasUpLeft ? Tap3(e.T(-1), e.T(0), e.T(1))
                                            : (3 * e.T(0) + e.T(1) + 2) >> 2);
    for (int x = 1; x < 15; ++x) out.up[x] = static_cast<S>(Tap3(e.T(x - 1), e.T(x), e.T(x + 1)));
    out.up[15] = static_cast<S>((e.T(14) + 3 * e.T(15) + 2) >> 2);
  }
  // The corner is filtered with whichever of its two neighbours is available, and stays as it is
  // when there is neither.
  if (in.hasUpLeft) {
    if (in.hasUp && in.hasLeft) {
      out.upLeft = static_cast<S>(Tap3(e.T(0), e.T(-1), e.L(0)));
    } else if (in.hasUp) {
      out.upLeft = static_cast<S>((3 * e.T(-1) + e.T(0) + 2) >> 2);
    } else if (in.hasLeft) {
      out.upLeft = static_cast<S>((3 * e.T(-1) + e.L(0) + 2) >> 2);
    }
  }
  // Nothing continues the column below row 7, so that row takes weight 3 just as the last up-right
  // sample does.
  if (in.hasLeft) {
    out.left[0] = static_cast<S>(in.hasUpLeft ? Tap3(e.L(-1), e.L(0), e.L(1))
                                              : (3 * e.L(0) + e.L(1) + 2) >> 2);
    for (int y = 1; y < 7; ++y) out.left[y] = static_cast<S>(Tap3(e.L(y - 1), e.L(y), e.L(y + 1)));
    out.left[7] = static_cast<S>((e.L(6) + 3 * e.L(7) + 2) >> 2);
  }
  return out;
}

template <typename S>
void PredictIntra4x4(int mode, const IntraNeighboursOf<S>& nb, S* dst, ptrdiff_t stride,
                     const SampleDepth<S>& depth) {
  // Must come first: the table lookup relies on a mode in range, and a refused mode leaves dst
  // untouched.
  CheckIntra4x4Mode(mode, nb);
  PredictNxN<4>(mode, MakeEdge<4, 4, 4>(nb, depth.mid), nb.hasUp, nb.hasLeft, dst, stride,
                depth.mid);
}

template <typename S>
void PredictIntra8x8(int mode, const IntraNeighboursOf<S>& nb, S* dst, ptrdiff_t stride,
                     const SampleDepth<S>& depth) {
  CheckIntra8x8Mode(mode, nb);
  // Filtering has to precede MakeEdge, which here only brings the filtered samples into Edge
  // layout. The hasUp and hasLeft flags passed on are the original ones, which the filter does not
  // change.
  const IntraNeighboursOf<S> filtered = FilterIntra8x8References(nb, depth.mid);
  PredictNxN<8>(mode, MakeEdge<8, 8, 8>(filtered, depth.mid), nb.hasUp, nb.hasLeft, dst, stride,
                depth.mid);
}

template <typename S>
void PredictIntra16x16(int mode, const IntraNeighboursOf<S>& nb, S* dst, ptrdiff_t stride,
                       const SampleDepth<S>& depth) {
  CheckIntra16x16Mode(mode, nb);
  // Built without up-right samples, so T(15) is the last valid position; the plane and DC cases
  // stay within it.
  const Edge<S> e = MakeEdge<16, 0, 16>(nb, depth.mid);
  switch (mode) {
    case kIntra16x16Vertical:
      return RepeatRow<16>(dst, stride, 16, nb.up);
    case kIntra16x16Horizontal:
      for (int y = 0; y < 16; ++y) Fill<16>(dst + y * stride, stride, 1, nb.left[y]);
      return;
    case kIntra16x16Plane: {
      // h and v weight the differences of samples mirrored about position 7 by their distance from
      // it. At i = 7 the partner is T(-1) or L(-1), the corner, which is why plane mode requires
      // it.
      int h = 0;
      int v = 0;
      for (int i = 0; i < 8; ++i) {
        h += (i + 1) * (e.T(8 + i) - e.T(6 - i));
        v += (i + 1) * (e.L(8 + i) - e.L(6 - i));
      }
      // An up row rising by 1 per sample gives h = 408 and b = (2040 + 32) >> 6 = 32, which is one
      // step per sample after the final >> 5. The kernel's first argument is the formula below
      // taken at x = 0, y = 0, before the shift.
      const int a = 16 * (e.L(15) + e.T(15));
      const int b = (5 * h + 32) >> 6;
      const int c = (5 * v + 32) >> 6;
      // Clip1((a + b * (x - 7) + c * (y - 7) + 16) >> 5)
      KernelsOf(depth).intraPlane[WidthClass(16)](a - 7 * b - 7 * c + 16, b, c, 16, dst, stride);
      return;
    }
    default: {  // kIntra16x16Dc
      // Both edges give 32 samples and a shift of 5, one edge gives 16 and a shift of 4; half the
      // divisor is added for rounding.
      int dc = depth.mid;
      if (nb.hasUp && nb.hasLeft) {
        dc = (SumUp(e, 0, 16) + SumLeft(e, 0, 16) + 16) >> 5;
      } else if (nb.hasLeft) {
        dc = (SumLeft(e, 0, 16) + 8) >> 4;
      } else if (nb.hasUp) {
        dc = (SumUp(e, 0, 16) + 8) >> 4;
      }
      Fill<16>(dst, stride, 16, dc);
    }
  }
}

template <typename S>
void PredictIntraChroma(int mode, const IntraNeighboursOf<S>& nb, int blockHeight, S* dst,
                        ptrdiff_t stride, const SampleDepth<S>& depth) {
  CheckIntraChromaMode(mode, nb);
  constexpr int kWidth = 8;
  const int height = blockHeight == 16 ? 16 : 8;  // 4:2:2 or 4:2:0
  // MakeEdge takes the column length as a template argument, so the run-time height chooses
  // between two instantiations.
  const Edge<S> e = height == 16 ? MakeEdge<kWidth, 0, 16, true>(nb, depth.mid)
                                 : MakeEdge<kWidth, 0, 8, true>(nb, depth.mid);
  switch (mode) {
    case kIntraChromaHorizontal:
      for (int y = 0; y < height; ++y) Fill<kWidth>(dst + y * stride, stride, 1, nb.left[y]);
      return;
    case kIntraChromaVertical:
      return RepeatRow<kWidth>(dst, stride, height, nb.up);
    case kIntraChromaPlane: {
      // Moves the vertical centre from row 3 to row 7 for 16 rows, where v sums eight differences
      // instead of four. The factor for c changes to match: a column rising by 1 per row gives v =
      // 60 and (34 * 60 + 32) >> 6 = 32 for 8 rows, and v = 408 and (5 * 408 + 32) >> 6 = 32 for
      // 16.
      const int yCF = height == 16 ? 4 : 0;
      int h = 0;
      int v = 0;
      for (int i = 0; i < 4; ++i) h += (i + 1) * (e.T(4 + i) - e.T(2 - i));
      for (int i = 0; i < 4 + yCF; ++i) v += (i + 1) * (e.L(4 + yCF + i) - e.L(2 + yCF - i));
      const int a = 16 * (e.L(height - 1) + e.T(kWidth - 1));
      const int b = (34 * h + 32) >> 6;
      const int c = ((yCF ? 5 : 34) * v + 32) >> 6;
      // Clip1((a + b * (x - 3) + c * (y - 3 - yCF) + 16) >> 5)
      KernelsOf(depth).intraPlane[WidthClass(kWidth)](a - 3 * b - (3 + yCF) * c + 16, b, c, height,
                                                      dst, stride);
      return;
    }
    default:  // kIntraChromaDc, per 4x4 block
      for (int yO = 0; yO < height; yO += 4) {
        // Availability can differ between the halves, so one block may use the left column while
        // another in the same macroblock falls back to the up row.
        const bool left = yO < height / 2 ? nb.hasLeft : nb.hasLeftLower;
        for (int xO = 0; xO < kWidth; xO += 4) {
          // Both sums are taken regardless of availability and may consist of substituted mid
          // values, so they count only under the flags tested below.
          const int up = SumUp(e, xO, 4);
          const int side = SumLeft(e, yO, 4);
          int dc = depth.mid;
          // In 4:2:2 this selects (0, 0), (4, 4), (4, 8) and (4, 12), which average both edges
          // when they can. The remaining blocks touch one outer edge of the macroblock and use
          // that edge alone, taking the other only as a fallback.
          if ((xO == 0) == (yO == 0)) {  // (0, 0) and the blocks off both edges
            if (nb.hasUp && left) {
              dc = (up + side + 4) >> 3;
            } else if (left) {
              dc = (side + 2) >> 2;
            } else if (nb.hasUp) {
              dc = (up + 2) >> 2;
            }
          } else if (yO == 0) {  // top row: up first
            if (nb.hasUp) {
              dc = (up + 2) >> 2;
            } else if (left) {
              dc = (side + 2) >> 2;
            }
          } else if (left) {  // left column: left first
            dc = (side + 2) >> 2;
          } else if (nb.hasUp) {
            dc = (up + 2) >> 2;
          }
          Fill<4>(dst + yO * stride + xO, stride, 4, dc);
        }
      }
  }
}

// The templates are defined in this source file, so other files can link only to the
// instantiations listed here. A new public template must be added to the list to be usable for
// both sample types.
#define KELO_INTRA_PRED(S)                                                                  \
  template void GatherIntraNeighbours(const S*, ptrdiff_t, int, IntraNeighboursOf<S>&);     \
  template void GatherChromaNeighbours(const S*, ptrdiff_t, int, IntraNeighboursOf<S>&);    \
  template void CheckIntra4x4Mode(int, const IntraNeighboursOf<S>&);                        \
  template void CheckIntra8x8Mode(int, const IntraNeighboursOf<S>&);                        \
  template void CheckIntra16x16Mode(int, const IntraNeighboursOf<S>&);                      \
  template void CheckIntraChromaMode(int, const IntraNeighboursOf<S>&);                     \
  template IntraNeighboursOf<S> FilterIntra8x8References(const IntraNeighboursOf<S>&, int); \
  template void PredictIntra4x4(int, const IntraNeighboursOf<S>&, S*, ptrdiff_t,            \
                                const SampleDepth<S>&);                                     \
  template void PredictIntra8x8(int, const IntraNeighboursOf<S>&, S*, ptrdiff_t,            \
                                const SampleDepth<S>&);                                     \
  template void PredictIntra16x16(int, const IntraNeighboursOf<S>&, S*, ptrdiff_t,          \
                                  const SampleDepth<S>&);                                   \
  template void PredictIntraChroma(int, const IntraNeighboursOf<S>&, int, S*, ptrdiff_t,    \
                                   const SampleDepth<S>&);
KELO_INTRA_PRED(Sample)
KELO_INTRA_PRED(WideSample)
#undef KELO_INTRA_PRED

}  // namespace kelo
