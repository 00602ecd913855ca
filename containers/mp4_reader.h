// MP4/3GP reader: walks the boxes of an ISO base media file, describes them in the structure
// file, and extracts the H.264 video track to Annex B.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "containers/demux.h"
#include "containers/mp4_track.h"

namespace kelo {

struct Mp4Box {
  uint64_t start = 0;
  uint64_t size = 0;  // header included
  int headerSize = 8;
  char type[5] = {};

  uint64_t bodyStart() const { return start + headerSize; }
  uint64_t bodySize() const { return size - headerSize; }
  uint64_t end() const { return start + size; }
  bool Is(const char* t) const {
    return type[0] == t[0] && type[1] == t[1] && type[2] == t[2] && type[3] == t[3];
  }
};

class Mp4Reader final : public ContainerReader {
 public:
  static constexpr size_t kMaxTracks = 10;
  // Samples listed by the movie fragments of all tracks together.
  static constexpr uint64_t kMaxFragmentSamples = uint64_t{1} << 24;

  explicit Mp4Reader(DemuxContext& context);

  void ReadHeader() override;  // the box walk
  void ReadBody() override;    // the media information text
  void Finish() override;      // the extraction

 private:
  using ChildHandler = void (Mp4Reader::*)(const Mp4Box& box, int depth);

  // The walk (mp4_reader.cpp).
  bool ReadBoxHeader(uint64_t position, uint64_t levelEnd, Mp4Box* box);
  void Walk(uint64_t start, uint64_t end, int depth, ChildHandler handler);
  void WalkChildren(const Mp4Box& box, uint64_t offset, int depth, ChildHandler handler) {
    Walk(box.bodyStart() + offset, box.end(), depth, handler);
  }
  void FileChild(const Mp4Box& box, int depth);
  void MoovChild(const Mp4Box& box, int depth);
  void TrakChild(const Mp4Box& box, int depth);
  void EdtsChild(const Mp4Box& box, int depth);
  void MdiaChild(const Mp4Box& box, int depth);
  void MinfChild(const Mp4Box& box, int depth);
  void DinfChild(const Mp4Box& box, int depth);
  void StblChild(const Mp4Box& box, int depth);
  void StsdEntry(const Mp4Box& box, int depth);
  void SampleEntryChild(const Mp4Box& box, int depth);
  void FindHandler(uint64_t from, uint64_t end);
  void EndTrack();
  // The first enabled H.264 video track with samples, or the reason there is none.
  void ChooseVideoTrack();

  // Movie fragments (mp4_fragments.cpp).
  void MvexChild(const Mp4Box& box, int depth);
  void ReadMoof(const Mp4Box& box, int depth);
  void MoofChild(const Mp4Box& box, int depth);
  void TrafChild(const Mp4Box& box, int depth);
  void ReadTfhd(const Mp4Box& box, int depth);
  void ReadTrun(const Mp4Box& box, int depth);

  // The boxes with fields (mp4_boxes.cpp); `depth` is the indentation of their field lines.
  ByteCursor LoadBody(const Mp4Box& box);
  void ReadFtyp(const Mp4Box& box, int depth);
  void ReadMvhd(const Mp4Box& box, int depth);
  void ReadTkhd(const Mp4Box& box, int depth);
  void ReadMdhd(const Mp4Box& box, int depth);
  void ReadHdlr(const Mp4Box& box, int depth);
  void ReadDref(const Mp4Box& box, int depth);
  void ReadStts(const Mp4Box& box, int depth);
  void ReadCtts(const Mp4Box& box);
  void ReadStsdHeader(const Mp4Box& box, int depth);
  uint64_t ReadVisualEntry(const Mp4Box& box, int depth);
  uint64_t ReadAudioEntry(const Mp4Box& box);
  void ReadEsds(const Mp4Box& box, int depth);
  void ReadAvcC(const Mp4Box& box, int depth);
  void ReadBtrt(const Mp4Box& box, int depth);
  void ReadDamr(const Mp4Box& box, int depth);
  void ReadStsz(const Mp4Box& box, int depth);
  void ReadStsc(const Mp4Box& box, int depth);
  void ReadChunkOffsets(const Mp4Box& box, int depth, int offsetBytes);
  void ReadStss(const Mp4Box& box, int depth);
  void ReadVmhd(const Mp4Box& box, int depth);
  void ReadSmhd(const Mp4Box& box, int depth);
  void ReadElst(const Mp4Box& box, int depth);
  void WriteMatrix(ByteCursor& c, int depth);

  // Output (mp4_boxes.cpp).
  void Line(int depth, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void Info(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Sample tables that describe more than this many bytes of samples per byte of the file
  // overlap (or are bogus) and are refused.
  static constexpr uint64_t kMaxSampleBytesPerFileByte = 2;
  static uint64_t SampleBytes(const Mp4Track& track);
  // What the reader passes over or cannot use: one line in the structure file and the info.
  void Note(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // The extraction (mp4_media.cpp).
  void WriteSamples(const Mp4Track& track);
  void WriteFragmentSamples(const Mp4Track& track);

  // The track fragment being read.
  struct TrackFragment {
    int track = -1;         // index in tracks_ of a video track, or -1
    uint64_t base = 0;      // base data offset
    uint64_t nextData = 0;  // where a run without data_offset begins
    uint64_t dataEnd = 0;   // behind the data of the last run
    bool hasData = false;
    Mp4FragmentDefaults defaults;
  };

  InputFile& in_;
  AnnexBWriter& out_;
  std::FILE* text_;
  std::FILE* info_;
  std::vector<uint8_t> buffer_;  // box bodies and samples
  std::string majorBrand_;
  uint32_t lastTimescale_ = 0;  // of the last mdhd
  uint64_t lastDuration_ = 0;
  Mp4Track track_;                // the track being read
  bool handlerRead_ = false;      // the hdlr of the current mdia was read
  bool handlerSearched_ = false;  // ... or looked for ahead (once per mdia)
  uint64_t mdiaEnd_ = 0;
  std::vector<Mp4Track> tracks_;
  std::vector<std::pair<uint32_t, Mp4FragmentDefaults>> trex_;  // by track_ID
  uint64_t moofStart_ = 0;
  uint64_t nextTrafBase_ = 0;
  TrackFragment traf_;
  uint64_t fragmentBytes_ = 0;
  uint64_t fragmentSampleCount_ = 0;
  bool fragmentsCut_ = false;  // the fragments listed more than the file holds
  int videoTrack_ = -1;
  int videoKind_ = 0;  // 0 none, 1 MPEG-4 Visual, 2 H.264
};

}  // namespace kelo
