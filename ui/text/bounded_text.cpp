/*
 * Builds a text that stops growing at capacity - 1 characters. Both append methods cut what they
 * add to the room left, so size never exceeds limit_ and room() cannot wrap below zero.
 */
#include "ui/text/bounded_text.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace kelo {

// A capacity of 0 gives a limit of 0 instead of wrapping around.
BoundedText::BoundedText(size_t capacity) : limit_(capacity > 0 ? capacity - 1 : 0) {
  text_.reserve(limit_);
}

void BoundedText::Append(const char* format, ...) {
  if (full()) return;
  char buffer[512];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n > 0 && static_cast<size_t>(n) < sizeof buffer) {
    text_.append(buffer, std::min(static_cast<size_t>(n), room()));
  } else if (n > 0) {
    // Longer than the stack buffer (long file names): format again into the text itself.
    const size_t at = text_.size();
    // The extra character holds vsnprintf's terminator; the second resize drops it and cuts to
    // limit_.
    text_.resize(at + static_cast<size_t>(n) + 1);
    std::vsnprintf(text_.data() + at, static_cast<size_t>(n) + 1, format, again);
    text_.resize(std::min(at + static_cast<size_t>(n), limit_));
  }
  va_end(again);
}

void BoundedText::AppendText(const std::string& text) {
  text_.append(text, 0, std::min(text.size(), room()));
}

}  // namespace kelo
