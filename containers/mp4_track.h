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

// A sample of a movie fragment: where it is in the file.
struct Mp4Sample {
  uint64_t offset = 0;
  uint32_t size = 0;
};

// The defaults of a track's fragments (trex).
struct Mp4FragmentDefaults {
  uint32_t sampleDescriptionIndex = 1;
  uint32_t sampleDuration = 0;
  uint32_t sampleSize = 0;
  uint32_t sampleFlags = 0;
};

struct Mp4Track {
  bool hasTkhd = false;
  uint32_t trackId = 0;  // tkhd
  bool enabled = true;   // tkhd flags bit 0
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
  bool encrypted = false;  // an encv entry, or a protection scheme (sinf) in the entry
  bool hasAvcConfig = false;
  AvcConfig avcConfig;
  uint64_t avcConfigOffset = 0;  // file offset of the avcC record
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

  // Movie fragments: the defaults, and the samples of the fragments in file order.
  Mp4FragmentDefaults fragmentDefaults;
  std::vector<Mp4Sample> fragmentSamples;

  // H.264 sample entries: parameter sets in avcC (avc1, avc2) or in the samples too (avc3, avc4).
  bool IsH264() const {
    return sampleEntryType == "avc1" || sampleEntryType == "avc2" || sampleEntryType == "avc3" ||
           sampleEntryType == "avc4";
  }
  bool HasSamples() const { return sampleCount > 0 || !fragmentSamples.empty(); }

  uint64_t SampleSize(uint64_t sample) const {
    return constantSampleSize ? constantSampleSize : sampleSizes[sample];
  }
};

}  // namespace kelo
