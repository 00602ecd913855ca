// Fatal stream errors and warnings shared by every layer of the engine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelo {

// A fatal decoding error. It unwinds to the active recovery point (open or step),
// which reports it with value() and errorText.
struct StreamError {
  int code = 0;
  std::string text;  // the message followed by "\n"

  uint32_t value() const { return 0xF0000000u | static_cast<uint32_t>(code); }
};

// error(message, code): throws a StreamError whose text is message + "\n".
[[noreturn]] void Fail(int code, std::string_view message);
// Formatted variant; the text is cut at 300 characters like the shared text buffer.
[[noreturn]] void FailF(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Bounded printf into a std::string (at most 300 characters).
std::string FormatMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Receiver of warnings (decoding goes on). The session decides whether a warning
// reaches the user (delivery condition); lower layers just report.
class Reporter {
 public:
  virtual ~Reporter() = default;
  virtual void warning(int code, std::string_view text) = 0;
};

// A reporter that drops everything; default for decoders created by tests and fuzzers.
class SilentReporter final : public Reporter {
 public:
  void warning(int, std::string_view) override {}
};

}  // namespace kelo
