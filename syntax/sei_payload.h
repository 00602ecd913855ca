// The reader of one SEI payload: its own bits (reads past payloadSize give zeros) and the
// SyntaxFile lines of its elements. Used by the payload parsers of sei*.cpp only.
#pragma once

#include <cstdint>
#include <vector>

#include "syntax/bit_reader.h"
#include "syntax/field_log.h"
#include "syntax/sei.h"

namespace kelo {

class SeiPayload {
 public:
  // Copies the payload's bytes into a zero-padded buffer: `size` bytes, or the `available`
  // ones when the RBSP ends first (a payloadSize can claim far more than the unit holds).
  // With a log, the elements read go to it with their bits counted from the RBSP's start,
  // where the payload begins at byte `rbspOffset`.
  SeiPayload(const uint8_t* data, int available, int size, SyntaxFile* file,
             FieldLog* log = nullptr, int rbspOffset = 0);
  SeiPayload(const SeiPayload&) = delete;
  SeiPayload& operator=(const SeiPayload&) = delete;

  // The payload bytes present.
  int size() const { return size_; }
  BitReader& bits() { return bits_; }
  // Every bit of the payload has been read: loops over counts read from the payload stop.
  bool Exhausted() const { return bits_.bitOffset >= int64_t{size_} * 8; }

  // Read an element and write "depth value <- name" ("name[i]", "name[i][j]" with indices).
  uint32_t U(int depth, int n, const char* name, int i = -1, int j = -1);
  uint32_t Ue(int depth, const char* name, int i = -1, int j = -1);
  int32_t Se(int depth, const char* name, int i = -1, int j = -1);
  // Writes "depth value <- name" for a value read otherwise.
  void Element(int depth, int64_t value, const char* name, int i = -1, int j = -1);
  // Writes a line as it is (condition and loop lines); depths above 8 are written as 8.
  void Line(int depth, const char* format, ...) __attribute__((format(printf, 3, 4)));

 private:
  std::vector<uint8_t> storage_;
  BitReader bits_;
  // Logs an element read from bit `start` of the payload on.
  void Log(const char* name, int i, int j, int64_t value, int start);

  int size_;
  SyntaxFile* file_;
  FieldLog* log_;
  int rbspOffset_;
};

// The payload parsers, by group.
void ParseBufferingPeriod(SeiPayload& p, const SeiTarget& target);
void ParsePicTiming(SeiPayload& p, const SeiTarget& target);
void ParsePanScanRect(SeiPayload& p, const SeiTarget& target);
void ParseUserDataPayload(SeiPayload& p, int payloadType);  // types 3, 4 and 5
void ParseRecoveryPoint(SeiPayload& p, const SeiTarget& target);
void ParseMarkingRepetition(SeiPayload& p, const SeiTarget& target);
void ParseSparePic(SeiPayload& p, const SeiTarget& target);
// Types 9 to 21, which only write lines.
void ParseDescriptivePayload(SeiPayload& p, int payloadType);
ToneMapping ParseToneMapping(SeiPayload& p);

}  // namespace kelo
