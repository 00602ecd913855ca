// Assembly of PSI sections from transport packets, and their CRC-32.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelo {

// CRC-32 of ISO/IEC 13818-1 (polynomial 0x04C11DB7, initial value all ones, no reflection,
// no final inversion). Over a whole section, CRC field included, it is 0.
uint32_t MpegCrc32(const uint8_t* data, size_t size);

// One section being collected for a PID.
struct SectionAssembler {
  static constexpr int kMaxSection = 4095 + 3;  // 12-bit section_length plus the 3 header bytes

  int pid = 8191;
  int lastContinuityCounter = -1;
  bool collecting = false;
  int table_id = 0;
  int section_length = 0;
  int version_number = 0;
  int current_next_indicator = 0;
  int section_number = 0;
  int last_section_number = 0;
  int collected = 0;
  std::array<uint8_t, kMaxSection> bytes{};

  int total() const { return section_length + 3; }
  bool complete() const { return collected == total(); }
  // Starts a section from its first bytes (at least 8 must be present); false when they
  // do not start a section (table_id 0xFF, section_syntax_indicator 0).
  bool Start(const uint8_t* data, size_t size);
  // Appends up to the end of the section; returns true when the section became complete.
  bool Append(const uint8_t* data, size_t size);
};

}  // namespace kelo
