// Which edges of a macroblock are filtered, which macroblocks lie across its left and top
// edges, and the boundary filtering strength bS of every line of every edge (8.7, 8.7.2.1),
// for frames, field pictures and MBAFF frames.
#pragma once

#include <cstdint>
#include <span>

#include "decoder/deblock.h"

namespace kelo {

// How the 16 luma lines of the left edge map onto the macroblocks across it (left[0], left[1]).
enum class LeftEdgeSplit : uint8_t {
  kNone,       // every line lies against left[0]
  kAlternate,  // MBAFF, frame macroblock next to a field pair: line k against left[k & 1]
  kHalves,     // MBAFF, field macroblock next to a frame pair: line k against left[k >> 3]
};

// The pair's macroblock across the left edge for luma line k.
inline int LeftEdgeSide(LeftEdgeSplit split, int line) {
  switch (split) {
    case LeftEdgeSplit::kAlternate:
      return line & 1;
    case LeftEdgeSplit::kHalves:
      return line >> 3;
    case LeftEdgeSplit::kNone:
      break;
  }
  return 0;
}

struct MbEdges {
  bool filterLeft = false;      // filterLeftMbEdgeFlag
  bool filterTop = false;       // filterTopMbEdgeFlag
  bool filterInternal = false;  // filterInternalEdgesFlag
  LeftEdgeSplit leftSplit = LeftEdgeSplit::kNone;
  const DeblockMb* left[2] = {nullptr, nullptr};  // left[1] only with a split
  const DeblockMb* top = nullptr;
  // MBAFF frame macroblock at the top of its pair under a field pair: the top edge is filtered
  // twice in field mode, first against extraTop (the top field macroblock above, strengths
  // extraTopStrengths), then against top (the bottom field macroblock, recorded strengths).
  const DeblockMb* extraTop = nullptr;
  uint8_t extraTopStrengths[16] = {};
  // Bit 4 * direction + edge: some strength of that edge is non-zero (for the top edge with
  // two passes, of either pass). Edges without a bit need no filtering.
  uint8_t activeEdges = 0;
};

// Derives the edges of macroblock `addr` of the picture and writes the strengths of all its
// edges into `strengths` (every byte; 0 for edges that are not filtered).
void DeriveMbEdges(const DeblockGeometry& geometry, std::span<const DeblockMb> mbs, int addr,
                   MbEdges& edges, MbStrengths& strengths);

}  // namespace kelo
