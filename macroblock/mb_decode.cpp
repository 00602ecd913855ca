/*
 * Turns a parsed macroblock into samples of the current picture. DecodeMacroblock picks the sample
 * type, and DecodeMacroblockOf records where each plane's samples go before it branches into PCM,
 * intra or inter decoding. Inter macroblocks are predicted completely into MbState.pred, copied to
 * the Predicted stage if that exists, and then combined with the residual block by block. The
 * block functions copy the prediction unchanged when there is nothing to add, and otherwise go
 * through the inverse transform or the lossless bypass.
 */
#include "macroblock/mb_decode.h"

#include <cstring>

#include "kernels/kernels_of.h"
#include "macroblock/mb_parse_residual.h"
#include "macroblock/transform.h"

namespace kelo {

namespace {

// The row distance in pred is 16 samples whatever W is, and stride counts samples of S, not bytes.
// W as a template argument gives memcpy a constant size.
template <int W, typename S>
void CopyRows(const S* pred, int h, S* dst, ptrdiff_t stride) {
  for (int y = 0; y < h; ++y) std::memcpy(dst + y * stride, pred + 16 * y, W * sizeof(S));
}

// Copies a w x h block of pred (rows 16 apart) into the picture; the common widths copy their
// rows with fixed-size moves instead of a call per row.
template <typename S>
void StorePrediction(const S* pred, int w, int h, S* dst, ptrdiff_t stride) {
  switch (w) {
    case 16:
      return CopyRows<16>(pred, h, dst, stride);
    case 8:
      return CopyRows<8>(pred, h, dst, stride);
    case 4:
      return CopyRows<4>(pred, h, dst, stride);
    default:
      for (int y = 0; y < h; ++y) std::memcpy(dst + y * stride, pred + 16 * y, w * sizeof(S));
  }
}

// A block can be flagged in coefBlocks and still hold only zeros. Its residual would be zero, so
// the callers store the prediction and do not note the block as transformed.
bool BlockIsZero(const int d[], int n) {
  for (int i = 0; i < n; ++i)
    if (d[i] != 0) return false;
  return true;
}

// Notes a block transformed from its coefficients (plane, 4x4 blocks from (bx, by), `size`
// 4 or 8 samples wide).
void NoteTransformed(MbState& s, int plane, int bx, int by, int size) {
  // Each plane owns 16 bits, one per 4x4 block in raster order, so plane 2 reaches bit 47 and the
  // shift needs 64 bits. An 8x8 block at (2, 0) of plane 1 sets bits 18, 19, 22 and 23.
  uint64_t bits = 1;
  if (size == 8) bits = 0x33;  // the four 4x4 blocks of an 8x8 block
  s.reconstructedBlocks |= bits << (16 * plane + 4 * by + bx);
}

// Copies MbState.pred of every plane into the Predicted stage.
template <typename S>
void StorePredictedView(MbLayer& layer) {
  const MbSliceParams& slice = *layer.slice;
  const int planes = slice.chromaArrayType == 0 ? 1 : 3;
  for (int p = 0; p < planes; ++p) {
    const bool luma = p == 0 || slice.chromaArrayType == 3;
    const MbOriginOf<S> o = PredictedOriginOf<S>(layer, p);
    // A null origin means that the stage has no planes, and the whole copy is skipped.
    if (o.samples == nullptr) return;
    StorePrediction(&PredOf<S>(*layer.state)[p][0][0], luma ? 16 : slice.mbWidthC,
                    luma ? 16 : slice.mbHeightC, o.samples, o.stride);
  }
}

// The parsed PCM samples sit in coef and are stored as they are, without prediction or transform.
// Afterwards the record is given the values that stand for a PCM macroblock.
template <typename S>
void ReconstructPcm(MbLayer& layer, MbRecord& mb) {
  const MbSliceParams& slice = *layer.slice;
  MbState& s = *layer.state;
  const int planes = slice.chromaArrayType == 0 ? 1 : 3;
  for (int p = 0; p < planes; ++p) {
    const MbOriginOf<S> o = CurrentOrigin<S>(layer, p);
    const int w = p ? slice.mbWidthC : 16;
    const int h = p ? slice.mbHeightC : 16;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) o.samples[y * o.stride + x] = static_cast<S>(s.coef[p][y][x]);
  }
  // An I_PCM macroblock counts as luma QP 0. The chroma QPs are derived from that 0 with each
  // plane's own offset, so they are computed rather than cleared.
  mb.qp = 0;
  for (int c = 0; c < 2; ++c)
    mb.qpC[c] = static_cast<int8_t>(ChromaQp(0, slice.chromaQpOffset[c], slice.qpBdOffsetC));
  mb.skipFlag = 0;
  // Marks all sixteen 4x4 luma blocks as coded, although no transform coefficients exist.
  mb.codedBits[0] = 0xFFFF;
  layer.qpDeltaPrev = 0;
}

// Residual of an inter macroblock (or of the luma-like planes of one) on top of pred.
template <typename S>
void ReconstructInterPlane(MbLayer& layer, MbRecord& mb, int plane) {
  const MbOriginOf<S> o = CurrentOrigin<S>(layer, plane);
  // The low four bits of cbp cover the four 8x8 luma blocks. If none is set, the plane is copied
  // in one piece instead of block by block.
  if ((mb.cbp & 15) == 0) {
    StorePrediction(&PredOf<S>(*layer.state)[plane][0][0], 16, 16, o.samples, o.stride);
    return;
  }
  if (mb.transform8x8) {
    // The final argument -1 turns off bypass DPCM, which applies to intra prediction only.
    for (int q = 0; q < 4; ++q) ReconstructBlock8x8<S>(layer, mb, plane, q, -1);
    return;
  }
  for (int by = 0; by < 4; ++by)
    for (int bx = 0; bx < 4; ++bx) ReconstructBlock4x4<S>(layer, mb, plane, bx, by, -1);
}

}  // namespace

