/*
 * Builds messages in a fixed stack buffer and throws them as StreamError. FailF ends its argument
 * list before handing the text to Fail, because Fail never returns.
 */
#include "base/errors.h"

#include <cstdarg>
#include <cstdio>

namespace kelo {

namespace {
constexpr size_t kMessageCapacity = 300;

std::string VFormat(const char* format, va_list args) {
  char buffer[kMessageCapacity];
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  if (n < 0) return std::string();
  // vsnprintf returns the length the whole text would have had, so a 500-character message gives n
  // = 500 and is cut to the 299 characters before the terminator.
  return std::string(buffer, std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1));
}
}  // namespace

void Fail(ErrorCode code, std::string_view message) {
  std::string text(message.substr(0, kMessageCapacity - 2));
  text += '\n';
  throw StreamError{code, std::move(text)};
}

void FailF(ErrorCode code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string message = VFormat(format, args);
  va_end(args);
  Fail(code, message);
}

std::string FormatMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string message = VFormat(format, args);
  va_end(args);
  return message;
}

}  // namespace kelo
