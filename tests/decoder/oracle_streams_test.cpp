// Every fixture stream decodes to the reference decoder's samples, frame by frame.
#include <gtest/gtest.h>

#include "tests/decoder/oracle_helpers.h"

namespace kelo::test {
namespace {

// Checks decoding by hash: a table entry names a stream, the test decodes it, hashes each output
// frame and compares that with the entry at the same position in the stored list. Google Test
// turns each entry into its own test, so a stream that fails does not stop the others. The entry's
// name is both the stem of the two files and the suffix of the test name.
struct OracleCase {
  const char* name;  // tests/data/streams/NAME.264 with NAME.framemd5 (make_streams.sh)
  // Tells a reader of the table what the stream covers; neither the test body nor the name
  // generator uses it.
  const char* what;
};

class OracleStreamTest : public testing::TestWithParam<OracleCase> {};

TEST_P(OracleStreamTest, EveryFrameMatchesTheReference) {
  const std::string base = std::string(KELO_TEST_DATA) + "/streams/" + GetParam().name;
  const std::vector<std::string> expected = ReadFrameMd5(base + ".framemd5");
  // Without this stop, an empty list and a decoder that outputs nothing would agree on 0 frames,
  // and the test would pass having compared nothing.
  ASSERT_FALSE(expected.empty()) << "missing " << base << ".framemd5";
  const DecodedStream decoded = DecodeStream(base + ".264");
  // The message is evaluated only on failure, so front() is not called on an empty list. The check
  // is not fatal: frames are still compared after a reported error.
  EXPECT_TRUE(decoded.errors.empty()) << decoded.errors.front();
  // Fatal because the loop indexes decoded.frames up to expected.size(); with fewer decoded frames
  // it would read past the end.
  ASSERT_EQ(decoded.frames.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(Md5Hex(decoded.frames[i].data(), decoded.frames[i].size()), expected[i])
        << "frame " << i << " (output order)";
  }
}

// Names must be unique and hold only letters, digits and underscores, since Google Test builds
// test names from them, such as Streams/OracleStreamTest.EveryFrameMatchesTheReference/crop.
INSTANTIATE_TEST_SUITE_P(
    Streams, OracleStreamTest,
    testing::Values(
        OracleCase{"intra_4x4", "baseline, every picture IDR"},
        OracleCase{"p_multiref", "P slices, three references, P_Skip"},
        OracleCase{"p_slices", "three slices per picture"},
        OracleCase{"b_temporal", "B slices, temporal direct"},
        OracleCase{"b_spatial_8x8", "spatial direct, 8x8 transform, implicit weights"},
        OracleCase{"weightp", "explicit weighted prediction"},
        OracleCase{"cqm_constrained", "scaling matrices, constrained intra prediction"},
        OracleCase{"gray", "4:0:0 with neutral chroma planes"}, OracleCase{"yuv422", "4:2:2"},
        OracleCase{"yuv444", "4:4:4 with the 8x8 transform"},
        OracleCase{"lossless", "transform bypass with intra DPCM"},
        OracleCase{"crop", "cropped picture, uncropped output"},
        OracleCase{"mbaff_tff", "MBAFF frames, top field first, B slices"},
        OracleCase{"mbaff_bff_8x8", "MBAFF frames, bottom field first, 8x8 transform"},
        OracleCase{"cabac_b_pyramid", "CABAC, B pyramid, weighted P prediction"},
        OracleCase{"cabac_8x8_cqm", "CABAC, 8x8 transform, scaling matrices, direct auto"},
        OracleCase{"cabac_mbaff", "CABAC MBAFF frames with B slices"},
        OracleCase{"cabac_444_lossless", "CABAC 4:4:4 transform bypass"},
        OracleCase{"cabac_intra_8x8", "CABAC, every picture IDR, 4x4, 8x8 and 16x16 intra"},
        OracleCase{"cabac_pcm", "CABAC I_PCM macroblocks in I, P and B slices"},
        OracleCase{"cabac_gray", "CABAC 4:0:0"},
        OracleCase{"cabac_422", "CABAC 4:2:2, 2x4 chroma DC"},
        OracleCase{"cabac_444_8x8", "CABAC 4:4:4, Cb and Cr 8x8 blocks"},
        OracleCase{"cabac_slices_constrained", "CABAC, three slices, constrained intra"},
        OracleCase{"cabac_intra_refresh", "CABAC P slices with an intra refresh column"},
        OracleCase{"cabac_mbaff_bff_slices", "CABAC MBAFF, bottom field first, two slices, 8x8"},
        OracleCase{"cabac_mbaff_422", "CABAC MBAFF 4:2:2"},
        OracleCase{"cabac_mbaff_fields", "CABAC MBAFF field macroblock pairs, skip look-ahead"},
        OracleCase{"intra_profile_444", "High 4:4:4 Intra, filtered as its slices code it"}),
    [](const testing::TestParamInfo<OracleCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelo::test
