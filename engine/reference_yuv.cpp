/*
 * Reads a raw YUV file picture by picture next to the decoded stream and yields the reference
 * planes, an amplified difference and a PSNR. Open fixes the frame layout from the stream's
 * format, Frame seeks to one picture and unpacks it, and Difference builds on Frame. Both keep
 * their last result under its output number, so asking again for the same picture costs no file
 * access. CalcPsnr stands apart and works on two views.
 */
#include "engine/reference_yuv.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/errors.h"
#include "engine/accessors.h"
#include "engine/display_planes.h"
#include "engine/session.h"
#include "syntax/parameter_sets.h"

namespace kelo {

namespace {

// Copies `bytes` file bytes into the rows of a plane, in order (16-bit samples little-endian).
void FillPlane(const uint8_t* data, int64_t bytes, Plane& plane) {
  const int64_t rowBytes = static_cast<int64_t>(plane.rowByteCount());
  const int64_t n = std::min(bytes, rowBytes * plane.height());
  for (int y = 0; y < plane.height(); ++y) {
    const int64_t start = int64_t{y} * rowBytes;
    // Rows beyond the data get count 0: 250 bytes with rows of 100 copy 100, 100, 50 and then
    // nothing.
    const int64_t count = std::clamp<int64_t>(n - start, 0, rowBytes);
    if (!plane.wide()) {
      std::memcpy(plane.row(y), data + start, static_cast<size_t>(count));
      continue;
    }
    WideSample* row = plane.rowOf<WideSample>(y);
    // Zeroed first so that samples the data does not reach read as 0; the loop takes whole byte
    // pairs and drops an odd last byte.
    std::fill_n(row, plane.width(), WideSample{0});
    for (int64_t i = 0; i + 1 < count; i += 2)
      row[i / 2] = static_cast<WideSample>(data[start + i] | data[start + i + 1] << 8);
  }
}

// Enlarges the difference eightfold around a middle value. With mid 128 and max 255, equal samples
// give 128 and a difference of 3 gives 152; the mask makes large ones wrap instead of saturate, so
// 16 gives 0.
template <typename S>
void DifferenceSamples(const Plane& reference, const Plane& decoded, Plane& out, int bitDepth) {
  const int width = std::min(reference.width(), decoded.width());
  const int height = std::min(reference.height(), decoded.height());
  const SampleDepth<S> depth(bitDepth);
  for (int y = 0; y < height; ++y) {
    const S* r = reference.rowOf<S>(y);
    const S* d = decoded.rowOf<S>(y);
    S* o = out.rowOf<S>(y);
    for (int x = 0; x < width; ++x)
      o[x] = static_cast<S>(((r[x] - d[x]) * 8 + depth.mid) & depth.max);
  }
}

void DifferencePlane(const Plane& reference, const Plane& decoded, Plane& out, int bitDepth) {
  // Planes of unlike sample size are not compared, and `out` keeps its content.
  if (out.wide() != decoded.wide()) return;
  if (out.wide()) {
    DifferenceSamples<WideSample>(reference, decoded, out, bitDepth);
  } else {
    DifferenceSamples<Sample>(reference, decoded, out, bitDepth);
  }
}

// Squared differences of two planes over their common size; adds the sample count.
template <typename S>
double PlaneSsd(const S* a, ptrdiff_t strideA, const S* b, ptrdiff_t strideB, int width, int height,
                int64_t& samples) {
  // A missing plane adds neither error nor samples, so it does not lower the mean in CalcPsnr.
  if (a == nullptr || b == nullptr || width <= 0 || height <= 0) return 0;
  uint64_t sum = 0;
  for (int y = 0; y < height; ++y) {
    const S* ra = a + y * strideA;
    const S* rb = b + y * strideB;
    for (int x = 0; x < width; ++x) {
      const int d = ra[x] - rb[x];
      sum += static_cast<uint64_t>(d * d);
    }
  }
  samples += int64_t{width} * height;
  return static_cast<double>(sum);
}

}  // namespace

bool ReferenceYuv::Open(const std::string& path, const ActiveFormat& format) {
  // Closing first means that a failed open leaves no earlier file in use.
  Close();
  if (format.width <= 0 || format.height <= 0) return false;
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) return false;
  path_ = path;
  sampleBytes_ = format.sampleSizeBits / 8;
  bitDepth_[0] = format.BitDepthY;
  bitDepth_[1] = bitDepth_[2] = format.BitDepthC;
  const int64_t lumaSize = int64_t{format.width} * format.height * sampleBytes_;
  // One-byte files are taken as 4:2:0 whatever the stream's chroma format, and two-byte files
  // likewise when the stream has no chroma: each chroma plane takes a quarter of the luma.
  // 1920x1080 in one byte gives 2073600 + 2 * 518400 = 3110400 bytes a frame.
  chromaSizeInFile_ = sampleBytes_ == 2 && format.chromaWidth > 0
                          ? int64_t{format.chromaWidth} * format.chromaHeight * sampleBytes_
                          : lumaSize / 4;
  frameSize_ = lumaSize + 2 * chromaSizeInFile_;
  frame_.assign(static_cast<size_t>(frameSize_), 0);
  for (ReferencePlanes* planes : {&reference_, &difference_}) {
    planes->luma = Plane(format.width, format.height, nullptr, sampleBytes_);
    for (Plane& c : planes->chroma)
      c = format.chromaWidth > 0
              ? Plane(format.chromaWidth, format.chromaHeight, nullptr, sampleBytes_)
              : Plane();
    planes->outputNumber = -1;
  }
  return true;
}

