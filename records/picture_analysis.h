// What the analyser keeps of a decoded picture beyond what decoding needs: slice headers and
// reference lists, every macroblock's record, bits and position, deblocking strengths,
// coefficients and the sample planes of the intermediate reconstruction stages.
//
// The decoder creates one PictureAnalysis with every picture it decodes (CreateAnalysis) and
// fills it while decoding; pictures the buffer derives (fields split from a frame, frames
// combined from fields) carry none. When the picture is output the picture ring takes the
// record over.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "records/decoded_picture.h"
#include "records/mb_record.h"
#include "records/position_record.h"
#include "syntax/pps.h"
#include "syntax/sei_summary.h"
#include "syntax/slice_header.h"
#include "syntax/sps.h"

namespace kelo {

// Coding-tool bits of PictureAnalysis::toolFlags.
enum ToolFlag : uint32_t {
  kToolISlices = 1u << 0,
  kToolPSlices = 1u << 1,
  kToolBSlices = 1u << 2,
  kToolSISlices = 1u << 3,
  kToolSPSlices = 1u << 4,
  kToolInLoopFilter = 1u << 7,
  kToolIntraPrediction = 1u << 8,
  kToolCavlc = 1u << 9,
  kToolFmoAso = 1u << 11,
  kToolRedundantSlices = 1u << 12,
  kToolWeightedPrediction = 1u << 13,
  kToolCabac = 1u << 14,
  kToolFieldCoding = 1u << 15,
  kToolMbaff = 1u << 16,
  kToolDataPartition = 1u << 17,
  kTool8x8Transform = 1u << 18,
  kToolScalingMatrices = 1u << 19,
  kToolSeparateChromaQp = 1u << 20,
  kToolMonochrome = 1u << 21,
  // The tools of the High 10, High 4:2:2 and High 4:4:4 profiles, set when the picture ends.
  kToolLumaAbove8Bits = 1u << 22,
  kToolChromaAbove8Bits = 1u << 23,
  kToolChroma422 = 1u << 24,
  kToolChroma444 = 1u << 25,
  kToolSeparateColourPlanes = 1u << 26,
  kToolTransformBypass = 1u << 27,
};

// The reference lists one slice used: entry = (POC << 16) | (decodingNumber & 0xFFFF).
struct SliceRefList {
  int count[2] = {0, 0};
  int entries[2][32] = {};
};

// Boundary strengths of one macroblock's edges as the deblocking filter derived them.
using EdgeStrengths = std::array<uint8_t, 128>;

// Per 4x4 block of a macroblock: Intra 4x4 prediction modes (Intra 8x8: the mode of each 8x8
// block at its four 4x4 positions); -1 where not intra NxN.
using IntraModes = std::array<int8_t, 16>;

// Dequantised coefficients of one macroblock: luma, Cb, Cr as 16x16 blocks at raster
// positions (a 4:2:0 chroma component uses its top-left 8x8).
using MbCoefficients = std::array<int32_t, 768>;

// Every 4x4 block of a macroblock's coefficients: bit 16 * component + 4 * row + column of the
// block in the component's 16x16 grid.
inline constexpr uint64_t kAllCoefficientBlocks = (uint64_t{1} << 48) - 1;

// The coefficients of every macroblock of a picture, kept sparse: most of them are zero, and
// a dense 1080p picture would cost 12 MB.
class CoefficientStore {
 public:
  // Sized for mbCount macroblocks, every one without coefficients. A store that does not
  // keep coefficients ignores what it is given.
  void Reset(int mbCount, bool keep = true);
  // Keeps the non-zero values of a macroblock's 768 coefficients (clipped to 22 bits, the
  // range of the coefficients of 14-bit samples), replacing what the macroblock held. Only the
  // 4x4 blocks named in `blocks` are read; the others count as zero.
  void Store(int addr, const int32_t* coefficients, uint64_t blocks = kAllCoefficientBlocks);
  // The macroblock's 768 coefficients, zeros included.
  MbCoefficients Load(int addr) const;
  // Whether the macroblock holds any non-zero coefficient.
  bool Holds(int addr) const { return count_[addr] != 0; }
  size_t bytes() const;

