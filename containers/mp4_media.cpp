// The MP4 reader's media information text and the extraction of the H.264 track.
#include <algorithm>

#include "containers/mp4_reader.h"

namespace kelo {

namespace {

const char* ProfileName(int profileIndication) {
  switch (profileIndication) {
    case 77:
      return "Main";
    case 88:
      return "Extended";
    case 100:
      return "High";
    default:
      return "Baseline";
  }
}

}  // namespace

void Mp4Reader::ReadBody() {
  Info("Num of tracks: %zu\n", tracks_.size());
  Info("General Info\n");
  Info("\tCodec ID: %s\n", majorBrand_.c_str());
  Info("\tDuration: %llusec\n",
       static_cast<unsigned long long>(lastTimescale_ ? lastDuration_ / lastTimescale_ : 0));
  for (size_t i = 0; i < tracks_.size(); ++i) {
    const Mp4Track& t = tracks_[i];
    Info("Track #: %zu\n", i + 1);
    Info("\tType: %s\n", t.handler_type.c_str());
    Info("\tLanguage: %s\n", t.language.c_str());
    Info("\tTitle: %s\n", t.name.c_str());
    if (t.handler_type == "vide") {
      Info("\tSize: %dx%d\n", t.width, t.height);
      Info("\tResolution: %#x x %#x\n", t.horizresolution, t.vertresolution);
      Info("\tCompressor: %s\n", t.compressorname.c_str());
      if (t.hasAvcConfig) {
        Info("\tprofile = %s@L%d\n", ProfileName(t.avcConfig.AVCProfileIndication),
             t.avcConfig.AVCLevelIndication);
        Info("\tprofile compatiblity = %d\n", t.avcConfig.profile_compatibility);
      }
    } else if (t.handler_type == "soun") {
      Info("\tChannel Number: %d\n", t.channelcount);
      Info("\tSample Resolution: %d\n", t.samplesize);
      Info("\tSample Rate: %u\n", t.samplerate >> 16);
      Info("\tMax Bitrate: %u\n", t.maxBitrate);
      Info("\tAvg Bitrate: %u\n", t.avgBitrate);
      Info("\tBuffer Size: %u\n", t.bufferSizeDB);
    }
  }
}

// The bytes the sample tables make the conversion read: every sample of stsz and of the
// fragments.
uint64_t Mp4Reader::SampleBytes(const Mp4Track& track) {
  uint64_t total = 0;
  if (track.constantSampleSize != 0) {
    total = track.sampleCount * track.constantSampleSize;
  } else {
    for (const uint32_t size : track.sampleSizes) total += size;
  }
  for (const Mp4Sample& sample : track.fragmentSamples) total += sample.size;
  return total;
}

void Mp4Reader::Finish() {
  if (videoKind_ != 2) return;
  const Mp4Track& track = tracks_[videoTrack_];
  // Samples are distinct byte ranges of the file; tables that read the file several times over
  // (many chunk offsets pointing at one sample) would make the output grow without bound.
  const uint64_t total = SampleBytes(track);
  if (total > kMaxSampleBytesPerFileByte * in_.size()) {
    Info(
        "ERROR! The sample table (stsz, stco/co64, trun) of track %d describes %llu bytes of "
        "samples in a file of %llu bytes (at most %llu times the file size): not converted.\n",
        videoTrack_ + 1, static_cast<unsigned long long>(total),
        static_cast<unsigned long long>(in_.size()),
        static_cast<unsigned long long>(kMaxSampleBytesPerFileByte));
    return;
  }
  out_.SetOrigin(0, 0);
  WriteParameterSets(out_, track.avcConfig, track.avcConfigOffset);
  WriteSamples(track);
  WriteFragmentSamples(track);
}

void Mp4Reader::WriteFragmentSamples(const Mp4Track& track) {
  const int lengthSize = track.hasAvcConfig ? track.avcConfig.nalLengthSize() : 4;
  // The fragments' samples are numbered on from the moov's; they have no chunks.
  uint64_t number = track.sampleCount;
  for (const Mp4Sample& sample : track.fragmentSamples) {
    in_.Seek(sample.offset);
    if (!in_.ReadInto(buffer_, sample.size)) return;
    out_.SetOrigin(static_cast<uint32_t>(++number), 0);
    WriteLengthPrefixedNalUnits(out_, buffer_.data(), buffer_.size(), lengthSize, sample.offset);
  }
}

// Sample by sample through stsz, stepping the chunks as stsc says and seeking to each
// chunk's offset.
void Mp4Reader::WriteSamples(const Mp4Track& track) {
  const auto& chunks = track.sampleToChunk;
  const auto& offsets = track.chunkOffsets;
  if (chunks.empty() || offsets.empty()) return;
  int lengthSize = track.hasAvcConfig ? track.avcConfig.nalLengthSize() : 4;
  size_t entry = 0;
  uint64_t chunk = 1;
  uint64_t inChunk = 0;
  in_.Seek(offsets[0]);
  for (uint64_t s = 0; s < track.sampleCount; ++s) {
    if (inChunk >= chunks[entry].samples_per_chunk) {
      inChunk = 0;
      ++chunk;
      while (entry + 1 < chunks.size() && chunk >= chunks[entry + 1].first_chunk) ++entry;
      if (chunk > offsets.size()) return;
      in_.Seek(offsets[chunk - 1]);
    }
    const uint64_t offset = in_.Tell();
    if (!in_.ReadInto(buffer_, track.SampleSize(s))) return;
    out_.SetOrigin(static_cast<uint32_t>(s + 1), static_cast<uint32_t>(chunk));
    WriteLengthPrefixedNalUnits(out_, buffer_.data(), buffer_.size(), lengthSize, offset);
    ++inChunk;
  }
}

}  // namespace kelo
