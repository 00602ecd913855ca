// The access units of a stream as the buffer model and the level checks see them: their sizes
// in the byte stream and in NAL units, the timing SEI they carry, the parameter sets of their
// slices and the coding tools those slices use. Read from the NAL units and headers alone, without
// decoding a macroblock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/errors.h"
#include "syntax/pps.h"
#include "syntax/sei_summary.h"
#include "syntax/sps.h"

namespace kelo {

// Coding tools an access unit uses (bits of AccessUnit::tools).
enum AccessUnitTools : uint32_t {
  kUsesPSlice = 1u << 0,
  kUsesBSlice = 1u << 1,
  kUsesSpSlice = 1u << 2,
  kUsesSiSlice = 1u << 3,
  kUsesCabac = 1u << 4,
  kUsesSliceGroups = 1u << 5,
  kUsesArbitrarySliceOrder = 1u << 6,
  kUsesRedundantPictures = 1u << 7,
  kUsesDataPartitioning = 1u << 8,
  kUsesWeightedPred = 1u << 9,     // explicit weights in P or SP slices
  kUsesWeightedBipred = 1u << 10,  // weighted_bipred_idc 1 or 2 in B slices
  kUsesTransform8x8 = 1u << 11,
  kUsesScalingMatrices = 1u << 12,
  kUsesFieldPicture = 1u << 13,
  kUsesMbaff = 1u << 14,
  kUsesLossless = 1u << 15,  // qpprime_y_zero_transform_bypass_flag
  kUsesSeparatePlanes = 1u << 16,
};

struct AccessUnit {
  int index = 0;               // decoding order, from 0
  int64_t position = 0;        // file offset of its first byte (leading zeros included)
  int64_t slicePosition = -1;  // file offset of its first slice's NAL header
  int64_t streamBytes = 0;     // bytes of the byte stream up to the next access unit
  int64_t nalBytes = 0;        // sum of NumBytesInNALunit of its NAL units
  int64_t vclBytes = 0;        // NAL units of slices, partitions and filler data
  int nalUnits = 0;
  std::shared_ptr<const SeqParamSet> sps;  // of its slices; null when no slice was readable
  std::shared_ptr<const PicParamSet> pps;  // of its first slice
  bool idr = false;
  bool reference = false;  // nal_ref_idc of its slices is not 0
  bool field = false;      // a field picture
  bool bottomField = false;
  int picSizeInMbs = 0;  // of the picture (a field counts its own macroblocks)
  int sliceCount = 0;    // slices of the primary picture
  int maxSliceMbs = 0;   // the most macroblocks one slice can hold (first_mb distances)
  uint32_t tools = 0;    // AccessUnitTools bits
  SeiSummary sei;        // buffering period (present bit 0), picture timing (bit 1)
};

struct AccessUnitScan {
  std::vector<AccessUnit> units;
  std::vector<std::string> warnings;  // what the scan could not read, as "position: text"
};

// Reads every access unit of an Annex B (kind 0) or RTP (kind 1) stream. Raises a StreamError
// when the file cannot be opened.
AccessUnitScan ScanAccessUnits(const std::string& path, int kind);

}  // namespace kelo
