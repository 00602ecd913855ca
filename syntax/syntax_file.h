// The SyntaxFile: a text file of "depth text" lines, one section per decoded picture. The
// engine writes the section markers, the SEI parser the messages; the SEI tree is read back
// from the section of the current picture.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

namespace kelo {

class SyntaxFile {
 public:
  SyntaxFile() = default;
  ~SyntaxFile();
  SyntaxFile(const SyntaxFile&) = delete;
  SyntaxFile& operator=(const SyntaxFile&) = delete;

  // Creates (truncates) `path` for writing. With an empty path, or when the file cannot be
  // created, the lines go to the standard output. Returns false in that fallback case.
  bool Open(const std::string& path);
  void Close();
  bool isOpen() const { return file_ != nullptr; }
  const std::string& path() const { return path_; }  // empty when writing to standard output

  // Offset at which the next line starts.
  int64_t Tell() const { return offset_; }
  // Writes "depth text\n" (depth 0 to 8).
  void Line(int depth, const std::string& text);
  void LineF(int depth, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void LineV(int depth, const char* format, std::va_list args)
      __attribute__((format(printf, 3, 0)));
  void Flush();

 private:
  FILE* file_ = nullptr;
  bool ownsFile_ = false;
  std::string path_;
  int64_t offset_ = 0;
};

}  // namespace kelo
