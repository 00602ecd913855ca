// Test support: writes syntax elements into an RBSP and reads it back through a BitReader.
#pragma once

#include <cstdint>
#include <vector>

#include "syntax/bit_reader.h"

namespace kelo::test {

class RbspBuilder {
 public:
  RbspBuilder& U(int bits, uint32_t value);
  RbspBuilder& Flag(int value) { return U(1, static_cast<uint32_t>(value != 0)); }
  RbspBuilder& Ue(uint32_t value);
  RbspBuilder& Se(int32_t value);
  int bitCount() const { return bitCount_; }
  // The RBSP with rbsp_trailing_bits().
  std::vector<uint8_t> Finish() const;

 private:
  std::vector<uint8_t> bytes_;
  int bitCount_ = 0;
};

// An RBSP in its own padded buffer with a reader attached.
struct RbspInput {
  std::vector<uint8_t> bytes;
  BitReader reader;

  explicit RbspInput(std::vector<uint8_t> rbsp);
  RbspInput(const RbspInput&) = delete;
  RbspInput& operator=(const RbspInput&) = delete;
};

}  // namespace kelo::test
