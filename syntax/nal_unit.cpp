/*
 * Splits a raw unit into header fields and payload, removing each 0x03 that follows two zero
 * bytes. LoadNalUnit() uses FindZeroPair() to jump between candidates and copies the bytes between
 * two removals as one block.
 */
#include "syntax/nal_unit.h"

#include <bit>
#include <cstring>

#include "syntax/bit_reader.h"

namespace kelo {

void NalUnit::Reserve(int bytes) {
  const size_t needed = static_cast<size_t>(bytes) + kBitReaderPadding;
  // The storage only grows, so one record can serve many units; resizing may move it, hence buffer
  // is set again.
  if (storage_.size() < needed) storage_.resize(needed);
  buffer = storage_.data();
}

int LoadNalUnit(const uint8_t* raw, int size, NalUnit& nal) {
  nal.Reserve(size);
  nal.emulationList.clear();
  nal.forbiddenBit = raw[0] >> 7;
  nal.nalRefIdc = (raw[0] >> 5) & 3;
  nal.nalUnitType = raw[0] & 0x1F;
  uint8_t* out = nal.buffer;
  out[0] = raw[0];
  int written = 1;
  int copyFrom = 1;  // first raw byte not yet copied
  int search = 1;    // where to look for the next 00 00 xx with xx <= 3
  bool invalid = false;
  for (;;) {
    const int z =
        static_cast<int>(FindZeroPair(raw, static_cast<size_t>(search), static_cast<size_t>(size)));
    // Also covers the case of no pair, for which FindZeroPair() returns `size`.
    if (z + 2 >= size) break;
    if (raw[z + 2] > 3) {
      search = z + 1;
      continue;
    }
    const int p = z + 2;  // a byte <= 3 behind two zero bytes
    if (raw[p] < 3 || (p + 1 < size && raw[p + 1] > 3)) {
      invalid = true;
      break;
    }
    std::memcpy(out + written, raw + copyFrom, static_cast<size_t>(p - copyFrom));
    written += p - copyFrom;
    copyFrom = p + 1;  // drop the 0x03; as the last byte it ends the unit
    // For 65 00 00 03 01, p is 3 and written becomes 3, so 2 is recorded: the 01 lands two bytes
    // behind the first payload byte. A 0x03 at the very end gets no entry, as no byte follows it.
    if (p + 1 < size) nal.emulationList.push_back(written - 1);
    search = p + 1;
  }
  if (!invalid && copyFrom < size) {
    std::memcpy(out + written, raw + copyFrom, static_cast<size_t>(size - copyFrom));
    written += size - copyFrom;
  }
  nal.length = invalid ? 0 : written;
  std::memset(out + nal.length, 0, kBitReaderPadding);
  return invalid ? -1 : written;
}

size_t FindZeroPair(const uint8_t* data, size_t from, size_t end) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  size_t i = from;
  // Eight bytes hold seven neighbouring pairs, so a step of 7 reads the last byte again and misses
  // no pair across two words.
  for (; i + 8 <= end; i += 7) {
    uint64_t x;
    std::memcpy(&x, data + i, sizeof x);
    if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
    const uint64_t zero = ~(((x & kLow7) + kLow7) | x | kLow7);  // bit 8k+7: byte k is 0
    const uint64_t pairs = zero & (zero >> 8);                   // bytes k and k+1 are 0
    // Zeros in bytes 2 and 3 set bits 23 and 31 of `zero`, leaving bit 23 in `pairs`, and 23 >> 3
    // gives index 2. This needs byte 0 in the low bits, hence the swap on big-endian machines.
    if (pairs != 0) return i + (static_cast<size_t>(__builtin_ctzll(pairs)) >> 3);
  }
  for (; i + 1 < end; ++i) {
    if (data[i] == 0 && data[i + 1] == 0) return i;
  }
  return end;
}

const char* NalTypeName(int nalUnitType) {
  static constexpr const char* kNames[] = {"SLICE", "DPA", "DPB", "DPC",   "IDR", "SEI",
                                           "SPS",   "PPS", "AUD", "EOSEQ", "EOS", "FILL"};
  if (nalUnitType < 1 || nalUnitType > 12) return "INVALID";
  return kNames[nalUnitType - 1];
}

}  // namespace kelo
