// Neighbouring macroblocks and locations (6.4.9, 6.4.10, 6.4.12) of the macroblock being decoded.
#pragma once

#include "macroblock/mb_state.h"

namespace kelo {

// The picture-level facts the derivation reads.
struct MbGrid {
  const MbRecord* records = nullptr;  // one per macroblock address of the picture
  int picWidthInMbs = 0;
  int picSizeInMbs = 0;
  bool mbaff = false;
};

struct NeighbourLocation {
  bool available = false;
  int mbAddr = -1;
  int x = 0;  // (xW, yW): the location inside macroblock mbAddr
  int y = 0;
};

// Neighbour mbAddr is available when it lies in the picture and was decoded in the slice of
// `mb` (its sliceNum equals mb's).
bool IsMbAvailable(const MbGrid& grid, const MbRecord& mb, int mbAddr);

// Fills addrA..addrD and availA..availD of mb (its addr and sliceNum must be set). In MBAFF
// frames the addresses are those of the top macroblocks of the neighbouring pairs.
void SetNeighbourAddresses(MbRecord& mb, const MbGrid& grid);

// (v + max) % max, without a division for the positions inside the macroblock or one unit
// before it.
inline int WrapInto(int v, int max) {
  if (v >= 0 && v < max) return v;
  if (v < 0 && v >= -max) return v + max;
  return (v + max) % max;
}

// 6.4.12.1 (frames and fields without MBAFF), inline for the many lookups per macroblock.
inline NeighbourLocation FrameNeighbour(const MbRecord& mb, int xN, int yN, int maxW, int maxH) {
  NeighbourLocation n;
  if (yN > maxH - 1 || (xN > maxW - 1 && yN >= 0)) return n;
  if (xN < 0) {
    if (yN < 0) {
      n.mbAddr = mb.addrD;
      n.available = mb.availD;
    } else {
      n.mbAddr = mb.addrA;
      n.available = mb.availA;
    }
  } else if (xN < maxW) {
    if (yN < 0) {
      n.mbAddr = mb.addrB;
      n.available = mb.availB;
    } else {
      n.mbAddr = mb.addr;
      n.available = true;
    }
  } else {
    n.mbAddr = mb.addrC;
    n.available = mb.availC;
  }
  n.x = WrapInto(xN, maxW);
  n.y = WrapInto(yN, maxH);
  return n;
}

// 6.4.12.2 (MBAFF frames, Table 6-4).
NeighbourLocation MbaffNeighbour(const MbGrid& grid, const MbRecord& mb, int xN, int yN, int maxW,
                                 int maxH);

// 6.4.12: the macroblock holding location (xN, yN) relative to mb's upper-left sample and the
// location inside it. maxW x maxH is 16 x 16 for luma, MbWidthC x MbHeightC for chroma.
inline NeighbourLocation GetNeighbour(const MbGrid& grid, const MbRecord& mb, int xN, int yN,
                                      int maxW, int maxH) {
  return grid.mbaff ? MbaffNeighbour(grid, mb, xN, yN, maxW, maxH)
                    : FrameNeighbour(mb, xN, yN, maxW, maxH);
}

}  // namespace kelo
