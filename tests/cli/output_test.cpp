// The outputs of the commands: never one of the inputs (also through links), derived names
// never replacing a file or following a link, every write checked (a full disk is an error
// naming the path, a closed pipe a quiet non-zero exit), "--" before a name starting with "-",
// and extract of a file without video.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include "support/stream_writer.h"
#include "support/temp_dir.h"

namespace kelo {
namespace {

namespace fs = std::filesystem;

const std::string kSample = std::string(KELO_TEST_DATA) + "/../../samples/sample_cif.264";
const std::string kMp4 = std::string(KELO_TEST_DATA) + "/containers/plain.mp4";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct ShellRun {
  int status = -1;
  std::string err;  // standard error of the tool
};

// Runs `line` through bash with CLI standing for the tool; the tool's standard error is
// collected.
ShellRun Shell(const TempDir& dir, std::string line) {
  for (size_t at; (at = line.find("CLI")) != std::string::npos;)
    line.replace(at, 3, std::string(KELO_CLI_PATH));
  const std::string errPath = dir.path + "/stderr.txt";
  const std::string script = dir.path + "/run.sh";
  std::ofstream(script) << "cd '" << dir.path << "' && { " << line << " ; } 2>'" << errPath
                        << "'\n";
  const int status = std::system(("bash '" + script + "'").c_str());
  ShellRun run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.err = ReadAll(errPath);
  return run;
}

struct OutputCommand {
  const char* name;
  const char* arguments;  // between INPUT and -o
};

class CommandOutput : public ::testing::TestWithParam<OutputCommand> {
 protected:
  void SetUp() override {
    fs::copy_file(kSample, dir_.path + "/in.264");
    original_ = ReadAll(dir_.path + "/in.264");
  }
  ShellRun Run(const std::string& output, const std::string& tail = "") {
    return Shell(dir_, std::string("CLI ") + GetParam().name + " in.264 " + GetParam().arguments +
                           " -o " + output + tail);
  }
  TempDir dir_;
  std::string original_;
};

TEST_P(CommandOutput, RefusesToWriteOverItsInput) {
  fs::create_symlink(dir_.path + "/in.264", dir_.path + "/link.264");
  fs::create_hard_link(dir_.path + "/in.264", dir_.path + "/hard.264");
  for (const char* output : {"in.264", "./in.264", "link.264", "hard.264"}) {
    const ShellRun run = Run(output);
    EXPECT_EQ(run.status, 2) << output;
    EXPECT_NE(run.err.find("is the input"), std::string::npos) << output << ": " << run.err;
    EXPECT_EQ(ReadAll(dir_.path + "/in.264"), original_) << output;
  }
  const ShellRun appended = Run("-", " >> in.264");
  EXPECT_EQ(appended.status, 2) << appended.err;
  EXPECT_EQ(ReadAll(dir_.path + "/in.264"), original_);
}

TEST_P(CommandOutput, FailedWritesAreErrorsNamingThePath) {
  const ShellRun full = Run("/dev/full");
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.err.find("writing '/dev/full' failed: No space left on device"), std::string::npos)
      << full.err;
  const ShellRun redirected = Run("-", " > /dev/full");
  EXPECT_EQ(redirected.status, 1);
  EXPECT_NE(redirected.err.find("No space left on device"), std::string::npos) << redirected.err;
}

TEST_P(CommandOutput, ReplacesAChosenFileThatIsNoInput) {
  std::ofstream(dir_.path + "/old.txt") << std::string(1 << 20, 'x');
  EXPECT_EQ(Run("old.txt").status, 0);
  EXPECT_LT(fs::file_size(dir_.path + "/old.txt"), original_.size() * 1000);
  EXPECT_NE(ReadAll(dir_.path + "/old.txt").substr(0, 8), std::string(8, 'x'));
}

INSTANTIATE_TEST_SUITE_P(Cli, CommandOutput,
                         ::testing::Values(OutputCommand{"yuv", ""}, OutputCommand{"stats", ""},
                                           OutputCommand{"mbinfo", "--kind pred --picture 2"},
                                           OutputCommand{"headers", "--tree nal"},
                                           OutputCommand{"summary", "--picture 1"},
                                           OutputCommand{"check-1seg", ""}),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           std::erase(name, '-');
                           return name;
                         });

TEST(CliOutput, ClosedPipeEndsTheCommandQuietly) {
  TempDir dir;
  fs::copy_file(kSample, dir.path + "/in.264");
  for (const char* command :
       {"yuv in.264 -o -", "mbinfo in.264 --kind coef -o -", "info --fields in.264"}) {
    const ShellRun run =
        Shell(dir, std::string("CLI ") + command + " | true; exit ${PIPESTATUS[0]}");
    EXPECT_EQ(run.status, 1) << command;
    EXPECT_EQ(run.err, "") << command;
  }
}

