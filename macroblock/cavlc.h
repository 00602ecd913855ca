// CAVLC residual block decoding (coeff_token, levels, total_zeros, run_before).
#pragma once

#include <cstdint>

#include "macroblock/block_levels.h"
#include "syntax/bit_reader.h"

namespace kelo {

// nC values that select the chroma DC coeff_token tables.
inline constexpr int kNcChromaDc420 = -1;  // ChromaArrayType 1 (2x2 chroma DC)
inline constexpr int kNcChromaDc422 = -2;  // ChromaArrayType 2 (2x4 chroma DC)

// nC of a luma, Cb, Cr or chroma AC block from its left (A) and upper (B) neighbour blocks.
// nA and nB are the neighbours' TotalCoeff as the caller stores them: 0 for skipped
// macroblocks and for blocks without coded AC coefficients, 16 for I_PCM macroblocks.
// An unavailable neighbour (including one excluded by constrained intra prediction with
// data partitioning) is passed with available = false; its count is ignored.
int NcFromNeighbours(bool availableA, int nA, bool availableB, int nB);

// Reads residual_block_cavlc(coeffLevel, startIdx, endIdx, maxNumCoeff).
// nC selects the coeff_token table (kNcChromaDc420/422 for chroma DC, else >= 0);
// maxNumCoeff (4, 8, 15 or 16) selects the total_zeros table. `levels` receives the decoded
// levels with their scan indices (startIdx .. endIdx). Returns TotalCoeff( coeff_token ), which
// the caller keeps for the nC of later blocks.
// Stream errors throw StreamError:
//   "Failed to find NumCoeff/TrailingOnes ChromaDC" (1): no coeff_token, or more
//       coefficients than the block holds;
//   "failed to find Total Zeros" (200), with a trailing "\n" for chroma DC blocks:
//       no total_zeros code word, or more zeros than the block holds;
//   "failed to find Run\n" (200): no run_before code word, or a run longer than zerosLeft;
//   "level_prefix out of range" (200): a level_prefix longer than any profile allows;
//   "invalid block type" (600): an nC below -2.
// Reads past the end of the RBSP see zero bits; the reader never leaves its buffer.
int ReadCavlcResidualBlock(BitReader& r, int nC, int startIdx, int endIdx, int maxNumCoeff,
                           BlockLevels& levels);

}  // namespace kelo
