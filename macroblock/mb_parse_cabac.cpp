// The syntax element readers of CABAC slices: the context index increments from the
// neighbours (cabac_neighbour_ctx.h), then the readers of cabac_syntax.h and cabac_residual.h.
#include "macroblock/mb_parse_cabac.h"

#include "macroblock/cabac_neighbour_ctx.h"
#include "macroblock/cabac_residual.h"
#include "macroblock/cabac_syntax.h"

namespace kelo {

namespace {

CabacDecoder& Decoder(MbLayer& layer) {
  return *layer.cabac;
}

int MbType(MbLayer& layer, MbRecord& mb) {
  switch (layer.slice->sliceType) {
    case kMbSliceI:
      return CabacReadMbTypeI(Decoder(layer), MbTypeICtxInc(layer, mb));
    case kMbSliceSi:
      return CabacReadMbTypeSI(Decoder(layer), MbTypeSiPrefixCtxInc(layer, mb),
                               MbTypeICtxInc(layer, mb));
    case kMbSliceB:
      return CabacReadMbTypeB(Decoder(layer), MbTypeBCtxInc(layer, mb));
    // P and SP slices end up here; their type needs no increment from the neighbours.
    default:
      return CabacReadMbTypeP(Decoder(layer));
  }
}

int SubMbType(MbLayer& layer, MbRecord&) {
  return layer.slice->sliceType == kMbSliceB ? CabacReadSubMbTypeB(Decoder(layer))
                                             : CabacReadSubMbTypeP(Decoder(layer));
}

bool Flag(MbLayer& layer, MbRecord& mb, int element) {
  // Shares its function with the look-ahead in ReadSkipCabac, so both choose the context alike.
  if (element == kFlagFieldDecoding) return ReadFieldDecodingFlag(layer, mb);
  return CabacReadTransformSize8x8Flag(Decoder(layer), TransformSize8x8FlagCtxInc(layer, mb));
}

int IntraPredMode(MbLayer& layer, MbRecord&) {
  return CabacReadIntraPredMode(Decoder(layer));
}

int ChromaPredMode(MbLayer& layer, MbRecord& mb) {
  return CabacReadIntraChromaPredMode(Decoder(layer), IntraChromaPredModeCtxInc(layer, mb));
}

// The count goes unused because the CABAC code of ref_idx does not depend on it; ReadRefIdx checks
// the range afterwards.
int RefIdx(MbLayer& layer, MbRecord& mb, int list, int) {
  return CabacReadRefIdx(Decoder(layer), RefIdxCtxInc(layer, mb, list));
}

// The context comes from the neighbours' stored differences, so ReadMvd must have entered those of
// earlier partitions into the record.
int Mvd(MbLayer& layer, MbRecord& mb, int list, int component) {
  return CabacReadMvd(Decoder(layer), component, AbsMvdSum(layer, mb, list, component));
}

int Cbp(MbLayer& layer, MbRecord& mb) {
  return CabacReadCodedBlockPattern(Decoder(layer), CodedBlockPatternTerms(layer, mb),
                                    layer.slice->chromaArrayType);
}

int QpDelta(MbLayer& layer, MbRecord&) {
  // Only whether the previous change was non-zero matters, not its size.
  return CabacReadMbQpDelta(Decoder(layer), layer.qpDeltaPrev != 0);
}

int CtxBlockCat(int kind, int plane) {
  // Rows are the colour components, columns DC, AC, 4x4 and 8x8. An AC block of plane 2 gives
  // kCatCrAc; the chroma kinds below ignore the plane.
  static constexpr int kLumaCats[3][4] = {{kCatLumaDc, kCatLumaAc, kCatLuma4x4, kCatLuma8x8},
                                          {kCatCbDc, kCatCbAc, kCatCb4x4, kCatCb8x8},
                                          {kCatCrDc, kCatCrAc, kCatCr4x4, kCatCr8x8}};
  switch (kind) {
    case kResidualChromaDc:
      return kCatChromaDc;
    case kResidualChromaAc:
      return kCatChromaAc;
    case kResidualLumaDc:
      return kLumaCats[plane][0];
    case kResidualLumaAc:
      return kLumaCats[plane][1];
    case kResidualLuma8x8:
      return kLumaCats[plane][3];
    default:
      return kLumaCats[plane][2];
  }
}

// Enters a decoded coded_block_flag 1 into the record, where the neighbours' increments read it.
void MarkCoded(MbRecord& mb, int kind, int plane, int bx, int by) {
  switch (kind) {
    case kResidualLumaDc:
    case kResidualChromaDc:
      mb.nzBits[plane] |= 1ull << kCbfDcBit;
      break;
    case kResidualChromaAc:
      // Chroma has two blocks per row, against four in the default case: (1, 3) sets bit 7 here,
      // while (3, 1) sets bit 7 there.
      mb.nzBits[plane] |= 1ull << (by * 2 + bx);
      break;
    case kResidualLuma8x8:
      // Kept apart from the 4x4 bits, so a block coded as 8x8 sets nothing in nzBits.
      mb.nzBits8x8[plane] |= static_cast<uint8_t>(1 << (by * 2 + bx));
      break;
    default:
      mb.nzBits[plane] |= 1ull << (by * 4 + bx);
      break;
  }
}

int ResidualBlock(MbLayer& layer, MbRecord& mb, int kind, int bx, int by, int startIdx, int endIdx,
                  int maxNumCoeff, BlockLevels& levels) {
  const MbSliceParams& slice = *layer.slice;
  // The component is not an argument, so the caller has to set layer.plane before each block.
  const int plane = layer.plane;
  // 8x8 blocks carry a coded_block_flag only in 4:4:4.
  const int inc = kind != kResidualLuma8x8 || slice.chromaArrayType == 3
                      ? CodedBlockFlagCtxInc(layer, mb, kind, plane, bx, by)
                      : kCodedBlockFlagInferred;
  // True for every macroblock of a field picture but only for field pairs in an MBAFF frame, since
  // field blocks use their own significance contexts.
  const bool field = slice.structure != kFrame || (slice.mbaff && mb.mbField);
  const int n = DecodeCabacResidualBlock(Decoder(layer), CtxBlockCat(kind, plane), inc, field,
                                         startIdx, endIdx, maxNumCoeff, levels);
  // A block without levels leaves its bit at the 0 from StartMacroblock, which is what a
  // coded_block_flag of 0 means to later neighbours.
  if (n > 0) MarkCoded(mb, kind, plane, bx, by);
  return n;
}

}  // namespace

// Takes the record as const and stores nothing in it, which lets ReadSkipCabac try it on a
// temporary record.
bool ReadMbSkipFlag(MbLayer& layer, const MbRecord& mb) {
  return CabacReadMbSkipFlag(Decoder(layer), layer.slice->sliceType == kMbSliceB,
                             MbSkipFlagCtxInc(layer, mb));
}

bool ReadFieldDecodingFlag(MbLayer& layer, const MbRecord& mb) {
  return CabacReadMbFieldDecodingFlag(Decoder(layer), FieldDecodingFlagCtxInc(layer, mb));
}

// Positional initialisation: the order must match the members of MbEntropyReaders. Several readers
// share one signature, so swapping two of them would still compile.
const MbEntropyReaders kCabacReaders = {MbType, SubMbType, Flag, IntraPredMode, ChromaPredMode,
                                        RefIdx, Mvd,       Cbp,  QpDelta,       ResidualBlock};

}  // namespace kelo
