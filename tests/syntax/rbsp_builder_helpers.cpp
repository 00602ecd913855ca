/*
 * Packs syntax elements into bytes, most significant bit first, and wraps finished bytes in the
 * padded buffer a BitReader runs over. Se reduces to Ue and Ue to U, so U alone touches the bytes.
 */
#include "syntax/rbsp_builder.h"

namespace kelo::test {

RbspBuilder& RbspBuilder::U(int bits, uint32_t value) {
  for (int i = bits - 1; i >= 0; --i) {
    if (bitCount_ % 8 == 0) bytes_.push_back(0);
    if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (bitCount_ % 8));
    ++bitCount_;
  }
  return *this;
}

RbspBuilder& RbspBuilder::Ue(uint32_t value) {
  // 64 bits wide so that the largest value plus 1 does not wrap to 0. Value 5 gives code 110b and
  // length 2, written as 00 110.
  const uint64_t code = uint64_t{value} + 1;
  int length = 0;
  while ((code >> length) > 1) ++length;
  U(length, 0);
  for (int i = length; i >= 0; --i) U(1, static_cast<uint32_t>((code >> i) & 1));
  return *this;
}

RbspBuilder& RbspBuilder::Se(int32_t value) {
  // 3 becomes 5 and -5 becomes 10; negating in 64 bits keeps INT32_MIN defined.
  return Ue(value > 0 ? 2 * static_cast<uint32_t>(value) - 1
                      : 2 * static_cast<uint32_t>(-int64_t{value}));
}

std::vector<uint8_t> RbspBuilder::Finish() const {
  // Works on a copy, so the builder can be extended afterwards. Content that is already aligned
  // gains a whole 0x80 byte.
  RbspBuilder done = *this;
  done.U(1, 1);
  while (done.bitCount_ % 8 != 0) done.U(1, 0);
  return done.bytes_;
}

RbspInput::RbspInput(std::vector<uint8_t> rbsp) : bytes(std::move(rbsp)) {
  // Taken before the padding is added, so the reader is told the true length.
  const int length = static_cast<int>(bytes.size());
  bytes.resize(bytes.size() + kBitReaderPadding, 0);
  reader.Attach(bytes.data(), length, 0, nullptr);
}

}  // namespace kelo::test
