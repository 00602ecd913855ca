#include "cli/output_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/args.h"

namespace kelo::cli {

namespace {

constexpr size_t kBufferBytes = 1 << 16;

// A failure of the standard output is reported once, by whoever saw it first.
bool standardOutputReported = false;

int ReportOnce(std::FILE* file, const std::string& path, int error) {
  if (file != stdout) return ReportWriteFailure(path, error);
  if (standardOutputReported) return kExitInputFailed;
  standardOutputReported = true;
  return ReportWriteFailure(path, error);
}

}  // namespace

int ReportWriteFailure(const std::string& path, int error) {
  if (error != EPIPE)
    std::fprintf(stderr, "h264kelo-cli: writing '%s' failed: %s\n", path.c_str(),
                 std::strerror(error != 0 ? error : EIO));
  return kExitInputFailed;
}

void CheckStandardOutput() {
  if (std::ferror(stdout) != 0) throw OutputFailed{ReportOnce(stdout, "standard output", errno)};
}

int FinishStandardOutput(int status) {
  errno = 0;
  const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  if (!failed) return status;
  const int failure = ReportOnce(stdout, "standard output", errno);
  return status == kExitDone ? failure : status;
}

OutputFile::OutputFile(const std::string& path, const std::vector<std::string>& inputs,
                       OutputName name)
    : path_(path == "-" ? "standard output" : path) {
  if (path == "-") {
    std::string input;
    if (IsOneOfInputs(STDOUT_FILENO, inputs, &input)) {
      std::fprintf(stderr, "h264kelo-cli: the standard output is the input '%s'\n", input.c_str());
      openStatus_ = kExitUsage;
      return;
    }
    file_ = stdout;
    return;
  }
  const OpenedOutput opened = OpenOutput(path, name, inputs);
  if (opened.refusal == OutputRefusal::kNone) file_ = ::fdopen(opened.fd, "wb");
  if (file_ == nullptr) {
    if (opened.fd >= 0) ::close(opened.fd);
    std::fprintf(stderr, "h264kelo-cli: %s\n",
                 opened.reason.empty() ? std::strerror(errno) : opened.reason.c_str());
    openStatus_ = opened.refusal == OutputRefusal::kCannotCreate ? kExitInputFailed : kExitUsage;
    return;
  }
  std::setvbuf(file_, nullptr, _IOFBF, kBufferBytes);
}

OutputFile::~OutputFile() {
  Finish(kExitDone);
}

void OutputFile::Write(const void* data, size_t size) {
  if (file_ == nullptr || size == 0) return;
  errno = 0;
  if (std::fwrite(data, 1, size, file_) != size) throw OutputFailed{Fail(errno)};
}

int OutputFile::Fail(int error) {
  std::FILE* file = file_;
  file_ = nullptr;
  const int status = ReportOnce(file, path_, error);
  if (file != stdout) std::fclose(file);
  return status;
}

int OutputFile::Finish(int status) {
  if (file_ == nullptr) return status;
  errno = 0;
  if (std::fflush(file_) != 0 || std::ferror(file_) != 0) {
    const int failure = Fail(errno);
    return status == kExitDone ? failure : status;
  }
  if (file_ != stdout) {
    const int closed = std::fclose(file_);
    const int error = errno;
    file_ = nullptr;
    if (closed != 0) {
      const int failure = ReportWriteFailure(path_, error);
      return status == kExitDone ? failure : status;
    }
  }
  file_ = nullptr;
  return status;
}

}  // namespace kelo::cli
