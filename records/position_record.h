// Random-access data of a picture: where decoding must restart to reach it again.
#pragma once

#include <cstdint>

namespace kelo {

// Nine values in a fixed layout (the user interface stores and hands back the whole record):
// 0 the IDR offset, 1 and 2 always 0, 3 the slice offset, 4 the seek base, 5 to 8 the user
// interface's own values.
struct PositionRecord {
  static constexpr int kUserEntries = 4;

  int64_t entry[9] = {};

  // Input offset of the most recent IDR NAL unit (written when a picture's first slice is an
  // IDR slice).
  int64_t& idrOffset() { return entry[0]; }
  int64_t idrOffset() const { return entry[0]; }
  // Input offset of the picture's first slice NAL unit.
  int64_t& sliceOffset() { return entry[3]; }
  int64_t sliceOffset() const { return entry[3]; }
  // The output position at the most recent picture stored with order count 0: the numbering
  // base of a seek.
  int64_t& seekBase() { return entry[4]; }
  int64_t seekBase() const { return entry[4]; }
  // Values the user interface keeps with the record, index 0 to kUserEntries - 1.
  int64_t& userEntry(int index) { return entry[5 + index]; }
  int64_t userEntry(int index) const { return entry[5 + index]; }
};

}  // namespace kelo
