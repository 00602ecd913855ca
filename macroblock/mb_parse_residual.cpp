#include "macroblock/mb_parse_residual.h"

#include <algorithm>
#include <cstring>

#include "base/scans.h"
#include "macroblock/transform.h"

namespace kelo {

namespace {

struct ResidualScope {
  bool intra;
  bool lossless;  // levels kept unscaled: transform bypass, or the SP decoding process
  bool fieldScan;
  const uint8_t* scan4x4;
  const uint8_t* scan8x8;
};

int TableSet(bool intra) {
  return intra ? 0 : 1;
}

// The MbState::coefBlocks bit of 4x4 block (bx, by) of a component.
uint64_t BlockBit(int plane, int bx, int by) {
  return uint64_t{1} << (16 * plane + 4 * by + bx);
}

// Scales the levels of one block into coef at raster positions (scan[index] of a block of
// `width` columns at (x0, y0) of the component's 16x16 grid).
template <int kWidth>
void PlaceLevels(const BlockLevels& levels, int indexOffset, const uint8_t* scan,
                 const LevelScaler& scale, int32_t (&coef)[16][16], int x0, int y0) {
  for (int j = 0; j < levels.count; ++j) {
    const int pos = scan[levels.index[j] + indexOffset];
    coef[y0 + pos / kWidth][x0 + pos % kWidth] = scale(levels.level[j], pos);
  }
}

// Dense coefficients in scan order of a DC block (16 or up to 8 values), zeros included.
void ScatterLevels(const BlockLevels& levels, int* c, bool lossless, int bound) {
  for (int j = 0; j < levels.count; ++j)
    c[levels.index[j]] = lossless ? ClampCoeff(levels.level[j], bound) : levels.level[j];
}

// Luma-like residual of one colour plane (luma, or Cb/Cr of 4:4:4): residual_luma().
void ReadLumaResidual(MbLayer& layer, MbRecord& mb, const ResidualScope& scope, int plane, int qP) {
  const MbSliceParams& slice = *layer.slice;
  MbState& s = *layer.state;
  uint8_t* totalCoeff = layer.pic.totalCoeff + mb.addr * 48 + 16 * plane;
  const int set = TableSet(scope.intra);
  const LevelScale4x4& ls4 = *slice.scale4x4[set][plane];
  const int m = qP % 6;
  const int bound = slice.coeffBound;
  BlockLevels levels;
  layer.plane = plane;
  uint64_t coded = 0;
  int32_t(&coef)[16][16] = s.coef[plane];

  if (mb.mbType == kMbIntra16x16) {
    layer.entropy->residualBlock(layer, mb, kResidualLumaDc, 0, 0, 0, 15, 16, levels);
    if (levels.count > 0) {
      int scanned[16] = {};
      ScatterLevels(levels, scanned, scope.lossless, bound);
      int c[16];
      for (int k = 0; k < 16; ++k) c[scope.scan4x4[k]] = scanned[k];
      int dc[16];
      if (scope.lossless) {
        std::memcpy(dc, c, sizeof dc);
      } else {
        InverseLumaDc(c, qP, ls4, dc, bound);
      }
      for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
          coef[4 * i][4 * j] = dc[4 * i + j];
          if (dc[4 * i + j] != 0) s.coefBlocks |= BlockBit(plane, j, i);
        }
      }
    }
  }

