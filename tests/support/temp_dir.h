// A temporary folder of a test, removed with everything in it when the object goes.
#pragma once

#include <string>

namespace kelo {

struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string path;  // empty when the folder could not be made
};

// The temporary folder of this test process (one per test, as CTest runs each test in a
// process of its own), made on first use and removed at exit. Fixtures written without a
// TempDir of their own go there, so runs of the suite side by side never share a file.
const std::string& ProgramTempDir();

}  // namespace kelo
