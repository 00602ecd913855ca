// Arbitrary bytes through the NAL reader (Annex B or RTP, chosen by the first byte), the
// parameter set parsers and the slice header reader.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/errors.h"
#include "syntax/header_walk.h"
#include "syntax/nal_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int kind = data[0] & 1;
  int fd = memfd_create("headers_fuzz", 0);
  if (fd < 0) return 0;
  size_t written = 0;
  while (written < size - 1) {
    ssize_t n = write(fd, data + 1 + written, size - 1 - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  kelo::SilentReporter reporter;
  try {
    auto reader = kelo::NalReader::Open(path, kind, reporter);
    kelo::HeaderWalker walker(*reader, true);
    kelo::HeaderWalkUnit unit;
    while (walker.Next(unit)) {
    }
  } catch (const kelo::StreamError&) {
  }
  close(fd);
  return 0;
}
