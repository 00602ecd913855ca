#include "decoder/deblock_strength.h"

#include <cstdlib>
#include <cstring>

namespace kelo {
namespace {

bool IntraLike(const DeblockMb& mb) {
  return (mb.flags & (kDeblockIntra | kDeblockSpSi)) != 0;
}

// What 8.7.2.1 needs to know of an edge besides its two blocks.
struct EdgeContext {
  bool macroblockEdge = false;
  bool strongIntra = false;  // an intra macroblock edge gets 4 (else 3)
  bool mixed = false;        // mixedModeEdgeFlag
  int mvLimit = 4;           // vertical vector difference counted as large
};

bool VectorsDiffer(MotionVector a, MotionVector b, int mvLimit) {
  return std::abs(a.x - b.x) >= 4 || std::abs(a.y - b.y) >= mvLimit;
}

// The motion part of 8.7.2.1: whether blocks pb of p and qb of q use different reference
// pictures, a different number of vectors, or vectors that differ too much.
bool MotionDiffers(const DeblockMb& p, int pb, const DeblockMb& q, int qb, int mvLimit) {
  const BlockMotion& pm = p.motion[pb];
  const BlockMotion& qm = q.motion[qb];
  const uint8_t p0 = pm.refSlot[0], p1 = pm.refSlot[1];
  const uint8_t q0 = qm.refSlot[0], q1 = qm.refSlot[1];
  const auto differ = [&](int listP, int listQ) {
    return VectorsDiffer(pm.mv[listP], qm.mv[listQ], mvLimit);
  };
  if (p0 == p1) {  // one picture through both lists (or no motion at all)
    if (q0 != p0 || q1 != p0) return true;
    if (p0 == kNoReference) return false;
    return (differ(0, 0) || differ(1, 1)) && (differ(0, 1) || differ(1, 0));
  }
  if (p0 == q0 && p1 == q1) {
    return (p0 != kNoReference && differ(0, 0)) || (p1 != kNoReference && differ(1, 1));
  }
  if (p0 == q1 && p1 == q0) {
    return (p0 != kNoReference && differ(0, 1)) || (p1 != kNoReference && differ(1, 0));
  }
  return true;
}

// bS of the line whose p0 lies in block pb of p and q0 in block qb of q (blocks 4 * row + col).
uint8_t LineStrength(const DeblockMb& p, int pb, const DeblockMb& q, int qb,
                     const EdgeContext& edge) {
  if (IntraLike(p) || IntraLike(q)) return edge.macroblockEdge && edge.strongIntra ? 4 : 3;
  if (((p.codedLuma >> pb) | (q.codedLuma >> qb)) & 1) return 2;
  if (edge.mixed) return 1;
  return MotionDiffers(p, pb, q, qb, edge.mvLimit) ? 1 : 0;
}

// Whether every block of mb has the motion of block 0 (a macroblock predicted as one
// partition); vectors of unused lists and the reference indices take part, so this may say no
// needlessly.
bool UniformMotion(const DeblockMb& mb) {
  bool same = true;
  for (int b = 1; b < 16; ++b)
    same &= std::memcmp(&mb.motion[b], &mb.motion[0], sizeof(BlockMotion)) == 0;
  return same;
}

// Strengths of the internal edges (1..3) of q in both directions, into `out` holding zeros.
void InternalStrengths(const DeblockMb& q, const EdgeContext& inner, MbStrengths& out) {
  if (IntraLike(q)) {
    for (int direction = 0; direction < 2; ++direction) {
      std::memset(out.bS[direction][1], 3, 3 * 16);
    }
    return;
  }
  const bool uniform = UniformMotion(q);    // then only coded blocks give strengths
  if (uniform && q.codedLuma == 0) return;  // every internal strength is 0
  for (int edge = 1; edge < 4; ++edge) {
    for (int i = 0; i < 4; ++i) {
      const int vertical = 4 * i + edge;    // block right of a vertical edge, row i
      const int horizontal = 4 * edge + i;  // block below a horizontal edge, column i
      const auto strength = [&](int p, int b) -> uint8_t {
        if (!uniform) return LineStrength(q, p, q, b, inner);
        return ((q.codedLuma >> p) | (q.codedLuma >> b)) & 1 ? 2 : 0;
      };
      std::memset(&out.bS[0][edge][4 * i], strength(vertical - 1, vertical), 4);
      std::memset(&out.bS[1][edge][4 * i], strength(horizontal - 4, horizontal), 4);
    }
  }
}

// The activeEdges bits of a macroblock's strengths. The strengths were just written in runs of
// four, so they are read back in runs of four.
uint8_t ActiveEdges(const MbStrengths& s) {
  uint8_t active = 0;
  for (int direction = 0; direction < 2; ++direction) {
    for (int edge = 0; edge < 4; ++edge) {
      uint32_t any = 0;
      for (int run = 0; run < 4; ++run) {
        uint32_t four;
        std::memcpy(&four, &s.bS[direction][edge][4 * run], 4);
        any |= four;
      }
      if (any != 0) active |= static_cast<uint8_t>(1 << (4 * direction + edge));
    }
  }
  return active;
}

class EdgeDeriver {
 public:
  EdgeDeriver(const DeblockGeometry& geometry, std::span<const DeblockMb> mbs, int addr)
      : mbs_(mbs),
        addr_(addr),
        q_(mbs[addr]),
        width_(geometry.widthMbs),
        mbaff_(geometry.structure == DeblockStructure::kMbaffFrame),
        fieldPicture_(geometry.structure == DeblockStructure::kField),
        qField_(IsField(q_)) {}

