#include "engine/reference_yuv.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/errors.h"
#include "engine/accessors.h"
#include "engine/session.h"
#include "syntax/parameter_sets.h"

namespace kelo {

namespace {

// Copies `bytes` file bytes into the rows of a plane, in order.
void FillPlane(const uint8_t* data, int64_t bytes, Plane& plane) {
  const int64_t size = int64_t{plane.width()} * plane.height();
  const int64_t n = std::min(bytes, size);
  for (int y = 0; y < plane.height(); ++y) {
    const int64_t start = int64_t{y} * plane.width();
    const int64_t count = std::clamp<int64_t>(n - start, 0, plane.width());
    std::memcpy(plane.row(y), data + start, static_cast<size_t>(count));
  }
}

void DifferencePlane(const Plane& reference, const Plane& decoded, Plane& out) {
  const int width = std::min(reference.width(), decoded.width());
  const int height = std::min(reference.height(), decoded.height());
  for (int y = 0; y < height; ++y) {
    const Sample* r = reference.row(y);
    const Sample* d = decoded.row(y);
    Sample* o = out.row(y);
    for (int x = 0; x < width; ++x) o[x] = static_cast<Sample>((r[x] - d[x]) * 8 + 128);
  }
}

// Squared differences of two planes over their common size; adds the sample count.
double PlaneSsd(const Sample* a, ptrdiff_t strideA, const Sample* b, ptrdiff_t strideB, int width,
                int height, int64_t& samples) {
  if (a == nullptr || b == nullptr || width <= 0 || height <= 0) return 0;
  uint64_t sum = 0;
  for (int y = 0; y < height; ++y) {
    const Sample* ra = a + y * strideA;
    const Sample* rb = b + y * strideB;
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
  Close();
  if (format.width <= 0 || format.height <= 0) return false;
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) return false;
  path_ = path;
  const int64_t lumaSize = int64_t{format.width} * format.height;
  chromaSizeInFile_ = lumaSize / 4;
  frameSize_ = lumaSize * 3 / 2;
  frame_.assign(static_cast<size_t>(frameSize_), 0);
  for (ReferencePlanes* planes : {&reference_, &difference_}) {
    planes->luma = Plane(format.width, format.height);
    for (Plane& c : planes->chroma)
      c = format.chromaWidth > 0 ? Plane(format.chromaWidth, format.chromaHeight) : Plane();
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
  std::fill(frame_.begin(), frame_.end(), 0);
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
  return reference_;
}

const ReferencePlanes& ReferenceYuv::Difference(const DecodedPicture& decoded, int outputNumber) {
  if (file_ == nullptr || difference_.outputNumber == outputNumber) return difference_;
  const ReferencePlanes& reference = Frame(outputNumber);
  DifferencePlane(reference.luma, decoded.luma, difference_.luma);
  for (int c = 0; c < 2; ++c)
    if (!difference_.chroma[c].empty() && !decoded.chroma[c].empty())
      DifferencePlane(reference.chroma[c], decoded.chroma[c], difference_.chroma[c]);
  difference_.outputNumber = outputNumber;
  return difference_;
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
  double ssd = PlaneSsd(reference.luma, reference.stride, decoded.luma, decoded.stride,
                        std::min(reference.width, decoded.width),
                        std::min(reference.height, decoded.height), samples);
  for (int c = 0; c < 2; ++c)
    ssd += PlaneSsd(reference.chroma[c], reference.chromaStride, decoded.chroma[c],
                    decoded.chromaStride, std::min(reference.chromaWidth, decoded.chromaWidth),
                    std::min(reference.chromaHeight, decoded.chromaHeight), samples);
  if (samples == 0) return 0.0f;
  if (ssd == 0) return std::numeric_limits<float>::infinity();
  const double mse = ssd / static_cast<double>(samples);
  return static_cast<float>(20.0 * std::log10(255.0 / std::sqrt(mse)));
}

}  // namespace kelo