template <typename S>
MbOriginOf<S> PredictedOriginOf(const MbLayer& layer, int plane) {
  PictureAnalysis::StagePlanes& planes = layer.pic.analysis->predicted;
  Plane& p = plane == 0 ? planes.luma : planes.chroma[plane - 1];
  // Callers must test for the null origin before they write.
  if (p.empty()) return {nullptr, 0};
  const bool luma = plane == 0 || layer.slice->chromaArrayType == 3;
  const MbState& s = *layer.state;
  return {p.rowOf<S>(luma ? s.pixY : s.pixCY) + (luma ? s.pixX : s.pixCX), p.stride()};
}

template <typename S>
MbOriginOf<S> OriginOf(const MbLayer& layer, int plane, int mbAddr) {
  DecodedPicture& pic = *layer.pic.picture;
  Plane& p = plane == 0 ? pic.luma : pic.chroma[plane - 1];
  const MbSliceParams& slice = *layer.slice;
  const bool luma = plane == 0 || slice.chromaArrayType == 3;
  const int w = luma ? 16 : slice.mbWidthC;
  const int h = luma ? 16 : slice.mbHeightC;
  const MbPosition pos = PositionOf(layer.pic.grid, mbAddr);
  // The field macroblocks of a pair interleave their rows: the top one starts at the pair's first
  // row, the bottom one at the next, and both step two rows. For h = 16 and mbY = 5, pairTop is 64
  // and the rows are 65, 67, 69 and so on; a frame macroblock would start at row 80. mbField must
  // therefore be set in the record before this call.
  if (slice.mbaff && layer.pic.records[mbAddr].mbField) {
    const int pairTop = 2 * h * (pos.mbY / 2);
    return {p.rowOf<S>(pairTop + pos.mbY % 2) + pos.mbX * w, 2 * p.stride()};
  }
  return {p.rowOf<S>(pos.mbY * h) + pos.mbX * w, p.stride()};
}

