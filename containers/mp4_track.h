// The records the MP4/3GP reader fills while walking the boxes of a track.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "containers/avc_config.h"

namespace kelo {

struct Mp4SampleToChunk {
  uint32_t first_chunk = 0;
  uint32_t samples_per_chunk = 0;
  uint32_t sample_description_index = 0;
};

struct Mp4Track {
  bool hasTkhd = false;
  // mdhd
  std::string language;
  // hdlr
  std::string handler_type;
  std::string name;
  // stsd: the first sample entry
  bool hasStsd = false;
  std::string sampleEntryType;
  int width = 0;
  int height = 0;
  uint32_t horizresolution = 0;
  uint32_t vertresolution = 0;
  std::string compressorname;
  int channelcount = 0;
  int samplesize = 0;
  uint32_t samplerate = 0;  // 16.16
  uint32_t bufferSizeDB = 0;
  uint32_t maxBitrate = 0;
  uint32_t avgBitrate = 0;
  bool hasAvcConfig = false;
  AvcConfig avcConfig;
  // stsz: one size per sample, or every sample constantSampleSize bytes
  bool hasStsz = false;
  uint32_t constantSampleSize = 0;
  uint64_t sampleCount = 0;
  std::vector<uint32_t> sampleSizes;
  // stsc
  bool hasStsc = false;
  std::vector<Mp4SampleToChunk> sampleToChunk;
  // stco or co64
  bool hasChunkOffsets = false;
  std::vector<uint64_t> chunkOffsets;

  uint64_t SampleSize(uint64_t sample) const {
    return constantSampleSize ? constantSampleSize : sampleSizes[sample];
  }
};

}  // namespace kelo
