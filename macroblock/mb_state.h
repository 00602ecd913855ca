// The working state of the macroblock being decoded (MbState); the record kept of every
// macroblock is records/mb_record.h.
#pragma once

#include <cstdint>

#include "records/mb_record.h"
#include "records/picture_analysis.h"

namespace kelo {

// Position and working buffers of the macroblock being decoded.
struct MbState {
  int mbX = 0, mbY = 0;  // column and row; in MBAFF frames 2 * pair row + bottom
  int blockX = 0, blockY = 0;
  int blockYField = 0;       // 4x4 row of the motion data of field macroblocks in MBAFF frames
  int pixX = 0, pixY = 0;    // luma position
  int pixCX = 0, pixCY = 0;  // chroma position
  int qp = 0;                // running luma QP of the slice
  int skipRun = -1;          // CAVLC: skipped macroblocks still to come; -1 = read the next run
  int allRefZero = 0;        // P_8x8ref0
  // 4x4 blocks of coef that may hold non-zero values (bit 16 * component + 4 * row + column of
  // the block in coef's 16x16 grid); the others are zero. Cleared lazily.
  uint64_t coefBlocks = kAllCoefficientBlocks;
  int32_t coef[3][16]
              [16];  // levels / dequantised coefficients at raster positions, or I_PCM samples
  uint8_t pred[3][16][16];       // prediction samples (8-bit streams)
  uint16_t widePred[3][16][16];  // prediction samples of streams above 8 bits
  int32_t recon[3][16][16];      // 8x8 coefficient blocks while they are read
  // 4x4 blocks reconstructed from transformed coefficients so far (bit 16 * component + 4 *
  // row + column), for a macroblock whose decoding fails half-way.
  uint64_t reconstructedBlocks = 0;
};

// The prediction buffer of samples of type S.
template <typename S>
auto& PredOf(MbState& s) {
  if constexpr (sizeof(S) == 1) {
    return s.pred;
  } else {
    return s.widePred;
  }
}

}  // namespace kelo