template <typename S>
void ReconstructBlock4x4(MbLayer& layer, MbRecord& mb, int plane, int bx, int by, int dpcm) {
  MbState& s = *layer.state;
  const S* pred = &PredOf<S>(s)[plane][4 * by][4 * bx];
  const MbOriginOf<S> o = CurrentOrigin<S>(layer, plane);
  S* dst = o.samples + 4 * by * o.stride + 4 * bx;
  // Uses the bit layout of NoteTransformed. With the bit clear, coef is not read at all.
  if (!((s.coefBlocks >> (16 * plane + 4 * by + bx)) & 1)) {  // no coefficient was placed
    StorePrediction(pred, 4, 4, dst, o.stride);
    return;
  }
  const SampleDepth<S> depth = DepthOf<S>(*layer.slice, plane);
  int d[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) d[4 * i + j] = s.coef[plane][4 * by + i][4 * bx + j];
  if (BlockIsZero(d, 16)) {
    StorePrediction(pred, 4, 4, dst, o.stride);
    return;
  }
  int r[16];
  // In lossless mode the coefficients are the residual itself. A dpcm of 0 or 1 selects a
  // direction for accumulating it, and a negative value leaves it as it is. Such blocks are not
  // noted as transformed.
  if (IsLossless(*layer.slice, mb)) {
    std::memcpy(r, d, sizeof r);
    if (dpcm >= 0) TransformBypassDpcm(r, 4, 4, 4, dpcm == 1, layer.slice->coeffBound);
  } else {
    KernelsOf(depth).inverse4x4(d, r);
    NoteTransformed(s, plane, bx, by, 4);
  }
  AddResidual(pred, 16, r, 4, 4, 4, dst, o.stride, depth);
}

template <typename S>
void ReconstructBlock8x8(MbLayer& layer, MbRecord& mb, int plane, int q, int dpcm) {
  MbState& s = *layer.state;
  const int x0 = 8 * (q % 2);
  const int y0 = 8 * (q / 2);
  const S* pred = &PredOf<S>(s)[plane][y0][x0];
  const MbOriginOf<S> o = CurrentOrigin<S>(layer, plane);
  S* dst = o.samples + y0 * o.stride + x0;
  // Tests only the bit of the top-left 4x4 block, so whoever places 8x8 coefficients must set that
  // one. y0 equals 4 * by, which makes it bit 10 for q = 3 in plane 0.
  if (!((s.coefBlocks >> (16 * plane + y0 + x0 / 4)) & 1)) {  // no coefficient was placed
    StorePrediction(pred, 8, 8, dst, o.stride);
    return;
  }
  const SampleDepth<S> depth = DepthOf<S>(*layer.slice, plane);
  int d[64];
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) d[8 * i + j] = s.coef[plane][y0 + i][x0 + j];
  if (BlockIsZero(d, 64)) {
    StorePrediction(pred, 8, 8, dst, o.stride);
    return;
  }
  int r[64];
  if (IsLossless(*layer.slice, mb)) {
    std::memcpy(r, d, sizeof r);
    if (dpcm >= 0) TransformBypassDpcm(r, 8, 8, 8, dpcm == 1, layer.slice->coeffBound);
  } else {
    KernelsOf(depth).inverse8x8(d, r);
    NoteTransformed(s, plane, x0 / 4, y0 / 4, 8);
  }
  AddResidual(pred, 16, r, 8, 8, 8, dst, o.stride, depth);
}

