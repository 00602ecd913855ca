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

// 6.4.12: the macroblock holding location (xN, yN) relative to mb's upper-left sample and the
// location inside it. maxW x maxH is 16 x 16 for luma, MbWidthC x MbHeightC for chroma.
NeighbourLocation GetNeighbour(const MbGrid& grid, const MbRecord& mb, int xN, int yN, int maxW,
                               int maxH);

}  // namespace kelo