 private:
  // The value's low 16 bits, and its index with the 6 bits above them in the index's top bits.
  struct Entry {
    uint16_t index;
    int16_t value;
  };
  static constexpr int kIndexBits = 10;
  static constexpr int32_t kValueMax = (1 << 21) - 1;
  std::vector<Entry> entries_;
  std::vector<uint32_t> first_;  // per macroblock: its first entry
  std::vector<uint16_t> count_;  // per macroblock: its number of entries
  bool keep_ = true;
};

// How the Pre-LoopFilter and Residual stages of a macroblock are had.
enum StageSource : uint8_t {
  kStagesNone = 0,     // no slice decoded it: Pre-LoopFilter 0, residual 0
  kStagesRebuilt = 1,  // prediction plus the residual of its coefficients
  kStagesKept = 2,     // kept samples (I_PCM, lossless, SP/SI, decoding failed half-way)
};
enum RebuiltStageIndex : int { kPreLoopFilterStage = 0, kResidualStage = 1 };

struct PictureAnalysis {
  std::vector<SliceHeaderRecord> sliceHeaders;  // one per recorded slice, in slice order
  std::vector<SliceRefList> sliceRefLists;      // indexed like sliceHeaders (I/SI: counts 0)
  int outputNumber = 0;                         // from 1, given when the picture enters the ring
  int decodingNumber = 0;
  PositionRecord position;
  SeiSummary seiSummary;
  int64_t syntaxOffset = 0;
  int lossFlags = 0;  // bit 0: coded with data partitions
  int64_t pictureBytes = 0;
  uint32_t toolFlags = 0;
  // The parameter sets of the picture's first slice, shared with the decoder's tables: they
  // stay while later sets of the same id replace them there.
  std::shared_ptr<const SeqParamSet> sps;
  std::shared_ptr<const PicParamSet> pps;

  // Per macroblock address (pair-ordered in MBAFF frames, EngineMbAddress).
  std::vector<MbRecord> mbRecords;
  std::vector<EdgeStrengths> edgeStrengths;
  std::vector<IntraModes> intraModes;
  CoefficientStore coefficients;
  std::vector<int32_t> mbBits;
  std::vector<int64_t> mbBitPositions;  // 8 * byte offset + bit of the macroblock's first bit

  // Sample planes of a reconstruction stage: luma and two chroma planes (empty for monochrome
  // pictures), every macroblock at its decoding position. The Final stage is the picture's own
  // planes.
  struct StagePlanes {
    Plane luma;
    Plane chroma[2];
    size_t bytes() const;
  };
  // The Predicted stage, written while the picture is decoded.
  StagePlanes predicted;
  // The Pre-LoopFilter and Residual stages are rebuilt from the prediction and the
  // coefficients when they are first looked at (macroblock/stage_rebuild.h). Per macroblock
  // address, how (StageSource); the macroblocks whose stages cannot be rebuilt keep their
  // samples: blocks of the macroblock's components one after the other, rows packed, in
  // keptSamples at the offset + 1 given per macroblock (0: none; the indexes stay empty while
  // no macroblock keeps any).
  std::vector<uint8_t> stageSources;
  std::vector<uint32_t> keptPreLoopFilter;
  std::vector<uint32_t> keptResidual;  // none: a residual of 0 everywhere
  std::vector<uint8_t> keptSamples;    // samples of the picture's sample size, as bytes
  // The rebuilt stages (RebuiltStageIndex), made on first use and kept with the record until
  // DropRebuiltStages; kept for good when they were made with the picture (separate colour
  // planes, whose plane pictures are gone afterwards).
  mutable std::mutex rebuildMutex;
  mutable std::unique_ptr<StagePlanes> rebuilt[2];
  bool rebuiltStagesKept = false;
  // False for a picture decoded only on the way to another one (a seek): it has no stage
  // planes and no coefficients, and never becomes current.
  bool captured = true;

  // Bytes the record holds (what a picture costs in the ring beyond its final planes).
  size_t bytes() const;
  // Frees the rebuilt stages (unless kept for good): they are rebuilt when looked at again.
  // Returns the bytes freed.
  size_t DropRebuiltStages() const;
};

// Allocates the analysis record of a picture being decoded, sized for its macroblocks and
// planes: mbRecords with sliceNum -1 and errFlag 1, strengths 0. The Predicted stage from a pool
// starts uninitialised, like the picture's planes (InitialiseMacroblockSamples). Without
// capture the record holds only what decoding itself reads and writes (the macroblock
// records, intra modes, bits and strengths).
// The stage planes come from `pool` when one is given.
std::shared_ptr<PictureAnalysis> CreateAnalysis(const DecodedPicture& picture, bool capture = true,
                                                PlanePool* pool = nullptr);

// Pictures decoded into pooled planes get their samples macroblock by macroblock: before the
// first slice decodes a macroblock (its sliceIds entry is still -1), and, for the macroblocks no
// slice decoded, when the picture is finished. This gives the macroblock at (mbX, mbY) (its
// decoding position) the samples a picture starts with: 0 in the picture's planes and the
// Predicted stage. withPictureArea false leaves the picture's planes
// alone: in an MBAFF frame they are set for the whole macroblock pair at once (the lines of
// field macroblocks interleave), when the first macroblock of the pair gets its samples.
// The chroma planes of a picture whose colour planes are coded separately belong to the
// pictures of planes 1 and 2, which set them as their luma.
void InitialiseMacroblockSamples(DecodedPicture& picture, int mbX, int mbY, bool withPictureArea);
// The same for every macroblock no slice decoded.
void InitialiseUndecodedMacroblocks(DecodedPicture& picture);

}  // namespace kelo
