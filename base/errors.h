// Fatal stream errors and warnings shared by every layer of the engine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelo {

// Codes of stream errors and warnings: the values that reach the error callback (a fatal error
// as 0xF0000000 | code) and the messages of the front ends.
enum ErrorCode : int {
  kUnsupportedPocTypeCode = -1000,  // pic_order_cnt_type above 2
  kChromaNeighbourCode = -1,        // a chroma intra mode whose neighbours are missing
  kMinorFaultCode = 1,              // frame_num of an IDR picture, a chroma DC coeff_token
  kWarningCode = 2,                 // a fault that decoding reads past
  kLossCode = 100,                  // lost pictures, an SEI naming a missing SPS
  kMissingSetCode = 130,            // a parameter set that a slice or set refers to is missing
  kOutputOrderCode = 150,           // the decoded picture buffer cannot output in POC order
  kPpsValueCode = 170,              // a PPS element out of its range
  kSyntaxCode = 200,                // a syntax element that cannot be read or has no meaning
  kRangeCode = 500,                 // a value out of range, or an input that cannot be opened
  kMacroblockModeCode = 600,        // an impossible prediction mode or block type; input seek
  kDpbSizeCode = 1000,              // the level's buffer is smaller than max_num_ref_frames
};

// A fatal decoding error. It unwinds to the active recovery point (open or step),
// which reports it with value() and errorText.
struct StreamError {
  int code = 0;
  std::string text;  // the message followed by "\n"

  uint32_t value() const { return 0xF0000000u | static_cast<uint32_t>(code); }
};

// error(message, code): throws a StreamError whose text is message + "\n".
[[noreturn]] void Fail(ErrorCode code, std::string_view message);
// Formatted variant; the text is cut at 300 characters like the shared text buffer.
[[noreturn]] void FailF(ErrorCode code, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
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
