// The motion of a 4x4 block as a decoded picture stores it.
#pragma once

#include <cstdint>

namespace kelo {

struct MotionVector {
  int16_t x = 0;
  int16_t y = 0;  // quarter samples; in field units for field macroblocks and field pictures
};

// The motion of one 4x4 block, per list.
struct BlockMotion {
  MotionVector mv[2];
  int8_t refIdx[2] = {-1, -1};  // -1: the list is not used (also intra)
  // The picture referred to, per list: an index into refPicIds of the picture holding the
  // block (DecodedPicture::refPicIdOf); 0 when the list is not used.
  uint8_t refSlot[2] = {0, 0};
};
static_assert(sizeof(BlockMotion) == 12, "BlockMotion is stored for every 4x4 block");

}  // namespace kelo
