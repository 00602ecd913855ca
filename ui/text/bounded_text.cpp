#include "ui/text/bounded_text.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace kelo {

BoundedText::BoundedText(size_t capacity) : limit_(capacity > 0 ? capacity - 1 : 0) {
  text_.reserve(limit_);
}

void BoundedText::Append(const char* format, ...) {
  if (full()) return;
  char buffer[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n <= 0) return;
  const size_t written = static_cast<size_t>(n) < sizeof buffer ? n : sizeof buffer - 1;
  text_.append(buffer, std::min(written, room()));
}

void BoundedText::AppendText(const std::string& text) {
  text_.append(text, 0, std::min(text.size(), room()));
}

}  // namespace kelo
