#include "decoder/deblock.h"

#include <cstring>

#include "decoder/deblock_filter.h"
#include "decoder/deblock_strength.h"

namespace kelo {
namespace {

// One edge of one plane to filter: the lines across it with their strengths and the
// macroblock across the edge for each line (p[group[k]]). Entries past `lines` stay 0.
template <typename S>
struct EdgeJob {
  S* q0 = nullptr;
  bool vertical = false;
  ptrdiff_t step = 0;  // vertical edges: from line to line; horizontal: from q_i to q_(i+1)
  int lines = 0;
  uint8_t bS[kEdgeMaxLines] = {};
  uint8_t group[kEdgeMaxLines] = {};
  const DeblockMb* p[2] = {nullptr, nullptr};
  const DeblockMb* q = nullptr;
};

// How a plane's edges relate to the luma edges whose strengths they use.
struct PlaneLayout {
  int component = 0;         // 0 luma, 1 Cb, 2 Cr: selects the QP
  bool chromaStyle = false;  // chromaStyleFilteringFlag
  bool lumaEdges = false;    // edges at 0, 4, 8, 12 with the transform_size_8x8_flag rule
  int width = 16;            // MbWidthC / MbHeightC for chroma
  int height = 16;
  int subWidth = 1;  // SubWidthC, SubHeightC
  int subHeight = 1;
};

int QpOf(const DeblockMb& mb, int component) {
  return component == 0 ? mb.qp : mb.qpC[component - 1];
}

EdgeThresholds ThresholdsFor(const DeblockMb& p, const DeblockMb& q, int component) {
  return EdgeThresholdsFor(QpOf(p, component), QpOf(q, component), q.filterOffsetA,
                           q.filterOffsetB);
}

void FilterLines(Sample* q0, bool vertical, ptrdiff_t step, int lines, const uint8_t* bS,
                 const EdgeThresholds& t, bool chromaStyle, int /*bitDepth, always 8*/) {
  if (vertical) {
    FilterVerticalEdge(q0, step, lines, bS, t, chromaStyle);
  } else {
    FilterHorizontalEdge(q0, step, lines, bS, t, chromaStyle);
  }
}

void FilterLines(WideSample* q0, bool vertical, ptrdiff_t step, int lines, const uint8_t* bS,
                 const EdgeThresholds& t, bool chromaStyle, int bitDepth) {
  if (vertical) {
    FilterVerticalEdge(q0, step, lines, bS, t, chromaStyle, bitDepth);
  } else {
    FilterHorizontalEdge(q0, step, lines, bS, t, chromaStyle, bitDepth);
  }
}

// `internal` holds the thresholds of the edges inside job.q.
template <typename S>
void FilterEdge(const EdgeJob<S>& job, bool chromaStyle, int component,
                const EdgeThresholds& internal, int bitDepth) {
  const bool split = job.p[1] != nullptr;
  for (int g = 0; g < (split ? 2 : 1); ++g) {
    const EdgeThresholds t =
        job.p[g] == job.q ? internal : ThresholdsFor(*job.p[g], *job.q, component);
    if (t.alpha == 0 || t.beta == 0) continue;  // no set can pass the sample test
    uint8_t groupBS[kEdgeMaxLines];
    const uint8_t* bS = job.bS;
    if (split) {
      for (int k = 0; k < kEdgeMaxLines; ++k) groupBS[k] = job.group[k] == g ? job.bS[k] : 0;
      bS = groupBS;
    }
    FilterLines(job.q0, job.vertical, job.step, job.lines, bS, t, chromaStyle, bitDepth);
  }
}

class MacroblockFilter {
 public:
  MacroblockFilter(const DeblockGeometry& geometry, const DeblockMb& mb, int addr,
                   const MbEdges& edges, const MbStrengths& strengths)
      : mb_(mb), edges_(edges), strengths_(strengths) {
    const int width = geometry.widthMbs;
    if (geometry.structure == DeblockStructure::kMbaffFrame) {
      const int pair = addr >> 1;
      const int bottom = addr & 1;
      field_ = (mb.flags & kDeblockField) != 0;
      x_ = 16 * (pair % width);
      y_ = 32 * (pair / width) + (field_ ? bottom : 16 * bottom);
      mbaffFrameMb_ = !field_;
    } else {
      x_ = 16 * (addr % width);
      y_ = 16 * (addr / width);
    }
  }