// Every command writing to its standard output: a pipe whose reader has gone ends it quietly
// with a non-zero status (no signal, no message), and a full disk is an error saying so.
struct StdoutCommand {
  const char* name;
  const char* line;  // in.264 (the sample) and in.mp4 (a container) are there
};

void PrintTo(const StdoutCommand& c, std::ostream* os) {
  *os << c.line;
}

class EveryCommandOutput : public ::testing::TestWithParam<StdoutCommand> {
 protected:
  void SetUp() override {
    fs::copy_file(kSample, dir_.path + "/in.264");
    fs::copy_file(kMp4, dir_.path + "/in.mp4");
  }
  TempDir dir_;
};

TEST_P(EveryCommandOutput, ClosedPipeAndFullDisk) {
  const std::string command = std::string("CLI ") + GetParam().line;
  // What the command says on standard error when its output works (extract to the standard
  // output prints the container's information there): a closed pipe adds nothing to it.
  const ShellRun normal = Shell(dir_, command + " > /dev/null");
  ASSERT_EQ(normal.status, 0) << normal.err;
  // The reader exits at once; the command writes only after that.
  const ShellRun pipe =
      Shell(dir_, "(sleep 0.5; exec " + command + ") | true; exit ${PIPESTATUS[0]}");
  EXPECT_EQ(pipe.status, 1);  // ended by a status, not by SIGPIPE
  EXPECT_EQ(normal.err.substr(0, pipe.err.size()), pipe.err);
  const ShellRun head = Shell(dir_, command + " | head -c1 > /dev/null; exit ${PIPESTATUS[0]}");
  EXPECT_TRUE(head.status == 0 || head.status == 1) << head.status;
  EXPECT_EQ(normal.err.substr(0, head.err.size()), head.err);
  const ShellRun full = Shell(dir_, command + " > /dev/full");
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.err.find("writing 'standard output' failed: No space left on device"),
            std::string::npos)
      << full.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cli, EveryCommandOutput,
    ::testing::Values(StdoutCommand{"info", "info in.264"},
                      StdoutCommand{"infoFields", "info --fields in.264"},
                      StdoutCommand{"yuv", "yuv in.264 -o -"},
                      StdoutCommand{"headersNal", "headers in.264 --tree nal -o -"},
                      StdoutCommand{"headersSlice", "headers in.264 --tree slice -o -"},
                      StdoutCommand{"headersSps", "headers in.264 --tree sps -o -"},
                      StdoutCommand{"stats", "stats in.264 -o -"},
                      StdoutCommand{"statsJson", "stats in.264 --json -o -"},
                      StdoutCommand{"mbinfo", "mbinfo in.264 --kind residual -o -"},
                      StdoutCommand{"mbinfoJson", "mbinfo in.264 --kind pred --json -o -"},
                      StdoutCommand{"summary", "summary in.264"},
                      StdoutCommand{"summaryJson", "summary in.264 --json"},
                      StdoutCommand{"check1seg", "check-1seg in.264"},
                      StdoutCommand{"extract", "extract in.mp4 -o -"},
                      StdoutCommand{"verify", "verify in.264"},
                      StdoutCommand{"verifyJson", "verify in.264 --json"},
                      StdoutCommand{"find", "find in.264 'qp > 0'"},
                      StdoutCommand{"compare", "compare in.264 in.264"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CliOutput, StandardOutputOfInfoIsChecked) {
  TempDir dir;
  fs::copy_file(kSample, dir.path + "/in.264");
  const ShellRun run = Shell(dir, "CLI info in.264 > /dev/full");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("writing 'standard output' failed"), std::string::npos) << run.err;
}

TEST(CliOutput, NameStartingWithADashAfterTheEndOfOptions) {
  TempDir dir;
  fs::copy_file(kSample, dir.path + "/-in.264");
  EXPECT_EQ(Shell(dir, "CLI info -in.264 > /dev/null").status, 2);
  EXPECT_EQ(Shell(dir, "CLI info -- -in.264 > /dev/null").status, 0);
  EXPECT_EQ(Shell(dir, "CLI yuv -o -out.yuv -- -in.264").status, 0);
  EXPECT_GT(fs::file_size(dir.path + "/-out.yuv"), 0u);
}

