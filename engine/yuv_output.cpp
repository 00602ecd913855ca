/*
 * Breaks a picture into runs of bytes in file order and passes them to a callback. ForEachYuvSpan
 * alone decides that order, and both AppendYuvPicture and YuvOutput::Write take their bytes from
 * it, so memory and file output agree. YuvPictureBytes works the size out separately and has to be
 * changed along with it.
 */
#include "engine/yuv_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>

namespace kelo {

namespace {

using SpanWriter = std::function<void(const void* data, size_t bytes)>;

// Samples of 16-bit planes are written as the little-endian words they are in memory.
static_assert(std::endian::native == std::endian::little, "16-bit samples are written as stored");

void WritePlane(const Plane& plane, const SpanWriter& write) {
  const size_t rowBytes = plane.rowByteCount();
  if (plane.height() == 0 || rowBytes == 0) return;
  if (plane.stride() == plane.width()) {
    write(plane.rowBytes(0), rowBytes * static_cast<size_t>(plane.height()));
    return;
  }
  for (int y = 0; y < plane.height(); ++y) write(plane.rowBytes(y), rowBytes);
}

// 4:0:0 pictures: both chroma planes of neutral samples (2^(BitDepth - 1)), written a block at
// a time.
template <typename S>
void WriteNeutralSamples(size_t count, int mid, const SpanWriter& write) {
  // A 1920x1088 picture needs 1,044,480 neutral samples, written as 15 blocks of 65,536 and one of
  // 61,440.
  const std::vector<S> neutral(std::min(count, size_t{1} << 16), static_cast<S>(mid));
  while (count > 0) {
    const size_t n = std::min(count, neutral.size());
    write(neutral.data(), n * sizeof(S));
    count -= n;
  }
}

}  // namespace

void ForEachYuvSpan(const DecodedPicture& picture, const SpanWriter& write) {
  WritePlane(picture.luma, write);
  if (picture.chroma[0].empty()) {
    const size_t count =
        2 * static_cast<size_t>(picture.width / 2) * static_cast<size_t>(picture.height / 2);
    if (picture.sampleBytes() == 2) {
      WriteNeutralSamples<WideSample>(count, 1 << (picture.bitDepthChroma - 1), write);
    } else {
      WriteNeutralSamples<Sample>(count, kSampleDefault, write);
    }
  } else {
    WritePlane(picture.chroma[0], write);
    WritePlane(picture.chroma[1], write);
  }
}

// Widening to 64 bits comes before multiplying, so large sizes do not overflow int. An 8-bit
// 1920x1088 4:2:0 picture gives 2,088,960 + 2 * 522,240 = 3,133,440 bytes.
int64_t YuvPictureBytes(const DecodedPicture& picture) {
  const int64_t luma = int64_t{picture.width} * picture.height;
  const int64_t chroma = picture.chromaWidth > 0
                             ? int64_t{picture.chromaWidth} * picture.chromaHeight
                             : int64_t{picture.width / 2} * (picture.height / 2);
  return (luma + 2 * chroma) * picture.sampleBytes();
}

void AppendYuvPicture(const DecodedPicture& picture, std::vector<uint8_t>& out) {
  ForEachYuvSpan(picture, [&](const void* data, size_t bytes) {
    const auto* begin = static_cast<const uint8_t*>(data);
    out.insert(out.end(), begin, begin + bytes);
  });
}

YuvOutput::~YuvOutput() {
  Close();
}

bool YuvOutput::Open(const std::string& path) {
  Close();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  fd_ = fd;
  path_ = path;
  return true;
}

// Resetting fd_ keeps a second call, such as the destructor's, from closing a descriptor number
// that may be in use again.
void YuvOutput::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  path_.clear();
}

void YuvOutput::Write(const DecodedPicture& picture) {
  if (fd_ < 0 || picture.nonExisting) return;
  bool failed = false;
  ForEachYuvSpan(picture, [&](const void* data, size_t bytes) {
    const auto* next = static_cast<const uint8_t*>(data);
    while (bytes > 0 && !failed) {
      // The call may take fewer bytes than asked, so the loop goes on from where it stopped. A
      // result of 0 counts as failure too, which keeps the loop from spinning; failed then skips
      // the picture's remaining spans.
      const ssize_t n = ::write(fd_, next, bytes);
      failed = n <= 0;
      if (failed) break;
      next += n;
      bytes -= static_cast<size_t>(n);
    }
  });
}

}  // namespace kelo
