// Comparing the current pictures of two sessions, or a session's picture with its reference
// YUV frame: PSNR per plane and the first macroblock (in decoding order) whose samples differ,
// with the first reconstruction stage at which they do when both sides are decoded streams.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "engine/picture_view.h"
#include "engine/session.h"

namespace kelo {

struct PicturePsnr {
  double plane[3] = {};  // Y, Cb, Cr in dB; infinity when the plane is identical
  bool identical = true;
  bool sameSize = true;
};

// PSNR of `b` against `a` per plane, 20 log10(peak / sqrt(mse)); peak 255, or 2^BitDepth - 1
// of the true samples of views of wider samples.
PicturePsnr ComparePictureViews(const PictureView& a, const PictureView& b);

struct MbDivergence {
  int mbX = 0, mbY = 0, address = 0;
  int stage = 0;  // the first ViewStage that differs: Predicted, Residual, PreLoopFilter, Final
};

// The first macroblock of the current pictures whose final samples differ, with the first
// stage that differs. With `b` null the reference YUV frame of `a` is the other side (stage
// Final only).
std::optional<MbDivergence> FirstDivergentMacroblock(const AnalysisSession& a,
                                                     const AnalysisSession* b);

// The same against the samples of a view of b's picture (a YUV frame): the first macroblock in
// decoding order with a difference, stage Final.
std::optional<MbDivergence> FirstDivergentMacroblock(const AnalysisSession& a,
                                                     const PictureView& b);

// "prediction", "residual", "before deblocking", "final".
const char* StageName(int stage);

// The squared differences of b against a summed per macroblock (16 x 16 luma samples and the
// chroma samples of the same area), row by row; empty when the sizes differ.
std::vector<uint64_t> MacroblockDifferences(const PictureView& a, const PictureView& b);

// A raw planar YUV file of a stated size and format (8-bit samples, frames one after another:
// Y, then Cb and Cr of the format's chroma size).
class YuvFrames {
 public:
  YuvFrames() = default;
  ~YuvFrames();
  YuvFrames(const YuvFrames&) = delete;
  YuvFrames& operator=(const YuvFrames&) = delete;

  // formatCode as in PictureView: 0 4:2:0, 1 4:2:2, 2 4:4:4, 3 4:0:0. False when the file
  // cannot be opened or the size is not a positive even one.
  bool Open(const std::string& path, int width, int height, int formatCode);
  bool isOpen() const { return file_ != nullptr; }
  const std::string& path() const { return path_; }
  int frameCount() const { return frames_; }
  // Frame `index` (from 0); a view without planes past the end of the file.
  PictureView Frame(int index);

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
  PictureView view_;
  std::vector<Sample> planes_;
  std::vector<uint8_t> bytes_;
  int frames_ = 0;
  int loaded_ = -1;
};

// Two inputs picture by picture in display order: a's pictures against b's (b a stream), the
// frames of a YUV file, or a's reference YUV frames (both null).
struct ComparedPicture {
  int number = 0;  // output number from 1
  PicturePsnr psnr;
};
struct StreamDivergence {
  int picture = 0;
  std::optional<MbDivergence> macroblock;  // none when the sizes or picture counts differ
};
struct StreamComparison {
  std::vector<ComparedPicture> pictures;
  std::optional<StreamDivergence> divergence;
  int countA = 0, countB = 0;
};
// With untilDivergence the walk ends at the first picture that differs (the counts are those
// reached).
StreamComparison CompareStreams(AnalysisSession& a, AnalysisSession* b, YuvFrames* yuv,
                                bool untilDivergence);

}  // namespace kelo
