// Random-access data of a picture: where decoding must restart to reach it again.
#pragma once

#include <cstdint>

namespace kelo {

struct PositionRecord {
  // [0] input offset of the most recent IDR NAL unit (written when a picture's first slice is
  //     an IDR slice); [1], [2] always 0; [3] input offset of the picture's first slice NAL
  //     unit; [4] the output position at the most recent picture stored with order count 0 (the
  //     numbering base of a seek); [5] to [8] left to the user interface's own copies.
  int64_t entry[9] = {};
};

}  // namespace kelo
