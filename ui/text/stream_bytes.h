// Raw bytes of the opened stream file, read on demand (the data block of "MB Info").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelo {

class StreamBytes {
 public:
  StreamBytes() = default;
  explicit StreamBytes(const std::string& path);
  ~StreamBytes();
  StreamBytes(const StreamBytes&) = delete;
  StreamBytes& operator=(const StreamBytes&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  // Reads up to n bytes at offset; returns how many were read (0 past the end or on error).
  size_t Read(int64_t offset, uint8_t* out, size_t n) const;

 private:
  int fd_ = -1;
};

}  // namespace kelo
