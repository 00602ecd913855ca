// Read access to the current picture of a session: its views, slices, macroblocks and
// statistics. Every accessor returns its "not available" value without a session, without a
// current picture, or when the selected record is derived (a field split from a frame, a
// frame combined from fields), except where noted.
//
// fieldSel (a FieldSel value): which record of the current picture is read.
#pragma once

#include <cstdint>

#include "base/sample.h"
#include "engine/picture_view.h"
#include "engine/session.h"
#include "records/position_record.h"
#include "syntax/pps.h"
#include "syntax/sei_summary.h"
#include "syntax/slice_header.h"
#include "syntax/sps.h"

namespace kelo {

// The record of the current picture that an accessor reads.
enum FieldSel : int {
  kFieldSelPicture = 0,    // the current picture itself
  kFieldSelFrameView = 1,  // the current picture itself, chosen as the frame view
  kFieldSelTop = 2,        // its top field record
  kFieldSelBottom = 3,     // its bottom field record
};

// Stages of EngineGetView and EngineGetMbSamples.
enum ViewStage : int {
  kStageFinal = 0,
  kStagePreLoopFilter = 1,
  kStagePredicted = 2,
  kStageResidual = 3,
  kStageCoef = 4,
  kStageReference = 5,
  kStageDifference = 6,
};
// EngineGetView has no Coef stage: its reference and difference stages come one earlier.
inline constexpr int kViewReference = 4;
inline constexpr int kViewDifference = 5;

struct MbQuadrantInfo {
  int numSubMbPart = -1;  // -1 in slices other than P, SP and B
  int rawSubMbType = -1;
  int subMbPredMode = -1;
  int subMbPartWidth = -1;
  int subMbPartHeight = -1;
};

struct MbRefInfo {
  int poc = 0;
  int decodingNumber = 0;  // of the reference, & 0xFFFF
  int refIdx = -1;
  int ownDecodingNumber = 0;  // of this picture
};

struct MbInfo {
  int mbX = -1, mbY = -1;
  uint8_t sliceNum = 0;
  uint8_t sliceType = 0;
  uint8_t fieldBits = 0;  // bit 0 field macroblock, 1 bottom of an MBAFF pair, 2 MBAFF frame
  int cbp = 0;
  int rawMbType = 0;  // normalised to the I table for intra macroblocks
  int mbType = 0;
  int numMbPart = 0;
  int mbPartWidth = 0, mbPartHeight = 0;
  int mbPartPredMode[2] = {-1, -1};  // 2 Pred_L0, 3 Pred_L1, 4 BiPred, 5 Direct, -1
  int cbpChroma = -1, cbpLuma = -1;  // Intra 16x16 only
  int bits = 0;
  int64_t bitPosition = 0;
  int8_t qp = 0, qpCb = 0, qpCr = 0;  // QPY and QPC: below 0 in streams above 8 bits
  uint8_t lfDisableIdc = 0;
  // Intra macroblocks.
  int intra16x16PredMode = -1;
  int intraModes[4][4] = {};
  int chromaPredMode = -1;
  // Inter macroblocks.
  int mv[2][4][4][2] = {};
  MbRefInfo ref[2][4][4];
  MbQuadrantInfo quadrant[4];
};

// Parts of EngineGetMbInfo.
enum MbInfoParts : int { kMbPartitions = 1, kMbModesAndMotion = 2, kMbPositionAndCounts = 4 };

struct PictureStats {
  int intraHist[26] = {};
  int pHist[6] = {};
  int bHist[24] = {};
  int intraBitSums[26] = {};
  int pBitSums[6] = {};
  int bBitSums[24] = {};
  int intraCount = 0, intraBits = 0;
  int pCount = 0, pBits = 0;
  int bCount = 0, bBits = 0;
  int64_t pictureBits = 0;
  int qpSum = 0;
  int64_t address = 0;
};

struct MbStrengthsInfo {
  int outputNumber = -1;
  uint8_t strengths[128] = {};
  int transform8x8 = 0;
  int filterOffsetA = 0;
  int filterOffsetB = 0;
};

int EngineGetSliceCount(const AnalysisSession* s, int fieldSel);
const SliceHeaderRecord* EngineGetSliceHeader(const AnalysisSession* s, int index, int fieldSel);
const ParameterSets* EngineGetParameterSets(const AnalysisSession* s);
// The parameter sets the picture was decoded with (those of its first slice; a derived record
// shows those of the picture it was derived from), kept with the picture while later sets of
// the same id replace them in the decoder's tables. Without a current picture the active set.
SeqParamSet EngineGetPictureSps(const AnalysisSession* s);
PicParamSet EngineGetPicturePps(const AnalysisSession* s, int fieldSel);
int EngineGetCurrentNumber(const AnalysisSession* s);
// Luma frame width and height and format code of the SPS EngineGetPictureSps returns; false
// without one.
bool EngineGetPictureFormat(const AnalysisSession* s, int* width, int* height, int* formatCode);
// Views of samples above 8 bits carry the true samples and 8-bit copies for display, made with
// the session's display mapping (EngineSetDisplayWindow).
PictureView EngineGetView(const AnalysisSession* s, int stage, int fieldSel);
// The display mapping of samples above 8 bits, for the pictures and the reference file's views:
// low < high maps low..high to the full display range; anything else restores the default
// shift by BitDepth - 8.
void EngineSetDisplayWindow(AnalysisSession* s, int low, int high);
MbInfo EngineGetMbInfo(const AnalysisSession* s, int mbX, int mbY, int parts, int fieldSel);
// The list of the macroblock's slice: out[0] count, out[1..32] entries; returns the slice
// number, or -1 (out[0] = -1) when not available.
int EngineGetMbRefList(const AnalysisSession* s, int list, int fieldSel, int mbX, int mbY,
                       int out[33]);
MbStrengthsInfo EngineGetMbStrengths(const AnalysisSession* s, int mbX, int mbY, int fieldSel);
// block[0..255] luma, [256 + 16r + c] Cb, [512 + 16r + c] Cr, [768] transform8x8. Returns
// 0 not available, 2 for the Pre-LoopFilter stage of a macroblock that is not filtered,
// else 1.
int EngineGetMbSamples(const AnalysisSession* s, int x, int y, int stage, int fieldSel,
                       int block[769]);
// One byte per macroblock: 0 intra, 1 inter in a P slice, 2 inter in another slice. Returns
// the picture's frame_num, or -1.
int EngineGetMbClassMap(const AnalysisSession* s, int fieldSel, uint8_t* map, int mapSize);
int EngineMbAddress(const AnalysisSession* s, int mbX, int mbY, int fieldSel);
const SeiSummary* EngineGetSeiSummary(const AnalysisSession* s, int fieldSel);
int64_t EngineGetSyntaxOffset(const AnalysisSession* s, int fieldSel);
int EngineTestLossFlag(const AnalysisSession* s, int fieldSel, int bit);
uint32_t EngineGetToolFlags(const AnalysisSession* s, int fieldSel);
PictureStats EngineGetPictureStats(const AnalysisSession* s, int fieldSel);
int EngineIsIntraMbInfo(const MbInfo& info);

}  // namespace kelo
