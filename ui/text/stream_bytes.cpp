/*
 * Opens a file read-only and serves reads at given offsets until destruction closes it.
 */
#include "ui/text/stream_bytes.h"

#include <fcntl.h>
#include <unistd.h>

namespace kelo {

StreamBytes::StreamBytes(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY)) {}

StreamBytes::~StreamBytes() {
  if (fd_ >= 0) ::close(fd_);
}

size_t StreamBytes::Read(int64_t offset, uint8_t* out, size_t n) const {
  if (fd_ < 0 || offset < 0) return 0;
  size_t done = 0;
  // pread may return fewer bytes than asked, so it repeats until n, end or error.
  while (done < n) {
    const ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(offset + done));
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

}  // namespace kelo
