// The checked output of a command: a file named by -o ("-" standard output) that is never one
// of the command's inputs, and whose every write, flush and close is checked. A failed write
// ends the command: Write throws OutputFailed (after printing the path and the errno text;
// nothing for a closed pipe), which main turns into the exit status.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/output_open.h"

namespace kelo::cli {

struct OutputFailed {
  int status;
};

class OutputFile {
 public:
  // Prints the reason to standard error when the output is refused or cannot be created.
  OutputFile(const std::string& path, const std::vector<std::string>& inputs,
             OutputName name = OutputName::kChosen);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool isOpen() const { return file_ != nullptr; }
  // The exit status of a command whose output is not open: kExitUsage when it was refused
  // (an input, an existing derived name), kExitInputFailed when it could not be created.
  int openStatus() const { return openStatus_; }
  void Write(std::string_view text) { Write(text.data(), text.size()); }
  void Write(const void* data, size_t size);
  // Whether the output takes writes at offsets: a regular file or the null device (not the
  // standard output).
  bool takesWritesAt() const { return placeable_; }
  // Writes at `offset` without moving where Write goes on; may be called on several threads at
  // once, for different offsets. False when it failed (not reported: the command writes the
  // same bytes again with Write, which reports it).
  bool WriteAt(int64_t offset, std::string_view bytes) const;
  // Write goes on at `offset`, and nothing of the file behind it is kept.
  void ContinueAt(int64_t offset);
  // Flushes and closes; returns `status`, or kExitInputFailed (the reason printed) when that
  // failed and `status` was kExitDone.
  int Finish(int status);

 private:
  // Prints the failure (quiet for a closed pipe) and returns the status to exit with.
  int Fail(int error);

  std::FILE* file_ = nullptr;
  int fd_ = -1;
  bool placeable_ = false;
  std::string path_;
  int openStatus_ = 0;
};

// Prints why writing `path` failed, except for a closed pipe; returns kExitInputFailed.
int ReportWriteFailure(const std::string& path, int error);

// Ends the command (throws OutputFailed, the reason printed) when a write to the standard
// output failed; called right after writing, while errno still says why.
void CheckStandardOutput();

// Checks the standard output at the end of a command (flush and error state); `status`, or
// kExitInputFailed (the reason printed, nothing for a closed pipe) when writing it failed.
int FinishStandardOutput(int status);

}  // namespace kelo::cli
