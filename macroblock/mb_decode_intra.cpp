// Intra prediction of the current macroblock: neighbour samples through the neighbour
// derivation, the predictors of intra_pred.h and the residual.
#include <cstring>

#include "macroblock/intra_pred.h"
#include "macroblock/mb_decode.h"
#include "macroblock/mb_parse_residual.h"
#include "macroblock/transform.h"

namespace kelo {

namespace {

// Predicts intra macroblocks from already decoded neighbouring samples, which Fetch finds in the
// picture and CollectSquare gathers for a luma-like block. Each 4x4 or 8x8 block is predicted into
// the prediction buffer and reconstructed into the picture before the next one starts, because the
// next one reads those samples as its neighbours. Intra 16x16 and chroma are predicted whole, then
// get their residual. Lossless macroblocks with a horizontal or vertical mode take the DPCM path
// instead of the plain residual.
constexpr uint8_t kBlockOrder[4][4] = {
    {0, 1, 4, 5}, {2, 3, 6, 7}, {8, 9, 12, 13}, {10, 11, 14, 15}};

// Points into the picture itself and is null unless usable; x and y are relative to macroblock
// mbAddr, which may be the current one.
template <typename S>
struct SampleRef {
  bool usable = false;
  const S* sample = nullptr;
  int mbAddr = -1;
  int x = 0, y = 0;
};

// The neighbouring sample at (xN, yN) of component `plane`, usable for intra prediction when
// it is available and, with constrained_intra_pred_flag, intra coded.
template <typename S>
SampleRef<S> Fetch(const MbLayer& layer, const MbRecord& mb, int plane, int xN, int yN, int maxW,
                   int maxH) {
  SampleRef<S> s;
  const NeighbourLocation n = GetNeighbour(layer.pic.grid, mb, xN, yN, maxW, maxH);
  if (!n.available) return s;
  if (layer.slice->constrainedIntraPred && !layer.pic.intraFlags[n.mbAddr]) return s;
  // The origin is taken for the neighbour's own address, since in MBAFF frames its row distance
  // can differ from that of the current macroblock.
  const MbOriginOf<S> o = OriginOf<S>(layer, plane, n.mbAddr);
  s.usable = true;
  s.sample = o.samples + n.y * o.stride + n.x;
  s.mbAddr = n.mbAddr;
  s.x = n.x;
  s.y = n.y;
  return s;
}

// Up-right samples of block (x, y) of size n are usable when decoded before the block.
template <typename S>
bool UpRightDecoded(const MbRecord& mb, const SampleRef<S>& c, int x, int y) {
  if (!c.usable) return false;
  if (c.mbAddr != mb.addr) return true;
  // Inside the current macroblock the decoding order decides. Block (4, 4) has order 3 and its
  // up-right sample (8, 3) lies in block 4, not yet decoded; block (0, 4) has order 2 and finds
  // block 1 ready.
  return kBlockOrder[c.y >> 2][c.x >> 2] < kBlockOrder[y >> 2][x >> 2];
}

// Neighbours of the square block (x, y) of size n (4, 8 or 16) in a luma-like plane.
template <typename S>
IntraNeighboursOf<S> CollectSquare(const MbLayer& layer, const MbRecord& mb, int plane, int x,
                                   int y, int n) {
  IntraNeighboursOf<S> nb;
  const SampleRef<S> up = Fetch<S>(layer, mb, plane, x, y - 1, 16, 16);
  const SampleRef<S> upLeft = Fetch<S>(layer, mb, plane, x - 1, y - 1, 16, 16);
  if (up.usable) {
    nb.hasUp = true;
    // The run of n samples stays within one macroblock because x is a multiple of n, so a single
    // lookup covers it.
    std::memcpy(nb.up, up.sample, n * sizeof(S));
  }
  if (upLeft.usable) {
    nb.hasUpLeft = true;
    nb.upLeft = *upLeft.sample;
  }
  // The up-right samples continue the up row at index n; the 16x16 predictors do not use them.
  if (n < 16) {
    const SampleRef<S> upRight = Fetch<S>(layer, mb, plane, x + n, y - 1, 16, 16);
    if (UpRightDecoded(mb, upRight, x, y)) {
      nb.hasUpRight = true;
      std::memcpy(nb.up + n, upRight.sample, n * sizeof(S));
    }
  }
  // Without MBAFF the whole left column belongs to one macroblock, so one lookup and that
  // macroblock's stride are enough.
  if (!layer.slice->mbaff) {
    const SampleRef<S> left = Fetch<S>(layer, mb, plane, x - 1, y, 16, 16);
    if (left.usable) {
      nb.hasLeft = true;
      const MbOriginOf<S> o = OriginOf<S>(layer, plane, left.mbAddr);
      for (int i = 0; i < n; ++i) nb.left[i] = left.sample[i * o.stride];
    }
    return nb;
  }
  nb.hasLeft = true;
  // In MBAFF frames the left rows can come from either macroblock of the neighbouring pair, so
  // each row is looked up. One unusable row makes the whole left side unusable.
  for (int i = 0; i < n && nb.hasLeft; ++i) {
    const SampleRef<S> left = Fetch<S>(layer, mb, plane, x - 1, y + i, 16, 16);
    nb.hasLeft = left.usable;
    if (left.usable) nb.left[i] = *left.sample;
  }
  return nb;
}

// The 16x16 lossless residual with the horizontal or vertical DPCM of Intra_16x16.
template <typename S>
void ReconstructLossless16x16(MbLayer& layer, int plane, bool horizontal) {
  MbState& s = *layer.state;
  int r[256];
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) r[16 * y + x] = s.coef[plane][y][x];
  // Turns the differences into full residuals in place, so this must come before they are added to
  // the prediction.
  TransformBypassDpcm(r, 16, 16, 16, horizontal, layer.slice->coeffBound);
  const MbOriginOf<S> o = CurrentOrigin<S>(layer, plane);
  AddResidual(&PredOf<S>(s)[plane][0][0], 16, r, 16, 16, 16, o.samples, o.stride,
              DepthOf<S>(*layer.slice, plane));
}

// Luma modes 0 (vertical) and 1 (horizontal) have the same numbers as the DPCM directions, so the
// mode is returned as it is.
int DpcmOf(const MbLayer& layer, const MbRecord& mb, int mode) {
  return (IsLossless(*layer.slice, mb) && (mode == 0 || mode == 1)) ? mode : -1;
}

}  // namespace

