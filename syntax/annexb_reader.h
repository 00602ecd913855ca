// NAL units of an Annex B byte stream.
#pragma once

#include "syntax/nal_reader.h"

namespace kelo {

// Scans for start codes in the file window, eight bytes at a time (FindZeroPair).
//
// Leading zero bytes: the standard allows zeros in front of a start code only before the first
// unit; elsewhere they are trailing zeros of the unit before. The scan consumes a unit's
// trailing zeros with it and resumes at the next start code, so a run of more than three
// zeros in front of a start code is met only at the start of the file or after a Seek, and is
// taken there as leading zeros (bytesBeforeHeader counts them). Reading from a position that
// Tell() reported therefore yields the same unit as before.
class AnnexBReader final : public NalReader {
 public:
  AnnexBReader(Source source, Reporter& reporter) : NalReader(source, reporter) {}

 private:
  // Outcome of one scan step.
  enum class Scan { kUnit, kEnd, kNoStartCode, kEndInZeros, kDropped };

  bool NextRawUnit(RawUnit& unit) override;
  // Consumes the zeros and the start code in front of a unit.
  Scan ReadStartCode(int& startCodeLength);
  Scan ScanUnit(RawUnit& unit);
  // Index of the 0x01 of the first 00 00 01 whose 0x01 lies in [from, end_), or end_.
  size_t FindStartCode(size_t from) const;
};

}  // namespace kelo
