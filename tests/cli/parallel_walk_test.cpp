// Every command that walks a whole stream writes the same bytes, and the same messages to
// standard error, with -j 1 and with several workers: on a joined stream whose parameter sets
// change (many IDR pictures, so the workers share it) and on a damaged copy of it. yuv writes
// into a file (where the workers write their pictures at their place) and into a pipe.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace kelo {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;  // the outputs run to tens of megabytes: read them in one go
  bytes << in.rdbuf();
  return bytes.str();
}

struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs `h264kelo-cli COMMAND STREAM ARGS -o OUT -j JOBS`, or with `-o -` into a pipe.
CliRun RunCli(const std::string& dir, const std::string& command, const std::string& stream,
              const std::string& args, int jobs, bool pipe) {
  const std::string out = dir + "/out-" + std::to_string(jobs);
  const std::string err = dir + "/err-" + std::to_string(jobs);
  const std::string line = std::string(KELO_CLI_PATH) + " " + command + " " + stream + " " + args +
                           (pipe ? " -o -" : " -o " + out) + " -j " + std::to_string(jobs) + " 2>" +
                           err + (pipe ? " | cat >" + out : "");
  const int status = std::system(line.c_str());
  return CliRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
}

std::string JoinedStream(const std::string& dir, bool damaged) {
  std::string bytes;
  for (const char* name : {"p_multiref", "cabac_422", "intra_4x4", "mbaff_tff", "open_gop", "gray",
                           "p_multiref", "yuv444"})
    bytes += ReadFile(std::string(KELO_TEST_DATA) + "/streams/" + name + ".264");
  if (damaged) {
    uint32_t x = 5;
    for (int i = 0; i < 10; ++i) {
      x = x * 1664525u + 1013904223u;
      const size_t at = 2048 + (x >> 8) % (bytes.size() - 2048);
      bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
    }
  }
  const std::string path = dir + (damaged ? "/damaged.264" : "/joined.264");
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

struct Command {
  const char* name;
  const char* command;
  const char* args;
  int damagedStatus = 0;  // the exit status on the damaged stream
  bool pipe = false;      // the output goes to a pipe (else to a file)
};

class ParallelWalkTest : public testing::TestWithParam<Command> {};

TEST_P(ParallelWalkTest, SameBytesAndMessagesAsOneWorker) {
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  for (const bool damaged : {false, true}) {
    const std::string stream = JoinedStream(dir.path, damaged);
    const Command& c = GetParam();
    const CliRun one = RunCli(dir.path, c.command, stream, c.args, 1, c.pipe);
    ASSERT_EQ(one.status, damaged ? c.damagedStatus : 0) << one.err;
    ASSERT_FALSE(one.out.empty());
    if (damaged) {
      EXPECT_FALSE(one.err.empty());
    }
    const CliRun four = RunCli(dir.path, c.command, stream, c.args, 4, c.pipe);
    EXPECT_EQ(four.status, one.status);
    EXPECT_TRUE(four.out == one.out) << (damaged ? "damaged" : "joined") << ": outputs differ";
    EXPECT_EQ(four.err, one.err) << (damaged ? "damaged" : "joined");
  }
}

const Command kCommands[] = {
    {"yuv", "yuv", ""},
    {"yuv_pipe", "yuv", "", 0, true},
    {"yuv_decoding_order", "yuv", "--decoding-order"},
    {"stats", "stats", ""},
    {"stats_json", "stats", "--json"},
    {"mbinfo_pred", "mbinfo", "--kind pred"},
    {"mbinfo_coef", "mbinfo", "--kind coef"},
    {"mbinfo_json", "mbinfo", "--json"},
    {"check_1seg", "check-1seg", ""},
    {"headers_nal", "headers", "--tree nal"},
    {"headers_sei", "headers", "--tree sei"},
    {"headers_slice", "headers", "--tree slice"},
    {"headers_sps", "headers", "--tree sps"},
    {"headers_pps", "headers", "--tree pps"},
    {"summary", "summary", ""},
    // The records alone, and the boundary strengths that deblocking finds.
    {"find", "find", "'qp > 30 && type == I16x16 || bits > 200 || concealed'"},
    {"find_bs_max", "find", "'bs_max >= 3 && !skip' --json"},
    {"verify", "verify", "", 3},
    {"verify_json", "verify", "--json", 3},
};

INSTANTIATE_TEST_SUITE_P(Commands, ParallelWalkTest, testing::ValuesIn(kCommands),
                         [](const testing::TestParamInfo<Command>& info) {
                           return info.param.name;
                         });

TEST(ParallelWalk, JobsOptionIsChecked) {
  TempDir dir;
  const std::string stream = std::string(KELO_TEST_DATA) + "/streams/intra_4x4.264";
  for (const char* jobs : {"0", "x", "-3"}) {
    const std::string line = std::string(KELO_CLI_PATH) + " stats " + stream + " -o " + dir.path +
                             "/out -j " + jobs + " 2>/dev/null";
    const int status = std::system(line.c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2) << "-j " << jobs;
  }
}

}  // namespace
}  // namespace kelo
