/*
 * Builds PSI sections from packet payloads and checks them with a table-driven CRC-32. Start reads
 * the header fields but stores no bytes, so the caller passes the same bytes to Append, which
 * copies up to the section's end and returns true once.
 */
#include "containers/psi_section.h"

#include <algorithm>
#include <cstring>

namespace kelo {

namespace {

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i << 24;
    for (int bit = 0; bit < 8; ++bit) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
    table[i] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

}  // namespace

uint32_t MpegCrc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) crc = (crc << 8) ^ kCrcTable[((crc >> 24) ^ data[i]) & 0xFF];
  return crc;
}

bool SectionAssembler::Start(const uint8_t* data, size_t size) {
  collecting = false;
  if (size < 8 || data[0] == 0xFF || (data[1] & 0x80) == 0) return false;
  table_id = data[0];
  section_length = ((data[1] & 0x0F) << 8) | data[2];
  version_number = (data[5] >> 1) & 0x1F;
  current_next_indicator = data[5] & 1;
  section_number = data[6];
  last_section_number = data[7];
  collected = 0;
  collecting = true;
  return true;
}

bool SectionAssembler::Append(const uint8_t* data, size_t size) {
  if (!collecting) return false;
  // Bytes past the section's end are left out. The 12-bit length makes total() at most 4098, the
  // size of the array, so the copy stays inside it.
  size_t n = std::min(size, static_cast<size_t>(total() - collected));
  std::memcpy(bytes.data() + collected, data, n);
  collected += static_cast<int>(n);
  if (!complete()) return false;
  collecting = false;
  return true;
}

}  // namespace kelo