template <typename S>
void DecodeIntraLuma(MbLayer& layer, MbRecord& mb, int plane) {
  MbState& s = *layer.state;
  auto& pred = PredOf<S>(s);
  const SampleDepth<S> depth = DepthOf<S>(*layer.slice, plane);
  if (mb.mbType == kMbIntra16x16) {
    const IntraNeighboursOf<S> nb = CollectSquare<S>(layer, mb, plane, 0, 0, 16);
    PredictIntra16x16(mb.i16PredMode, nb, &pred[plane][0][0], 16, depth);
    const int dpcm = DpcmOf(layer, mb, mb.i16PredMode);
    if (dpcm >= 0) {
      ReconstructLossless16x16<S>(layer, plane, dpcm == 1);
      return;
    }
    // The prediction of all 256 samples is complete by now, so the order of the blocks does not
    // matter here.
    for (int by = 0; by < 4; ++by)
      for (int bx = 0; bx < 4; ++bx) ReconstructBlock4x4<S>(layer, mb, plane, bx, by, -1);
    return;
  }
  // Sixteen modes per macroblock, in raster order of the 4x4 blocks. An 8x8 block reads the entry
  // of its top-left 4x4 block: q = 3 reads entry 10.
  const int8_t* modes = layer.pic.intraModes + mb.addr * 16;
  if (mb.mbType == kMbIntra8x8) {
    for (int q = 0; q < 4; ++q) {
      const int x = 8 * (q % 2);
      const int y = 8 * (q / 2);
      const int mode = modes[(y / 4) * 4 + x / 4];
      const IntraNeighboursOf<S> nb = CollectSquare<S>(layer, mb, plane, x, y, 8);
      PredictIntra8x8(mode, nb, &pred[plane][y][x], 16, depth);
      ReconstructBlock8x8<S>(layer, mb, plane, q, DpcmOf(layer, mb, mode));
    }
    return;
  }
  for (int k = 0; k < 16; ++k) {
    // Turns the decoding index into a block position, the inverse of kBlockOrder: k = 6 gives bx =
    // 2, by = 1.
    const int bx = (k / 4 % 2) * 2 + k % 2;
    const int by = (k / 8) * 2 + (k / 2) % 2;
    const int mode = modes[by * 4 + bx];
    const IntraNeighboursOf<S> nb = CollectSquare<S>(layer, mb, plane, 4 * bx, 4 * by, 4);
    PredictIntra4x4(mode, nb, &pred[plane][4 * by][4 * bx], 16, depth);
    if constexpr (sizeof(S) == 1) {  // SI macroblocks have 8-bit samples only
      if (mb.mbType == kMbSi) {
        // Stores the finished samples at once, as the blocks that follow predict from them.
        ReconstructSpBlock4x4(layer, mb, bx, by);
        continue;
      }
    }
    ReconstructBlock4x4<S>(layer, mb, plane, bx, by, DpcmOf(layer, mb, mode));
  }
}

