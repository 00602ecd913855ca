// The list of syntax elements a header parser read, for `h264kelo-cli info --fields`, and
// the reader the parameter set and slice header parsers read their elements through.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "syntax/bit_reader.h"

namespace kelo {

// One syntax element as read: its name (a string literal) with up to two array indices.
struct FieldEntry {
  const char* name = "";
  int index1 = -1;  // -1: not an array element
  int index2 = -1;
  int64_t value = 0;
  // Where the element lies: its first bit counted from the start of the RBSP (the byte after
  // the NAL header byte), and its length in bits.
  int bitOffset = 0;
  int bitLength = 0;

  // "name", "name[i]" or "name[i][j]".
  std::string Label() const;
};

class FieldLog {
 public:
  void Add(const char* name, int index1, int index2, int64_t value, int bitOffset, int bitLength) {
    entries_.push_back({name, index1, index2, value, bitOffset, bitLength});
  }
  const std::vector<FieldEntry>& entries() const { return entries_; }
  void Clear() { entries_.clear(); }

 private:
  std::vector<FieldEntry> entries_;
};

// Reads syntax elements and, when a log is attached, appends each one to it. Without a log
// every read costs one extra pointer test.
class SyntaxReader {
 public:
  SyntaxReader(BitReader& bits, FieldLog* log) : bits_(bits), log_(log) {}

  uint32_t U(int n, const char* name, int i = -1, int j = -1) {
    const int start = bits_.bitOffset;
    return Logged(name, i, j, start, ReadBits(bits_, n));
  }
  int Flag(const char* name, int i = -1, int j = -1) {
    const int start = bits_.bitOffset;
    return static_cast<int>(Logged(name, i, j, start, ReadBits(bits_, 1)));
  }
  // ue(v) as an int; codes above INT_MAX (never valid for an int element) become INT_MAX so
  // that range checks still see a large value.
  int Ue(const char* name, int i = -1, int j = -1) {
    const int start = bits_.bitOffset;
    const uint32_t value = Logged(name, i, j, start, ReadUe(bits_));
    return value > uint32_t{INT32_MAX} ? INT32_MAX : static_cast<int>(value);
  }
  // ue(v) of the full 32-bit range.
  uint32_t Ue32(const char* name, int i = -1, int j = -1) {
    const int start = bits_.bitOffset;
    return Logged(name, i, j, start, ReadUe(bits_));
  }
  int32_t Se(const char* name, int i = -1, int j = -1) {
    const int start = bits_.bitOffset;
    return Logged(name, i, j, start, ReadSe(bits_));
  }

  BitReader& bits() { return bits_; }
  // Bits left before the end of the RBSP.
  int64_t BitsLeft() const { return int64_t{bits_.length} * 8 - bits_.bitOffset; }

 private:
  template <typename T>
  T Logged(const char* name, int i, int j, int start, T value) {
    if (log_ != nullptr) log_->Add(name, i, j, value, start, bits_.bitOffset - start);
    return value;
  }

  BitReader& bits_;
  FieldLog* log_;
};

}  // namespace kelo
