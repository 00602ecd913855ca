// The macroblock loop of a slice and the per-picture working data of the macroblock layer.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "decoder/deblock.h"
#include "macroblock/dequant.h"
#include "macroblock/mb_parse.h"
#include "records/decoded_picture.h"
#include "records/picture_analysis.h"
#include "syntax/parameter_sets.h"
#include "syntax/slice_group_map.h"
#include "syntax/slice_header.h"

namespace kelo {

// The reference pictures of a slice: RefPicList0/1 and, in frames of streams with field
// coding, the lists of top (2, 3) and bottom (4, 5) field macroblocks; with their identities.
struct SliceReferences {
  std::array<std::vector<const DecodedPicture*>, 6> lists;
  SliceRefIds ids;
};

// The weight matrices in force for a slice after the fall-back rules (Table 7-2): 4x4 lists
// 0..5 and 8x8 lists 0..5 (intra Y, inter Y, intra Cb, inter Cb, intra Cr, inter Cr), raster.
struct WeightMatrices {
  int w4x4[6][16];
  int w8x8[6][64];
};
WeightMatrices SelectWeightMatrices(const SeqParamSet& sps, const PicParamSet& pps);

// The partitions B and C of a slice coded with data partitioning; a missing partition has a
// reader that is not read.
struct SlicePartitions {
  BitReader* b = nullptr;
  BitReader* c = nullptr;
  bool bMissing = true;
  bool cMissing = true;
};

class SliceDecoder {
 public:
  // Binds the working arrays to a new picture and its analysis record.
  void StartPicture(DecodedPicture& picture, bool mbaff);

  // Prepares the slice: its parameters, dequantisation tables, reference pictures and readers.
  void StartSlice(const SeqParamSet& sps, const PicParamSet& pps, const ActiveFormat& format,
                  const SliceHeader& header, int sliceNumber, BitReader& reader,
                  const SliceReferences* references, Reporter& reporter);

  // The partitions of the slice that StartSlice prepares next; null for a slice in one NAL
  // unit. The record must stay until that slice is decoded.
  void SetPartitions(const SlicePartitions* partitions) { partitions_ = partitions; }

  // Decodes the macroblocks of the slice from mbAddr (first_mb_in_slice) on, mbAddr following
  // the macroblock being decoded; returns the number decoded. Errors raise a StreamError with
  // the macroblocks decoded so far kept and mbAddr at the one that failed. Without
  // `reconstruct` the macroblocks are read and checked only (CheckMacroblock).
  int DecodeSliceData(const SliceGroupMap& groups, int& mbAddr, int& decodedMbCount,
                      bool reconstruct = true);

  // Copies the finished picture into its Pre-LoopFilter stage and deblocks it.
  void Deblock(DecodedPicture& picture);

 private:
  MbState state_;
  CabacDecoder cabac_;
  MbSliceParams params_;
  MbLayer layer_;
  std::vector<uint8_t> totalCoeff_;
  std::vector<uint8_t> intraFlags_;
  LevelScale4x4 scale4x4_[2][3];
  LevelScale8x8 scale8x8_[2][3];
  const SliceReferences* references_ = nullptr;
  std::array<std::vector<uint8_t>, 6> refSlots_;  // params_.refSlots
  const SlicePartitions* partitions_ = nullptr;
  int picSizeInMbs_ = 0;
  // Fills deblockMbs_[addr] from the macroblock's record and motion.
  void GatherDeblockMb(int addr);

  std::vector<DeblockMb> deblockMbs_;
  std::vector<uint8_t> deblockGathered_;  // per address: deblockMbs_ holds its last decode
  std::vector<MbStrengths> strengths_;
};

}  // namespace kelo
