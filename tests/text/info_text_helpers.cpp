/*
 * Supplies the text tests with decoded pictures, command output and raw bytes. A stream is opened
 * when its session object is built and is then stepped forward by output number, while the tool
 * runs through a shell, so redirections in the arguments work. NAL unit offsets index the very
 * byte string passed in, which lets a test cut units out of it.
 */
#include "tests/text/info_text_helpers.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/accessors.h"

namespace kelo {

std::string FixturePath(const std::string& name) {
  return std::string(KELO_TEST_DATA) + "/text/" + name;
}

FixtureSession::FixtureSession(const std::string& name) {
  EXPECT_NE(session.Open(FixturePath(name), 0, "/dev/null"), 0) << name;
}

// Steps go forward, so asking for an earlier number later runs to the end and gives false.
bool FixtureSession::StepTo(int outputNumber) {
  while (EngineGetCurrentNumber(&session) != outputNumber) {
    if (session.NextPicture() != 0) return false;
  }
  return true;
}

std::string RunCli(const std::string& arguments, int* status) {
  const std::string command = std::string(KELO_CLI_PATH) + " " + arguments;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string out;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int result = ::pclose(pipe);
  // A tool ended by a signal gives -1.
  if (status != nullptr) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
  return out;
}

std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<NalUnitSpan> NalUnits(const std::string& bytes) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 <= bytes.size(); ++i)
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) starts.push_back(i + 3);
  std::vector<NalUnitSpan> units;
  for (size_t k = 0; k < starts.size(); ++k) {
    size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : bytes.size();
    while (end > starts[k] && bytes[end - 1] == 0) --end;
    units.push_back({starts[k], end - starts[k], bytes[starts[k]] & 0x1F});
  }
  return units;
}

}  // namespace kelo
