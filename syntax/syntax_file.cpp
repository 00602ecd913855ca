/*
 * Writes depth-prefixed lines to a file it opened or to standard output; LineF and LineV format
 * their text and pass it to Line, which advances the offset Tell reports.
 */
#include "syntax/syntax_file.h"

#include <cstdarg>

namespace kelo {

SyntaxFile::~SyntaxFile() {
  Close();
}

bool SyntaxFile::Open(const std::string& path) {
  Close();
  if (!path.empty()) {
    file_ = std::fopen(path.c_str(), "w");
    if (file_ != nullptr) {
      ownsFile_ = true;
      path_ = path;
      return true;
    }
  }
  file_ = stdout;
  ownsFile_ = false;
  return false;
}

void SyntaxFile::Close() {
  if (file_ != nullptr && ownsFile_) std::fclose(file_);
  // Standard output belongs to the process, so it is flushed but left open.
  if (file_ != nullptr && !ownsFile_) std::fflush(file_);
  file_ = nullptr;
  ownsFile_ = false;
  path_.clear();
  offset_ = 0;
}

void SyntaxFile::Line(int depth, const std::string& text) {
  if (file_ == nullptr) return;
  const int n = std::fprintf(file_, "%d %s\n", depth, text.c_str());
  if (n > 0) offset_ += n;
}

void SyntaxFile::LineF(int depth, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LineV(depth, format, args);
  va_end(args);
}

void SyntaxFile::LineV(int depth, const char* format, std::va_list args) {
  char text[512];
  // Text beyond 511 characters is cut here; Line itself has no such limit.
  std::vsnprintf(text, sizeof text, format, args);
  Line(depth, text);
}

void SyntaxFile::Flush() {
  if (file_ != nullptr) std::fflush(file_);
}

}  // namespace kelo
