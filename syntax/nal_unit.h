// One NAL unit after emulation prevention removal, and the removal itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/limits.h"

namespace kelo {

// The unit read last. `buffer` holds the header byte followed by the RBSP, then
// kBitReaderPadding zero bytes, so a BitReader can read it directly:
//   reader.Attach(nal.buffer + 1, nal.length - 1, unitStart + nal.bytesBeforeHeader + 1,
//                 &nal.emulationList);
// where unitStart is NalReader::Tell() before the unit was read. The record owns its buffer;
// it can be moved but not copied.
struct NalUnit {
  int startCodeLength = 0;  // 3 or 4 (Annex B); 0 for RTP
  int length = 0;           // RBSP bytes with the header byte; 0 marks a unit to be skipped
  int capacity = kLimits.maxNalUnitBytes;
  int forbiddenBit = 0;  // forbidden_zero_bit
  int nalRefIdc = 0;     // nal_ref_idc
  int nalUnitType = 0;   // nal_unit_type
  uint8_t* buffer = nullptr;
  uint16_t lostPackets = 0;  // RTP: packets missing before this one; 0 for Annex B
  // For each removed emulation prevention byte, in order, the offset (counted from the byte
  // after the header) of the RBSP byte that followed it. Every removed byte is listed.
  std::vector<int> emulationList;
  // Bytes in the file between the reader's position before the unit and its header byte:
  // leading zeros and start code (Annex B; also bytes skipped without a start code) or the
  // record and RTP headers (RTP, 20 bytes).
  int64_t bytesBeforeHeader = 0;

  NalUnit() = default;
  NalUnit(const NalUnit&) = delete;
  NalUnit& operator=(const NalUnit&) = delete;
  NalUnit(NalUnit&&) = default;
  NalUnit& operator=(NalUnit&&) = default;

  // Makes `buffer` hold at least `bytes` bytes plus the padding; keeps the contents.
  void Reserve(int bytes);

 private:
  std::vector<uint8_t> storage_;
};

// Fills `nal` from a raw unit (header byte first, `size` >= 1 bytes): splits the header,
// copies the payload while removing emulation prevention bytes and recording them, and
// zeroes the padding. A 0x03 that is the last byte ends the unit before it. Returns the new
// length, or -1 (and length 0) when the unit holds 00 00 00, 00 00 01, 00 00 02 or 00 00 03
// followed by a byte above 0x03.
int LoadNalUnit(const uint8_t* raw, int size, NalUnit& nal);

// Index of the first i in [from, end - 1) with data[i] == data[i + 1] == 0, or `end` when
// there is none. Start codes and emulation prevention bytes both follow such a pair; the
// search tests eight bytes at a time.
size_t FindZeroPair(const uint8_t* data, size_t from, size_t end);

// "SLICE", "DPA", "DPB", "DPC", "IDR", "SEI", "SPS", "PPS", "AUD", "EOSEQ", "EOS", "FILL",
// "INVALID" for any other type.
const char* NalTypeName(int nalUnitType);

}  // namespace kelo
