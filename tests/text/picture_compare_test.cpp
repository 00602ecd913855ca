// The compare command: a stream against itself, against another encode that differs from a
// known picture on, and against its own YUV output with one sample changed; the first
// divergence is reported at the right picture, macroblock and stage; either side may be a
// container file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/external_tools.h"
#include "support/temp_dir.h"

namespace kelo {
namespace {

const std::string kCli = KELO_CLI_PATH;
const std::string kData = std::string(KELO_TEST_DATA) + "/compare/";

int RunCli(const std::string& args, const std::string& out) {
  const int status = std::system((kCli + " " + args + " > " + out + " 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct CompareCase {
  const char* name;
  const char* b;  // fixture, or "yuv": A's own YUV output with one sample changed
  int exitStatus;
  const char* verdict;  // the last line
};

class Compare : public testing::TestWithParam<CompareCase> {};

TEST_P(Compare, ReportsTheFirstDivergence) {
  const CompareCase& c = GetParam();
  TempDir dir;
  const std::string a = kData + "a.264", out = dir.path + "/out.txt";
  std::string b = kData + c.b;
  if (std::string(c.b) == "yuv") {
    b = dir.path + "/a.yuv";
    ASSERT_EQ(RunCli("yuv " + a + " -o " + b, out), 0);
    std::string frames = ReadText(b);
    const size_t frame = 176 * 144 * 3 / 2;
    ASSERT_EQ(frames.size(), 30 * frame);
    frames[6 * frame + 50 * 176 + 100] ^= 0x10;  // picture 7, luma (100, 50): macroblock (6, 3)
    std::ofstream(b, std::ios::binary) << frames;
  }
  ASSERT_EQ(RunCli("compare " + a + " " + b, out), c.exitStatus) << ReadText(out);
  const std::string text = ReadText(out);
  const size_t last = text.rfind('\n', text.size() - 2);
  EXPECT_EQ(text.substr(last + 1), std::string(c.verdict) + "\n") << text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Compare,
    testing::Values(
        CompareCase{"same", "a.264", 0, "identical: 30 pictures"},
        // The encodes share their first ten pictures; picture 11 is an IDR picture of another
        // quantiser whose first macroblock's Intra 4x4 blocks predict from other samples.
        CompareCase{"otherEncode", "b.264", 3,
                    "first divergence: picture 11, macroblock 0 (0,0), stage prediction"},
        CompareCase{"yuvSample", "yuv", 3,
                    "first divergence: picture 7, macroblock 39 (6,3), stage final"}),
    [](const testing::TestParamInfo<CompareCase>& info) { return info.param.name; });

TEST(CompareCommand, JsonAndUsage) {
  TempDir dir;
  const std::string out = dir.path + "/out.json";
  ASSERT_EQ(RunCli("compare " + kData + "a.264 " + kData + "b.264 --json", out), 3);
  const std::string json = ReadText(out);
  EXPECT_NE(json.find("\"identical\":false"), std::string::npos) << json;
  EXPECT_NE(json.find("\"firstDivergence\":{\"picture\":11,\"macroblock\":0"), std::string::npos)
      << json;
  EXPECT_NE(json.find("{\"picture\":1,\"identical\":true,\"psnr\":[null,null,null]}"),
            std::string::npos);
  EXPECT_EQ(RunCli("compare " + kData + "a.264", out), 2);
}

// B (or both sides) in a container made by ffmpeg is converted as any input is; two containers
// of the same file name in different folders are two inputs.
TEST(CompareCommand, ContainerInputs) {
  KELO_REQUIRE_TOOLS("ffmpeg");
  TempDir dir;
  // The conversion's notes go to standard error: the result is read from -o.
  const std::string out = dir.path + "/out.txt", log = dir.path + "/log.txt";
  const auto compare = [&](const std::string& a, const std::string& b) {
    return RunCli("compare " + a + " " + b + " -o " + out, log);
  };
  for (const char* side : {"a", "b"}) {
    const std::string folder = dir.path + "/" + side;
    ASSERT_TRUE(RunTool("mkdir -p " + folder + " && ffmpeg -nostdin -v error -i " + kData + side +
                        ".264 -c copy -y " + folder + "/s.mp4 </dev/null >/dev/null 2>&1"));
    for (const char* container : {"ts", "mkv", "flv"})
      ASSERT_TRUE(RunTool("ffmpeg -nostdin -v error -i " + folder + "/s.mp4 -c copy -y " + folder +
                          "/s." + container + " </dev/null >/dev/null 2>&1"));
  }
  std::string identical;
  for (int picture = 1; picture <= 30; ++picture)
    identical += "picture " + std::to_string(picture) + ": identical\n";
  identical += "identical: 30 pictures\n";
  const std::string divergence =
      "first divergence: picture 11, macroblock 0 (0,0), stage prediction\n";
  for (const char* container : {"ts", "mp4", "mkv", "flv"}) {
    const std::string a = dir.path + "/a/s." + container, b = dir.path + "/b/s." + container;
    ASSERT_EQ(compare(kData + "a.264", a), 0) << container << ReadText(log);
    EXPECT_EQ(ReadText(out), identical) << container;
    ASSERT_EQ(compare(kData + "a.264", b), 3) << container << ReadText(log);
    EXPECT_NE(ReadText(out).find(divergence), std::string::npos) << container;
    ASSERT_EQ(compare(a, b), 3) << container << ReadText(log);
    EXPECT_NE(ReadText(out).find(divergence), std::string::npos) << container;
  }
}

}  // namespace
}  // namespace kelo
