#include "engine/positional_writer.h"

#include <utility>

namespace kelo {

namespace {

// A 1080p picture of 8-bit 4:2:0 samples is about 3 MB.
constexpr size_t kGatheredBytes = size_t{4} << 20;

}  // namespace

PositionalWriter::PositionalWriter(const WriteAtOffset& writeAt, int64_t start,
                                   std::function<int64_t()> end)
    : writeAt_(writeAt), start_(start), written_(start), foresee_(std::move(end)) {}

void PositionalWriter::Write(std::string_view bytes) {
  pending_.append(bytes);
  if (pending_.size() >= kGatheredBytes) Flush();
}

void PositionalWriter::Flush() {
  if (!foreseen_) {
    foreseenEnd_ = foresee_();
    foreseen_ = true;
  }
  const int64_t end = this->end();
  if (end > foreseenEnd_) failed_ = true;  // also when the end was not foreseen (-1)
  if (!failed_ && !pending_.empty() && !writeAt_(written_, pending_)) failed_ = true;
  written_ = end;
  pending_.clear();
}

}  // namespace kelo
