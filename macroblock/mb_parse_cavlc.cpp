// The syntax element readers of CAVLC slices.
#include "macroblock/cavlc.h"
#include "macroblock/mb_parse.h"

namespace kelo {

namespace {

// Partition A carries the macroblock header; the residual comes from the reader the
// macroblock layer chose for the macroblock (partition B or C).
BitReader& HeaderReader(MbLayer& layer) {
  return *layer.readers[0];
}

int MbType(MbLayer& layer, MbRecord&) {
  return static_cast<int>(ReadUe(HeaderReader(layer)));
}

int SubMbType(MbLayer& layer, MbRecord&) {
  return static_cast<int>(ReadUe(HeaderReader(layer)));
}

// The last argument, the kind of flag, goes unused: in CAVLC slices a flag is one plain bit with
// no context to choose.
bool Flag(MbLayer& layer, MbRecord&, int) {
  return ReadFlag(HeaderReader(layer));
}

int IntraPredMode(MbLayer& layer, MbRecord&) {
  return ReadIntraPredMode(HeaderReader(layer));
}

int ChromaPredMode(MbLayer& layer, MbRecord&) {
  return static_cast<int>(ReadUe(HeaderReader(layer)));
}

// te(v) with the range count - 1.
int RefIdx(MbLayer& layer, MbRecord&, int, int count) {
  BitReader& r = HeaderReader(layer);
  // With two entries the index is a single inverted bit: bit 1 gives index 0, bit 0 gives index 1.
  // Any other count reads ue(v), even a count of 1, so a caller that needs no index must not call
  // this.
  if (count == 2) return ReadFlag(r) ? 0 : 1;
  return static_cast<int>(ReadUe(r));
}

int Mvd(MbLayer& layer, MbRecord&, int, int) {
  return ReadSe(HeaderReader(layer));
}

int Cbp(MbLayer& layer, MbRecord& mb) {
  const int cat = layer.slice->chromaArrayType;
  // Intra and inter macroblocks map the same code number to different patterns, so mb.mbType must
  // be set before this call.
  return IsIntraMbType(mb.mbType) ? ReadCbpIntra(HeaderReader(layer), cat)
                                  : ReadCbpInter(HeaderReader(layer), cat);
}

int QpDelta(MbLayer& layer, MbRecord&) {
  // The value is returned unchecked; ReadQpDelta warns about the range and wraps the resulting QP.
  return ReadSe(HeaderReader(layer));
}

// TotalCoeff of the block next to (xN, yN) in component `plane`, or -1 when not available.
int NeighbourCount(const MbLayer& layer, const MbRecord& mb, int plane, bool chroma, int xN,
                   int yN) {
  const int columns = chroma ? 2 : 4;
  const uint8_t* const counts = layer.pic.totalCoeff + 16 * plane;
  // Each macroblock has 48 counts, 16 per plane, in rows of 4 blocks for luma and 2 for chroma AC.
  // Luma (7, 4) is entry 1 * 4 + 1 = 5. A left or upper block of the same macroblock comes earlier
  // in reading order, so its count is already stored, as zero if its quadrant was not coded.
  if (xN >= 0 && yN >= 0) return counts[mb.addr * 48 + (yN >> 2) * columns + (xN >> 2)];  // its own
  const MbSliceParams& slice = *layer.slice;
  const NeighbourLocation n =
      chroma ? GetNeighbour(layer.pic.grid, mb, xN, yN, slice.mbWidthC, slice.mbHeightC)
             : GetNeighbour(layer.pic.grid, mb, xN, yN, 16, 16);
  if (!n.available) return -1;
  if (slice.partitioned && slice.constrainedIntraPred && IsIntraMbType(mb.mbType) &&
      !layer.pic.intraFlags[n.mbAddr])
    return -1;
  return counts[n.mbAddr * 48 + (n.y >> 2) * columns + (n.x >> 2)];
}

int ResidualBlock(MbLayer& layer, MbRecord& mb, int kind, int bx, int by, int startIdx, int endIdx,
                  int maxNumCoeff, BlockLevels& levels) {
  int nC;
  if (kind == kResidualChromaDc) {
    // Chroma DC takes a fixed table code for the chroma format and does not look at neighbours.
    nC = layer.slice->chromaArrayType == 1 ? kNcChromaDc420 : kNcChromaDc422;
  } else {
    const bool chroma = kind == kResidualChromaAc;
    // The caller must have set layer.plane, which selects the counts to compare with. For block
    // (1, 0), A at (3, 0) is the macroblock's own block 0, while B at (4, -1) lies in the
    // macroblock above.
    const int nA = NeighbourCount(layer, mb, layer.plane, chroma, 4 * bx - 1, 4 * by);
    const int nB = NeighbourCount(layer, mb, layer.plane, chroma, 4 * bx, 4 * by - 1);
    nC = NcFromNeighbours(nA >= 0, nA, nB >= 0, nB);
  }
  return ReadCavlcResidualBlock(*layer.residualReader, nC, startIdx, endIdx, maxNumCoeff, levels);
}

}  // namespace

// The initialisers are positional, so their order must follow the members of MbEntropyReaders.
const MbEntropyReaders kCavlcReaders = {MbType, SubMbType, Flag, IntraPredMode, ChromaPredMode,
                                        RefIdx, Mvd,       Cbp,  QpDelta,       ResidualBlock};

}  // namespace kelo
