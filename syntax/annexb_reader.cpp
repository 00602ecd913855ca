#include "syntax/annexb_reader.h"

#include <algorithm>

#include "base/limits.h"

namespace kelo {

bool AnnexBReader::NextRawUnit(RawUnit& unit) {
  Scan result = ScanUnit(unit);
  if (result == Scan::kNoStartCode) {
    while (result == Scan::kNoStartCode) result = ScanUnit(unit);
    reporter_.warning(kWarningCode, "No Start Code at the begin of the NALU.");
  }
  if (result == Scan::kEndInZeros)
    reporter_.warning(kWarningCode, "Error while getting the NALU in file format Annex B\n");
  return result == Scan::kUnit;
}

size_t AnnexBReader::FindStartCode(size_t from) const {
  const uint8_t* data = window_.data();
  for (size_t i = from - 2;; ++i) {
    i = FindZeroPair(data, i, end_);
    if (i + 2 >= end_) return end_;
    if (data[i + 2] == 1) return i + 2;
  }
}

AnnexBReader::Scan AnnexBReader::ReadStartCode(int& startCodeLength) {
  // Zero bytes up to the first nonzero byte, which must complete a start code.
  int64_t zeros = 0;
  for (;;) {
    while (pos_ < end_ && window_[pos_] == 0) {
      ++pos_;
      ++zeros;
    }
    if (pos_ < end_) break;
    if (ReadMore(pos_) == 0) return zeros == 0 ? Scan::kEnd : Scan::kEndInZeros;
  }
  if (window_[pos_++] != 1 || zeros < 2) return Scan::kNoStartCode;
  startCodeLength = zeros == 2 ? 3 : 4;
  return Scan::kUnit;
}

AnnexBReader::Scan AnnexBReader::ScanUnit(RawUnit& unit) {
  int startCodeLength = 0;
  const Scan start = ReadStartCode(startCodeLength);
  if (start != Scan::kUnit) return start;

  // The unit runs up to the next 00 00 01 or the end of the file. A unit that outgrows the
  // capacity (counted with its start code; leading zeros take no room) keeps only its last
  // three bytes in the window while the scan goes on.
  const int64_t prefix = startCodeLength;
  size_t begin = pos_;
  size_t from = begin + 2;
  int64_t dropped = 0;
  size_t q;
  for (;;) {
    q = FindStartCode(from);
    if (q < end_) break;
    from = std::max(end_, begin + 2);
    if (dropped > 0 || prefix + static_cast<int64_t>(end_ - begin) > kLimits.maxNalUnitBytes) {
      const size_t keepFrom = std::max(begin, end_ >= 3 ? end_ - 3 : 0);
      dropped += static_cast<int64_t>(keepFrom - begin);
      begin = keepFrom;
      pos_ = begin;
    }
    const size_t shift = begin;
    const bool more = ReadMore(begin) > 0;
    begin -= shift;
    from -= shift;
    if (!more) {
      q = end_;
      break;
    }
  }
  size_t next = end_;
  size_t unitEnd = end_;
  if (q < end_) {
    next = (q >= begin + 3 && window_[q - 3] == 0) ? q - 3 : q - 2;
    unitEnd = q - 2;
  }
  while (unitEnd > begin && window_[unitEnd - 1] == 0) --unitEnd;
  pos_ = next;

  const int64_t total = prefix + dropped + static_cast<int64_t>(unitEnd - begin);
  if (total > kLimits.maxNalUnitBytes) {
    reporter_.warning(kWarningCode,
                      FormatMessage("NALU of %lld bytes with its start code is larger than "
                                    "%d bytes: skipped.",
                                    static_cast<long long>(total), kLimits.maxNalUnitBytes));
    return Scan::kDropped;
  }
  unit.data = window_.data() + begin;
  unit.size = static_cast<int>(unitEnd - begin);
  unit.headerPosition = windowPosition_ + static_cast<int64_t>(begin);
  unit.startCodeLength = startCodeLength;
  unit.lostPackets = 0;
  return Scan::kUnit;
}

}  // namespace kelo
