// One record per picture in display order for the timeline: its type, order numbers, bits
// and mean QP, filled in as pictures are reached; the bit rates over one second; and the same
// records as CSV and JSON lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelo {

class AnalysisSession;

struct TimelineEntry {
  int number = 0;          // output number, from 1; 0: not reached yet
  int decodingNumber = 0;  // 0 for a frame combined from fields without one of its own
  int poc = 0;
  char type = '?';  // 'I', 'P', 'B' (SI and SP count as I and P)
  bool idr = false;
  bool reference = false;
  int64_t bits = 0;
  int qp = 0;  // mean over the picture's macroblocks
};

// The current picture's record (number is its output number); the bits are those of the
// statistics file, so both agree.
TimelineEntry TimelineEntryOf(const AnalysisSession* session);

struct BitRates {
  double average = 0;  // bits per second over the pictures reached
  double peak = 0;     // the largest sum over `fps` consecutive pictures
};

class TimelineData {
 public:
  // Pictures beyond this many are not recorded (a bound on memory: about 40 bytes each).
  static constexpr int kMaxPictures = 4 * 1024 * 1024;

  void Record(const TimelineEntry& entry);
  void Clear() { entries_.clear(); }
  // The number of the last recorded picture (there may be gaps before it).
  int size() const { return static_cast<int>(entries_.size()); }
  const TimelineEntry* At(int number) const;
  int64_t maxBits() const;
  // The output number of the picture with the decoding number, or 0 when not recorded.
  int NumberOfDecoding(int decodingNumber) const;
  BitRates Rates(int fps) const;
  // "picture,decoding,poc,type,idr,reference,bits,qp" and one line per picture reached.
  std::string Csv() const;
  // One object per picture reached, a line each.
  std::string Json() const;

 private:
  std::vector<TimelineEntry> entries_;  // index: number - 1
};

}  // namespace kelo
