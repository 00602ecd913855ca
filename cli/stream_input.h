// Opening the input of a command: kind from the extension (or --kind), containers converted
// first, and engine messages printed to standard error.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "base/repeated_messages.h"
#include "containers/container_positions.h"
#include "syntax/nal_reader.h"

namespace kelo::cli {

// Prints warnings to standard error, one line each with its code; repeated ones are counted
// and summarised when the reporter goes.
class StderrReporter final : public Reporter {
 public:
  StderrReporter() = default;
  StderrReporter(const StderrReporter&) = delete;
  StderrReporter& operator=(const StderrReporter&) = delete;
  ~StderrReporter() override;
  void warning(int code, std::string_view text) override;

 private:
  RepeatedMessages repeated_;
};

// Prints a fatal stream error to standard error, one line with its code.
void ReportStreamError(const StreamError& error);
// Prints a message of the engine's error callback (warning or fatal value) to standard error.
void ReportEngineMessage(uint32_t code, std::string_view text);

struct StreamInput {
  std::string annexbPath;  // the stream the decoder reads (the converted file for containers)
  int kind = 0;            // 0 Annex B, 1 RTP
  std::shared_ptr<const ContainerPositions> positions;  // null for Annex B input
  StderrReporter reporter;
  std::unique_ptr<NalReader> reader;
};

// Resolves and opens an input; prints the reason and returns null when it cannot be opened
// or converted.
std::unique_ptr<StreamInput> OpenStreamInput(const std::string& path, const std::string& kind);

}  // namespace kelo::cli
