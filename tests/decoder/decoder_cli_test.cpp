// h264kelo-cli yuv: the file it writes, in output and in decoding order, and its exit statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/decoder/oracle_helpers.h"
#include "tests/support/temp_dir.h"

namespace kelo::test {
namespace {

// Goes through the shell, so arguments are split at spaces and a path with a space would break.
// Error output is discarded. The result is the program's own exit code, or -1 when it did not exit
// normally, for instance after a signal, so a crash cannot pass for status 1 or 2.
int RunCli(const std::string& arguments) {
  const std::string command = std::string(KELO_CLI_PATH) + " " + arguments + " 2>/dev/null";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Fixture(const std::string& name) {
  return std::string(KELO_TEST_DATA) + "/streams/" + name;
}

// Bytes of one 8-bit 4:2:0 frame of 176x144: 25344 luma + 2 * 6336 chroma = 38016.
constexpr size_t k420Frame = 176 * 144 * 3 / 2;

TEST(YuvCommand, WritesEveryPictureInOutputOrder) {
  const std::string out = ProgramTempDir() + "/cli_b_temporal.yuv";
  ASSERT_EQ(RunCli("yuv " + Fixture("b_temporal.264") + " -o " + out), 0);
  EXPECT_EQ(FrameMd5s(out, k420Frame), ReadFrameMd5(Fixture("b_temporal.framemd5")));
}

TEST(YuvCommand, NeutralChromaForMonochrome) {
  const std::string out = ProgramTempDir() + "/cli_gray.yuv";
  // The file is cut into 4:2:0 frames below, so the sums match only if chroma planes are written
  // for a stream that has none.
  ASSERT_EQ(RunCli("yuv " + Fixture("gray.264") + " -o " + out), 0);
  EXPECT_EQ(FrameMd5s(out, k420Frame), ReadFrameMd5(Fixture("gray.framemd5")));
}

TEST(YuvCommand, DecodingOrderHoldsTheSamePicturesReordered) {
  const std::string out = ProgramTempDir() + "/cli_b_decoding.yuv";
  ASSERT_EQ(RunCli("yuv " + Fixture("b_temporal.264") + " -o " + out + " --decoding-order"), 0);
  std::vector<std::string> decoding = FrameMd5s(out, k420Frame);
  std::vector<std::string> display = ReadFrameMd5(Fixture("b_temporal.framemd5"));
  ASSERT_EQ(decoding.size(), display.size());
  EXPECT_EQ(decoding[0], display[0]);  // the IDR picture comes first either way
  EXPECT_NE(decoding, display);        // B pictures follow the pictures they refer to
  // Sorting both lists removes the order and leaves a comparison of the pictures themselves,
  // repeated ones included.
  std::sort(decoding.begin(), decoding.end());
  std::sort(display.begin(), display.end());
  EXPECT_EQ(decoding, display);
}

TEST(YuvCommand, ExitStatuses) {
  const std::string out = ProgramTempDir() + "/cli_status.yuv";
  EXPECT_EQ(RunCli("yuv " + ProgramTempDir() + "/missing.264 -o " + out), 1);
  // Status 2 answers an incomplete command line; status 1, above and below, a file that cannot be
  // opened.
  EXPECT_EQ(RunCli("yuv " + Fixture("gray.264")), 2);
  EXPECT_EQ(RunCli("yuv"), 2);
  EXPECT_EQ(RunCli("yuv " + Fixture("gray.264") + " -o /nonexistent-dir/out.yuv"), 1);
}

}  // namespace
}  // namespace kelo::test
