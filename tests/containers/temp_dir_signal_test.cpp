// The private temporary directory goes with its process also when a signal ends it, and the
// directory left by a process killed outright is removed by the next one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/temp_dir.h"
#include "support/temp_dir.h"

namespace kelo {
namespace {

namespace fs = std::filesystem;

// Forks a process that makes its private directory under `base`, writes a file into it,
// reports the path through a pipe and waits for `signal`; returns the path and the status.
std::string RunChild(const std::string& base, int signal, int* status) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv("TMPDIR", base.c_str(), 1);
    const std::string& dir = PrivateTempDir();
    std::ofstream(dir + "/pes.txt") << "x";
    const std::string line = dir + "\n";
    if (::write(pipeFds[1], line.data(), line.size()) < 0) ::_exit(3);
    for (;;) ::pause();
  }
  ::close(pipeFds[1]);
  std::string path;
  char c;
  while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') path += c;
  ::close(pipeFds[0]);
  ::kill(child, signal);
  ::waitpid(child, status, 0);
  return path;
}

TEST(PrivateTempDir, RemovedWhenTheProcessIsEndedBySigtermOrSigint) {
  for (const int signal : {SIGTERM, SIGINT}) {
    TempDir base;
    int status = 0;
    const std::string dir = RunChild(base.path, signal, &status);
    ASSERT_FALSE(dir.empty());
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal;
    EXPECT_FALSE(fs::exists(dir)) << dir;
  }
}

TEST(PrivateTempDir, DirectoryOfAKilledProcessIsRemovedByTheNext) {
  TempDir base;
  int status = 0;
  const std::string stale = RunChild(base.path, SIGKILL, &status);
  ASSERT_TRUE(fs::exists(stale));
  const fs::path foreign = fs::path(base.path) / "h264kelo-abc123";  // not of this form
  fs::create_directory(foreign);
  int ignored = 0;
  const std::string next = RunChild(base.path, SIGTERM, &ignored);
  EXPECT_NE(next, stale);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(foreign));
}

}  // namespace
}  // namespace kelo
