// Shared pieces of the information text tests: fixture streams in a session, the command-line
// tool, temporary folders.
#pragma once

#include <string>
#include <vector>

#include "engine/session.h"
#include "tests/support/temp_dir.h"

namespace kelo {

// tests/data/text/<name>.
std::string FixturePath(const std::string& name);

// A session opened on a fixture stream (no picture current yet).
struct FixtureSession {
  explicit FixtureSession(const std::string& name);
  // Steps until the picture with the output number is current; false when it never comes.
  bool StepTo(int outputNumber);
  AnalysisSession session;
};

// Runs h264kelo-cli with the arguments and returns its standard output; *status gets its exit
// status when given.
std::string RunCli(const std::string& arguments, int* status = nullptr);

std::string ReadTextFile(const std::string& path);

// A NAL unit of an Annex B file: where its header byte is, its size without the start code and
// the trailing zero bytes, and its type.
struct NalUnitSpan {
  size_t start;
  size_t size;
  int type;
};

std::vector<NalUnitSpan> NalUnits(const std::string& bytes);

}  // namespace kelo
