#include "syntax/bit_reader.h"

#include "engine/errors.h"

namespace kelo {

namespace {
void RequireBuffer(const BitReader& r) {
  if (r.buffer == nullptr) Fail(200, "buffer is empty");
}

int BitAt(const BitReader& r, int bit) { return (r.buffer[bit >> 3] >> (7 - (bit & 7))) & 1; }
}  // namespace

void BitReader::Attach(const uint8_t* data, int rbspLength, int startInFile,
                       const std::vector<int>* emulation) {
  buffer = data;
  payloadLength = RbspPayloadLength(data, rbspLength);
  length = payloadLength;
  bitOffset = 0;
  arithmeticPosition = 0;
  dataLost = 0;
  fileStart = startInFile;
  emulationList = emulation;
  emulationPassed = 0;
}

int RbspPayloadLength(const uint8_t* data, int rbspLength) {
  int n = rbspLength;
  while (n > 0 && data[n - 1] == 0) --n;
  return n;
}

uint32_t ReadBits(BitReader& r, int n) {
  RequireBuffer(r);
  if (n <= 0) return 0;
  if ((r.bitOffset >> 3) + ((n + (r.bitOffset & 7)) >> 3) > r.length) return 0;
  uint32_t value = 0;
  for (int i = 0; i < n; ++i) value = (value << 1) | static_cast<uint32_t>(BitAt(r, r.bitOffset + i));
  r.bitOffset += n;
  return value;
}

int32_t ReadSignedBits(BitReader& r, int n) {
  uint32_t v = ReadBits(r, n);
  if (n <= 0 || n >= 32) return static_cast<int32_t>(v);
  if (v & (1u << (n - 1))) v |= ~0u << n;
  return static_cast<int32_t>(v);
}

bool ReadFlag(BitReader& r) { return ReadBits(r, 1) != 0; }

uint32_t ReadUe(BitReader& r) {
  RequireBuffer(r);
  const int end = r.length * 8;
  int bit = r.bitOffset;
  while (bit < end && BitAt(r, bit) == 0) ++bit;
  if (bit >= end) return 0;
  const int L = bit - r.bitOffset + 1;
  if ((bit >> 3) + ((L + 6) >> 3) > r.length || L > 32) return 0;
  uint32_t info = 0;
  for (int i = 1; i < L; ++i) info = (info << 1) | static_cast<uint32_t>(BitAt(r, bit + i));
  r.bitOffset += 2 * L - 1;
  return (L > 1 ? (1u << (L - 1)) : 1u) + info - 1;
}

int32_t ReadSe(BitReader& r) {
  uint32_t k = ReadUe(r);
  int32_t magnitude = static_cast<int32_t>((static_cast<uint64_t>(k) + 1) / 2);
  return (k & 1) ? magnitude : -magnitude;
}

int ReadIntraPredMode(BitReader& r) {
  if (ReadFlag(r)) return -1;
  return static_cast<int>(ReadBits(r, 3));
}

bool MoreRbspData(const BitReader& r) {
  const int byte = r.bitOffset >> 3;
  if (byte >= r.length) Fail(200, "buffer overflow");
  if (byte < r.length - 1) return true;
  const int bitInByte = r.bitOffset & 7;
  const int rest = r.buffer[byte] & (0xFF >> bitInByte);  // current bit and the ones after it
  if (((rest >> (7 - bitInByte)) & 1) == 0) return true;
  return (rest & ((1 << (7 - bitInByte)) - 1)) != 0;
}

}  // namespace kelo
