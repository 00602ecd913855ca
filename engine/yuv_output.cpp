#include "engine/yuv_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace kelo {

namespace {

void AppendPlane(const Plane& plane, std::vector<uint8_t>& out) {
  const size_t width = static_cast<size_t>(plane.width());
  out.reserve(out.size() + width * static_cast<size_t>(plane.height()));
  for (int y = 0; y < plane.height(); ++y)
    out.insert(out.end(), plane.row(y), plane.row(y) + width);
}

}  // namespace

void AppendYuvPicture(const DecodedPicture& picture, std::vector<uint8_t>& out) {
  AppendPlane(picture.luma, out);
  if (picture.chroma[0].empty()) {
    const size_t chroma = static_cast<size_t>(picture.width / 2) * (picture.height / 2);
    out.resize(out.size() + 2 * chroma, 128);
  } else {
    AppendPlane(picture.chroma[0], out);
    AppendPlane(picture.chroma[1], out);
  }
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

void YuvOutput::Flush() {
  const uint8_t* data = buffer_.data();
  size_t left = buffer_.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, data, left);
    if (n <= 0) break;
    data += n;
    left -= static_cast<size_t>(n);
  }
  buffer_.clear();
}

void YuvOutput::Write(const DecodedPicture& picture) {
  if (fd_ < 0 || picture.nonExisting) return;
  AppendYuvPicture(picture, buffer_);
  Flush();
}

}  // namespace kelo
