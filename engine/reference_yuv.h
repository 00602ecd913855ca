// The original YUV file of a stream: the frame with the current picture's output number as an
// extra stage of the views, the amplified difference to the decoded picture, and the PSNR.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/display_planes.h"
#include "records/decoded_picture.h"
#include "syntax/parameter_sets.h"

namespace kelo {

class AnalysisSession;
struct PictureView;

// Planes of one reference frame or difference picture, with the output number they were made
// for (-1: none yet).
struct ReferencePlanes {
  Plane luma;
  Plane chroma[2];  // empty for 4:0:0 streams
  int outputNumber = -1;
  // Of 16-bit planes: their 8-bit copies for display (luma, Cb, Cr), made with the file's
  // display mapping.
  Plane display[3];

  // The display copy of one of the planes above.
  const Plane* DisplayOf(const Plane& plane) const {
    return &display[&plane == &luma ? 0 : &plane == &chroma[0] ? 1 : 2];
  }
};

// For 8-bit streams the file is read as consecutive 8-bit 4:2:0 frames (Y, then Cb and Cr of
// a quarter of the luma size each) whatever the stream's chroma format; for streams above 8
// bits as the YUV output writes them: 16-bit little-endian samples, chroma planes of the
// stream's chroma format (4:2:0 sized for 4:0:0). The planes have the stream's sizes and take
// the samples of each plane in order. A file shorter than the stream gives frames read partly
// (the rest zero) or not at all, without an error.
class ReferenceYuv {
 public:
  ReferenceYuv() = default;
  ~ReferenceYuv() { Close(); }
  ReferenceYuv(const ReferenceYuv&) = delete;
  ReferenceYuv& operator=(const ReferenceYuv&) = delete;

  // Opens `path` with planes sized for `format` (the active SPS). A second call replaces the
  // file. False when the file cannot be opened or the sizes are unknown.
  bool Open(const std::string& path, const ActiveFormat& format);
  void Close();
  bool isOpen() const { return file_ != nullptr; }
  const std::string& path() const { return path_; }

  // The frame of an output number (from 1), read when it is not the one loaded.
  const ReferencePlanes& Frame(int outputNumber);
  // (reference - decoded) * 8 + 2^(BitDepth - 1) modulo 2^BitDepth for every sample of the
  // decoded picture's planes, computed when it is not the one held.
  const ReferencePlanes& Difference(const DecodedPicture& decoded, int outputNumber);
  // The display mapping of the 8-bit copies of 16-bit planes (the session's); the copies held
  // are made again with a new one.
  void SetDisplayMapping(const DisplayMapping& mapping);

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
  int64_t frameSize_ = 0;
  int64_t chromaSizeInFile_ = 0;  // bytes
  int sampleBytes_ = 1;
  int bitDepth_[3] = {8, 8, 8};
  std::vector<uint8_t> frame_;  // one frame as stored in the file
  DisplayMapping mapping_;
  void MakeDisplayPlanes(ReferencePlanes& planes) const;
  ReferencePlanes reference_;
  ReferencePlanes difference_;
};

// Opens the reference file of a session (1), or closes it when `path` is null (0). Returns 0
// when the file cannot be opened or no sequence is active yet.
int EngineOpenReferenceYuv(AnalysisSession* session, const char* path);

// PSNR in dB of a decoded view against a reference view over the luma and both chroma planes:
// 20 log10(peak / sqrt(mse)) with mse the mean squared difference per sample and peak
// 2^BitDepth - 1 (the luma depth of the decoded view; the true samples of views of wider
// samples), as a float; infinite for identical pictures, 0 when either view has no samples.
float CalcPsnr(const PictureView& reference, const PictureView& decoded);

}  // namespace kelo