  // Transform bypass and the SP decoding process keep the levels themselves.
  const LevelScaler scale4x4 =
      scope.lossless ? LevelScaler::Unscaled(bound) : LevelScaler(ls4.v[m], qP, 4, bound);
  for (int q = 0; q < 4; ++q) {
    const int qx = (q % 2) * 2;
    const int qy = (q / 2) * 2;
    if (!(mb.cbp & (1 << q))) {
      totalCoeff[qy * 4 + qx] = totalCoeff[qy * 4 + qx + 1] = 0;
      totalCoeff[qy * 4 + qx + 4] = totalCoeff[qy * 4 + qx + 5] = 0;
      continue;
    }
    if (mb.transform8x8) {
      const LevelScaler scale8x8 =
          scope.lossless ? LevelScaler::Unscaled(bound)
                         : LevelScaler(slice.scale8x8[set][plane]->v[m], qP, 6, bound);
      int n8x8 = 0;
      if (slice.cabac) {
        n8x8 = layer.entropy->residualBlock(layer, mb, kResidualLuma8x8, q % 2, q / 2, 0, 63, 64,
                                            levels);
        totalCoeff[qy * 4 + qx] = totalCoeff[qy * 4 + qx + 1] = static_cast<uint8_t>(n8x8);
        totalCoeff[qy * 4 + qx + 4] = totalCoeff[qy * 4 + qx + 5] = static_cast<uint8_t>(n8x8);
        PlaceLevels<8>(levels, 0, scope.scan8x8, scale8x8, coef, 8 * (q % 2), 8 * (q / 2));
      } else {
        // CAVLC: four interleaved 4x4 reads, coefficient i of read k at scan position 4i + k.
        for (int k = 0; k < 4; ++k) {
          const int bx = qx + k % 2;
          const int by = qy + k / 2;
          const int n =
              layer.entropy->residualBlock(layer, mb, kResidualLuma4x4, bx, by, 0, 15, 16, levels);
          totalCoeff[by * 4 + bx] = static_cast<uint8_t>(n);
          for (int j = 0; j < n; ++j)
            levels.index[j] = static_cast<uint8_t>(4 * levels.index[j] + k);
          PlaceLevels<8>(levels, 0, scope.scan8x8, scale8x8, coef, 8 * (q % 2), 8 * (q / 2));
          n8x8 += n;
        }
      }
      if (n8x8 > 0) {
        s.coefBlocks |= uint64_t{0x33} << (16 * plane + qy * 4 + qx);
        coded |= 0x33ull << (qy * 4 + qx);
      }
      continue;
    }
    for (int k = 0; k < 4; ++k) {
      const int bx = qx + k % 2;
      const int by = qy + k / 2;
      const bool ac = mb.mbType == kMbIntra16x16;
      const int n = layer.entropy->residualBlock(layer, mb, ac ? kResidualLumaAc : kResidualLuma4x4,
                                                 bx, by, 0, ac ? 14 : 15, ac ? 15 : 16, levels);
      totalCoeff[by * 4 + bx] = static_cast<uint8_t>(n);
      if (n == 0) continue;
      coded |= 1ull << (by * 4 + bx);
      s.coefBlocks |= BlockBit(plane, bx, by);
      PlaceLevels<4>(levels, ac ? 1 : 0, scope.scan4x4, scale4x4, coef, 4 * bx, 4 * by);
    }
  }
  mb.codedBits[plane] |= coded;
}

void ReadChromaResidual(MbLayer& layer, MbRecord& mb, const ResidualScope& scope) {
  const MbSliceParams& slice = *layer.slice;
  MbState& s = *layer.state;
  const int blocks = slice.chromaArrayType == 1 ? 4 : 8;  // 4x4 blocks per component
  const int set = TableSet(scope.intra);
  const int bound = slice.coeffBound;
  BlockLevels levels;
  for (int c = 0; c < 2; ++c) {
    const int plane = 1 + c;
    layer.plane = plane;
    if (!(mb.cbp & 0x30)) continue;
    layer.entropy->residualBlock(layer, mb, kResidualChromaDc, 0, 0, 0, blocks - 1, blocks, levels);
    if (levels.count == 0) continue;
    int scanned[8] = {};
    ScatterLevels(levels, scanned, scope.lossless, bound);
    int raw[8];
    for (int k = 0; k < blocks; ++k) raw[blocks == 4 ? k : kChromaDc422Scan[k]] = scanned[k];
    int dc[8];
    const int qPc = mb.qpC[c] + slice.qpBdOffsetC;  // QP'C
    if (scope.lossless) {
      std::memcpy(dc, raw, sizeof(int) * blocks);
    } else if (blocks == 4) {
      InverseChromaDc420(raw, qPc, *slice.scale4x4[set][plane], dc, bound);
    } else {
      InverseChromaDc422(raw, qPc, *slice.scale4x4[set][plane], dc, bound);
    }
    for (int k = 0; k < blocks; ++k) {
      s.coef[plane][4 * (k / 2)][4 * (k % 2)] = dc[k];
      if (dc[k] != 0) s.coefBlocks |= BlockBit(plane, k % 2, k / 2);
    }
  }
  for (int c = 0; c < 2; ++c) {
    const int plane = 1 + c;
    layer.plane = plane;
    uint8_t* totalCoeff = layer.pic.totalCoeff + mb.addr * 48 + 16 * plane;
    if (!(mb.cbp & 0x20)) {
      std::memset(totalCoeff, 0, 16);
      continue;
    }
    const int qPc = mb.qpC[c] + slice.qpBdOffsetC;
    const LevelScaler scale =
        scope.lossless ? LevelScaler::Unscaled(bound)
                       : LevelScaler(slice.scale4x4[set][plane]->v[qPc % 6], qPc, 4, bound);
    for (int k = 0; k < blocks; ++k) {
      const int bx = k % 2;
      const int by = k / 2;
      const int n =
          layer.entropy->residualBlock(layer, mb, kResidualChromaAc, bx, by, 0, 14, 15, levels);
      totalCoeff[by * 2 + bx] = static_cast<uint8_t>(n);
      if (n == 0) continue;
      mb.codedBits[plane] |= 1ull << k;
      s.coefBlocks |= BlockBit(plane, bx, by);
      PlaceLevels<4>(levels, 1, scope.scan4x4, scale, s.coef[plane], 4 * bx, 4 * by);
    }
  }
}

