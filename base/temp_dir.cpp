#include "base/temp_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

namespace kelo {

namespace {

constexpr std::string_view kPrefix = "h264kelo-";
constexpr int kCleanedSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The directory's path for the signal handler, which may not allocate.
char signalPath[PATH_MAX];

// Removes the (flat) directory with async-signal-safe calls only.
void RemoveFlatDirectory(const char* path) {
  const int dir = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    alignas(8) char buffer[4096];
    for (;;) {
      const long n = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
      if (n <= 0) break;
      for (long at = 0; at < n;) {
        struct Entry {
          uint64_t inode;
          int64_t offset;
          unsigned short length;
          unsigned char type;
          char name[1];
        };
        const auto* entry = reinterpret_cast<const Entry*>(buffer + at);
        const char* name = entry->name;
        if (!(name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))))
          ::unlinkat(dir, name, 0);
        at += entry->length;
      }
    }
    ::close(dir);
  }
  ::rmdir(path);
}

void RemoveOnSignal(int signal) {
  RemoveFlatDirectory(signalPath);
  // Ends the process as the signal would have.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void InstallSignalCleanup(const std::string& path) {
  if (path.size() >= sizeof signalPath) return;
  std::memcpy(signalPath, path.c_str(), path.size() + 1);
  for (const int signal : kCleanedSignals) {
    struct sigaction current {};
    // A signal the process ignores (started with nohup, say) stays ignored.
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction cleanup {};
    cleanup.sa_handler = RemoveOnSignal;
    sigemptyset(&cleanup.sa_mask);
    ::sigaction(signal, &cleanup, nullptr);
  }
}

// Removes the directories that processes of this user left behind when they died without
// cleaning up (killed by a signal that cannot be caught): "h264kelo-PID-XXXXXX" whose PID no
// longer runs.
void RemoveStaleDirectories(const std::string& base) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(base, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kPrefix, 0) != 0) continue;
    // "PID-XXXXXX": the digits, a dash and the six characters of mkdtemp.
    const size_t dash = name.find('-', kPrefix.size());
    if (dash == std::string::npos || dash == kPrefix.size() || name.size() != dash + 7 ||
        name.find_first_not_of("0123456789", kPrefix.size()) != dash)
      continue;
    const pid_t pid = static_cast<pid_t>(std::atol(name.c_str() + kPrefix.size()));
    struct stat info {};
    if (pid <= 0 || ::lstat(entry.path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid())
      continue;
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    std::error_code ignored;
    std::filesystem::remove_all(entry.path(), ignored);
  }
}

// Owns the directory for the lifetime of the process.
class PrivateDirectory {
 public:
  PrivateDirectory() {
    const char* base = std::getenv("TMPDIR");
    const std::string baseDir = (base && *base) ? base : "/tmp";
    RemoveStaleDirectories(baseDir);
    std::string pattern =
        baseDir + "/" + std::string(kPrefix) + std::to_string(::getpid()) + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data())) path_ = name.data();  // mkdtemp creates it with mode 0700
    if (!path_.empty()) InstallSignalCleanup(path_);
  }
  ~PrivateDirectory() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

const std::string& PrivateTempDir() {
  static const PrivateDirectory directory;  // created once, thread-safe
  return directory.path();
}

}  // namespace kelo
