// The bytes of one stretch of a batch walk written straight to their place in the output (a
// file that takes writes at offsets): from the offset where the scan foresaw that the stretch's
// output begins, gathered into large writes, never beyond where the next stretch's output is
// foreseen to begin (so stretches whose place was foreseen wrongly write over no other's).
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

namespace kelo {

// Writes `bytes` at `offset` of the output; false when it failed. Called on several threads at
// once, at different offsets.
using WriteAtOffset = std::function<bool(int64_t offset, std::string_view bytes)>;

class PositionalWriter {
 public:
  // The end of the last stretch of a stream.
  static constexpr int64_t kNoEnd = std::numeric_limits<int64_t>::max();

  // `end` gives the offset where the stretch's bytes are foreseen to end (kNoEnd, or -1 when
  // that cannot be foreseen); it may wait for the scan, and is asked once, at the first write.
  PositionalWriter(const WriteAtOffset& writeAt, int64_t start, std::function<int64_t()> end);

  // Appends to what the stretch wrote.
  void Write(std::string_view bytes);
  // Writes what is gathered (nothing once a write failed or would pass the foreseen end).
  void Flush();

  int64_t start() const { return start_; }
  // The offset behind the last byte given to Write.
  int64_t end() const { return written_ + static_cast<int64_t>(pending_.size()); }
  // After Flush: every byte was written, and they ended where foreseen.
  bool matched() const { return !failed_ && (foreseenEnd_ == kNoEnd || foreseenEnd_ == end()); }

 private:
  const WriteAtOffset& writeAt_;
  int64_t start_;
  int64_t written_;  // the offset behind the bytes written
  std::function<int64_t()> foresee_;
  int64_t foreseenEnd_ = -1;
  bool foreseen_ = false;
  std::string pending_;
  bool failed_ = false;
};

}  // namespace kelo