void ReadQpDelta(MbLayer& layer, MbRecord& mb) {
  const MbSliceParams& slice = *layer.slice;
  MbState& s = *layer.state;
  const int delta = layer.entropy->qpDelta(layer, mb);
  const int bd = slice.qpBdOffsetY;
  if (delta < -(26 + bd / 2) || delta > 25 + bd / 2)
    layer.reporter->warning(kWarningCode, "mb_qp_delta is out of range");
  mb.mbQpDelta = static_cast<int8_t>(delta);
  // The wrap keeps QP'Y in 0..51 + bd even for deltas of damaged streams far out of range.
  const int64_t range = 52 + bd;
  const int64_t wrapped = ((int64_t{s.qp} + delta + 52 + 2 * bd) % range + range) % range;
  s.qp = static_cast<int>(wrapped) - bd;
  mb.qp = static_cast<int8_t>(s.qp);
  for (int c = 0; c < 2; ++c)
    mb.qpC[c] = static_cast<int8_t>(ChromaQp(s.qp, slice.chromaQpOffset[c], slice.qpBdOffsetC));
}

// Data partitioning: a macroblock whose residual partition is missing loses its residual (an
// intra one is also concealed), and the loss spreads from the left and upper neighbours, to
// intra macroblocks only without constrained intra prediction. Returns true when the
// macroblock's own partition is missing.
bool MarkLostPartition(const MbLayer& layer, MbRecord& mb, bool intra) {
  const MbSliceParams& slice = *layer.slice;
  const bool missing = intra ? slice.partitionBMissing : slice.partitionCMissing;
  if (missing) {
    mb.lostPartFlag = 1;
    if (intra) mb.errFlag = 1;
  }
  if (!(intra && slice.constrainedIntraPred) &&
      ((mb.availA && layer.pic.records[mb.addrA].lostPartFlag) ||
       (mb.availB && layer.pic.records[mb.addrB].lostPartFlag)))
    mb.lostPartFlag = 1;
  return missing;
}

}  // namespace

