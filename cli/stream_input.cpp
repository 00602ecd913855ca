/*
 * Opens a command's input and turns engine messages into single lines on standard error.
 * OpenStreamInput resolves the path first, then opens a NalReader that reports to the
 * StderrReporter stored beside it. Fatal errors are printed at once, while the reporter's warnings
 * go through a repeat filter and are summarised when it is destroyed.
 */
#include "cli/stream_input.h"

#include <cstdio>
#include <optional>

#include "cli/input_file.h"

namespace kelo::cli {

namespace {
// Strips all trailing CR and LF so that the printers can add exactly one newline; the result still
// points into the caller's text.
std::string_view TrimLineEnd(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

void PrintWarning(int code, std::string_view text) {
  const std::string_view t = TrimLineEnd(text);
  std::fprintf(stderr, "warning %d: %.*s\n", code, static_cast<int>(t.size()), t.data());
}
}  // namespace

StderrReporter::~StderrReporter() {
  repeated_.Summarise(
      [](uint32_t code, const std::string& text) { PrintWarning(static_cast<int>(code), text); });
}

void StderrReporter::warning(int code, std::string_view text) {
  if (repeated_.Pass(static_cast<uint32_t>(code), text)) PrintWarning(code, text);
}

void ReportStreamError(const StreamError& error) {
  const std::string_view t = TrimLineEnd(error.text);
  std::fprintf(stderr, "error %d: %.*s\n", error.code, static_cast<int>(t.size()), t.data());
}

void ReportEngineMessage(uint32_t code, std::string_view text) {
  // A top nibble of all ones marks a fatal error; other codes are warnings.
  if ((code & 0xF0000000u) == 0xF0000000u) {
    // The error code sits in the low 28 bits, negative codes (-1, -1000) sign-extended.
    uint32_t low = code & 0x0FFFFFFFu;
    // Bit 27 is the sign of the 28-bit code: 0xFFFFFC18 is cut to 0x0FFFFC18 and extended back to
    // -1000, while 0xF0000005 stays 5.
    if (low & 0x08000000u) low |= 0xF0000000u;
    ReportStreamError(StreamError{static_cast<int32_t>(low), std::string(text)});
  } else {
    PrintWarning(static_cast<int>(code), text);
  }
}

std::unique_ptr<StreamInput> OpenStreamInput(const std::string& path, const std::string& kind) {
  const std::optional<ResolvedInput> resolved = ResolveInput(path, kind);
  if (!resolved) return nullptr;
  auto input = std::make_unique<StreamInput>();
  input->annexbPath = resolved->annexbPath;
  input->kind = resolved->kind;
  input->positions = resolved->positions;
  try {
    // The reporter sits in the heap object, so its address survives the return, and the reader,
    // declared after it, is destroyed first.
    input->reader = NalReader::Open(input->annexbPath, input->kind, input->reporter);
  } catch (const StreamError& e) {
    ReportStreamError(e);
    return nullptr;
  }
  return input;
}

}  // namespace kelo::cli
