#include "cli/stream_input.h"

#include <cstdio>

namespace kelo::cli {

namespace {
std::string_view TrimLineEnd(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

bool EndsWith(const std::string& s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i) {
    char c = s[s.size() - suffix.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}
}  // namespace

void StderrReporter::warning(int code, std::string_view text) {
  const std::string_view t = TrimLineEnd(text);
  std::fprintf(stderr, "warning %d: %.*s\n", code, static_cast<int>(t.size()), t.data());
}

void ReportStreamError(const StreamError& error) {
  const std::string_view t = TrimLineEnd(error.text);
  std::fprintf(stderr, "error %d: %.*s\n", error.code, static_cast<int>(t.size()), t.data());
}

void ReportEngineMessage(uint32_t code, std::string_view text) {
  if ((code & 0xF0000000u) == 0xF0000000u) {
    ReportStreamError(StreamError{static_cast<int>(code & 0x0FFFFFFFu), std::string(text)});
  } else {
    StderrReporter().warning(static_cast<int>(code), text);
  }
}

std::unique_ptr<StreamInput> OpenStreamInput(const std::string& path, const std::string& kind) {
  auto input = std::make_unique<StreamInput>();
  input->annexbPath = path;
  if (kind == "rtp" || (kind.empty() && EndsWith(path, ".rtp"))) {
    input->kind = NalReader::kRtp;
  } else if (!kind.empty() && kind != "annexb") {
    std::fprintf(stderr, "h264kelo-cli: unknown input kind '%s'\n", kind.c_str());
    return nullptr;
  }
  try {
    input->reader = NalReader::Open(input->annexbPath, input->kind, input->reporter);
  } catch (const StreamError& e) {
    ReportStreamError(e);
    return nullptr;
  }
  return input;
}

}  // namespace kelo::cli