  void Derive(MbEdges& edges, MbStrengths& out) const {
    out = MbStrengths{};
    edges = MbEdges{};
    if (q_.disableIdc == 1) return;
    edges.filterInternal = true;
    if (mbaff_) {
      FindMbaffNeighbours(edges);
    } else {
      FindNeighbours(edges);
    }
    if (edges.filterLeft) LeftStrengths(edges, out.bS[0][0]);
    if (edges.filterTop) {
      TopStrengths(*edges.top, out.bS[1][0]);
      if (edges.extraTop != nullptr) TopStrengths(*edges.extraTop, edges.extraTopStrengths);
    }
    EdgeContext inner;
    inner.mvLimit = MvLimit();
    InternalStrengths(q_, inner, out);
    edges.activeEdges = ActiveEdges(out);
    if (edges.extraTop != nullptr) edges.activeEdges |= 1 << 4;
  }

 private:
  bool IsField(const DeblockMb& mb) const { return mbaff_ && (mb.flags & kDeblockField) != 0; }
  int MvLimit() const { return fieldPicture_ || qField_ ? 2 : 4; }

  // With disable_deblocking_filter_idc 2 the edges against other slices are left.
  bool Usable(int addr) const { return q_.disableIdc != 2 || mbs_[addr].sliceId == q_.sliceId; }

  void FindNeighbours(MbEdges& edges) const {
    const int x = addr_ % width_;
    if (x > 0 && Usable(addr_ - 1)) {
      edges.filterLeft = true;
      edges.left[0] = &mbs_[addr_ - 1];
    }
    if (addr_ >= width_ && Usable(addr_ - width_)) {
      edges.filterTop = true;
      edges.top = &mbs_[addr_ - width_];
    }
  }

  // Neighbours in pair order (6.4.12.2 for the luma locations left of and above the edges).
  void FindMbaffNeighbours(MbEdges& edges) const {
    const int pair = addr_ >> 1;
    const int bottom = addr_ & 1;
    if (pair % width_ > 0) {
      const int leftTop = 2 * (pair - 1);
      if (Usable(leftTop)) {
        edges.filterLeft = true;
        const bool leftField = IsField(mbs_[leftTop]);
        if (leftField == qField_) {
          edges.left[0] = &mbs_[leftTop + bottom];
        } else {
          edges.leftSplit = qField_ ? LeftEdgeSplit::kHalves : LeftEdgeSplit::kAlternate;
          edges.left[0] = &mbs_[leftTop];
          edges.left[1] = &mbs_[leftTop + 1];
        }
      }
    }
    if (!qField_ && bottom) {  // the top frame macroblock of the same pair
      edges.filterTop = true;
      edges.top = &mbs_[addr_ - 1];
      return;
    }
    if (pair < width_) return;
    const int aboveTop = 2 * (pair - width_);
    if (!Usable(aboveTop)) return;
    edges.filterTop = true;
    const bool aboveField = IsField(mbs_[aboveTop]);
    if (qField_ && !bottom && aboveField) {
      edges.top = &mbs_[aboveTop];  // top field macroblock against top field macroblock
    } else {
      edges.top = &mbs_[aboveTop + 1];
      if (!qField_ && aboveField) edges.extraTop = &mbs_[aboveTop];
    }
  }

  EdgeContext MacroblockEdge(const DeblockMb& p, bool vertical) const {
    const bool pField = IsField(p);
    EdgeContext edge;
    edge.macroblockEdge = true;
    edge.strongIntra = vertical || (!fieldPicture_ && !pField && !qField_);
    edge.mixed = mbaff_ && pField != qField_;
    edge.mvLimit = MvLimit();
    return edge;
  }

  void LeftStrengths(const MbEdges& edges, uint8_t* bS) const {
    const EdgeContext edge = MacroblockEdge(*edges.left[0], true);
    if (edges.leftSplit == LeftEdgeSplit::kNone) {
      for (int row = 0; row < 4; ++row) {
        std::memset(bS + 4 * row, LineStrength(*edges.left[0], 4 * row + 3, q_, 4 * row, edge), 4);
      }
      return;
    }
    const int bottom = addr_ & 1;
    for (int line = 0; line < 16; ++line) {
      // Line of the macroblock across the edge that holds p0 (Table 6-4).
      const int pLine = edges.leftSplit == LeftEdgeSplit::kAlternate ? (line >> 1) + 8 * bottom
                                                                     : (2 * line + bottom) & 15;
      const DeblockMb& p = *edges.left[LeftEdgeSide(edges.leftSplit, line)];
      bS[line] = LineStrength(p, 4 * (pLine >> 2) + 3, q_, 4 * (line >> 2), edge);
    }
  }

  void TopStrengths(const DeblockMb& p, uint8_t* bS) const {
    const EdgeContext edge = MacroblockEdge(p, false);
    for (int column = 0; column < 4; ++column) {
      std::memset(bS + 4 * column, LineStrength(p, 12 + column, q_, column, edge), 4);
    }
  }

  std::span<const DeblockMb> mbs_;
  int addr_;
  const DeblockMb& q_;
  int width_;
  bool mbaff_;
  bool fieldPicture_;
  bool qField_;
};

}  // namespace

void DeriveMbEdges(const DeblockGeometry& geometry, std::span<const DeblockMb> mbs, int addr,
                   MbEdges& edges, MbStrengths& strengths) {
  EdgeDeriver(geometry, mbs, addr).Derive(edges, strengths);
}

}  // namespace kelo