template <typename S>
void DecodeIntraChroma(MbLayer& layer, MbRecord& mb) {
  const MbSliceParams& slice = *layer.slice;
  MbState& s = *layer.state;
  auto& pred = PredOf<S>(s);
  const SampleDepth<S> depth = DepthOf<S>(slice, 1);
  const int w = slice.mbWidthC;
  const int h = slice.mbHeightC;
  for (int c = 1; c < 3; ++c) {
    IntraNeighboursOf<S> nb;
    const SampleRef<S> up = Fetch<S>(layer, mb, c, 0, -1, w, h);
    const SampleRef<S> upLeft = Fetch<S>(layer, mb, c, -1, -1, w, h);
    if (up.usable) {
      nb.hasUp = true;
      std::memcpy(nb.up, up.sample, w * sizeof(S));
    }
    if (upLeft.usable) {
      nb.hasUpLeft = true;
      nb.upLeft = *upLeft.sample;
    }
    // Each half of the left column has its own flag. A field macroblock beside a frame pair takes
    // its upper rows from one macroblock and its lower rows from the other, and with constrained
    // intra prediction just one of them may be usable. For h = 16 the halves are rows 0 to 7 and 8
    // to 15.
    for (int half = 0; half < 2; ++half) {
      bool usable = true;
      for (int i = half * h / 2; i < (half + 1) * h / 2 && usable; ++i) {
        const SampleRef<S> left = Fetch<S>(layer, mb, c, -1, i, w, h);
        usable = left.usable;
        if (usable) nb.left[i] = *left.sample;
      }
      (half ? nb.hasLeftLower : nb.hasLeft) = usable;
    }
    PredictIntraChroma(mb.chromaPredMode, nb, h, &pred[c][0][0], 16, depth);
    if (mb.mbType == kMbSi) continue;  // after both components, by the SP process below
    // Chroma modes are numbered differently from luma: 1 is horizontal and 2 vertical, so DpcmOf
    // cannot be used.
    if (IsLossless(slice, mb) && (mb.chromaPredMode == 1 || mb.chromaPredMode == 2)) {
      // The whole chroma block takes the DPCM of its prediction direction (8.5.11.2).
      int r[16 * 16];
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) r[w * y + x] = s.coef[c][y][x];
      TransformBypassDpcm(r, w, w, h, mb.chromaPredMode == 1, slice.coeffBound);
      const MbOriginOf<S> o = CurrentOrigin<S>(layer, c);
      AddResidual(&pred[c][0][0], 16, r, w, w, h, o.samples, o.stride, depth);
      continue;
    }
    // The chroma part of cbp starts at 16. Below that there is no chroma residual and the
    // prediction is the final result, copied by rows because the two strides differ.
    if (mb.cbp < 16) {
      const MbOriginOf<S> o = CurrentOrigin<S>(layer, c);
      for (int y = 0; y < h; ++y) std::memcpy(o.samples + y * o.stride, pred[c][y], w * sizeof(S));
      continue;
    }
    // Two by two blocks for 4:2:0, two across and four down for 4:2:2.
    for (int by = 0; by < h / 4; ++by)
      for (int bx = 0; bx < w / 4; ++bx) ReconstructBlock4x4<S>(layer, mb, c, bx, by, -1);
  }
}

// The template bodies are in this source file, so both sample types must be instantiated here for
// callers in other files to link.
template void DecodeIntraLuma<Sample>(MbLayer&, MbRecord&, int);
template void DecodeIntraLuma<WideSample>(MbLayer&, MbRecord&, int);
template void DecodeIntraChroma<Sample>(MbLayer&, MbRecord&);
template void DecodeIntraChroma<WideSample>(MbLayer&, MbRecord&);

}  // namespace kelo
