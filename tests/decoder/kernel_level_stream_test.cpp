// Every kernel level of the machine, forced with the KELO_KERNELS setting, decodes fixture
// streams to the reference decoder's samples through h264kelo-cli: streams chosen so that every
// kernel runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kernels/cpu_level.h"
#include "tests/decoder/oracle_helpers.h"
#include "tests/support/temp_dir.h"

namespace kelo::test {
namespace {

constexpr const char* kStreams[] = {
    "b_spatial_8x8",    // implicit weights, 8x8 transform
    "weightp",          // explicit weights
    "cabac_b_pyramid",  // bi-prediction, weighted P
    "mbaff_tff",        // field and frame deblocking edges, chroma of fields
    "yuv422",           // 4:2:2 chroma
    "yuv444",           // luma interpolation of the colour planes
    "cabac_intra_8x8",  // intra 4x4, 8x8, 16x16 and chroma plane prediction
    "lossless",         // transform bypass
};

class KernelLevelStream : public testing::TestWithParam<CpuLevel> {};

TEST_P(KernelLevelStream, FixturesMatchTheReference) {
  const TempDir dir;
  for (const char* name : kStreams) {
    const std::string base = std::string(KELO_TEST_DATA) + "/streams/" + name;
    const std::vector<std::string> expected = ReadFrameMd5(base + ".framemd5");
    ASSERT_FALSE(expected.empty()) << name;
    const std::string out = dir.path + "/" + name + ".yuv";
    const std::string command = std::string("KELO_KERNELS=") + CpuLevelName(GetParam()) + " " +
                                KELO_CLI_PATH + " yuv " + base + ".264 -o " + out + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(out, std::ios::binary);
    const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    ASSERT_EQ(bytes.size() % expected.size(), 0u) << name;
    const size_t frameSize = bytes.size() / expected.size();
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(Md5Hex(bytes.data() + i * frameSize, frameSize), expected[i])
          << name << " frame " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, KernelLevelStream, testing::ValuesIn(AvailableCpuLevels()),
                         [](const testing::TestParamInfo<CpuLevel>& info) {
                           std::string name = CpuLevelName(info.param);
                           std::erase(name, '.');
                           return name;
                         });

}  // namespace
}  // namespace kelo::test