void ReferenceYuv::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  path_.clear();
  reference_ = ReferencePlanes{};
  difference_ = ReferencePlanes{};
  frame_.clear();
}

const ReferencePlanes& ReferenceYuv::Frame(int outputNumber) {
  if (file_ == nullptr || reference_.outputNumber == outputNumber) return reference_;
  // Cleared first so that a short read, as past the end of the file, leaves zeros instead of the
  // previous picture.
  std::fill(frame_.begin(), frame_.end(), 0);
  // Output numbers count from 1 in the file: picture 3 starts at 2 * frameSize_, while 0 and 1
  // both start at 0.
  const int64_t offset = frameSize_ * std::max(outputNumber - 1, 0);
  if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) == 0)
    std::fread(frame_.data(), 1, frame_.size(), file_);
  clearerr(file_);
  const int64_t lumaSize = frameSize_ - 2 * chromaSizeInFile_;
  FillPlane(frame_.data(), lumaSize, reference_.luma);
  for (int c = 0; c < 2; ++c)
    if (!reference_.chroma[c].empty())
      FillPlane(frame_.data() + lumaSize + c * chromaSizeInFile_, chromaSizeInFile_,
                reference_.chroma[c]);
  reference_.outputNumber = outputNumber;
  MakeDisplayPlanes(reference_);
  return reference_;
}

const ReferencePlanes& ReferenceYuv::Difference(const DecodedPicture& decoded, int outputNumber) {
  // The key is the output number alone, so `decoded` is read only when the number changes.
  if (file_ == nullptr || difference_.outputNumber == outputNumber) return difference_;
  const ReferencePlanes& reference = Frame(outputNumber);
  DifferencePlane(reference.luma, decoded.luma, difference_.luma, bitDepth_[0]);
  for (int c = 0; c < 2; ++c)
    if (!difference_.chroma[c].empty() && !decoded.chroma[c].empty())
      DifferencePlane(reference.chroma[c], decoded.chroma[c], difference_.chroma[c],
                      bitDepth_[1 + c]);
  difference_.outputNumber = outputNumber;
  MakeDisplayPlanes(difference_);
  return difference_;
}

void ReferenceYuv::SetDisplayMapping(const DisplayMapping& mapping) {
  if (mapping == mapping_) return;
  // Set before the loop because MakeDisplayPlanes reads it; only the display copies are remade,
  // from samples already loaded.
  mapping_ = mapping;
  for (ReferencePlanes* planes : {&reference_, &difference_})
    if (planes->outputNumber >= 0) MakeDisplayPlanes(*planes);
}

void ReferenceYuv::MakeDisplayPlanes(ReferencePlanes& planes) const {
  if (sampleBytes_ == 1) return;
  planes.display[0] = DisplayPlaneOf(planes.luma, bitDepth_[0], mapping_);
  for (int c = 0; c < 2; ++c)
    if (!planes.chroma[c].empty())
      planes.display[1 + c] = DisplayPlaneOf(planes.chroma[c], bitDepth_[1 + c], mapping_);
}

int EngineOpenReferenceYuv(AnalysisSession* session, const char* path) {
  if (session == nullptr) return 0;
  ReferenceYuv& reference = session->referenceYuv();
  if (path == nullptr) {
    reference.Close();
    return 0;
  }
  // Sized for the current picture's SPS (the active one may already be that of a later part).
  const SeqParamSet sps = EngineGetPictureSps(session);
  if (!sps.valid) return 0;
  try {
    return reference.Open(path, DeriveFormat(sps)) ? 1 : 0;
  } catch (const StreamError&) {
    return 0;
  }
}

float CalcPsnr(const PictureView& reference, const PictureView& decoded) {
  int64_t samples = 0;
  const int width = std::min(reference.width, decoded.width);
  const int height = std::min(reference.height, decoded.height);
  const int chromaWidth = std::min(reference.chromaWidth, decoded.chromaWidth);
  const int chromaHeight = std::min(reference.chromaHeight, decoded.chromaHeight);
  // True samples are compared only when both views have them; otherwise the 8-bit planes are, with
  // peak 255.
  const bool wide = reference.wideLuma != nullptr && decoded.wideLuma != nullptr;
  double ssd = 0;
  if (wide) {
    ssd = PlaneSsd(reference.wideLuma, reference.stride, decoded.wideLuma, decoded.stride, width,
                   height, samples);
    for (int c = 0; c < 2; ++c)
      ssd += PlaneSsd(reference.wideChroma[c], reference.chromaStride, decoded.wideChroma[c],
                      decoded.chromaStride, chromaWidth, chromaHeight, samples);
  } else {
    ssd = PlaneSsd(reference.luma, reference.stride, decoded.luma, decoded.stride, width, height,
                   samples);
    for (int c = 0; c < 2; ++c)
      ssd += PlaneSsd(reference.chroma[c], reference.chromaStride, decoded.chroma[c],
                      decoded.chromaStride, chromaWidth, chromaHeight, samples);
  }
  // Nothing to compare gives 0, and identical planes give infinity, which also avoids dividing by
  // a zero error.
  if (samples == 0) return 0.0f;
  if (ssd == 0) return std::numeric_limits<float>::infinity();
  const double mse = ssd / static_cast<double>(samples);
  // All planes share the luma peak, 1023 at 10 bits. With peak 255 and a mean squared error of 1
  // the result is about 48.13 dB.
  const double peak = wide ? (1 << decoded.bitDepthLuma) - 1 : 255.0;
  return static_cast<float>(20.0 * std::log10(peak / std::sqrt(mse)));
}

}  // namespace kelo
