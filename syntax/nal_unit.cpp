#include "syntax/nal_unit.h"

#include <cstring>

#include "syntax/bit_reader.h"

namespace kelo {

void NalUnit::Reserve(int bytes) {
  const size_t needed = static_cast<size_t>(bytes) + kBitReaderPadding;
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
  while (search + 2 < size) {
    const void* zero = std::memchr(raw + search, 0, static_cast<size_t>(size - 2 - search));
    if (zero == nullptr) break;
    const int z = static_cast<int>(static_cast<const uint8_t*>(zero) - raw);
    if (raw[z + 1] != 0 || raw[z + 2] > 3) {
      search = z + 1;
      continue;
    }
    const int p = z + 2;  // a byte <= 3 behind two zero bytes
    std::memcpy(out + written, raw + copyFrom, static_cast<size_t>(p - copyFrom));
    written += p - copyFrom;
    copyFrom = p;
    if (raw[p] < 3 || (p + 1 < size && raw[p + 1] > 3)) {
      invalid = true;
      break;
    }
    copyFrom = p + 1;  // drop the 0x03; as the last byte it ends the unit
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

const char* NalTypeName(int nalUnitType) {
  static constexpr const char* kNames[] = {"SLICE", "DPA", "DPB", "DPC", "IDR",   "SEI",
                                           "SPS",   "PPS", "AUD", "EOSEQ", "EOS", "FILL"};
  if (nalUnitType < 1 || nalUnitType > 12) return "INVALID";
  return kNames[nalUnitType - 1];
}

}  // namespace kelo
