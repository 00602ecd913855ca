// The levels of one residual block as the entropy decoders give them: only the non-zero ones,
// each with its scan index, so that no dense block is cleared or searched for them.
#pragma once

#include <cstdint>

namespace kelo {

// Levels are 32 bits wide: those of streams above 8 bits reach 2^(7 + bitDepth), beyond 16 bits.
struct BlockLevels {
  int count = 0;      // the number of non-zero levels (TotalCoeff)
  uint8_t index[64];  // scan index of each level (startIdx .. endIdx of the block)
  int32_t level[64];  // non-zero
};

}  // namespace kelo