void ReadCbpAndResidual(MbLayer& layer, MbRecord& mb) {
  const MbSliceParams& slice = *layer.slice;
  MbState& s = *layer.state;
  if (mb.mbType != kMbIntra16x16) {
    mb.cbp = static_cast<int16_t>(layer.entropy->cbp(layer, mb));
    if ((mb.cbp & 15) && slice.transform8x8Mode && mb.mbType != kMbIntra4x4 &&
        mb.mbType != kMbIntra8x8 && mb.noSubPartLt8x8)
      mb.transform8x8 = layer.entropy->flag(layer, mb, kFlagTransform8x8);
  }
  ClearCoefficients(s);
  uint8_t* totalCoeff = layer.pic.totalCoeff + mb.addr * 48;
  const bool intra = IsIntraMbType(mb.mbType);
  layer.residualReader = layer.readers[intra ? 1 : 2];
  const bool partitionMissing = slice.partitioned && MarkLostPartition(layer, mb, intra);
  if (mb.cbp == 0 && mb.mbType != kMbIntra16x16) {
    std::memset(totalCoeff, 0, 48);
    layer.qpDeltaPrev = 0;
    return;
  }
  ReadQpDelta(layer, mb);
  layer.qpDeltaPrev = mb.mbQpDelta;
  if (partitionMissing) {
    mb.cbp = 0;
    std::memset(totalCoeff, 0, 48);
    return;
  }

  const bool field = slice.structure != kFrame || (slice.mbaff && mb.mbField);
  const ResidualScope scope{intra, IsLossless(slice, mb) || KeepsLevels(slice, mb), field,
                            field ? kFieldScan4x4 : kZigzag4x4, field ? kFieldScan8x8 : kZigzag8x8};
  ReadLumaResidual(layer, mb, scope, 0, mb.qp + slice.qpBdOffsetY);
  if (slice.chromaArrayType == 1 || slice.chromaArrayType == 2) {
    ReadChromaResidual(layer, mb, scope);
  } else if (slice.chromaArrayType == 3) {
    ReadLumaResidual(layer, mb, scope, 1, mb.qpC[0] + slice.qpBdOffsetC);
    ReadLumaResidual(layer, mb, scope, 2, mb.qpC[1] + slice.qpBdOffsetC);
  } else {
    std::memset(totalCoeff + 16, 0, 32);
  }
  layer.plane = 0;
  if (mb.lostPartFlag) {
    // Lost through a neighbour: the residual was read to keep its partition in step, and is
    // dropped. The counts stay, as the nC of the partition's later blocks depends on them.
    mb.cbp = 0;
    mb.codedBits[0] = mb.codedBits[1] = mb.codedBits[2] = 0;
    ClearCoefficients(s);
  }
}

void ReadPcmSamples(MbLayer& layer, MbRecord& mb) {
  MbState& s = *layer.state;
  ClearCoefficients(s);
  s.coefBlocks = kAllCoefficientBlocks;
  const MbSliceParams& slice = *layer.slice;
  if (slice.partitionBMissing) {
    // The samples were in the lost partition B: mid-grey, and the macroblock is concealed.
    std::fill(&s.coef[0][0][0], &s.coef[0][0][0] + sizeof s.coef / sizeof s.coef[0][0][0],
              1 << (slice.bitDepthY - 1));
    if (slice.bitDepthC != slice.bitDepthY)
      std::fill(&s.coef[1][0][0], &s.coef[1][0][0] + 2 * 256, 1 << (slice.bitDepthC - 1));
    mb.errFlag = mb.lostPartFlag = 1;
    return;
  }
  CabacDecoder* cabac = layer.cabac;
  BitReader& r = *layer.readers[cabac ? 0 : 1];  // CAVLC: samples are in partition B
  if (!cabac && (r.bitOffset & 7)) r.bitOffset += 8 - (r.bitOffset & 7);  // pcm_alignment_zero_bit
  // 8-bit samples of a CABAC slice are read byte by byte behind the arithmetic decoder's
  // position; wider samples from a bit position there.
  const bool bytes = slice.bitDepthY == 8 && slice.bitDepthC == 8;
  if (cabac && !bytes) CabacAlignForPcm(*cabac);
  auto sample = [&](int bits) {
    return cabac && bytes ? int{CabacReadPcmByte(*cabac)} : static_cast<int>(ReadBits(r, bits));
  };
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) s.coef[0][y][x] = sample(slice.bitDepthY);
  if (slice.chromaArrayType != 0) {
    for (int c = 1; c < 3; ++c)
      for (int y = 0; y < slice.mbHeightC; ++y)
        for (int x = 0; x < slice.mbWidthC; ++x) s.coef[c][y][x] = sample(slice.bitDepthC);
  }
  if (cabac) {
    // The arithmetic decoder starts again behind the samples.
    if (!bytes) r.arithmeticPosition = (r.bitOffset + 7) >> 3;
    CabacStart(*cabac, r);
  }
}

}  // namespace kelo
