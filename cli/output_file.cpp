/*
 * Writes a command's results and turns each failed write into one message and an exit status.
 * OutputFile owns its stream until Finish or Fail sets file_ to null, after which Write and Finish
 * do nothing more. Sequential writes go through stdio, while WriteAt goes past its buffer to the
 * descriptor, so ContinueAt has to bring the two together again. The standard output is shared
 * with plain printf calls, hence the flag that keeps its failure from being reported twice.
 */
#include "cli/output_file.h"

#include <sys/stat.h>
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

// A regular file, or the null device (whose writes go nowhere at any offset).
bool IsPlaceable(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  if (S_ISREG(st.st_mode)) return true;
  struct stat null {};
  // Comparing device numbers recognises the null device under whatever path it was opened.
  return S_ISCHR(st.st_mode) && ::stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) &&
         st.st_rdev == null.st_rdev;
}

}  // namespace

int ReportWriteFailure(const std::string& path, int error) {
  // An errno of 0 means the cause is unknown; EIO then stands in, so the text does not claim
  // success.
  if (error != EPIPE)
    std::fprintf(stderr, "h264kelo-cli: writing '%s' failed: %s\n", path.c_str(),
                 std::strerror(error != 0 ? error : EIO));
  return kExitInputFailed;
}

void CheckStandardOutput() {
  if (std::ferror(stdout) != 0) throw OutputFailed{ReportOnce(stdout, "standard output", errno)};
}

int FinishStandardOutput(int status) {
  // Cleared so that a stale errno is not printed when only the stream's error flag is set.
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
    // placeable_ stays false, so WriteAt refuses and ContinueAt does nothing.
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
  fd_ = opened.fd;
  placeable_ = IsPlaceable(fd_);
}

OutputFile::~OutputFile() {
  // Does nothing after an explicit Finish. The status is lost here, so a command must call Finish
  // itself to learn of a failed close.
  Finish(kExitDone);
}

void OutputFile::Write(const void* data, size_t size) {
  if (file_ == nullptr || size == 0) return;
  errno = 0;
  if (std::fwrite(data, 1, size, file_) != size) throw OutputFailed{Fail(errno)};
}

bool OutputFile::WriteAt(int64_t offset, std::string_view bytes) const {
  if (!placeable_) return false;
  // pwrite may write less than asked: if 600 of 1000 bytes go out, the next turn writes 400 at
  // offset + 600. A result of 0 counts as failure, which keeps the loop from spinning.
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
    offset += n;
  }
  return true;
}

void OutputFile::ContinueAt(int64_t offset) {
  if (file_ == nullptr || !placeable_) return;
  errno = 0;
  // Flushed first, so that buffered bytes land at their old position before the file is cut and
  // the position moves.
  if (std::fflush(file_) != 0) throw OutputFailed{Fail(errno)};
  struct stat st {};
  const bool regular = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
  if ((regular && st.st_size > offset && ::ftruncate(fd_, offset) != 0) ||
      ::fseeko(file_, offset, SEEK_SET) != 0)
    throw OutputFailed{Fail(errno)};
}

int OutputFile::Fail(int error) {
  std::FILE* file = file_;
  // Cleared before reporting, so the destructor that runs after the throw finds nothing to finish.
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
    // Saved at once, before another call can change errno. The stream is gone even when fclose
    // fails, so file_ is cleared in both cases.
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