namespace {

template <typename S>
void DecodeMacroblockOf(MbLayer& layer, MbRecord& mb) {
  const MbSliceParams& slice = *layer.slice;
  const int planes = slice.chromaArrayType == 0 ? 1 : 3;
  // The origins must be in place before any of the branches below writes samples.
  for (int p = 0; p < planes; ++p) {
    const MbOriginOf<S> o = OriginOf<S>(layer, p, mb.addr);
    layer.origin[p] = o.samples;
    layer.originStride[p] = o.stride;
  }
  if (mb.mbType == kMbIpcm) {
    ReconstructPcm<S>(layer, mb);
    return;
  }
  constexpr bool kEightBit = sizeof(S) == 1;  // SP and SI slices have 8-bit samples only
  const int lumaPlanes = slice.chromaArrayType == 3 ? 3 : 1;
  // Intra blocks are predicted from samples reconstructed just before them, so prediction and
  // residual alternate within these calls. The Predicted stage can be filled only once the whole
  // macroblock is done.
  if (IsIntraMbType(mb.mbType)) {
    *layer.pic.toolFlags |= kToolIntraPrediction;
    for (int p = 0; p < lumaPlanes; ++p) DecodeIntraLuma<S>(layer, mb, p);
    if (slice.chromaArrayType == 1 || slice.chromaArrayType == 2) DecodeIntraChroma<S>(layer, mb);
    if constexpr (kEightBit) {
      if (mb.mbType == kMbSi) ReconstructSpChroma(layer, mb);
    }
    StorePredictedView<S>(layer);
    return;
  }
  PredictInter<S>(layer, mb);
  StorePredictedView<S>(layer);
  // The SP and SI functions are not templates and handle 8-bit samples only; if constexpr drops
  // the calls for wide samples.
  if constexpr (kEightBit) {
    if (slice.sliceType == kMbSliceSp) {
      ReconstructSp(layer, mb);
      return;
    }
  }
  for (int p = 0; p < lumaPlanes; ++p) ReconstructInterPlane<S>(layer, mb, p);
  // Monochrome pictures have no chroma, and in 4:4:4 the loop above has already handled Cb and Cr
  // like luma.
  if (slice.chromaArrayType != 1 && slice.chromaArrayType != 2) return;
  const int w = slice.mbWidthC;
  const int h = slice.mbHeightC;
  for (int c = 1; c < 3; ++c) {
    // Chroma residual is signalled in the cbp bits above the low four, so a value below 16 means
    // prediction only.
    if (mb.cbp < 16) {
      const MbOriginOf<S> o = CurrentOrigin<S>(layer, c);
      StorePrediction(&PredOf<S>(*layer.state)[c][0][0], w, h, o.samples, o.stride);
      continue;
    }
    for (int by = 0; by < h / 4; ++by)
      for (int bx = 0; bx < w / 4; ++bx) ReconstructBlock4x4<S>(layer, mb, c, bx, by, -1);
  }
}

}  // namespace

// A sampleBytes of 2 selects wide samples; any other value is handled as 8-bit.
void DecodeMacroblock(MbLayer& layer, MbRecord& mb) {
  if (layer.slice->sampleBytes == 2) {
    DecodeMacroblockOf<WideSample>(layer, mb);
  } else {
    DecodeMacroblockOf<Sample>(layer, mb);
  }
}

// Intra macroblocks and those of SP slices are decoded in full. For the others only the inter
// references are checked, without reconstruction here.
void CheckMacroblock(MbLayer& layer, MbRecord& mb) {
  if (IsIntraMbType(mb.mbType) || layer.slice->sliceType == kMbSliceSp) {
    DecodeMacroblock(layer, mb);
    return;
  }
  CheckInterReferences(layer, mb);
}

// Makes the exported templates available to other source files for both sample types; a new one
// has to be listed here.
#define KELO_MB_DECODE(S)                                                        \
  template MbOriginOf<S> OriginOf<S>(const MbLayer&, int, int);                  \
  template MbOriginOf<S> PredictedOriginOf<S>(const MbLayer&, int);              \
  template void ReconstructBlock4x4<S>(MbLayer&, MbRecord&, int, int, int, int); \
  template void ReconstructBlock8x8<S>(MbLayer&, MbRecord&, int, int, int);
KELO_MB_DECODE(Sample)
KELO_MB_DECODE(WideSample)
#undef KELO_MB_DECODE

}  // namespace kelo
