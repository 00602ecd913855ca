/*
 * Finds the macroblock, and the position inside it, that covers a location given relative to the
 * current macroblock. SetNeighbourAddresses must run first: it stores the left, above, above-right
 * and above-left addresses with their availability in the record. MbaffNeighbour then combines
 * those with the field flags of the neighbouring pairs, read from the grid. Records of earlier
 * macroblocks therefore need their slice number and field flag set before a later one looks at
 * them.
 */
#include "macroblock/neighbours.h"

namespace kelo {

// The range tests come first so that an address outside the picture does not index the records.
bool IsMbAvailable(const MbGrid& grid, const MbRecord& mb, int mbAddr) {
  return mbAddr >= 0 && mbAddr < grid.picSizeInMbs && mbAddr < mb.addr &&
         grid.records[mbAddr].sliceNum == mb.sliceNum;
}

void SetNeighbourAddresses(MbRecord& mb, const MbGrid& grid) {
  const int w = grid.picWidthInMbs;
  // Without MBAFF the units are macroblocks; with MBAFF macroblock pairs (addresses of tops).
  const int unit = grid.mbaff ? mb.addr / 2 : mb.addr;
  const int scale = grid.mbaff ? 2 : 1;
  const int column = unit % w;
  auto set = [&](int pairOrMb, bool inRow, int32_t& addr, uint8_t& avail) {
    // For example, with 10 macroblocks per row and MBAFF, address 47 is unit 23 in column 3; its
    // left pair is 22, so addrA = 44.
    addr = pairOrMb * scale;
    // Without inRow, the left neighbour of column 0 would be the last unit of the row above, which
    // can belong to the same slice.
    avail = inRow && pairOrMb >= 0 && IsMbAvailable(grid, mb, addr);
  };
  set(unit - 1, column != 0, mb.addrA, mb.availA);
  set(unit - w, true, mb.addrB, mb.availB);
  set(unit - w + 1, column != w - 1, mb.addrC, mb.availC);
  set(unit - w - 1, column != 0, mb.addrD, mb.availD);
}

NeighbourLocation MbaffNeighbour(const MbGrid& grid, const MbRecord& mb, int xN, int yN, int maxW,
                                 int maxH) {
  NeighbourLocation n;
  if (yN > maxH - 1 || (xN > maxW - 1 && yN >= 0)) return n;
  const bool currFrame = !mb.mbField;
  const bool top = (mb.addr % 2) == 0;
  auto frameOf = [&](int addr) { return !grid.records[addr].mbField; };
  int addr = -1;
  int yM = yN;
  if (xN >= 0 && xN < maxW && yN >= 0) {
    addr = mb.addr;
  } else if (xN >= 0 && xN < maxW) {  // above
    if (currFrame && !top) {
      addr = mb.addr - 1;
    } else {
      if (!mb.availB) return n;
      if (currFrame) {
        addr = mb.addrB + 1;
      } else if (top) {
        addr = frameOf(mb.addrB) ? mb.addrB + 1 : mb.addrB;
        yM = frameOf(mb.addrB) ? 2 * yN : yN;
      } else {
        addr = mb.addrB + 1;
      }
    }
  } else if (xN >= maxW) {  // above right
    if (currFrame && !top) return n;
    if (!mb.availC) return n;
    if (currFrame || !top) {
      addr = mb.addrC + 1;
    } else {
      addr = frameOf(mb.addrC) ? mb.addrC + 1 : mb.addrC;
      yM = frameOf(mb.addrC) ? 2 * yN : yN;
    }
  } else if (yN < 0) {  // above left
    if (currFrame && !top) {
      if (!mb.availA) return n;
      if (frameOf(mb.addrA)) {
        addr = mb.addrA;
      } else {
        addr = mb.addrA + 1;  // frame line 15 of the left pair: line 7 of its bottom field
        yM = (yN + maxH) >> 1;
      }
    } else {
      if (!mb.availD) return n;
      if (currFrame || !top) {
        addr = mb.addrD + 1;
      } else {
        addr = frameOf(mb.addrD) ? mb.addrD + 1 : mb.addrD;
        yM = frameOf(mb.addrD) ? 2 * yN : yN;
      }
    }
  } else {  // left
    if (!mb.availA) return n;
    const bool leftFrame = frameOf(mb.addrA);
    if (currFrame) {
      if (top) {
        if (leftFrame) {
          addr = mb.addrA;
        } else {
          addr = mb.addrA + (yN % 2);
          yM = yN >> 1;
        }
      } else {
        if (leftFrame) {
          addr = mb.addrA + 1;
        } else {
          addr = mb.addrA + (yN % 2);
          yM = (yN + maxH) >> 1;
        }
      }
    } else {
      if (top) {
        if (leftFrame) {
          addr = yN < maxH / 2 ? mb.addrA : mb.addrA + 1;
          yM = yN < maxH / 2 ? yN << 1 : (yN << 1) - maxH;
        } else {
          addr = mb.addrA;
        }
      } else {
        if (leftFrame) {
          addr = yN < maxH / 2 ? mb.addrA : mb.addrA + 1;
          yM = yN < maxH / 2 ? (yN << 1) + 1 : (yN << 1) + 1 - maxH;
        } else {
          addr = mb.addrA + 1;
        }
      }
    }
  }
  n.available = true;
  n.mbAddr = addr;
  n.x = WrapInto(xN, maxW);
  n.y = WrapInto(yM, maxH);
  return n;
}

}  // namespace kelo
