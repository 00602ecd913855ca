// The external tools some tests run to make streams or reference output (ffmpeg, ffprobe,
// x264). Every such run goes through RunTool or ReadToolOutput, and a test that needs a tool
// starts with KELO_REQUIRE_TOOLS, which skips it with the reason printed when a tool is not
// on PATH. scripts/setup.sh --test installs them.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace kelo {

// Whether `name` is an executable on PATH (asked once per process and name).
bool ToolAvailable(const std::string& name);
// The tools of `names` missing from PATH, separated by " and "; empty when all are there.
std::string MissingTools(std::initializer_list<const char*> names);
// Runs a shell command line that calls the tools; true when it exits with status 0.
bool RunTool(const std::string& command);
// The standard output of a shell command line that calls the tools; empty when it fails.
std::string ReadToolOutput(const std::string& command);

}  // namespace kelo

#define KELO_REQUIRE_TOOLS(...)                                                  \
  do {                                                                           \
    const std::string kelo_missing_tools = ::kelo::MissingTools({__VA_ARGS__});  \
    if (!kelo_missing_tools.empty())                                             \
      GTEST_SKIP() << "skipped: " << kelo_missing_tools << " not found on PATH"; \
  } while (0)
