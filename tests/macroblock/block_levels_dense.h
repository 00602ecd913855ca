// The levels an entropy decoder gave for a block, as the dense block of scan positions.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "macroblock/block_levels.h"

namespace kelo {

// coeffLevel[0 .. n-1]; a level outside the block, a position given twice or a zero level is
// a test failure.
inline std::vector<int> DenseLevels(const BlockLevels& levels, int n) {
  std::vector<int> dense(n, 0);
  for (int j = 0; j < levels.count; ++j) {
    const int index = levels.index[j];
    if (index >= n || dense[index] != 0 || levels.level[j] == 0) {
      ADD_FAILURE() << "level " << levels.level[j] << " at " << index << " of a block of " << n;
      continue;
    }
    dense[index] = levels.level[j];
  }
  return dense;
}

}  // namespace kelo