  void Filter(const DeblockPlane& plane, const PlaneLayout& layout) const {
    if (plane.wideData != nullptr) {
      FilterSamples(plane.wideData, plane.stride, plane.bitDepth, layout);
    } else {
      FilterSamples(plane.data, plane.stride, 8, layout);
    }
  }

 private:
  template <typename S>
  void FilterSamples(S* data, ptrdiff_t stride, int bitDepth, const PlaneLayout& layout) const {
    const int xP = x_ / layout.subWidth;
    const int yP = (y_ + layout.subHeight - 1) / layout.subHeight;
    const ptrdiff_t lineStep = (field_ ? 2 : 1) * stride;
    S* origin = data + yP * stride + xP;
    const bool transform8x8 = (mb_.flags & kDeblockTransform8x8) != 0;
    const EdgeThresholds internal = ThresholdsFor(mb_, mb_, layout.component);
    // Vertical edges, left to right.
    for (int position = 0; position < layout.width; position += 4) {
      const int lumaEdge = position * layout.subWidth / 4;
      if (!Wanted(layout, 0, lumaEdge, transform8x8)) continue;
      EdgeJob<S> job;
      job.q0 = origin + position;
      job.vertical = true;
      job.step = lineStep;
      job.lines = layout.height;
      job.q = &mb_;
      const uint8_t* bS = strengths_.bS[0][lumaEdge];
      if (layout.subHeight == 1) {
        std::memcpy(job.bS, bS, job.lines);
      } else {
        for (int k = 0; k < job.lines; ++k) job.bS[k] = bS[LumaLineOf(k)];
      }
      if (lumaEdge == 0 && edges_.leftSplit != LeftEdgeSplit::kNone) {
        for (int k = 0; k < job.lines; ++k) {
          job.group[k] = static_cast<uint8_t>(
              LeftEdgeSide(edges_.leftSplit, layout.subHeight == 1 ? k : LumaLineOf(k)));
        }
      }
      job.p[0] = lumaEdge == 0 ? edges_.left[0] : &mb_;
      job.p[1] = lumaEdge == 0 ? edges_.left[1] : nullptr;
      FilterEdge(job, layout.chromaStyle, layout.component, internal, bitDepth);
    }
    // Horizontal edges, top to bottom.
    for (int position = 0; position < layout.height; position += 4) {
      const int lumaEdge = position * layout.subHeight / 4;
      if (!Wanted(layout, 1, lumaEdge, transform8x8)) continue;
      EdgeJob<S> job;
      job.q0 = origin + position * lineStep;
      job.step = lineStep;
      job.lines = layout.width;
      job.q = &mb_;
      job.p[0] = lumaEdge == 0 ? edges_.top : &mb_;
      if (lumaEdge == 0 && edges_.extraTop != nullptr) {
        // Field-mode passes over the top field and then the bottom field lines above.
        EdgeJob<S> first = job;
        first.step = 2 * stride;
        first.p[0] = edges_.extraTop;
        SetColumns(first, layout, edges_.extraTopStrengths);
        FilterEdge(first, layout.chromaStyle, layout.component, internal, bitDepth);
        job.q0 += stride;
        job.step = 2 * stride;
      }
      SetColumns(job, layout, strengths_.bS[1][lumaEdge]);
      FilterEdge(job, layout.chromaStyle, layout.component, internal, bitDepth);
    }
  }

  // Whether a plane edge is filtered: the macroblock edge by its flag, internal edges unless
  // they lie inside an 8x8 transform block of a plane filtered like luma. Edges whose strengths are
  // all 0 are skipped.
  bool Wanted(const PlaneLayout& layout, int direction, int lumaEdge, bool transform8x8) const {
    if ((edges_.activeEdges >> (4 * direction + lumaEdge) & 1) == 0) return false;
    if (lumaEdge == 0) return direction == 0 ? edges_.filterLeft : edges_.filterTop;
    return edges_.filterInternal && !(layout.lumaEdges && transform8x8 && (lumaEdge & 1));
  }

