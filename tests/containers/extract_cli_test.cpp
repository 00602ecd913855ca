// h264kelo-cli extract, run as a program.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "containers/container_helpers.h"

namespace kelo::test {
namespace {

struct CliRun {
  // Stays -1 unless the command exits normally, so it matches none of the exit statuses expected
  // here.
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs the tool with `arguments` (already quoted for the shell).
CliRun RunCli(const std::string& arguments) {
  std::string dir = ScratchDir();
  // std::system returns only a status, so both output streams are sent to files in the scratch
  // directory and read back from there.
  std::string command = std::string("'") + KELO_CLI_PATH + "' " + arguments + " >'" + dir +
                        "/out' 2>'" + dir + "/err'";
  CliRun r;
  int raw = std::system(command.c_str());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = ReadFileText(dir + "/out");
  r.err = ReadFileText(dir + "/err");
  std::filesystem::remove_all(dir);
  return r;
}

// Single quotes protect spaces and shell characters; the string itself must not contain a single
// quote.
std::string Quoted(const std::string& s) {
  return "'" + s + "'";
}

TEST(ExtractCommand, WritesTheStreamAndTheStructureFiles) {
  std::string dir = ScratchDir();
  for (auto [file, kind] : {std::pair{"plain.ts", ContainerKind::kTransportStream},
                            std::pair{"plain.mp4", ContainerKind::kMp4}}) {
    // Both runs write the same output file, so the comparison after the second also shows that the
    // first stream was replaced. The structure directories are separate, otherwise a pes.txt of
    // the TS run would still be there for the MP4 check.
    std::string out = dir + "/out.264";
    std::string structure = dir + "/" + file;
    CliRun r = RunCli("extract " + Quoted(DataPath(file)) + " -o " + Quoted(out) + " --structure " +
                      Quoted(structure));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(out), ConvertInMemory(ReadFileBytes(DataPath(file)), kind).annexb);
    EXPECT_TRUE(std::filesystem::exists(structure + "/filestruct.txt"));
    // Checks both ways: the PES listing must exist for the transport stream and must be absent for
    // MP4.
    EXPECT_EQ(std::filesystem::exists(structure + "/pes.txt"),
              kind == ContainerKind::kTransportStream);
    if (kind == ContainerKind::kMp4) {
      EXPECT_NE(r.out.find("Num of tracks: 1\n"), std::string::npos) << "media information";
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(ExtractCommand, DashWritesTheStreamToStandardOutput) {
  CliRun r = RunCli("extract " + Quoted(DataPath("plain.mp4")) + " -o -");
  EXPECT_EQ(r.status, 0);
  // Byte equality with the in-memory conversion leaves no room for text on standard output, which
  // is why the media information is looked for in err.
  EXPECT_EQ(Bytes(r.out.begin(), r.out.end()),
            ConvertInMemory(ReadFileBytes(DataPath("plain.mp4")), ContainerKind::kMp4).annexb);
  EXPECT_NE(r.err.find("Num of tracks: 1\n"), std::string::npos) << "information moves to stderr";
}

TEST(ExtractCommand, DefaultOutputIsNamedLikeTheInput) {
  std::string dir = ScratchDir();
  // The default output lands beside the input, so the fixture is copied to keep the test data
  // directory unchanged.
  WriteFileBytes(dir + "/clip.mkv", ReadFileBytes(DataPath("plain.mkv")));
  CliRun r = RunCli("extract " + Quoted(dir + "/clip.mkv"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(ReadFileBytes(dir + "/clip.264").empty());
  std::filesystem::remove_all(dir);
}

TEST(ExtractCommand, NeverReplacesItsInput) {
  std::string dir = ScratchDir();
  Bytes mp4 = ReadFileBytes(DataPath("plain.mp4"));
  // The name already ends in .264, so the default output path is the input itself. The file is
  // compared afterwards to show that it was refused before being written.
  WriteFileBytes(dir + "/clip.264", mp4);
  CliRun r = RunCli("extract " + Quoted(dir + "/clip.264") + " --kind mp4");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("would replace the input"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(dir + "/clip.264"), mp4);
  std::filesystem::remove_all(dir);
}

struct FailureCase {
  const char* arguments;
  int status;
  const char* message;
};

// Status 2 stands for wrong usage, 1 for an input that cannot be opened. The test creates none of
// the named files, so the usage errors have to be reported ahead of a failed open.
TEST(ExtractCommand, UsageAndInputErrorsHaveTheirExitStatus) {
  const FailureCase cases[] = {
      {"extract", 2, "extract takes one CONTAINER"},
      {"extract a.mp4 b.mp4", 2, "extract takes one CONTAINER"},
      {"extract clip.264", 2, "is not a container file"},
      {"extract clip.mp4 --kind avi", 2, "unknown --kind 'avi'"},
      {"extract clip.mp4 --bogus", 2, "unknown option --bogus"},
      {"extract /nonexistent/clip.mp4 -o /tmp/x.264", 1, "cannot open /nonexistent/clip.mp4"},
  };
  for (const FailureCase& c : cases) {
    CliRun r = RunCli(c.arguments);
    EXPECT_EQ(r.status, c.status) << c.arguments;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.arguments << ": " << r.err;
  }
}

}  // namespace
}  // namespace kelo::test
