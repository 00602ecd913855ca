/*
 * Opens the output first and judges it afterwards: the open descriptor is compared with the
 * inputs, so the file checked is the file written. Old content is cut only after that check, and
 * every refusal leaves fd at -1.
 */
#include "base/output_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kelo {

bool IsOneOfInputs(int fd, const std::vector<std::string>& inputs, std::string* which) {
  struct stat out {};
  if (::fstat(fd, &out) != 0) return false;
  for (const std::string& input : inputs) {
    struct stat in {};
    // Inode numbers are unique only within one device, so both must match.
    if (::stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
      if (which != nullptr) *which = input;
      return true;
    }
  }
  return false;
}

OpenedOutput OpenOutput(const std::string& path, OutputName name,
                        const std::vector<std::string>& inputs) {
  OpenedOutput opened;
  // O_TRUNC is left out because it would empty an input before the comparison. O_EXCL makes the
  // existence test and the creation one step.
  const int flags =
      name == OutputName::kDerived ? O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW : O_WRONLY | O_CREAT;
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) {
    // Saved at once, since building the strings below may change errno.
    const int error = errno;
    if (name == OutputName::kDerived && (error == EEXIST || error == ELOOP)) {
      opened.refusal = OutputRefusal::kExists;
      opened.reason = "'" + path + "' exists already; name the output with -o";
    } else {
      opened.refusal = OutputRefusal::kCannotCreate;
      opened.reason = "cannot create '" + path + "': " + std::strerror(error);
    }
    return opened;
  }
  std::string input;
  if (IsOneOfInputs(fd, inputs, &input)) {
    ::close(fd);
    opened.refusal = OutputRefusal::kIsInput;
    opened.reason = "the output '" + path + "' is the input '" + input + "'";
    return opened;
  }
  struct stat st {};
  // Devices and pipes have no content to cut, and ftruncate would fail on /dev/null.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && ::ftruncate(fd, 0) != 0) {
    const int error = errno;
    ::close(fd);
    opened.refusal = OutputRefusal::kCannotCreate;
    opened.reason = "cannot truncate '" + path + "': " + std::strerror(error);
    return opened;
  }
  opened.fd = fd;
  return opened;
}

}  // namespace kelo