  // The luma line whose strength line k of a vertical chroma edge uses: the line of the same
  // field holding the luma sample at SubHeightC times the chroma line (k itself for
  // SubHeightC 1).
  // For SubHeightC 2.
  int LumaLineOf(int k) const { return mbaffFrameMb_ ? 4 * (k >> 1) + (k & 1) : 2 * k; }

  template <typename S>
  static void SetColumns(EdgeJob<S>& job, const PlaneLayout& layout, const uint8_t* bS) {
    if (layout.subWidth == 1) {
      std::memcpy(job.bS, bS, job.lines);
      return;
    }
    for (int k = 0; k < job.lines; ++k) job.bS[k] = bS[2 * k];
  }

  const DeblockMb& mb_;
  const MbEdges& edges_;
  const MbStrengths& strengths_;
  int x_ = 0;
  int y_ = 0;
  bool field_ = false;
  bool mbaffFrameMb_ = false;
};

bool PlaneUsable(const DeblockPlane& plane, int width) {
  return (plane.data != nullptr || plane.wideData != nullptr) && plane.stride >= width;
}

bool InputsAgree(const DeblockGeometry& geometry, std::span<const DeblockMb> mbs,
                 const DeblockPlanes& planes, std::span<MbStrengths> strengths) {
  if (geometry.widthMbs <= 0 || geometry.heightMbs <= 0) return false;
  if (geometry.chromaArrayType < 0 || geometry.chromaArrayType > 3) return false;
  if (geometry.structure == DeblockStructure::kMbaffFrame && geometry.heightMbs % 2 != 0) {
    return false;
  }
  const uint64_t size = uint64_t{static_cast<uint32_t>(geometry.widthMbs)} *
                        static_cast<uint32_t>(geometry.heightMbs);
  if (mbs.size() != size || strengths.size() != size) return false;
  if (!PlaneUsable(planes.luma, 16 * geometry.widthMbs)) return false;
  if (geometry.chromaArrayType == 0) return true;
  const int chromaWidth = (geometry.chromaArrayType == 3 ? 16 : 8) * geometry.widthMbs;
  return PlaneUsable(planes.chroma[0], chromaWidth) && PlaneUsable(planes.chroma[1], chromaWidth);
}

// The chroma planes' layout for ChromaArrayType 1 to 3 (component set by the caller).
PlaneLayout ChromaLayout(int chromaArrayType) {
  PlaneLayout layout;
  if (chromaArrayType == 3) {
    layout.lumaEdges = true;  // filtered like luma, with the chroma QPs
    return layout;
  }
  layout.chromaStyle = true;
  layout.width = 8;
  layout.subWidth = 2;
  layout.height = chromaArrayType == 1 ? 8 : 16;
  layout.subHeight = chromaArrayType == 1 ? 2 : 1;
  return layout;
}

}  // namespace

bool DeblockPicture(const DeblockGeometry& geometry, std::span<const DeblockMb> mbs,
                    const DeblockPlanes& planes, std::span<MbStrengths> strengths) {
  if (!InputsAgree(geometry, mbs, planes, strengths)) return false;
  PlaneLayout luma;
  luma.lumaEdges = true;
  PlaneLayout chroma[2] = {ChromaLayout(geometry.chromaArrayType),
                           ChromaLayout(geometry.chromaArrayType)};
  chroma[0].component = 1;
  chroma[1].component = 2;
  const int size = static_cast<int>(mbs.size());
  for (int addr = 0; addr < size; ++addr) {
    MbEdges edges;
    DeriveMbEdges(geometry, mbs, addr, edges, strengths[addr]);
    if (!edges.filterInternal) continue;  // disable_deblocking_filter_idc 1
    const MacroblockFilter filter(geometry, mbs[addr], addr, edges, strengths[addr]);
    filter.Filter(planes.luma, luma);
    if (geometry.chromaArrayType == 0) continue;
    for (int c = 0; c < 2; ++c) filter.Filter(planes.chroma[c], chroma[c]);
  }
  return true;
}

}  // namespace kelo
