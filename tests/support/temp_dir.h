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

}  // namespace kelo
