// Every 10-bit fixture stream decodes to the reference decoder's 16-bit samples, frame by frame.
#include <gtest/gtest.h>

#include "tests/decoder/oracle_helpers.h"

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

}  // namespace
}  // namespace kelo::test
