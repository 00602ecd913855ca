#include "macroblock/cabac_residual.h"

#include <algorithm>
#include <array>

namespace kelo {

namespace {

// <generated residual_tables>
// clang-format off
// Table 9-43, by levelListIdx 0..62.
constexpr uint8_t kSigCtxIdxInc8x8Frame[63] = {
    0, 1, 2, 3, 4, 5, 5, 4, 4, 3, 3, 4, 4, 4, 5, 5,
    4, 4, 4, 4, 3, 3, 6, 7, 7, 7, 8, 9, 10, 9, 8, 7,
    7, 6, 11, 12, 13, 11, 6, 7, 8, 9, 14, 10, 9, 8, 6, 11,
    12, 13, 11, 6, 9, 14, 10, 9, 11, 12, 13, 11, 14, 10, 12,
};
constexpr uint8_t kSigCtxIdxInc8x8Field[63] = {
    0, 1, 1, 2, 2, 3, 3, 4, 5, 6, 7, 7, 7, 8, 4, 5,
    6, 9, 10, 10, 8, 11, 12, 11, 9, 9, 10, 10, 8, 11, 12, 11,
    9, 9, 10, 10, 8, 11, 12, 11, 9, 9, 10, 10, 8, 13, 13, 9,
    9, 10, 10, 8, 13, 13, 9, 9, 10, 10, 14, 14, 14, 14, 14,
};
constexpr uint8_t kLastCtxIdxInc8x8[63] = {
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4,
    5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7, 8, 8, 8,
};
// Table 9-40, ctxIdxBlockCatOffset by ctxBlockCat.
constexpr uint8_t kCodedBlockFlagCatOffset[14] = {0, 4, 8, 12, 16, 0, 0, 4, 8, 4, 0, 4, 8, 8};
constexpr uint8_t kSignificantCatOffset[14] = {0, 15, 29, 44, 47, 0, 0, 15, 29, 0, 0, 15, 29, 0};
constexpr uint8_t kAbsLevelCatOffset[14] = {0, 10, 20, 30, 39, 0, 0, 10, 20, 0, 0, 10, 20, 0};
// clang-format on
// </generated residual_tables>

// ctxIdxOffset of Table 9-34 by ctxBlockCat group: below 5 (luma and 4:2:0/4:2:2 chroma),
// 5 (luma 8x8), 6..8 (Cb), 9 (Cb 8x8), 10..12 (Cr), 13 (Cr 8x8).
struct CatOffsets {
  int below5, luma8x8, cb, cb8x8, cr, cr8x8;
};

constexpr std::array<uint16_t, 14> BaseByCat(CatOffsets o, const uint8_t (&catOffset)[14]) {
  std::array<uint16_t, 14> base{};
  for (int cat = 0; cat < 14; ++cat) {
    int offset = o.below5;
    if (cat == kCatLuma8x8)
      offset = o.luma8x8;
    else if (cat == kCatCb8x8)
      offset = o.cb8x8;
    else if (cat == kCatCr8x8)
      offset = o.cr8x8;
    else if (cat > kCatLuma8x8 && cat < kCatCb8x8)
      offset = o.cb;
    else if (cat > kCatCb8x8)
      offset = o.cr;
    base[cat] = static_cast<uint16_t>(offset + catOffset[cat]);
  }
  return base;
}

// coded_block_flag: the three 8x8 categories share the offset 1012.
constexpr auto kCodedBlockFlagBase =
    BaseByCat({85, 1012, 460, 1012, 472, 1012}, kCodedBlockFlagCatOffset);
// significant_coeff_flag and last_significant_coeff_flag (whose ctxIdxBlockCatOffset equals
// that of significant_coeff_flag), frame [0] and field [1] coded blocks.
constexpr std::array<uint16_t, 14> kSignificantBase[2] = {
    BaseByCat({105, 402, 484, 660, 528, 718}, kSignificantCatOffset),
    BaseByCat({277, 436, 776, 675, 820, 733}, kSignificantCatOffset)};
constexpr std::array<uint16_t, 14> kLastBase[2] = {
    BaseByCat({166, 417, 572, 690, 616, 748}, kSignificantCatOffset),
    BaseByCat({338, 451, 864, 699, 908, 757}, kSignificantCatOffset)};
constexpr auto kAbsLevelBase = BaseByCat({227, 426, 952, 708, 982, 766}, kAbsLevelCatOffset);

// ctxIdxInc of significance flags by levelListIdx: levelListIdx itself (9-21) and
// Min( levelListIdx / NumC8x8, 2 ) for chroma DC (9-22).
constexpr uint8_t kLevelListIdx[63] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
    21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41,
    42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62};
constexpr uint8_t kChromaDcInc420[3] = {0, 1, 2};
constexpr uint8_t kChromaDcInc422[7] = {0, 0, 1, 1, 2, 2, 2};

constexpr int kAbsLevelUCoff = 14;
// Largest Exp-Golomb order of the coeff_abs_level_minus1 suffix read.
constexpr int kMaxLevelSuffixOrder = 24;

bool Is8x8Cat(int cat) {
  return cat == kCatLuma8x8 || cat == kCatCb8x8 || cat == kCatCr8x8;
}

inline int ReadAbsLevelMinus1(CabacEngine& e, CabacContext& ctx0, CabacContext& ctxRest) {
  if (!CabacDecodeBin(e, ctx0)) return 0;
  int value = 1;
  while (value < kAbsLevelUCoff && CabacDecodeBin(e, ctxRest)) ++value;
  if (value < kAbsLevelUCoff) return value;
  // Suffix: Exp-Golomb of order 0 with bypass bins.
  int k = 0;
  int suffix = 0;
  while (k < kMaxLevelSuffixOrder && CabacDecodeBypass(e)) {
    suffix += 1 << k;
    ++k;
  }
  while (k-- > 0) suffix += CabacDecodeBypass(e) << k;
  return value + suffix;
}

}  // namespace

