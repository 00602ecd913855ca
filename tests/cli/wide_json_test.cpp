// The JSON exports of streams above 8 bits give their values as they are: the Stream summary's
// bit depths and the tools of the High 10, 4:2:2 and 4:4:4 profiles, and QPs below 0.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "support/temp_dir.h"

namespace kelo {
namespace {

// The JSON lines of `h264kelo-cli COMMAND FIXTURE ARGUMENTS` for the picture given.
std::string CliJson(const std::string& command, const std::string& fixture,
                    const std::string& arguments) {
  TempDir dir;
  const std::string out = dir.path + "/out.json";
  const std::string line = std::string(KELO_CLI_PATH) + " " + command + " '" +
                           std::string(KELO_TEST_DATA) + "/" + fixture + "' " + arguments +
                           " --json -o '" + out + "' 2>/dev/null";
  EXPECT_EQ(std::system(line.c_str()), 0) << line;
  std::ifstream in(out, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct SummaryCase {
  const char* fixture;
  const char* present[5];  // texts of the JSON line of picture 1
  const char* absent[3];
};

class WideSummaryJson : public testing::TestWithParam<SummaryCase> {};

TEST_P(WideSummaryJson, TheBitDepthsAndToolsOfTheStream) {
  const SummaryCase& c = GetParam();
  const std::string json = CliJson("summary", c.fixture, "--picture 1");
  ASSERT_FALSE(json.empty());
  for (const char* text : c.present) {
    if (text == nullptr) continue;
    EXPECT_NE(json.find(text), std::string::npos) << text << "\n" << json;
  }
  for (const char* text : c.absent) {
    if (text == nullptr) continue;
    EXPECT_EQ(json.find(text), std::string::npos) << text << "\n" << json;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, WideSummaryJson,
    testing::Values(
        SummaryCase{"wide/cavlc_422.264",
                    {R"(Bit Depth Luma\t\t: 10 bits)", R"(Bit Depth Chroma\t: 10 bits)",
                     "Luma above 8 Bits, Chroma above 8 Bits, ", "4:2:2 Chroma"},
                    {"4:4:4 Chroma", "Lossless"}},
        SummaryCase{"wide/cabac_444_lossless.264",
                    {"4:4:4 Chroma", "Lossless Transform Bypass", "Chroma above 8 Bits"},
                    {"4:2:2 Chroma"}},
        // 4:0:0: the luma depth only, no chroma tools.
        SummaryCase{"wide/cabac_gray.264",
                    {R"(Bit Depth Luma\t\t: 10 bits)", "Luma above 8 Bits", "Monochrome"},
                    {"Bit Depth Chroma", "Chroma above 8 Bits"}},
        // 8 bits: the chroma format's tool without the depths.
        SummaryCase{"streams/cabac_422.264", {"4:2:2 Chroma"}, {"Bit Depth", "above 8 Bits"}}),
    [](const testing::TestParamInfo<SummaryCase>& info) {
      std::string name = info.param.fixture;
      name = name.substr(name.find('/') + 1);
      return name.substr(0, name.find('.'));
    });

// Lossless 10-bit macroblocks have QP'Y 0, that is QPY -12, in the MB dump's JSON lines.
TEST(WideMbInfoJson, QpsBelowZeroAsTheyAre) {
  const std::string json =
      CliJson("mbinfo", "wide/cabac_444_lossless.264", "--kind coef --picture 1");
  const std::string first = json.substr(0, json.find('\n'));
  EXPECT_NE(first.find(R"("qp":-12,"qpCb":-12,"qpCr":-12)"), std::string::npos) << first;
}

}  // namespace
}  // namespace kelo
