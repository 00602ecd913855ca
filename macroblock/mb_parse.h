// Reading of one macroblock of a slice (macroblock_layer(), 7.3.5): types, field flag,
// intra modes, motion data, coded block pattern, QP change and residual levels.
#pragma once

#include <cstdint>

#include "base/errors.h"
#include "base/sample.h"
#include "macroblock/block_levels.h"
#include "macroblock/cabac_engine.h"
#include "macroblock/dequant.h"
#include "macroblock/mb_state.h"
#include "macroblock/neighbours.h"
#include "records/decoded_picture.h"
#include "records/picture_analysis.h"
#include "syntax/bit_reader.h"

namespace kelo {

struct MbLayer;

// The per-slice values the macroblock layer reads.
struct MbSliceParams {
  int sliceType = kMbSliceI;
  int sliceNum = 0;
  bool cabac = false;
  int chromaArrayType = 1;  // 0 monochrome (or separate planes), 1 4:2:0, 2 4:2:2, 3 4:4:4
  int mbWidthC = 8;         // 0 without chroma
  int mbHeightC = 8;
  bool mbaff = false;
  PictureStructure structure = kFrame;
  int numRefIdxActive[2] = {0, 0};
  bool constrainedIntraPred = false;
  bool transform8x8Mode = false;
  bool direct8x8Inference = false;
  bool directSpatial = false;
  bool partitioned = false;        // slice data partitioning (three readers)
  bool partitionBMissing = false;  // partitioned, and partition B (intra residual) was lost
  bool partitionCMissing = false;  // partitioned, and partition C (inter residual) was lost
  int chromaQpOffset[2] = {0, 0};
  int qpBdOffsetY = 0;
  int qpBdOffsetC = 0;
  int bitDepthY = 8;  // BitDepthY and BitDepthC (BitDepthY for every plane of separate planes)
  int bitDepthC = 8;
  int sampleBytes = 1;           // 2: the picture's planes hold 16-bit samples
  int coeffBound = kCoeffMax;    // scaled coefficients lie in -coeffBound - 1 .. coeffBound
  int qs = 0;                    // QSY of SP and SI slices
  bool spForSwitch = false;      // sp_for_switch_flag
  bool transformBypass = false;  // qpprime_y_zero_transform_bypass_flag
  int disableDeblockingFilterIdc = 0;
  int filterOffsetA = 0;
  int filterOffsetB = 0;
  // Dequantisation tables by [0 intra, 1 inter][component Y, Cb, Cr].
  const LevelScale4x4* scale4x4[2][3] = {};
  const LevelScale8x8* scale8x8[2][3] = {};
  // The pictures of the reference lists (0/1 frame, 2/3 top field, 4/5 bottom field
  // macroblocks) as refSlot values of the picture being decoded (DecodedPicture::RefSlotFor),
  // refPicCount[l] entries each; null for I and SI slices.
  const uint8_t* refSlots[6] = {};
  // The reference pictures of the six lists, entry i for ref_idx i (null beyond a list).
  const DecodedPicture* const* refPics[6] = {};
  int refPicCount[6] = {};
  const std::vector<const DecodedPicture*>* refList0 = nullptr;  // RefPicList0 itself
  // Weighted sample prediction.
  int weightMode = 0;             // 0 default, 1 explicit, 2 implicit
  int logWD[3] = {};              // explicit: luma and chroma log2 weight denominators
  int16_t weight[2][32][3] = {};  // explicit weights per list, ref_idx, component
  int16_t offset[2][32][3] = {};
  int currPoc = 0;           // order count of the picture (implicit weights)
  int currFieldPoc[2] = {};  // top and bottom order counts (field macroblocks of MBAFF)
};

// Per-macroblock arrays of the picture being decoded, indexed by macroblock address.
struct MbPictureData {
  MbGrid grid;  // grid.records == records
  MbRecord* records = nullptr;
  int8_t* intraModes = nullptr;   // 16 per macroblock: Intra4x4/8x8 modes by 4x4 block (raster),
                                  // -1 where the macroblock is not intra NxN
  uint8_t* totalCoeff = nullptr;  // 48 per macroblock: luma, Cb, Cr (16 each, 4x4 raster)
  uint8_t* intraFlags = nullptr;  // 1 per macroblock: usable for constrained intra prediction
  int32_t* mbBits = nullptr;
  int64_t* mbBitPositions = nullptr;
  DecodedPicture* picture = nullptr;    // planes and motion
  PictureAnalysis* analysis = nullptr;  // the Predicted and Residual stages
  uint32_t* toolFlags = nullptr;        // the picture's coding-tool bits (ToolFlag)
};

// Syntax element readers of one entropy coding mode, chosen per slice (the partition a
// reader takes its bits from is chosen by the caller).
struct MbEntropyReaders {
  int (*mbType)(MbLayer&, MbRecord&);
  int (*subMbType)(MbLayer&, MbRecord&);
  bool (*flag)(MbLayer&, MbRecord&,
               int element);                  // mb_field_decoding_flag, transform_size_8x8_flag
  int (*intraPredMode)(MbLayer&, MbRecord&);  // -1 = predicted, else rem_intra_pred_mode
  int (*chromaPredMode)(MbLayer&, MbRecord&);
  int (*refIdx)(MbLayer&, MbRecord&, int list, int count);
  int (*mvd)(MbLayer&, MbRecord&, int list, int component);
  int (*cbp)(MbLayer&, MbRecord&);
  int (*qpDelta)(MbLayer&, MbRecord&);
  // Reads one residual block's non-zero levels with their scan indices and returns its
  // TotalCoeff. `kind` selects the block (ResidualKind), (bx, by) its 4x4 position.
  int (*residualBlock)(MbLayer&, MbRecord&, int kind, int bx, int by, int startIdx, int endIdx,
                       int maxNumCoeff, BlockLevels& levels);
};

// Residual block kinds.
enum ResidualKind : int {
  kResidualLuma4x4 = 0,  // also each 4x4 part of a CAVLC 8x8 block; Cb/Cr of 4:4:4 by plane
  kResidualLumaDc = 1,
  kResidualLumaAc = 2,
  kResidualLuma8x8 = 5,  // CABAC: one block of 64 coefficients
  kResidualChromaDc = 6,
  kResidualChromaAc = 7,
};

// MbEntropyReaders::flag elements.
enum MbFlagElement : int { kFlagFieldDecoding = 0, kFlagTransform8x8 = 1 };

extern const MbEntropyReaders kCavlcReaders;
extern const MbEntropyReaders kCabacReaders;

// Everything ReadMacroblock and DecodeMacroblock work on for one slice.
struct MbLayer {
  const MbSliceParams* slice = nullptr;
  const MbEntropyReaders* entropy = nullptr;
  MbPictureData pic;
  MbState* state = nullptr;
  BitReader* readers[3] = {};  // partitions A, B, C (all the same reader without partitioning)
  BitReader* residualReader = nullptr;  // of the current macroblock: B when intra, else C
  Reporter* reporter = nullptr;
  CabacDecoder* cabac = nullptr;  // the arithmetic decoder of a CABAC slice
  int plane = 0;                  // colour component being parsed (4:4:4 Cb/Cr residual)
  int qpDeltaPrev = 0;            // CABAC context state
  // Of the current macroblock: the list set (0 frame, 2 top field, 4 bottom field macroblock)
  // and the active reference counts (doubled for field macroblocks of MBAFF frames).
  int listSet = 0;
  int refCount[2] = {0, 0};
  int partitionBx = 0;  // first 4x4 block of the partition whose ref_idx / mvd is read
  int partitionBy = 0;
  // The current macroblock's top-left sample (of the picture's sample type) and row distance
  // per colour component, set when its reconstruction begins.
  void* origin[3] = {};
  ptrdiff_t originStride[3] = {};
};

// Position of a macroblock address in the picture.
struct MbPosition {
  int mbX;
  int mbY;
};
inline MbPosition PositionOf(const MbGrid& grid, int addr) {
  if (grid.mbaff) {
    const int pair = addr / 2;
    return {pair % grid.picWidthInMbs, 2 * (pair / grid.picWidthInMbs) + addr % 2};
  }
  return {addr % grid.picWidthInMbs, addr / grid.picWidthInMbs};
}

// Clears the blocks of MbState.coef that may hold non-zero values.
void ClearCoefficients(MbState& s);

// Starts macroblock currentMbAddr: MbState positions, the reset of its MbRecord and neighbours.
void StartMacroblock(MbLayer& layer, int mbAddr);

// Reads all syntax elements of the current macroblock into its MbRecord, MbState and the
// picture's motion. Records its bits and position.
void ReadMacroblock(MbLayer& layer, MbRecord& mb);

// The QPC of a luma QP and offset (Table 8-15 with the clipping of 8-312).
int ChromaQp(int qp, int offset, int qpBdOffsetC);

// The depth of component `plane` (0 luma, 1 Cb, 2 Cr) of a slice's samples of type S.
template <typename S>
SampleDepth<S> DepthOf(const MbSliceParams& slice, int plane) {
  return SampleDepth<S>(plane == 0 ? slice.bitDepthY : slice.bitDepthC);
}

}  // namespace kelo
