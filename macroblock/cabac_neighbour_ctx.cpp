#include "macroblock/cabac_neighbour_ctx.h"

#include <cstdlib>

namespace kelo {

namespace {

bool IsSkipped(const MbRecord& n) {
  return n.skipFlag != 0;
}
bool IsIntraNxN(const MbRecord& n) {
  return n.mbType == kMbIntra4x4 || n.mbType == kMbIntra8x8;
}

// Macroblock A (location (-1, 0)) or B (location (0, -1)) of mb (6.4.11.1), or null.
const MbRecord* NeighbourMb(const MbLayer& layer, const MbRecord& mb, bool left) {
  const MbGrid& grid = layer.pic.grid;
  if (!grid.mbaff) {
    if (!(left ? mb.availA : mb.availB)) return nullptr;
    return &layer.pic.records[left ? mb.addrA : mb.addrB];
  }
  const NeighbourLocation n = GetNeighbour(grid, mb, left ? -1 : 0, left ? 0 : -1, 16, 16);
  return n.available ? &layer.pic.records[n.mbAddr] : nullptr;
}

// Counts the neighbours A and B that exist and satisfy `term`.
template <typename Term>
int CountNeighbours(const MbLayer& layer, const MbRecord& mb, Term term) {
  const MbRecord* a = NeighbourMb(layer, mb, true);
  const MbRecord* b = NeighbourMb(layer, mb, false);
  return (a && term(*a)) + (b && term(*b));
}

// The macroblock holding location (xN, yN) next to a block of mb and the location inside it;
// locations inside mb itself need no derivation. `mb` is null when unavailable.
struct BlockNeighbour {
  const MbRecord* mb;
  int x;
  int y;
};
BlockNeighbour Locate(const MbLayer& layer, const MbRecord& mb, int xN, int yN, int maxW,
                      int maxH) {
  if (xN >= 0 && yN >= 0) return {&mb, xN, yN};
  const NeighbourLocation n = GetNeighbour(layer.pic.grid, mb, xN, yN, maxW, maxH);
  return {n.available ? &layer.pic.records[n.mbAddr] : nullptr, n.x, n.y};
}

// Intra, skipped and direct macroblocks and direct 8x8 quadrants (at 4x4 block (x4, y4)) have
// no ref_idx of their own (predModeEqualFlagN 0); a list a partition does not use holds
// refIdx -1 in the motion.
bool HasNoCodedMotion(const MbRecord& n, int x4, int y4) {
  if (IsIntraMbType(n.mbType) || IsSkipped(n) || n.mbType == kMbSkipOrDirect) return true;
  return n.mbType == kMb8x8 && n.subType[(y4 / 2) * 2 + x4 / 2] == kSubDirect;
}

// condTermFlagN of ref_idx (9.3.3.1.1.6) for the partition neighbour at luma (xN, yN).
int RefIdxTerm(const MbLayer& layer, const MbRecord& mb, int list, int xN, int yN) {
  const BlockNeighbour n = Locate(layer, mb, xN, yN, 16, 16);
  if (!n.mb || HasNoCodedMotion(*n.mb, n.x >> 2, n.y >> 2)) return 0;
  const MbPosition p = PositionOf(layer.pic.grid, n.mb->addr);
  const DecodedPicture& pic = *layer.pic.picture;
  const int refIdx =
      pic.mbMotion(p.mbX, p.mbY)[(n.y >> 2) * pic.blocksPerRow + (n.x >> 2)].refIdx[list];
  const bool fieldFromFrame = layer.slice->mbaff && !mb.mbField && n.mb->mbField;
  return refIdx > (fieldFromFrame ? 1 : 0);
}

// absMvdCompN (9.3.3.1.1.7) of the partition neighbour at luma (xN, yN). Intra, skipped and
// direct blocks and the lists a partition does not use keep mvd 0 in the record.
int AbsMvdTerm(const MbLayer& layer, const MbRecord& mb, int list, int component, int xN, int yN) {
  const BlockNeighbour n = Locate(layer, mb, xN, yN, 16, 16);
  if (!n.mb) return 0;
  const int v = std::abs(n.mb->mvd[list][n.y >> 2][n.x >> 2][component]);
  if (component == 1 && layer.slice->mbaff && mb.mbField != n.mb->mbField)
    return mb.mbField ? v / 2 : v * 2;
  return v;
}

// condTermFlagN of the luma bins of coded_block_pattern: the neighbouring 8x8 block at
// (xN, yN) is available, not I_PCM, and not coded.
uint8_t CbpLumaTerm(const MbLayer& layer, const MbRecord& mb, int xN, int yN) {
  const BlockNeighbour n = Locate(layer, mb, xN, yN, 16, 16);
  if (!n.mb || n.mb->mbType == kMbIpcm) return 0;
  return ((n.mb->cbp >> ((n.y / 8) * 2 + n.x / 8)) & 1) == 0;  // skipped macroblocks: cbp 0
}

void CbpChromaTerms(const MbRecord* n, uint8_t terms[2]) {
  if (!n) return;
  const bool pcm = n->mbType == kMbIpcm;
  const int chroma = pcm ? 2 : (IsSkipped(*n) ? 0 : n->cbp >> 4);
  terms[0] = chroma != 0;
  terms[1] = chroma == 2;
}

// The coded_block_flag of the block neighbouring a block of `kind` at (xN, yN) of the
// component's macroblock grid (transBlockN of 9.3.3.1.1.9).
int CodedBlockFlagTerm(const MbLayer& layer, const MbRecord& mb, int kind, int plane, int xN,
                       int yN) {
  if (xN >= 0 && yN >= 0) {
    // A block of the macroblock itself, decoded before this one: its flag as recorded (0 in
    // 8x8 blocks the coded_block_pattern leaves out). DC blocks have no such neighbour.
    if (kind == kResidualLuma8x8) return (mb.nzBits8x8[plane] >> ((yN / 8) * 2 + xN / 8)) & 1;
    const int columns = kind == kResidualChromaAc ? 2 : 4;
    return static_cast<int>((mb.nzBits[plane] >> ((yN >> 2) * columns + (xN >> 2))) & 1);
  }
  const MbSliceParams& slice = *layer.slice;
  const bool chroma = kind == kResidualChromaDc || kind == kResidualChromaAc;
  const BlockNeighbour n = chroma ? Locate(layer, mb, xN, yN, slice.mbWidthC, slice.mbHeightC)
                                  : Locate(layer, mb, xN, yN, 16, 16);
  if (!n.mb) return IsIntraMbType(mb.mbType) ? 1 : 0;
  const MbRecord& nmb = *n.mb;
  if (nmb.mbType == kMbIpcm) return 1;
  if (IsSkipped(nmb)) return 0;
  const uint64_t bits = nmb.nzBits[plane];
  switch (kind) {
    case kResidualLumaDc:
      return nmb.mbType == kMbIntra16x16 ? static_cast<int>((bits >> kCbfDcBit) & 1) : 0;
    case kResidualChromaDc:
      return (nmb.cbp >> 4) != 0 ? static_cast<int>((bits >> kCbfDcBit) & 1) : 0;
    case kResidualChromaAc:
      return (nmb.cbp >> 4) == 2 ? static_cast<int>((bits >> ((n.y >> 2) * 2 + (n.x >> 2))) & 1)
                                 : 0;
    default:
      break;
  }
  const int q = (n.y / 8) * 2 + n.x / 8;
  if (!((nmb.cbp >> q) & 1)) return 0;
  if (kind == kResidualLuma8x8) return nmb.transform8x8 ? (nmb.nzBits8x8[plane] >> q) & 1 : 0;
  if (nmb.transform8x8) {
    // 8x8 blocks carry no coded_block_flag of their own outside 4:4:4: it counts as 1.
    return slice.chromaArrayType == 3 ? (nmb.nzBits8x8[plane] >> q) & 1 : 1;
  }
  return static_cast<int>((bits >> ((n.y >> 2) * 4 + (n.x >> 2))) & 1);
}

}  // namespace

int MbSkipFlagCtxInc(const MbLayer& layer, const MbRecord& mb) {
  return CountNeighbours(layer, mb, [](const MbRecord& n) { return !IsSkipped(n); });
}

int FieldDecodingFlagCtxInc(const MbLayer& layer, const MbRecord& mb) {
  // Neighbouring pairs (6.4.10): A left, B above, by their top macroblocks.
  return (mb.availA && layer.pic.records[mb.addrA].mbField) +
         (mb.availB && layer.pic.records[mb.addrB].mbField);
}

int MbTypeICtxInc(const MbLayer& layer, const MbRecord& mb) {
  return CountNeighbours(layer, mb, [](const MbRecord& n) { return !IsIntraNxN(n); });
}

int MbTypeSiPrefixCtxInc(const MbLayer& layer, const MbRecord& mb) {
  return CountNeighbours(layer, mb, [](const MbRecord& n) { return n.mbType != kMbSi; });
}

int MbTypeBCtxInc(const MbLayer& layer, const MbRecord& mb) {
  return CountNeighbours(layer, mb, [](const MbRecord& n) { return n.mbType != kMbSkipOrDirect; });
}

int TransformSize8x8FlagCtxInc(const MbLayer& layer, const MbRecord& mb) {
  return CountNeighbours(layer, mb, [](const MbRecord& n) { return n.transform8x8 != 0; });
}

int IntraChromaPredModeCtxInc(const MbLayer& layer, const MbRecord& mb) {
  return CountNeighbours(layer, mb, [](const MbRecord& n) {
    return IsIntraMbType(n.mbType) && n.mbType != kMbIpcm && n.chromaPredMode != 0;
  });
}

int RefIdxCtxInc(const MbLayer& layer, const MbRecord& mb, int list) {
  const int x = 4 * layer.partitionBx;
  const int y = 4 * layer.partitionBy;
  return RefIdxTerm(layer, mb, list, x - 1, y) + 2 * RefIdxTerm(layer, mb, list, x, y - 1);
}

int AbsMvdSum(const MbLayer& layer, const MbRecord& mb, int list, int component) {
  const int x = 4 * layer.partitionBx;
  const int y = 4 * layer.partitionBy;
  return AbsMvdTerm(layer, mb, list, component, x - 1, y) +
         AbsMvdTerm(layer, mb, list, component, x, y - 1);
}

CbpNeighbourTerms CodedBlockPatternTerms(const MbLayer& layer, const MbRecord& mb) {
  CbpNeighbourTerms t;
  t.lumaA[0] = CbpLumaTerm(layer, mb, -1, 0);
  t.lumaA[1] = CbpLumaTerm(layer, mb, -1, 8);
  t.lumaB[0] = CbpLumaTerm(layer, mb, 0, -1);
  t.lumaB[1] = CbpLumaTerm(layer, mb, 8, -1);
  CbpChromaTerms(NeighbourMb(layer, mb, true), t.chromaA);
  CbpChromaTerms(NeighbourMb(layer, mb, false), t.chromaB);
  return t;
}

int CodedBlockFlagCtxInc(const MbLayer& layer, const MbRecord& mb, int kind, int plane, int bx,
                         int by) {
  const bool dc = kind == kResidualLumaDc || kind == kResidualChromaDc;
  const int size = kind == kResidualLuma8x8 ? 8 : 4;
  const int x = dc ? 0 : size * bx;
  const int y = dc ? 0 : size * by;
  return CodedBlockFlagTerm(layer, mb, kind, plane, x - 1, y) +
         2 * CodedBlockFlagTerm(layer, mb, kind, plane, x, y - 1);
}

}  // namespace kelo
