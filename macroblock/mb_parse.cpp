/*
 * Turns the bits of one macroblock into its MbRecord, motion entries, intra modes and residual
 * levels, for CAVLC and CABAC slices alike. StartMacroblock has to run first for an address: it
 * clears the record and sets the positions and neighbour addresses used later. ReadMacroblock then
 * follows the bitstream order: skip and field flags, type, sub-types, transform flag, intra modes
 * or motion, and last coded block pattern and residual. Each step stores values that the following
 * ones branch on or predict from. Most elements are read through the function table layer.entropy,
 * while skipping has its own function per coding mode. MbState carries the QP, the pending skip
 * run and the map of used coefficient blocks between macroblocks.
 */
#include "macroblock/mb_parse.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "macroblock/direct.h"
#include "macroblock/intra_pred.h"
#include "macroblock/mb_parse_cabac.h"
#include "macroblock/mb_parse_residual.h"
#include "macroblock/mb_parse_types.h"
#include "macroblock/mv_pred.h"

namespace kelo {

namespace {

// Table 8-15 for qPI 30..51.
constexpr int8_t kQpcFrom30[22] = {29, 30, 31, 32, 32, 33, 34, 34, 35, 35, 36,
                                   36, 37, 37, 37, 38, 38, 38, 39, 39, 39, 39};

// Read position in bits of partition A, counting the emulation prevention bytes passed.
int64_t BitPosition(const MbLayer& layer) {
  const BitReader& r = *layer.readers[0];
  const int64_t bits = layer.cabac ? CabacBitPosition(*layer.cabac) : r.bitOffset;
  return bits + 8 * static_cast<int64_t>(r.emulationPassed);
}

// The same for partition B or C (CAVLC only).
int64_t PartitionBitPosition(const BitReader& r) {
  return r.bitOffset + 8 * static_cast<int64_t>(r.emulationPassed);
}

// Moves emulationPassed of `r` over every removed byte at or before byte `byte`.
void PassEmulationBytes(BitReader& r, int byte) {
  if (r.emulationList == nullptr) return;
  const std::vector<int>& list = *r.emulationList;
  // The list must be ascending, as the scan stops at the first entry beyond `byte` and resumes
  // there next time. With entries 5 and 9 and `byte` 7, the count goes from 0 to 1.
  while (r.emulationPassed < static_cast<int>(list.size()) && list[r.emulationPassed] <= byte)
    ++r.emulationPassed;
}

// The bits of the macroblock that began at the given positions: in partition A, plus in B and
// C when the slice is partitioned.
int64_t MacroblockBits(const MbLayer& layer, int64_t startA, int64_t startB, int64_t startC) {
  // The emulation counts have to be advanced before the end positions are taken, so that a byte
  // removed inside the macroblock adds its 8 bits. From offset 800 with one byte passed (808) to
  // offset 900 with two passed (916) gives 108 bits.
  BitReader& a = *layer.readers[0];
  // CABAC: the byte of the read position, not the bytes the engine has already taken in.
  PassEmulationBytes(a, (layer.cabac ? CabacBitPosition(*layer.cabac) : a.bitOffset) >> 3);
  int64_t bits = BitPosition(layer) - startA;
  if (layer.slice->partitioned) {
    BitReader& b = *layer.readers[1];
    BitReader& c = *layer.readers[2];
    PassEmulationBytes(b, b.bitOffset >> 3);
    PassEmulationBytes(c, c.bitOffset >> 3);
    bits += PartitionBitPosition(b) - startB + PartitionBitPosition(c) - startC;
  }
  return bits;
}

// Holds BlockMotion's default values, which ResetMotion copies instead of assuming that an unused
// entry is all zero bytes.
const BlockMotion kNoMotionRow[4] = {};

// Has to run before any motion of the macroblock is written: a list that a partition does not use
// keeps these defaults.
void ResetMotion(const MbLayer& layer) {
  BlockMotion* m = CurrentMotion(layer);
  const int stride = layer.pic.picture->blocksPerRow;
  for (int y = 0; y < 4; ++y) std::memcpy(m + y * stride, kNoMotionRow, sizeof kNoMotionRow);
}

// mb_field_decoding_flag inferred for a skipped pair (7.4.4): left pair, else upper pair.
uint8_t InferredFieldFlag(const MbLayer& layer, const MbRecord& mb) {
  if (mb.availA) return layer.pic.records[mb.addrA].mbField;
  if (mb.availB) return layer.pic.records[mb.addrB].mbField;
  return 0;
}

// Reads mb_skip_run / mb_type of a P, SP or B macroblock under CAVLC. Returns true when the
// macroblock is skipped.
bool ReadSkipCavlc(MbLayer& layer, MbRecord& mb, bool topSkipped) {
  MbState& s = *layer.state;
  BitReader& r = *layer.readers[0];
  const bool bottom = layer.slice->mbaff && (mb.addr % 2) == 1;
  // A negative skipRun means that no run is pending. A run of 2 skips two macroblocks and reaches
  // 0; the third then takes the branch below without reading another run, and sets -1 so that its
  // successor reads one.
  if (s.skipRun < 0) s.skipRun = static_cast<int>(ReadUe(r));
  if (s.skipRun == 0) {
    // The field flag is coded once per pair, with the first macroblock that is not skipped. The
    // bottom one of a coded top keeps the flag ReadMacroblock copied to it.
    if (layer.slice->mbaff && (!bottom || topSkipped)) mb.mbField = ReadFlag(r);
    s.skipRun = -1;
    mb.skipFlag = 0;
    return false;
  }
  --s.skipRun;
  mb.skipFlag = 1;
  mb.mbType = kMbSkipOrDirect;
  if (layer.slice->mbaff && !bottom) {
    // A run that ends at the top macroblock means the bottom one is coded and its field flag is
    // the next bit. The top needs that value now, because its own motion derivation depends on the
    // pair's mode. With a longer run both are skipped and the flag is inferred.
    if (s.skipRun == 0) {
      mb.mbField = ReadFlag(r);  // the bottom macroblock's flag, read again in its turn
      --r.bitOffset;
    } else {
      mb.mbField = InferredFieldFlag(layer, mb);
    }
  }
  return true;
}

// mb_skip_flag and mb_field_decoding_flag of a P, SP or B macroblock under CABAC (7.3.4),
// with the look-ahead of a skipped top macroblock of an MBAFF pair at the bottom's flags.
bool ReadSkipCabac(MbLayer& layer, MbRecord& mb, bool topSkipped) {
  const bool mbaff = layer.slice->mbaff;
  const bool bottom = mbaff && (mb.addr % 2) == 1;
  // The skip flag precedes the field flag in the stream, so the inferred value stands in while the
  // skip flag's context is chosen. It remains if the macroblock turns out to be skipped.
  if (mbaff && (!bottom || topSkipped)) mb.mbField = InferredFieldFlag(layer, mb);
  if (!ReadMbSkipFlag(layer, mb)) {
    mb.skipFlag = 0;
    if (mbaff && (!bottom || topSkipped)) mb.mbField = ReadFieldDecodingFlag(layer, mb);
    return false;
  }
  mb.skipFlag = 1;
  mb.mbType = kMbSkipOrDirect;
  // A skipped macroblock counts as having no QP change, which decides the context of the next
  // mb_qp_delta.
  layer.qpDeltaPrev = 0;
  if (mbaff && !bottom) {
    // The pair takes the bottom macroblock's flag when it is coded: decode ahead and rewind.
    const CabacDecoder saved = *layer.cabac;
    // This position is kept in the reader, outside the copied CabacDecoder, so both must be saved
    // and restored together.
    const int savedPosition = layer.readers[0]->arithmeticPosition;
    // A temporary record for the bottom macroblock, so the look-ahead leaves the picture's record
    // of it untouched.
    MbRecord next{};
    next.addr = mb.addr + 1;
    next.sliceNum = mb.sliceNum;
    next.mbField = mb.mbField;
    SetNeighbourAddresses(next, layer.pic.grid);
    // If the bottom one is skipped too, the pair keeps the inferred flag.
    if (!ReadMbSkipFlag(layer, next)) mb.mbField = ReadFieldDecodingFlag(layer, next);
    *layer.cabac = saved;
    layer.readers[0]->arithmeticPosition = savedPosition;
  }
  return true;
}

// The predicted Intra4x4/8x8 mode of the block at luma (x, y) inside the macroblock.
int PredictedIntraMode(const MbLayer& layer, const MbRecord& mb, int x, int y) {
  const NeighbourLocation a = GetNeighbour(layer.pic.grid, mb, x - 1, y, 16, 16);
  const NeighbourLocation b = GetNeighbour(layer.pic.grid, mb, x, y - 1, 16, 16);
  // One missing neighbour makes the whole prediction DC (2), even if the other has a lower mode.
  if (!a.available || !b.available) return 2;
  const bool constrained = layer.slice->constrainedIntraPred;
  // Without constrained intra prediction the flags are 1 for every macroblock read, so they matter
  // only in this mode.
  if (constrained && (!layer.pic.intraFlags[a.mbAddr] || !layer.pic.intraFlags[b.mbAddr])) return 2;
  if (layer.slice->sliceType == kMbSliceSi && mb.mbType == kMbIntra4x4 &&
      (layer.pic.records[a.mbAddr].mbType == kMbSi || layer.pic.records[b.mbAddr].mbType == kMbSi))
    return 2;
  // Neighbours that are not intra NxN count as DC (their entries hold -1).
  const int modeA = layer.pic.intraModes[a.mbAddr * 16 + (a.y >> 2) * 4 + (a.x >> 2)];
  const int modeB = layer.pic.intraModes[b.mbAddr * 16 + (b.y >> 2) * 4 + (b.x >> 2)];
  // The lower mode wins: with A at 0 and B at -1, B counts as DC and the result is 0.
  return std::min(modeA < 0 ? int{kIntraDc} : modeA, modeB < 0 ? int{kIntraDc} : modeB);
}

// Modes must be stored block by block, since the left and upper neighbours of a later block can
// lie in this same macroblock.
void ReadIntraPredModes(MbLayer& layer, MbRecord& mb) {
  int8_t* modes = layer.pic.intraModes + mb.addr * 16;
  if (mb.mbType == kMbIntra4x4 || mb.mbType == kMbIntra8x8 || mb.mbType == kMbSi) {
    const bool is8x8 = mb.mbType == kMbIntra8x8;
    for (int q = 0; q < 4; ++q) {
      const int qx = (q % 2) * 2;
      const int qy = (q / 2) * 2;
      for (int k = 0; k < (is8x8 ? 1 : 4); ++k) {
        const int bx = qx + k % 2;
        const int by = qy + k / 2;
        const int coded = layer.entropy->intraPredMode(layer, mb);
        const int predicted = PredictedIntraMode(layer, mb, 4 * bx, 4 * by);
        // The coded value leaves out the predicted mode, which has its own signal (-1). With 4
        // predicted, coded 3 stays 3 and coded 4 becomes 5.
        const int mode = coded < 0 ? predicted : (coded < predicted ? coded : coded + 1);
        if (is8x8) {
          // An 8x8 mode fills all four of its 4x4 entries, so that neighbours of either block size
          // find it by the same lookup.
          modes[qy * 4 + qx] = modes[qy * 4 + qx + 1] = static_cast<int8_t>(mode);
          modes[qy * 4 + qx + 4] = modes[qy * 4 + qx + 5] = static_cast<int8_t>(mode);
        } else {
          modes[by * 4 + bx] = static_cast<int8_t>(mode);
        }
      }
    }
  }
  const int cat = layer.slice->chromaArrayType;
  // Only 4:2:0 and 4:2:2 carry a chroma mode; otherwise the record keeps the 0 set by
  // StartMacroblock.
  if (cat == 1 || cat == 2) {
    const int mode = layer.entropy->chromaPredMode(layer, mb);
    if (mode < 0 || mode > 3) Fail(kMacroblockModeCode, "illegal chroma intra pred mode!\n");
    mb.chromaPredMode = static_cast<int8_t>(mode);
  }
}

// ref_idx of one list for a partition of w4 x h4 blocks at (bx, by).
void ReadRefIdx(MbLayer& layer, MbRecord& mb, int list, int bx, int by, int w4, int h4) {
  const int count = layer.refCount[list];
  // The entropy readers get no position argument, so the partition must be set here before they
  // are called.
  layer.partitionBx = bx;
  layer.partitionBy = by;
  const int refIdx =
      (count > 1 && !layer.state->allRefZero) ? layer.entropy->refIdx(layer, mb, list, count) : 0;
  // A count of 0 fails here as well, since the inferred index 0 is then already out of range.
  if (refIdx < 0 || refIdx >= count) FailF(kRangeCode, "ref_idx_l%d %d out of range", list, refIdx);
  // The index is stored ahead of its vector because ReadMvd fetches it from the motion array.
  FillMotion(layer, list, bx, by, w4, h4, refIdx, {});
}

void ReadMvd(MbLayer& layer, MbRecord& mb, int list, int bx, int by, int w4, int h4,
             PartitionShape shape) {
  // Relies on ReadRefIdx having filled this partition, so its first block speaks for all of it.
  const BlockMotion& first = CurrentMotion(layer)[by * layer.pic.picture->blocksPerRow + bx];
  const int refIdx = first.refIdx[list];
  const MotionVector mvp = PredictMotionVector(layer, mb, list, refIdx, bx, by, 4 * w4, shape);
  layer.partitionBx = bx;
  layer.partitionBy = by;
  const int dx = layer.entropy->mvd(layer, mb, list, 0);
  const int dy = layer.entropy->mvd(layer, mb, list, 1);
  // The sum is formed in int and wraps when narrowed to 16 bits: 32767 + 1 becomes -32768.
  const MotionVector mv{static_cast<int16_t>(mvp.x + dx), static_cast<int16_t>(mvp.y + dy)};
  FillMotion(layer, list, bx, by, w4, h4, refIdx, mv);
  // The differences themselves are kept for each 4x4 block, as CABAC picks the contexts of later
  // mvd values from those of the neighbours.
  for (int y = by; y < by + h4; ++y) {
    for (int x = bx; x < bx + w4; ++x) {
      mb.mvd[list][y][x][0] = static_cast<int16_t>(dx);
      mb.mvd[list][y][x][1] = static_cast<int16_t>(dy);
    }
  }
}

// Apart from kPredBi, a direction is compared with the list number itself, so the single-list
// values have to equal 0 and 1.
bool UsesList(int predDir, int list) {
  return predDir == kPredBi || predDir == list;
}

// ref_idx and mvd of macroblock partitions (16x16, 16x8, 8x16).
void ReadPartitionMotion(MbLayer& layer, MbRecord& mb) {
  const int parts = mb.mbType == kMb16x16 ? 1 : 2;
  struct Part {
    int bx, by, w4, h4;
    PartitionShape shape;
    int8_t dir;
  } p[2];
  // Directions are stored per 8x8 quadrant: the lower 16x8 half takes quadrant 2, the right 8x16
  // half quadrant 1.
  for (int i = 0; i < parts; ++i) {
    if (mb.mbType == kMb16x16) {
      p[i] = {0, 0, 4, 4, PartitionShape::kOther, mb.predDir[0]};
    } else if (mb.mbType == kMb16x8) {
      p[i] = {0,
              2 * i,
              4,
              2,
              i ? PartitionShape::k16x8Lower : PartitionShape::k16x8Upper,
              mb.predDir[2 * i]};
    } else {
      p[i] = {2 * i,        0, 2, 4, i ? PartitionShape::k8x16Right : PartitionShape::k8x16Left,
              mb.predDir[i]};
    }
  }
  // The stream holds all reference indices, list 0 before list 1, ahead of the first mvd. Merging
  // the two loops would read the elements in the wrong order.
  for (int list = 0; list < 2; ++list)
    for (int i = 0; i < parts; ++i)
      if (UsesList(p[i].dir, list)) ReadRefIdx(layer, mb, list, p[i].bx, p[i].by, p[i].w4, p[i].h4);
  for (int list = 0; list < 2; ++list)
    for (int i = 0; i < parts; ++i)
      if (UsesList(p[i].dir, list))
        ReadMvd(layer, mb, list, p[i].bx, p[i].by, p[i].w4, p[i].h4, p[i].shape);
}

// ref_idx and mvd of the four sub-macroblocks of an 8x8 macroblock.
void ReadSubMbMotion(MbLayer& layer, MbRecord& mb) {
  for (int list = 0; list < 2; ++list) {
    for (int q = 0; q < 4; ++q) {
      // Direct quadrants have nothing coded here; DeriveDirectQuadrants has already supplied their
      // motion.
      if (mb.subType[q] == kSubDirect || !UsesList(mb.predDir[q], list)) continue;
      ReadRefIdx(layer, mb, list, (q % 2) * 2, (q / 2) * 2, 2, 2);
    }
  }
  for (int list = 0; list < 2; ++list) {
    for (int q = 0; q < 4; ++q) {
      if (mb.subType[q] == kSubDirect || !UsesList(mb.predDir[q], list)) continue;
      const SubPartitionShape shape = SubPartitionOf(mb.subType[q]);
      const int w4 = shape.width / 4;
      const int h4 = shape.height / 4;
      for (int k = 0; k < shape.count; ++k) {
        // Sub-partitions go in raster order within the quadrant. For 8x4 (w4 2, h4 1), k = 1 gives
        // offset (0, 1); for 4x8 (w4 1, h4 2), k = 1 gives (1, 0).
        const int bx = (q % 2) * 2 + (k * w4) % 2;
        const int by = (q / 2) * 2 + ((k * w4) / 2) * h4;
        ReadMvd(layer, mb, list, bx, by, w4, h4, PartitionShape::kOther);
      }
    }
  }
}

void ReadSubMbTypes(MbLayer& layer, MbRecord& mb) {
  const bool bSlice = layer.slice->sliceType == kMbSliceB;
  // Stays 1 only if no quadrant is split below 8x8. A direct quadrant counts as split unless
  // direct8x8Inference is set.
  mb.noSubPartLt8x8 = 1;
  for (int q = 0; q < 4; ++q) {
    const int v = layer.entropy->subMbType(layer, mb);
    InterpretSubMbType(mb, q, v, bSlice);
    mb.rawSubMbType[q] = static_cast<uint8_t>(v);
    if (mb.subType[q] == kSubDirect) {
      if (!layer.slice->direct8x8Inference) mb.noSubPartLt8x8 = 0;
    } else if (mb.subType[q] != kSub8x8) {
      mb.noSubPartLt8x8 = 0;
    }
  }
}

// The same number names different types in different slice types. P types also involve allRefZero,
// which makes ReadRefIdx take index 0 without reading it.
void InterpretMbType(MbLayer& layer, MbRecord& mb, int v) {
  switch (layer.slice->sliceType) {
    case kMbSliceI:
      InterpretMbTypeI(mb, v);
      break;
    case kMbSliceSi:
      InterpretMbTypeSi(mb, v);
      break;
    case kMbSliceP:
    case kMbSliceSp:
      InterpretMbTypeP(mb, v, layer.state->allRefZero);
      break;
    case kMbSliceB:
      InterpretMbTypeB(mb, v);
      break;
    default:
      Fail(kSyntaxCode, "Unsupported slice type");
  }
}

}  // namespace

// Depends on coefBlocks having a bit set for each block written; a block missing from the map
// would leak its levels into a later macroblock.
void ClearCoefficients(MbState& s) {
  if (s.coefBlocks == kAllCoefficientBlocks) {
    std::memset(s.coef, 0, sizeof s.coef);
  } else {
    for (uint64_t blocks = s.coefBlocks; blocks != 0; blocks &= blocks - 1) {
      const int b = std::countr_zero(blocks);
      // Bit b is 16 * component plus the raster 4x4 block. For b = 22: component 1, block 6, so
      // row 4 and column 8.
      int32_t* block = &s.coef[b / 16][4 * ((b % 16) / 4)][4 * (b % 4)];
      for (int row = 0; row < 4; ++row) std::memset(block + 16 * row, 0, 4 * sizeof(int32_t));
    }
  }
  s.coefBlocks = 0;
}

int ChromaQp(int qp, int offset, int qpBdOffsetC) {
  // The lower bound goes below 0 at higher bit depths, and values under 30 map to themselves. For
  // qp 40 and offset 2, 42 reads entry 12 and gives 37; the limit of 51 keeps the index within the
  // table.
  const int qpi = std::clamp(qp + offset, -qpBdOffsetC, 51);
  return qpi < 30 ? qpi : kQpcFrom30[qpi - 30];
}

void StartMacroblock(MbLayer& layer, int mbAddr) {
  MbState& s = *layer.state;
  const MbGrid& grid = layer.pic.grid;
  const MbPosition p = PositionOf(grid, mbAddr);
  s.mbX = p.mbX;
  s.mbY = p.mbY;
  s.blockX = 4 * p.mbX;
  s.blockY = s.blockYField = 4 * p.mbY;
  s.pixX = 16 * p.mbX;
  s.pixY = 16 * p.mbY;
  s.pixCX = p.mbX * layer.slice->mbWidthC;
  s.pixCY = p.mbY * layer.slice->mbHeightC;

  s.reconstructedBlocks = 0;
  MbRecord& mb = layer.pic.records[mbAddr];
  std::memset(&mb, 0, sizeof mb);
  mb.addr = mbAddr;
  mb.sliceNum = static_cast<int16_t>(layer.slice->sliceNum);
  mb.qp = static_cast<int8_t>(s.qp);
  // Counts as damaged until ReadMacroblock has got past the type without data loss.
  mb.errFlag = 1;
  mb.lfDisableIdc = static_cast<int8_t>(layer.slice->disableDeblockingFilterIdc);
  mb.lfAlphaOffset = static_cast<int8_t>(layer.slice->filterOffsetA);
  mb.lfBetaOffset = static_cast<int8_t>(layer.slice->filterOffsetB);
  SetNeighbourAddresses(mb, grid);

  DecodedPicture& pic = *layer.pic.picture;
  const int index = p.mbY * grid.picWidthInMbs + p.mbX;
  // A negative slice id marks a macroblock not yet started in this picture, so samples are
  // initialised only the first time.
  if (pic.sliceIds[index] < 0) {
    // The other macroblock of the pair is one row below an even row and one above an odd row: with
    // 10 per row, index 34 in row 3 pairs with 24. Outside MBAFF this index may lie beyond the
    // picture, and the short circuit below keeps it from being used.
    const int pairIndex = index + (p.mbY % 2 == 0 ? grid.picWidthInMbs : -grid.picWidthInMbs);
    InitialiseMacroblockSamples(pic, p.mbX, p.mbY, !grid.mbaff || pic.sliceIds[pairIndex] < 0);
  }
  pic.sliceIds[index] = mb.sliceNum;
  pic.maxSliceId = std::max(pic.maxSliceId, layer.slice->sliceNum);
}

void ReadMacroblock(MbLayer& layer, MbRecord& mb) {
  const MbSliceParams& slice = *layer.slice;
  MbState& s = *layer.state;
  BitReader& r = *layer.readers[0];
  mb.sliceType = static_cast<uint8_t>(slice.sliceType);
  s.allRefZero = 0;
  bool topSkipped = false;
  if (slice.mbaff && (mb.addr % 2) == 1) {
    const MbRecord& top = layer.pic.records[mb.addr - 1];
    mb.mbField = top.mbField;
    // In B slices a coded direct macroblock shares the type of a skipped one, so only skipFlag
    // tells them apart.
    topSkipped = slice.sliceType == kMbSliceB ? top.skipFlag != 0 : top.mbType == kMbSkipOrDirect;
  }
  mb.qp = static_cast<int8_t>(s.qp);
  for (int c = 0; c < 2; ++c)
    mb.qpC[c] = static_cast<int8_t>(ChromaQp(s.qp, slice.chromaQpOffset[c], slice.qpBdOffsetC));

  const int64_t start = BitPosition(layer);
  // Holds the start position for now; the last statement replaces it with the bit count.
  layer.pic.mbBits[mb.addr] = static_cast<int32_t>(start);
  layer.pic.mbBitPositions[mb.addr] = start + 8 * static_cast<int64_t>(r.fileStart);
  const int64_t startB = slice.partitioned ? PartitionBitPosition(*layer.readers[1]) : 0;
  const int64_t startC = slice.partitioned ? PartitionBitPosition(*layer.readers[2]) : 0;

  bool skipped = false;
  int v = 0;
  if (slice.sliceType == kMbSliceI || slice.sliceType == kMbSliceSi) {
    if (slice.mbaff && (mb.addr % 2) == 0)
      mb.mbField = layer.entropy->flag(layer, mb, kFlagFieldDecoding);
    v = layer.entropy->mbType(layer, mb);
  } else {
    skipped =
        slice.cabac ? ReadSkipCabac(layer, mb, topSkipped) : ReadSkipCavlc(layer, mb, topSkipped);
    if (!skipped) v = layer.entropy->mbType(layer, mb);
  }
  if (!r.dataLost) mb.errFlag = 0;

  DecodedPicture& pic = *layer.pic.picture;
  pic.mbFieldFlags[s.mbY * layer.pic.grid.picWidthInMbs + s.mbX] = mb.mbField;
  const bool fieldMbaff = slice.mbaff && mb.mbField;
  // Both macroblocks of a field pair get the same row, counted within one field: block rows 24 and
  // 28 both give 12.
  if (fieldMbaff) s.blockYField = (s.blockY - ((mb.addr % 2) ? 4 : 0)) / 2;
  layer.listSet = fieldMbaff ? 2 + 2 * (mb.addr % 2) : 0;
  const int scale = fieldMbaff ? 2 : 1;
  // Each frame in the list offers two fields to a field macroblock, which doubles the index range.
  layer.refCount[0] = slice.numRefIdxActive[0] * scale;
  layer.refCount[1] = slice.numRefIdxActive[1] * scale;

  if (skipped) {
    mb.rawMbType = slice.sliceType == kMbSliceB ? 23 : 5;
    if (slice.sliceType == kMbSliceB) {
      // A skipped B macroblock is treated as type 0, direct; `skipped` keeps the two apart below.
      InterpretMbTypeB(mb, 0);
    } else {
      for (int q = 0; q < 4; ++q) {
        mb.subType[q] = kSubDirect;
        mb.predDir[q] = kPredL0;
      }
    }
  } else {
    mb.rawMbType = static_cast<uint8_t>(v);
    InterpretMbType(layer, mb, v);
  }

  const bool intra = IsIntraMbType(mb.mbType);
  // Must be set before the intra modes are read, as PredictedIntraMode also looks up this
  // macroblock's own flag.
  layer.pic.intraFlags[mb.addr] = intra || !slice.constrainedIntraPred;
  mb.noSubPartLt8x8 =
      (slice.sliceType == kMbSliceB && mb.mbType == kMbSkipOrDirect && !slice.direct8x8Inference)
          ? 0
          : 1;
  if (mb.mbType != kMbIntra4x4 && mb.mbType != kMbIntra8x8)
    std::memset(layer.pic.intraModes + mb.addr * 16, -1, 16);
  uint8_t* totalCoeff = layer.pic.totalCoeff + mb.addr * 48;

  if (mb.mbType == kMb8x8) {
    ReadSubMbTypes(layer, mb);
    // The reset comes before the direct derivation, which it would otherwise erase. The direct
    // quadrants come before the coded ones, whose vectors may be predicted from them.
    ResetMotion(layer);
    if (slice.sliceType == kMbSliceB) DeriveDirectQuadrants(layer, mb);
    ReadSubMbMotion(layer, mb);
  } else {
    ResetMotion(layer);
  }
  if (mb.mbType == kMbIntra4x4 && slice.transform8x8Mode) {
    // Read ahead of the intra modes because it decides whether 16 or 4 of them follow.
    mb.transform8x8 = layer.entropy->flag(layer, mb, kFlagTransform8x8);
    if (mb.transform8x8) {
      mb.mbType = kMbIntra8x8;
      for (int q = 0; q < 4; ++q) mb.subType[q] = kSubIntra8x8;
      *layer.pic.toolFlags |= kTool8x8Transform;
    }
  }

  if (mb.mbType == kMbSkipOrDirect && skipped) {
    mb.cbp = 0;
    ClearCoefficients(s);
    std::memset(totalCoeff, 0, 48);
    if (slice.sliceType != kMbSliceB) {
      FillMotion(layer, 0, 0, 0, 4, 4, 0, PSkipMotionVector(layer, mb));
    } else {
      DeriveDirectMacroblock(layer, mb);
    }
  } else if (mb.mbType == kMbIpcm) {
    ReadPcmSamples(layer, mb);
    // PCM blocks count as full, 16 levels each, when later CAVLC blocks derive their context from
    // neighbouring counts.
    std::memset(totalCoeff, 16, 48);
  } else {
    if (intra) ReadIntraPredModes(layer, mb);
    if (mb.mbType == kMbSkipOrDirect) DeriveDirectMacroblock(layer, mb);
    // The range test needs the 16x16, 16x8 and 8x16 enumerators to be consecutive.
    if (mb.mbType >= kMb16x16 && mb.mbType <= kMb8x16) ReadPartitionMotion(layer, mb);
    ReadCbpAndResidual(layer, mb);
  }

  layer.pic.mbBits[mb.addr] = static_cast<int32_t>(MacroblockBits(layer, start, startB, startC));
}

}  // namespace kelo
