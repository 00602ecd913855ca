#include "macroblock/cabac_syntax.h"

namespace kelo {

namespace {

// ctxIdxOffset values of Table 9-34.
constexpr int kMbTypeSIPrefix = 0;
constexpr int kMbTypeI = 3;
constexpr int kMbSkipP = 11;
constexpr int kMbTypePPrefix = 14;
constexpr int kMbTypePSuffix = 17;
constexpr int kSubMbTypeP = 21;
constexpr int kMbSkipB = 24;
constexpr int kMbTypeBPrefix = 27;
constexpr int kMbTypeBSuffix = 32;
constexpr int kSubMbTypeB = 36;
constexpr int kMvdOffset[2] = {40, 47};
constexpr int kRefIdx = 54;
constexpr int kMbQpDelta = 60;
constexpr int kIntraChromaPredMode = 64;
constexpr int kPrevIntraPredModeFlag = 68;
constexpr int kRemIntraPredMode = 69;
constexpr int kMbFieldDecodingFlag = 70;
constexpr int kCbpLuma = 73;
constexpr int kCbpChroma = 77;
constexpr int kTransformSize8x8Flag = 399;

constexpr int kMvdUCoff = 9;
// Largest Exp-Golomb order of the mvd suffix read; |mvd| stays far below 2^20.
constexpr int kMaxMvdSuffixOrder = 20;

// mb_type of I macroblocks (Table 9-36), given the context of bin 0. iSlice selects the
// contexts of bins 2 and up: offset 3 in I and SI slices, the suffix offsets 17 (P, SP) and
// 32 (B) otherwise (Table 9-39). Returns 0 I_NxN, 1..24 Intra_16x16, 25 I_PCM.
int ReadIntraMbType(CabacDecoder& d, int bin0CtxIdx, int offset, bool iSlice) {
  if (!CabacDecodeBin(d, bin0CtxIdx)) return 0;
  if (CabacDecodeTerminate(d)) return 25;
  const int lumaAll = CabacDecodeBin(d, offset + (iSlice ? 3 : 1));  // CodedBlockPatternLuma 15
  int chroma = CabacDecodeBin(d, offset + (iSlice ? 4 : 2));         // CodedBlockPatternChroma
  if (chroma) chroma += CabacDecodeBin(d, offset + (iSlice ? 5 : 2));
  const int predHigh = CabacDecodeBin(d, offset + (iSlice ? 6 : 3));  // Intra16x16PredMode
  const int predLow = CabacDecodeBin(d, offset + (iSlice ? 7 : 3));
  return 1 + (predHigh << 1 | predLow) + 4 * chroma + 12 * lumaAll;
}

// Unary count of 1 bins: bin 0 with ctx0, bin 1 with ctx1, the others with ctxRest.
int ReadUnary(CabacDecoder& d, int ctx0, int ctx1, int ctxRest, int maxValue) {
  if (!CabacDecodeBin(d, ctx0)) return 0;
  int value = 1;
  if (!CabacDecodeBin(d, ctx1)) return value;
  while (++value < maxValue && CabacDecodeBin(d, ctxRest)) {
  }
  return value;
}

}  // namespace

bool CabacReadMbSkipFlag(CabacDecoder& d, bool bSlice, int ctxIdxInc) {
  return CabacDecodeBin(d, (bSlice ? kMbSkipB : kMbSkipP) + ctxIdxInc) != 0;
}

bool CabacReadMbFieldDecodingFlag(CabacDecoder& d, int ctxIdxInc) {
  return CabacDecodeBin(d, kMbFieldDecodingFlag + ctxIdxInc) != 0;
}

int CabacReadMbTypeI(CabacDecoder& d, int ctxIdxInc) {
  return ReadIntraMbType(d, kMbTypeI + ctxIdxInc, kMbTypeI, true);
}

int CabacReadMbTypeSI(CabacDecoder& d, int prefixCtxIdxInc, int suffixCtxIdxInc) {
  if (!CabacDecodeBin(d, kMbTypeSIPrefix + prefixCtxIdxInc)) return 0;
  return 1 + ReadIntraMbType(d, kMbTypeI + suffixCtxIdxInc, kMbTypeI, true);
}

int CabacReadMbTypeP(CabacDecoder& d) {
  if (CabacDecodeBin(d, kMbTypePPrefix))
    return 5 + ReadIntraMbType(d, kMbTypePSuffix, kMbTypePSuffix, false);
  if (!CabacDecodeBin(d, kMbTypePPrefix + 1)) return CabacDecodeBin(d, kMbTypePPrefix + 2) ? 3 : 0;
  return CabacDecodeBin(d, kMbTypePPrefix + 3) ? 1 : 2;
}

int CabacReadMbTypeB(CabacDecoder& d, int ctxIdxInc) {
  constexpr int kRest = kMbTypeBPrefix + 5;
  if (!CabacDecodeBin(d, kMbTypeBPrefix + ctxIdxInc)) return 0;  // B_Direct_16x16
  if (!CabacDecodeBin(d, kMbTypeBPrefix + 3)) return 1 + CabacDecodeBin(d, kRest);
  const int b2 = CabacDecodeBin(d, kMbTypeBPrefix + 4);
  const int b3 = CabacDecodeBin(d, kRest);
  const int b4 = CabacDecodeBin(d, kRest);
  const int b5 = CabacDecodeBin(d, kRest);
  if (!b2) return 3 + (b3 << 2 | b4 << 1 | b5);
  if (!b3) return 12 + (b4 << 2 | b5 << 1 | CabacDecodeBin(d, kRest));
  if (b4) return b5 ? 22 : 11;  // B_8x8, B_L1_L0_8x16
  if (b5) return 23 + ReadIntraMbType(d, kMbTypeBSuffix, kMbTypeBSuffix, false);
  return 20 + CabacDecodeBin(d, kRest);
}

int CabacReadSubMbTypeP(CabacDecoder& d) {
  if (CabacDecodeBin(d, kSubMbTypeP)) return 0;
  if (!CabacDecodeBin(d, kSubMbTypeP + 1)) return 1;
  return CabacDecodeBin(d, kSubMbTypeP + 2) ? 2 : 3;
}

int CabacReadSubMbTypeB(CabacDecoder& d) {
  constexpr int kRest = kSubMbTypeB + 3;
  if (!CabacDecodeBin(d, kSubMbTypeB)) return 0;  // B_Direct_8x8
  if (!CabacDecodeBin(d, kSubMbTypeB + 1)) return 1 + CabacDecodeBin(d, kRest);
  if (!CabacDecodeBin(d, kSubMbTypeB + 2)) {
    const int b3 = CabacDecodeBin(d, kRest);
    return 3 + (b3 << 1 | CabacDecodeBin(d, kRest));
  }
  if (CabacDecodeBin(d, kRest)) return 11 + CabacDecodeBin(d, kRest);
  const int b4 = CabacDecodeBin(d, kRest);
  return 7 + (b4 << 1 | CabacDecodeBin(d, kRest));
}

int CabacReadRefIdx(CabacDecoder& d, int ctxIdxInc) {
  return ReadUnary(d, kRefIdx + ctxIdxInc, kRefIdx + 4, kRefIdx + 5, kCabacMaxRefIdx);
}

int CabacReadMvd(CabacDecoder& d, int component, int absMvdSum) {
  CabacEngine e = d.engine;  // in registers for the bins below
  CabacContext* const contexts = d.contexts + kMvdOffset[component];
  const int inc = absMvdSum < 3 ? 0 : absMvdSum <= 32 ? 1 : 2;
  // Prefix: TU with cMax = uCoff; bins 1, 2, 3 use increments 3, 4, 5, the others 6.
  int value = 0;
  if (CabacDecodeBin(e, contexts[inc])) {
    value = 1;
    while (value < kMvdUCoff && CabacDecodeBin(e, contexts[value < 4 ? value + 2 : 6])) ++value;
  }
  if (value == kMvdUCoff) {
    // Suffix: Exp-Golomb of order 3 with bypass bins.
    int k = 3;
    int suffix = 0;
    while (k < kMaxMvdSuffixOrder && CabacDecodeBypass(e)) {
      suffix += 1 << k;
      ++k;
    }
    while (k-- > 0) suffix += CabacDecodeBypass(e) << k;
    value += suffix;
  }
  if (value != 0 && CabacDecodeBypass(e)) value = -value;
  d.engine = e;
  return value;
}

int CabacReadMbQpDelta(CabacDecoder& d, bool prevMbQpDeltaNonZero) {
  const int mapped = ReadUnary(d, kMbQpDelta + (prevMbQpDeltaNonZero ? 1 : 0), kMbQpDelta + 2,
                               kMbQpDelta + 3, kCabacMaxMbQpDeltaBins);
  return (mapped & 1) ? (mapped + 1) / 2 : -(mapped / 2);  // Table 9-3
}

int CabacReadIntraChromaPredMode(CabacDecoder& d, int ctxIdxInc) {
  return ReadUnary(d, kIntraChromaPredMode + ctxIdxInc, kIntraChromaPredMode + 3,
                   kIntraChromaPredMode + 3, 3);
}

int CabacReadIntraPredMode(CabacDecoder& d) {
  if (CabacDecodeBin(d, kPrevIntraPredModeFlag)) return -1;
  // FL with cMax 7: bin 0 is the least significant bit.
  const int b0 = CabacDecodeBin(d, kRemIntraPredMode);
  const int b1 = CabacDecodeBin(d, kRemIntraPredMode);
  return b0 | b1 << 1 | CabacDecodeBin(d, kRemIntraPredMode) << 2;
}

int CabacReadCodedBlockPattern(CabacDecoder& d, const CbpNeighbourTerms& terms,
                               int chromaArrayType) {
  // Prefix: FL with cMax 15, bin k is the bit of 8x8 block k. A neighbour inside the
  // macroblock counts (condTermFlag 1) when its bin was 0.
  int luma = 0;
  for (int k = 0; k < 4; ++k) {
    const int condA = (k & 1) ? ((luma >> (k - 1)) & 1) ^ 1 : terms.lumaA[k >> 1];
    const int condB = (k & 2) ? ((luma >> (k - 2)) & 1) ^ 1 : terms.lumaB[k & 1];
    luma |= CabacDecodeBin(d, kCbpLuma + condA + 2 * condB) << k;
  }
  int chroma = 0;
  if (chromaArrayType == 1 || chromaArrayType == 2) {
    // Suffix: TU with cMax 2 (9-11).
    if (CabacDecodeBin(d, kCbpChroma + terms.chromaA[0] + 2 * terms.chromaB[0]))
      chroma = 1 + CabacDecodeBin(d, kCbpChroma + 4 + terms.chromaA[1] + 2 * terms.chromaB[1]);
  }
  return luma | chroma << 4;
}

bool CabacReadTransformSize8x8Flag(CabacDecoder& d, int ctxIdxInc) {
  return CabacDecodeBin(d, kTransformSize8x8Flag + ctxIdxInc) != 0;
}

bool CabacReadEndOfSliceFlag(CabacDecoder& d) {
  return CabacDecodeTerminate(d) != 0;
}

}  // namespace kelo
