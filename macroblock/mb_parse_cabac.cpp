// The syntax element readers of CABAC slices: the context index increments from the
// neighbouring macroblocks, partitions and blocks (9.3.3.1.1), then the readers of
// cabac_syntax.h and cabac_residual.h.
#include <cstdlib>

#include "macroblock/cabac_residual.h"
#include "macroblock/cabac_syntax.h"
#include "macroblock/mb_parse.h"
#include "macroblock/mb_parse_cabac.h"

namespace kelo {

namespace {

CabacDecoder& Decoder(MbLayer& layer) { return *layer.cabac; }

bool IsSkipped(const MbRecord& n) { return n.skipFlag != 0; }

// The macroblocks A (left) and B (above) of the current macroblock (6.4.11.1), or null.
const MbRecord* NeighbourMb(const MbLayer& layer, const MbRecord& mb, int xN, int yN) {
  const NeighbourLocation n = GetNeighbour(layer.pic.grid, mb, xN, yN, 16, 16);
  return n.available ? &layer.pic.records[n.mbAddr] : nullptr;
}

int MbTypeI(MbLayer& layer, MbRecord& mb) {
  int inc = 0;
  for (const MbRecord* n : {NeighbourMb(layer, mb, -1, 0), NeighbourMb(layer, mb, 0, -1)})
    inc += n && n->mbType != kMbIntra4x4 && n->mbType != kMbIntra8x8;
  return CabacReadMbTypeI(Decoder(layer), inc);
}

int MbType(MbLayer& layer, MbRecord& mb) {
  const MbRecord* a = NeighbourMb(layer, mb, -1, 0);
  const MbRecord* b = NeighbourMb(layer, mb, 0, -1);
  switch (layer.slice->sliceType) {
    case kMbSliceI: return MbTypeI(layer, mb);
    case kMbSliceSi: {
      const int prefix = (a && a->mbType != kMbSi) + (b && b->mbType != kMbSi);
      int suffix = 0;
      for (const MbRecord* n : {a, b})
        suffix += n && n->mbType != kMbIntra4x4 && n->mbType != kMbIntra8x8;
      return CabacReadMbTypeSI(Decoder(layer), prefix, suffix);
    }
    case kMbSliceB: {
      const int inc = (a && a->mbType != kMbSkipOrDirect) + (b && b->mbType != kMbSkipOrDirect);
      return CabacReadMbTypeB(Decoder(layer), inc);
    }
    default: return CabacReadMbTypeP(Decoder(layer));
  }
}

int SubMbType(MbLayer& layer, MbRecord&) {
  return layer.slice->sliceType == kMbSliceB ? CabacReadSubMbTypeB(Decoder(layer))
                                             : CabacReadSubMbTypeP(Decoder(layer));
}

bool Flag(MbLayer& layer, MbRecord& mb, int element) {
  if (element == kFlagFieldDecoding) return ReadFieldDecodingFlag(layer, mb);
  int inc = 0;
  for (const MbRecord* n : {NeighbourMb(layer, mb, -1, 0), NeighbourMb(layer, mb, 0, -1)})
    inc += n && n->transform8x8;
  return CabacReadTransformSize8x8Flag(Decoder(layer), inc);
}

int IntraPredMode(MbLayer& layer, MbRecord&) { return CabacReadIntraPredMode(Decoder(layer)); }

int ChromaPredMode(MbLayer& layer, MbRecord& mb) {
  int inc = 0;
  for (const MbRecord* n : {NeighbourMb(layer, mb, -1, 0), NeighbourMb(layer, mb, 0, -1)})
    inc += n && IsIntraMbType(n->mbType) && n->mbType != kMbIpcm && n->chromaPredMode != 0;
  return CabacReadIntraChromaPredMode(Decoder(layer), inc);
}

// condTermFlagN of ref_idx (9.3.3.1.1.6) for the partition neighbour at (xN, yN).
int RefIdxTerm(const MbLayer& layer, const MbRecord& mb, int list, int xN, int yN) {
  const NeighbourLocation n = GetNeighbour(layer.pic.grid, mb, xN, yN, 16, 16);
  if (!n.available) return 0;
  const MbRecord& nmb = layer.pic.records[n.mbAddr];
  if (IsIntraMbType(nmb.mbType) || IsSkipped(nmb) || nmb.mbType == kMbSkipOrDirect) return 0;
  const int q = (n.y / 8) * 2 + n.x / 8;
  if (nmb.mbType == kMb8x8 && nmb.subType[q] == kSubDirect) return 0;
  const MbPosition p = PositionOf(layer.pic.grid, n.mbAddr);
  const DecodedPicture& pic = *layer.pic.picture;
  const int refIdx = pic.mbMotion(p.mbX, p.mbY)[(n.y >> 2) * pic.blocksPerRow + (n.x >> 2)].refIdx[list];
  const bool fieldFromFrame = layer.slice->mbaff && !mb.mbField && nmb.mbField;
  return refIdx > (fieldFromFrame ? 1 : 0);
}

int RefIdx(MbLayer& layer, MbRecord& mb, int list, int) {
  const int x = 4 * layer.partitionBx;
  const int y = 4 * layer.partitionBy;
  const int inc = RefIdxTerm(layer, mb, list, x - 1, y) + 2 * RefIdxTerm(layer, mb, list, x, y - 1);
  return CabacReadRefIdx(Decoder(layer), inc);
}

// absMvdCompN (9.3.3.1.1.7) of the partition neighbour at (xN, yN).
int AbsMvdTerm(const MbLayer& layer, const MbRecord& mb, int list, int component, int xN, int yN) {
  const NeighbourLocation n = GetNeighbour(layer.pic.grid, mb, xN, yN, 16, 16);
  if (!n.available) return 0;
  const MbRecord& nmb = layer.pic.records[n.mbAddr];
  int v = std::abs(nmb.mvd[list][n.y >> 2][n.x >> 2][component]);
  if (component == 1 && layer.slice->mbaff && mb.mbField != nmb.mbField)
    v = mb.mbField ? v / 2 : v * 2;
  return v;
}

int Mvd(MbLayer& layer, MbRecord& mb, int list, int component) {
  const int x = 4 * layer.partitionBx;
  const int y = 4 * layer.partitionBy;
  const int sum = AbsMvdTerm(layer, mb, list, component, x - 1, y) +
                  AbsMvdTerm(layer, mb, list, component, x, y - 1);
  return CabacReadMvd(Decoder(layer), component, sum);
}

// condTermFlagN of the luma part of coded_block_pattern for the 8x8 block at (xN, yN).
uint8_t CbpLumaTerm(const MbLayer& layer, const MbRecord& mb, int xN, int yN) {
  const NeighbourLocation n = GetNeighbour(layer.pic.grid, mb, xN, yN, 16, 16);
  if (!n.available) return 0;
  const MbRecord& nmb = layer.pic.records[n.mbAddr];
  if (nmb.mbType == kMbIpcm) return 0;
  return ((nmb.cbp >> ((n.y / 8) * 2 + n.x / 8)) & 1) == 0;  // skipped macroblocks: cbp 0
}

void CbpChromaTerms(const MbRecord* n, uint8_t terms[2]) {
  if (!n) return;
  const int chroma = n->mbType == kMbIpcm ? 2 : (IsSkipped(*n) ? 0 : n->cbp >> 4);
  terms[0] = n->mbType == kMbIpcm || chroma != 0;
  terms[1] = n->mbType == kMbIpcm || chroma == 2;
}

int Cbp(MbLayer& layer, MbRecord& mb) {
  CbpNeighbourTerms t;
  t.lumaA[0] = CbpLumaTerm(layer, mb, -1, 0);
  t.lumaA[1] = CbpLumaTerm(layer, mb, -1, 8);
  t.lumaB[0] = CbpLumaTerm(layer, mb, 0, -1);
  t.lumaB[1] = CbpLumaTerm(layer, mb, 8, -1);
  CbpChromaTerms(NeighbourMb(layer, mb, -1, 0), t.chromaA);
  CbpChromaTerms(NeighbourMb(layer, mb, 0, -1), t.chromaB);
  return CabacReadCodedBlockPattern(Decoder(layer), t, layer.slice->chromaArrayType);
}

int QpDelta(MbLayer& layer, MbRecord&) {
  return CabacReadMbQpDelta(Decoder(layer), layer.qpDeltaPrev != 0);
}

// coded_block_flag of the neighbouring block (9.3.3.1.1.9) of a block of `kind` in `plane` at
// (xN, yN) of that plane's macroblock grid.
int CbfTerm(const MbLayer& layer, const MbRecord& mb, int kind, int plane, int xN, int yN) {
  const MbSliceParams& slice = *layer.slice;
  const bool chroma = kind == kResidualChromaDc || kind == kResidualChromaAc;
  const NeighbourLocation n =
      chroma ? GetNeighbour(layer.pic.grid, mb, xN, yN, slice.mbWidthC, slice.mbHeightC)
             : GetNeighbour(layer.pic.grid, mb, xN, yN, 16, 16);
  if (!n.available) return IsIntraMbType(mb.mbType) ? 1 : 0;
  const MbRecord& nmb = layer.pic.records[n.mbAddr];
  if (nmb.mbType == kMbIpcm) return 1;
  if (IsSkipped(nmb)) return 0;
  const uint64_t bits = nmb.nzBits[plane];
  switch (kind) {
    case kResidualLumaDc:
      return nmb.mbType == kMbIntra16x16 ? static_cast<int>((bits >> kCbfDcBit) & 1) : 0;
    case kResidualChromaDc:
      return (nmb.cbp >> 4) != 0 ? static_cast<int>((bits >> kCbfDcBit) & 1) : 0;
    case kResidualChromaAc:
      return (nmb.cbp >> 4) == 2 ? static_cast<int>((bits >> ((n.y >> 2) * 2 + (n.x >> 2))) & 1) : 0;
    default:
      break;
  }
  const int q = (n.y / 8) * 2 + n.x / 8;
  if (!((nmb.cbp >> q) & 1)) return 0;
  if (kind == kResidualLuma8x8) return nmb.transform8x8 ? (nmb.nzBits8x8[plane] >> q) & 1 : 0;
  if (nmb.transform8x8) {
    // 8x8 blocks carry no coded_block_flag of their own outside 4:4:4: it counts as 1.
    return slice.chromaArrayType == 3 ? (nmb.nzBits8x8[plane] >> q) & 1 : 1;
  }
  return static_cast<int>((bits >> ((n.y >> 2) * 4 + (n.x >> 2))) & 1);
}

int CtxBlockCat(int kind, int plane) {
  static constexpr int kLumaCats[3][4] = {{kCatLumaDc, kCatLumaAc, kCatLuma4x4, kCatLuma8x8},
                                          {kCatCbDc, kCatCbAc, kCatCb4x4, kCatCb8x8},
                                          {kCatCrDc, kCatCrAc, kCatCr4x4, kCatCr8x8}};
  switch (kind) {
    case kResidualChromaDc: return kCatChromaDc;
    case kResidualChromaAc: return kCatChromaAc;
    case kResidualLumaDc: return kLumaCats[plane][0];
    case kResidualLumaAc: return kLumaCats[plane][1];
    case kResidualLuma8x8: return kLumaCats[plane][3];
    default: return kLumaCats[plane][2];
  }
}

int ResidualBlock(MbLayer& layer, MbRecord& mb, int kind, int bx, int by, int startIdx,
                  int endIdx, int maxNumCoeff, int16_t* coeffLevel) {
  const MbSliceParams& slice = *layer.slice;
  const int plane = layer.plane;
  const int size = kind == kResidualLuma8x8 ? 8 : 4;
  int inc = kCodedBlockFlagInferred;
  if (kind != kResidualLuma8x8 || slice.chromaArrayType == 3) {
    const int x = kind == kResidualLumaDc || kind == kResidualChromaDc ? 0 : size * bx;
    const int y = kind == kResidualLumaDc || kind == kResidualChromaDc ? 0 : size * by;
    inc = CbfTerm(layer, mb, kind, plane, x - 1, y) + 2 * CbfTerm(layer, mb, kind, plane, x, y - 1);
  }
  const bool field = slice.structure != kFrame || (slice.mbaff && mb.mbField);
  const int n = DecodeCabacResidualBlock(Decoder(layer), CtxBlockCat(kind, plane), inc, field,
                                         startIdx, endIdx, maxNumCoeff, coeffLevel);
  if (n > 0) {
    switch (kind) {
      case kResidualLumaDc:
      case kResidualChromaDc: mb.nzBits[plane] |= 1ull << kCbfDcBit; break;
      case kResidualChromaAc: mb.nzBits[plane] |= 1ull << (by * 2 + bx); break;
      case kResidualLuma8x8:
        mb.nzBits8x8[plane] |= static_cast<uint8_t>(1 << (by * 2 + bx));
        break;
      default: mb.nzBits[plane] |= 1ull << (by * 4 + bx); break;
    }
  }
  return n;
}

}  // namespace

bool ReadMbSkipFlag(MbLayer& layer, const MbRecord& mb) {
  int inc = 0;
  for (const MbRecord* n : {NeighbourMb(layer, mb, -1, 0), NeighbourMb(layer, mb, 0, -1)})
    inc += n && !IsSkipped(*n);
  return CabacReadMbSkipFlag(Decoder(layer), layer.slice->sliceType == kMbSliceB, inc);
}

bool ReadFieldDecodingFlag(MbLayer& layer, const MbRecord& mb) {
  // Neighbouring pairs (6.4.10): A left, B above, counted when they are field pairs.
  const int inc = (mb.availA && layer.pic.records[mb.addrA].mbField) +
                  (mb.availB && layer.pic.records[mb.addrB].mbField);
  return CabacReadMbFieldDecodingFlag(Decoder(layer), inc);
}

const MbEntropyReaders kCabacReaders = {MbType, SubMbType, Flag, IntraPredMode, ChromaPredMode,
                                        RefIdx, Mvd,       Cbp,  QpDelta,       ResidualBlock};

}  // namespace kelo