TEST(ExtractOutput, DefaultNameNeverReplacesAFileOrFollowsALink) {
  TempDir dir;
  fs::copy_file(kMp4, dir.path + "/clip.mp4");
  std::ofstream(dir.path + "/precious.txt") << "keep";
  fs::create_symlink(dir.path + "/precious.txt", dir.path + "/clip.264");
  ShellRun run = Shell(dir, "CLI extract clip.mp4");
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("exists already"), std::string::npos) << run.err;
  EXPECT_EQ(ReadAll(dir.path + "/precious.txt"), "keep");

  fs::remove(dir.path + "/clip.264");
  EXPECT_EQ(Shell(dir, "CLI extract clip.mp4 > /dev/null").status, 0);
  const std::string extracted = ReadAll(dir.path + "/clip.264");
  EXPECT_FALSE(extracted.empty());
  run = Shell(dir, "CLI extract clip.mp4 > /dev/null");
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("exists already"), std::string::npos) << run.err;
  // An explicit -o may replace a file that is no input.
  EXPECT_EQ(Shell(dir, "CLI extract clip.mp4 -o clip.264 > /dev/null").status, 0);
  EXPECT_EQ(ReadAll(dir.path + "/clip.264"), extracted);
}

TEST(ExtractOutput, StructureFilesNeverReplaceTheInput) {
  TempDir dir;
  fs::create_directory(dir.path + "/s");
  fs::copy_file(std::string(KELO_TEST_DATA) + "/containers/plain.ts", dir.path + "/s/pes.txt");
  const std::string original = ReadAll(dir.path + "/s/pes.txt");
  const ShellRun run = Shell(dir, "CLI extract --kind ts s/pes.txt -o out.264 --structure s");
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(ReadAll(dir.path + "/s/pes.txt"), original);
}

TEST(ExtractOutput, FileWithoutVideoIsAnError) {
  TempDir dir;
  // An MP4 of one empty 'ftyp' box: a container, but no H.264 track.
  const char ftyp[] = {0, 0, 0, 16, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 2, 0};
  std::ofstream(dir.path + "/empty.mp4", std::ios::binary).write(ftyp, sizeof ftyp);
  for (const char* command : {"extract empty.mp4", "info empty.mp4", "yuv empty.mp4 -o o.yuv"}) {
    const ShellRun run = Shell(dir, std::string("CLI ") + command + " > /dev/null");
    EXPECT_EQ(run.status, 1) << command;
    EXPECT_NE(run.err.find("holds no H.264 video"), std::string::npos) << command << run.err;
  }
  EXPECT_FALSE(fs::exists(dir.path + "/empty.264"));
}

// An SPS whose width and cropping are near the int range: the overview prints them as read.
TEST(InfoOverview, SizesNearTheIntRangeDoNotOverflow) {
  TempDir dir;
  test::RbspWriter sps;
  sps.Bits(66, 8);
  sps.Bits(0, 8);
  sps.Bits(30, 8);
  sps.Ue(0);           // seq_parameter_set_id
  sps.Ue(0);           // log2_max_frame_num_minus4
  sps.Ue(2);           // pic_order_cnt_type
  sps.Ue(1);           // max_num_ref_frames
  sps.Flag(false);     // gaps_in_frame_num_value_allowed_flag
  sps.Ue(0x7FFFFFFF);  // pic_width_in_mbs_minus1
  sps.Ue(8);           // pic_height_in_map_units_minus1
  sps.Flag(false);     // frame_mbs_only_flag
  sps.Flag(false);     // mb_adaptive_frame_field_flag
  sps.Flag(true);      // direct_8x8_inference_flag
  sps.Flag(true);      // frame_cropping_flag
  for (int i = 0; i < 4; ++i) sps.Ue(0x7FFFFFFF);
  sps.Flag(false);  // vui_parameters_present_flag
  sps.TrailingBits();
  std::vector<uint8_t> stream;
  test::AppendNalUnit(stream, 3, 7, sps.bytes());
  std::ofstream(dir.path + "/big.264", std::ios::binary)
      .write(reinterpret_cast<const char*>(stream.data()),
             static_cast<std::streamsize>(stream.size()));
  const ShellRun run = Shell(dir, "CLI info big.264 > out.txt");
  const std::string out = ReadAll(dir.path + "/out.txt");
  EXPECT_NE(out.find("size: 34359738368x288 (2147483648x18 macroblocks)"), std::string::npos)
      << out << run.err;
}

// 10,000 empty NAL units before a stream: every command's standard error holds the first few
// warnings and one count of the others.
TEST(CliMessages, RepeatedWarningsAreCountedNotRepeated) {
  TempDir dir;
  {
    std::ofstream out(dir.path + "/flood.264", std::ios::binary);
    for (int i = 0; i < 10000; ++i) out.write("\0\0\1", 3);
    out << ReadAll(kSample);
  }
  for (const char* command : {"info flood.264 > /dev/null", "yuv flood.264 -o /dev/null",
                              "headers flood.264 --tree nal -o /dev/null"}) {
    const ShellRun run = Shell(dir, std::string("CLI ") + command);
    EXPECT_EQ(run.status, 0) << command;
    EXPECT_LT(std::count(run.err.begin(), run.err.end(), '\n'), 10) << command << run.err;
    EXPECT_NE(run.err.find("more like this: Empty NALU skipped."), std::string::npos)
        << command << run.err;
  }
}

}  // namespace
}  // namespace kelo
