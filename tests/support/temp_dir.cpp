/*
 * Makes a uniquely named folder under /tmp and deletes its whole tree on destruction; failed
 * creation leaves the path empty.
 */
#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <filesystem>

namespace kelo {

TempDir::TempDir() {
  char pattern[] = "/tmp/kelo-test-XXXXXX";
  if (::mkdtemp(pattern) != nullptr) path = pattern;
}

TempDir::~TempDir() {
  if (!path.empty()) std::filesystem::remove_all(path);
}

const std::string& ProgramTempDir() {
  static const TempDir dir;
  return dir.path;
}

}  // namespace kelo