int DecodeCabacResidualBlock(CabacDecoder& d, int ctxBlockCat, int codedBlockFlagCtxIdxInc,
                             bool fieldCoded, int startIdx, int endIdx, int maxNumCoeff,
                             int16_t coeffLevel[]) {
  std::fill(coeffLevel, coeffLevel + maxNumCoeff, int16_t{0});
  CabacEngine e = d.engine;  // in registers for the loops below
  CabacContext* const contexts = d.contexts;
  if (codedBlockFlagCtxIdxInc != kCodedBlockFlagInferred &&
      !CabacDecodeBin(e, contexts[kCodedBlockFlagBase[ctxBlockCat] + codedBlockFlagCtxIdxInc])) {
    d.engine = e;
    return 0;
  }

  // Significance map.
  const uint8_t* sigInc = kLevelListIdx;
  const uint8_t* lastInc = kLevelListIdx;
  if (Is8x8Cat(ctxBlockCat)) {
    sigInc = fieldCoded ? kSigCtxIdxInc8x8Field : kSigCtxIdxInc8x8Frame;
    lastInc = kLastCtxIdxInc8x8;
  } else if (ctxBlockCat == kCatChromaDc) {
    sigInc = lastInc = maxNumCoeff == 8 ? kChromaDcInc422 : kChromaDcInc420;
  }
  CabacContext* const sig = contexts + kSignificantBase[fieldCoded][ctxBlockCat];
  CabacContext* const last = contexts + kLastBase[fieldCoded][ctxBlockCat];
  uint8_t significant[64];
  int count = 0;
  bool lastFound = false;
  for (int i = startIdx; i < endIdx; ++i) {
    if (!CabacDecodeBin(e, sig[sigInc[i]])) continue;
    significant[count++] = static_cast<uint8_t>(i);
    if (CabacDecodeBin(e, last[lastInc[i]])) {
      lastFound = true;
      break;
    }
  }
  if (!lastFound) significant[count++] = static_cast<uint8_t>(endIdx);

  // Levels, from the last significant coefficient back (9.3.3.1.3).
  CabacContext* const abs = contexts + kAbsLevelBase[ctxBlockCat];
  const int maxGt1Inc = ctxBlockCat == kCatChromaDc ? 3 : 4;
  int numGt1 = 0;
  int numEq1 = 0;
  for (int j = count - 1; j >= 0; --j) {
    CabacContext& ctx0 = abs[numGt1 != 0 ? 0 : std::min(4, 1 + numEq1)];
    CabacContext& ctxRest = abs[5 + std::min(maxGt1Inc, numGt1)];
    const int absMinus1 = ReadAbsLevelMinus1(e, ctx0, ctxRest);
    if (absMinus1 == 0)
      ++numEq1;
    else
      ++numGt1;
    const int32_t level = CabacDecodeBypass(e) ? -(absMinus1 + 1) : absMinus1 + 1;
    coeffLevel[significant[j]] = static_cast<int16_t>(std::clamp(level, -32768, 32767));
  }
  d.engine = e;
  return count;
}

}  // namespace kelo
