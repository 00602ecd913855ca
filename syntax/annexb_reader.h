// NAL units of an Annex B byte stream.
#pragma once

#include "syntax/nal_reader.h"

namespace kelo {

// Scans for start codes in the file window, eight bytes at a time (FindZeroPair). Leading zero
// bytes in front of a start code are accepted only for the first unit after opening or
// seeking; elsewhere such a unit is skipped like bytes without a start code.
class AnnexBReader final : public NalReader {
 public:
  AnnexBReader(int fd, Reporter& reporter) : NalReader(fd, reporter) {}

 private:
  // Outcome of one scan step.
  enum class Scan { kUnit, kEnd, kNoStartCode, kEndInZeros, kDropped };

  bool NextRawUnit(RawUnit& unit) override;
  void Restart() override { firstUnit_ = true; }
  Scan ScanUnit(RawUnit& unit);
  // Index of the 0x01 of the first 00 00 01 whose 0x01 lies in [from, end_), or end_.
  size_t FindStartCode(size_t from) const;

  bool firstUnit_ = true;
};

}  // namespace kelo
