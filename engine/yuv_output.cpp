#include "engine/yuv_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace kelo {

namespace {

using SpanWriter = std::function<void(const void* data, size_t bytes)>;

void WritePlane(const Plane& plane, const SpanWriter& write) {
  const size_t rowBytes = static_cast<size_t>(plane.width()) * sizeof(Sample);
  if (plane.height() == 0 || rowBytes == 0) return;
  if (plane.stride() == plane.width()) {
    write(plane.row(0), rowBytes * static_cast<size_t>(plane.height()));
    return;
  }
  for (int y = 0; y < plane.height(); ++y) write(plane.row(y), rowBytes);
}

// 4:0:0 pictures: both chroma planes of neutral samples, written a block at a time.
void WriteNeutralChroma(const DecodedPicture& picture, const SpanWriter& write) {
  static const std::vector<Sample> neutral(size_t{1} << 16, Sample{128});
  size_t left =
      2 * static_cast<size_t>(picture.width / 2) * static_cast<size_t>(picture.height / 2);
  while (left > 0) {
    const size_t n = std::min(left, neutral.size());
    write(neutral.data(), n * sizeof(Sample));
    left -= n;
  }
}

}  // namespace

void ForEachYuvSpan(const DecodedPicture& picture, const SpanWriter& write) {
  WritePlane(picture.luma, write);
  if (picture.chroma[0].empty()) {
    WriteNeutralChroma(picture, write);
  } else {
    WritePlane(picture.chroma[0], write);
    WritePlane(picture.chroma[1], write);
  }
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
      const ssize_t n = ::write(fd_, next, bytes);
      failed = n <= 0;
      if (failed) break;
      next += n;
      bytes -= static_cast<size_t>(n);
    }
  });
}

}  // namespace kelo
