#include "macroblock/cabac_residual.h"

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

// ctxIdxInc of the significance flags of chroma DC blocks by levelListIdx:
// Min( levelListIdx / NumC8x8, 2 ) (9-22).
constexpr uint8_t kChromaDcInc420[3] = {0, 1, 2};
constexpr uint8_t kChromaDcInc422[7] = {0, 0, 1, 1, 2, 2, 2};

constexpr int kAbsLevelUCoff = 14;
// Largest Exp-Golomb order of the coeff_abs_level_minus1 suffix read.
constexpr int kMaxLevelSuffixOrder = 24;

// The contexts of coeff_abs_level_minus1 follow the counts of the levels read so far
// (9.3.3.1.3) as a state: 0..3 while no level above 1 was read (numDecodAbsLevelEq1 0, 1, 2,
// 3 or more), 4..7 after 1, 2, 3, 4 or more levels above 1 (numDecodAbsLevelGt1).
constexpr uint8_t kFirstBinInc[8] = {1, 2, 3, 4, 0, 0, 0, 0};
constexpr uint8_t kOtherBinsInc[2][8] = {{5, 5, 5, 5, 6, 7, 8, 9},   // every other category
                                         {5, 5, 5, 5, 6, 7, 8, 8}};  // chroma DC
constexpr uint8_t kStateAfterOne[8] = {1, 2, 3, 3, 4, 5, 6, 7};
constexpr uint8_t kStateAfterGreater[8] = {4, 4, 4, 4, 5, 6, 7, 7};

bool Is8x8Cat(int cat) {
  return cat == kCatLuma8x8 || cat == kCatCb8x8 || cat == kCatCr8x8;
}

[[gnu::always_inline]] inline int ReadAbsLevelMinus1(CabacEngine& e, CabacContext& first,
                                                     CabacContext& others) {
  if (!CabacDecodeBin(e, first)) return 0;
  int value = 1;
  while (value < kAbsLevelUCoff && CabacDecodeBin(e, others)) ++value;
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

// The significance map of scan positions startIdx .. endIdx into `significant`, in scan
// order; returns their number. The context increments of position i are sigInc[i] and
// lastInc[i], or i itself without tables (4x4 blocks).
template <bool kTables>
[[gnu::always_inline]] inline int ReadSignificanceMap(CabacEngine& e, CabacContext* sig,
                                                      CabacContext* last, const uint8_t* sigInc,
                                                      const uint8_t* lastInc, int startIdx,
                                                      int endIdx, uint8_t* significant) {
  int count = 0;
  for (int i = startIdx; i < endIdx; ++i) {
    if (!CabacDecodeBin(e, sig[kTables ? sigInc[i] : i])) continue;
    significant[count++] = static_cast<uint8_t>(i);
    if (CabacDecodeBin(e, last[kTables ? lastInc[i] : i])) return count;
  }
  significant[count++] = static_cast<uint8_t>(endIdx);
  return count;
}

}  // namespace

int DecodeCabacResidualBlock(CabacDecoder& d, int ctxBlockCat, int codedBlockFlagCtxIdxInc,
                             bool fieldCoded, int startIdx, int endIdx, int maxNumCoeff,
                             BlockLevels& levels) {
  CabacEngine e = d.engine;  // in registers for the loops below
  CabacContext* const contexts = d.contexts;
  if (codedBlockFlagCtxIdxInc != kCodedBlockFlagInferred &&
      !CabacDecodeBin(e, contexts[kCodedBlockFlagBase[ctxBlockCat] + codedBlockFlagCtxIdxInc])) {
    d.engine = e;
    levels.count = 0;
    return 0;
  }

  CabacContext* const sig = contexts + kSignificantBase[fieldCoded][ctxBlockCat];
  CabacContext* const last = contexts + kLastBase[fieldCoded][ctxBlockCat];
  uint8_t* const significant = levels.index;
  int count;
  if (Is8x8Cat(ctxBlockCat)) {
    count = ReadSignificanceMap<true>(e, sig, last,
                                      fieldCoded ? kSigCtxIdxInc8x8Field : kSigCtxIdxInc8x8Frame,
                                      kLastCtxIdxInc8x8, startIdx, endIdx, significant);
  } else if (ctxBlockCat == kCatChromaDc) {
    const uint8_t* inc = maxNumCoeff == 8 ? kChromaDcInc422 : kChromaDcInc420;
    count = ReadSignificanceMap<true>(e, sig, last, inc, inc, startIdx, endIdx, significant);
  } else {
    count =
        ReadSignificanceMap<false>(e, sig, last, nullptr, nullptr, startIdx, endIdx, significant);
  }

  // Levels, from the last significant coefficient back (9.3.3.1.3).
  CabacContext* const abs = contexts + kAbsLevelBase[ctxBlockCat];
  const uint8_t* const otherInc = kOtherBinsInc[ctxBlockCat == kCatChromaDc];
  int state = 0;
  for (int j = count - 1; j >= 0; --j) {
    const int absMinus1 = ReadAbsLevelMinus1(e, abs[kFirstBinInc[state]], abs[otherInc[state]]);
    state = absMinus1 == 0 ? kStateAfterOne[state] : kStateAfterGreater[state];
    const int32_t magnitude = absMinus1 + 1;
    levels.level[j] = CabacDecodeBypass(e) ? -magnitude : magnitude;
  }
  d.engine = e;
  levels.count = count;
  return count;
}

}  // namespace kelo
