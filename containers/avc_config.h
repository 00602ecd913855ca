// The AVCDecoderConfigurationRecord (avcC, Codec Private, FLV sequence header).
#pragma once

#include <cstdint>
#include <vector>

#include "containers/demux_io.h"

namespace kelo {

struct AvcConfig {
  int configurationVersion = 0;
  int AVCProfileIndication = 0;
  int profile_compatibility = 0;
  int AVCLevelIndication = 0;
  int lengthSizeMinusOne = 3;
  std::vector<std::vector<uint8_t>> sequenceParameterSets;  // in record order
  std::vector<std::vector<uint8_t>> pictureParameterSets;
  bool complete = false;  // every listed set was inside the record
  // Where each set starts in the record, the SPS first, then the PPS.
  std::vector<uint32_t> setOffsets;

  int nalLengthSize() const { return lengthSizeMinusOne + 1; }
};

// Reads a record; sets that run past the end of `data` are dropped and `complete` is false.
AvcConfig ParseAvcConfig(const uint8_t* data, size_t size);

// Every SPS, then every PPS, each behind a start code; the record lies at `fileOffset` in the
// container. The runs get the writer's origin with fromConfig set.
void WriteParameterSets(AnnexBWriter& out, const AvcConfig& config, uint64_t fileOffset);

}  // namespace kelo
