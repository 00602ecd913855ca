// CABAC residual blocks: coded_block_flag, the significance map and the levels
// (residual_block_cabac, 7.3.5.3.3, with the context selection of 9.3.3.1.1.9 and 9.3.3.1.3).
#pragma once

#include <cstdint>

#include "macroblock/block_levels.h"
#include "macroblock/cabac_engine.h"

namespace kelo {

// ctxBlockCat of Table 9-42.
enum CtxBlockCat : int {
  kCatLumaDc = 0,    // Intra16x16DCLevel
  kCatLumaAc = 1,    // Intra16x16ACLevel
  kCatLuma4x4 = 2,   // LumaLevel4x4
  kCatChromaDc = 3,  // ChromaDCLevel (4:2:0 and 4:2:2; maxNumCoeff 4 * NumC8x8)
  kCatChromaAc = 4,  // ChromaACLevel
  kCatLuma8x8 = 5,   // LumaLevel8x8
  kCatCbDc = 6,      // the same six luma kinds for Cb of 4:4:4 pictures ...
  kCatCbAc = 7,
  kCatCb4x4 = 8,
  kCatCb8x8 = 9,
  kCatCrDc = 10,  // ... and for Cr
  kCatCrAc = 11,
  kCatCr4x4 = 12,
  kCatCr8x8 = 13,
};

// Pass as codedBlockFlagCtxIdxInc when the block has no coded_block_flag (8x8 blocks when
// ChromaArrayType != 3): the flag is inferred to be 1.
inline constexpr int kCodedBlockFlagInferred = -1;

// Reads residual_block_cabac(coeffLevel, startIdx, endIdx, maxNumCoeff) of category
// ctxBlockCat into `levels` (the non-zero levels with their scan indices). codedBlockFlagCtxIdxInc
// = condTermFlagA + 2 * condTermFlagB of 9.3.3.1.1.9 (computed by the caller from the
// neighbouring blocks' coded_block_flag), or kCodedBlockFlagInferred. fieldCoded selects the
// significance contexts of field pictures and field macroblocks. Returns the number of non-zero
// coefficients; it is 0 exactly when coded_block_flag is 0.
int DecodeCabacResidualBlock(CabacDecoder& d, int ctxBlockCat, int codedBlockFlagCtxIdxInc,
                             bool fieldCoded, int startIdx, int endIdx, int maxNumCoeff,
                             BlockLevels& levels);

}  // namespace kelo
