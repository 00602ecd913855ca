// Every 10-bit fixture stream decodes to the reference decoder's 16-bit samples, frame by frame,
// and so do the MP4 and Matroska files ffmpeg writes of some of them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/decoder/oracle_helpers.h"
#include "tests/support/external_tools.h"
#include "tests/support/temp_dir.h"

namespace kelo::test {
namespace {

struct WideCase {
  const char* name;  // tests/data/wide/NAME.264 with NAME.framemd5 (make_streams.sh)
  const char* what;
};

class WideOracleTest : public testing::TestWithParam<WideCase> {};

TEST_P(WideOracleTest, EveryFrameMatchesTheReference) {
  const std::string base = std::string(KELO_TEST_DATA) + "/wide/" + GetParam().name;
  const std::vector<std::string> expected = ReadFrameMd5(base + ".framemd5");
  ASSERT_FALSE(expected.empty()) << "missing " << base << ".framemd5";
  const DecodedStream decoded = DecodeStream(base + ".264");
  EXPECT_TRUE(decoded.errors.empty()) << decoded.errors.front();
  EXPECT_TRUE(decoded.warnings.empty()) << decoded.warnings.front();
  ASSERT_EQ(decoded.frames.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(Md5Hex(decoded.frames[i].data(), decoded.frames[i].size()), expected[i])
        << "frame " << i << " (output order)";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, WideOracleTest,
    testing::Values(
        WideCase{"cavlc_intra", "High 10 CAVLC, every picture IDR, 8x8 transform"},
        WideCase{"cavlc_long_gop", "CAVLC, B slices, three references, implicit weights"},
        WideCase{"cabac_long_gop", "CABAC, B pyramid, weighted P prediction"},
        WideCase{"cabac_8x8_cqm", "CABAC, 8x8 transform, scaling matrices, direct auto"},
        WideCase{"cavlc_weightp", "CAVLC explicit weighted prediction, offsets scaled"},
        WideCase{"cabac_tff", "CABAC MBAFF frames, top field first"},
        WideCase{"cabac_gray", "4:0:0 with neutral 10-bit chroma planes"},
        WideCase{"cavlc_422", "High 4:2:2 CAVLC"},
        WideCase{"cabac_422_intra", "High 4:2:2 intra, 8x8 transform"},
        WideCase{"cabac_mbaff_422", "CABAC MBAFF 4:2:2"},
        WideCase{"cabac_444_8x8", "High 4:4:4, Cb and Cr 8x8 blocks"},
        WideCase{"cavlc_444_lossless", "CAVLC 4:4:4 transform bypass"},
        WideCase{"cabac_444_lossless", "CABAC 4:4:4 transform bypass"},
        WideCase{"cabac_pcm", "CABAC I_PCM macroblocks of 10-bit samples"},
        WideCase{"cavlc_pcm", "CAVLC I_PCM macroblocks of 10-bit samples"},
        WideCase{"nodeblock_low_qp", "no deblocking, QP'Y 13, coefficients beyond 16 bits"}),
    [](const testing::TestParamInfo<WideCase>& info) { return std::string(info.param.name); });

class WideContainerTest : public testing::TestWithParam<const char*> {};

// The streams pass through the containers unchanged: `yuv` of the MP4 file ffmpeg writes of the
// raw stream and of the Matroska file it writes of that MP4 (the raw stream's B pictures carry
// no timestamps for the Matroska muxer) gives the reference decoder's frames.
TEST_P(WideContainerTest, MuxedCopiesGiveTheFramesOfTheRawStream) {
  KELO_REQUIRE_TOOLS("ffmpeg");
  const std::string stream = std::string(KELO_TEST_DATA) + "/wide/" + GetParam();
  const std::vector<std::string> expected = ReadFrameMd5(stream + ".framemd5");
  const DecodedStream raw = DecodeStream(stream + ".264");
  ASSERT_FALSE(raw.frames.empty());
  ASSERT_EQ(raw.frames.size(), expected.size());
  TempDir dir;
  const std::string base = dir.path + "/" + GetParam();
  ASSERT_TRUE(
      RunTool("ffmpeg -nostdin -v error -i '" + stream + ".264' -c copy -y '" + base + ".mp4'"));
  ASSERT_TRUE(
      RunTool("ffmpeg -nostdin -v error -i '" + base + ".mp4' -c copy -y '" + base + ".mkv'"));
  for (const char* container : {".mp4", ".mkv"}) {
    const std::string yuv = base + container + ".yuv";
    const std::string command = std::string(KELO_CLI_PATH) + " yuv -j 1 '" + base + container +
                                "' -o '" + yuv + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << container;
    EXPECT_EQ(FrameMd5s(yuv, raw.frames[0].size()), expected) << container;
  }
}

// B pyramid with weighted prediction, MBAFF, 4:2:2, lossless 4:4:4 and 4:0:0.
INSTANTIATE_TEST_SUITE_P(Streams, WideContainerTest,
                         testing::Values("cabac_long_gop", "cabac_tff", "cavlc_422",
                                         "cabac_444_lossless", "cabac_gray"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
}  // namespace kelo::test
