// Builders of deblocking input records for the deblocking tests.
#pragma once

#include <cstdint>

#include "decoder/deblock.h"

namespace kelo::test {

// An inter macroblock whose 16 blocks all predict from picture `ref0` through list 0 with
// vector (mvx, mvy); list 1 unused.
inline DeblockMb InterMb(uint8_t ref0, int16_t mvx = 0, int16_t mvy = 0, uint8_t qp = 30) {
  DeblockMb mb{};
  for (int b = 0; b < 16; ++b) {
    mb.motion[b].refSlot[0] = ref0;
    mb.motion[b].refSlot[1] = kNoReference;
    mb.motion[b].mv[0].x = mvx;
    mb.motion[b].mv[0].y = mvy;
  }
  mb.qp = qp;
  mb.qpC[0] = mb.qpC[1] = qp;
  return mb;
}

// The same with list 1 used too: picture ref1 with vector (mvx1, mvy1).
inline DeblockMb BiMb(uint8_t ref0, int16_t mvx0, int16_t mvy0, uint8_t ref1, int16_t mvx1,
                      int16_t mvy1) {
  DeblockMb mb = InterMb(ref0, mvx0, mvy0);
  for (int b = 0; b < 16; ++b) {
    mb.motion[b].refSlot[1] = ref1;
    mb.motion[b].mv[1].x = mvx1;
    mb.motion[b].mv[1].y = mvy1;
  }
  return mb;
}

inline DeblockMb IntraMb(uint8_t qp = 30) {
  DeblockMb mb = InterMb(kNoReference, 0, 0, qp);
  mb.flags = kDeblockIntra;
  return mb;
}

inline DeblockMb WithFlags(DeblockMb mb, uint8_t flags) {
  mb.flags |= flags;
  return mb;
}

inline DeblockMb WithCoded(DeblockMb mb, uint16_t codedLuma) {
  mb.codedLuma = codedLuma;
  return mb;
}

}  // namespace kelo::test
