// Streams of 9, 12 and 14 bits from the test stream writer: I_PCM pictures of known samples and
// P pictures that move them by whole samples decode to exactly those samples, in every colour
// format the writer has, and the YUV output holds them as 16-bit little-endian words.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/yuv_output.h"
#include "tests/decoder/oracle_helpers.h"
#include "tests/support/decode_frames.h"
#include "tests/support/stream_writer.h"

namespace kelo::test {
namespace {

constexpr int kWidthMbs = 3;
constexpr int kHeightMbs = 2;

struct DepthCase {
  const char* name;
  int lumaDepth;
  int chromaDepth;
  ColourFormat colour;
};

// The sample of component k at (x, y) of picture `index` (0 the IDR picture, 1 the P picture
// moved by (mvX, mvY) whole samples from it, reference samples clamped at the edges).
int Expected(const DepthCase& t, int k, int x, int y, int index, int mvX, int mvY) {
  const bool chroma = k > 0 && t.colour == ColourFormat::k420;
  const int w = (chroma ? 8 : 16) * kWidthMbs, h = (chroma ? 8 : 16) * kHeightMbs;
  if (index == 1) {
    x = std::clamp(x + (chroma ? mvX / 2 : mvX), 0, w - 1);
    y = std::clamp(y + (chroma ? mvY / 2 : mvY), 0, h - 1);
  }
  const int depth = chroma ? t.chromaDepth : t.lumaDepth;
  return PcmSampleOfDepth(t.colour == ColourFormat::kMonochrome ? 0 : k, x, y, 5, depth);
}

// The first sample of a component that differs from Expected, or "".
std::string FirstDifference(const DepthCase& t, const DecodedPicture& p, int index, int mvX,
                            int mvY) {
  const int planes = t.colour == ColourFormat::kMonochrome ? 1 : 3;
  for (int k = 0; k < planes; ++k) {
    const Plane& plane = k == 0 ? p.luma : p.chroma[k - 1];
    for (int y = 0; y < plane.height(); ++y) {
      for (int x = 0; x < plane.width(); ++x) {
        const int want = Expected(t, k, x, y, index, mvX, mvY);
        if (plane.value(x, y) != want)
          return "picture " + std::to_string(index) + " component " + std::to_string(k) + " at " +
                 std::to_string(x) + "," + std::to_string(y) + ": " +
                 std::to_string(plane.value(x, y)) + " instead of " + std::to_string(want);
      }
    }
  }
  return "";
}

class WideDepthStream : public testing::TestWithParam<DepthCase> {};

TEST_P(WideDepthStream, PcmAndMovedPicturesKeepTheirSamples) {
  const DepthCase& t = GetParam();
  StreamConfig config;
  config.widthMbs = kWidthMbs;
  config.heightMbs = kHeightMbs;
  config.colour = t.colour;
  config.bitDepthLuma = t.lumaDepth;
  config.bitDepthChroma = t.chromaDepth;
  config.deblock = true;  // I_PCM edges have qPav 0: nothing is filtered
  StreamWriter writer(config);
  writer.WriteParameterSets();
  const int planes = t.colour == ColourFormat::kSeparatePlanes ? 3 : 1;
  std::vector<SlicePlan> idr, moved;
  for (int k = 0; k < planes; ++k) {
    SlicePlan s;
    s.colourPlaneId = k;
    s.pcmSeed = 5;
    idr.push_back(s);
    s.content = PSliceContent::kMove;
    s.mvX = 2;
    s.mvY = -2;
    moved.push_back(s);
  }
  writer.WriteIdrPicture(idr);
  writer.WritePPicture(moved);
  const auto frames = DecodeFrames(writer.Save(std::string("wide_") + t.name + ".264"));
  ASSERT_EQ(frames.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(frames[i]->sampleBytes(), 2);
    EXPECT_EQ(FirstDifference(t, *frames[i], i, 2, -2), "");
  }

  // The YUV output: 16-bit little-endian words, 4:2:0 chroma of the chroma depth's mid value
  // for 4:0:0.
  std::vector<uint8_t> yuv;
  AppendYuvPicture(*frames[0], yuv);
  const size_t lumaSamples = 256u * kWidthMbs * kHeightMbs;
  const bool fullChroma = t.colour == ColourFormat::kSeparatePlanes;
  ASSERT_EQ(yuv.size(), 2 * (lumaSamples + 2 * (fullChroma ? lumaSamples : lumaSamples / 4)));
  const int first = Expected(t, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(yuv[0] | yuv[1] << 8, first);
  const size_t lastChroma = yuv.size() - 2;
  const int lastWant = t.colour == ColourFormat::kMonochrome
                           ? 1 << (t.lumaDepth - 1)
                           : Expected(t, 2, (fullChroma ? 16 : 8) * kWidthMbs - 1,
                                      (fullChroma ? 16 : 8) * kHeightMbs - 1, 0, 0, 0);
  EXPECT_EQ(yuv[lastChroma] | yuv[lastChroma + 1] << 8, lastWant);
}

INSTANTIATE_TEST_SUITE_P(
    Depths, WideDepthStream,
    testing::Values(DepthCase{"Depth9", 9, 9, ColourFormat::k420},
                    DepthCase{"Luma12Chroma10", 12, 10, ColourFormat::k420},
                    DepthCase{"Luma8Chroma14", 8, 14, ColourFormat::k420},
                    DepthCase{"Depth14", 14, 14, ColourFormat::k420},
                    DepthCase{"Monochrome12", 12, 12, ColourFormat::kMonochrome},
                    DepthCase{"SeparatePlanes14", 14, 9, ColourFormat::kSeparatePlanes}),
    [](const testing::TestParamInfo<DepthCase>& info) { return std::string(info.param.name); });

// Switching slices exist only in the Extended profile, whose SPS has no bit depths: an SP slice
// of a stream above 8 bits (either depth) is refused with that reason, and the same slice of an
// 8-bit Extended stream decodes.
TEST(WideDepthStream, SpSlicesAbove8BitsAreRefusedWithTheReason) {
  struct Case {
    int lumaDepth, chromaDepth;
    const char* error;  // null: decoded
  };
  const Case cases[] = {
      {8, 8, nullptr},
      {10, 10,
       "SP slice in a stream above 8 bits (luma 10, chroma 10 bits): SP and SI slices exist only "
       "in the Extended profile, whose samples have 8 bits\n"},
      {8, 12,
       "SP slice in a stream above 8 bits (luma 8, chroma 12 bits): SP and SI slices exist only "
       "in the Extended profile, whose samples have 8 bits\n"},
  };
  for (const Case& c : cases) {
    StreamConfig config;
    config.widthMbs = kWidthMbs;
    config.heightMbs = kHeightMbs;
    config.profileIdc = 88;  // replaced by a High profile above 8 bits
    config.bitDepthLuma = c.lumaDepth;
    config.bitDepthChroma = c.chromaDepth;
    StreamWriter writer(config);
    writer.WriteParameterSets();
    writer.WriteIdrPicture({SlicePlan{}});
    SlicePlan sp;
    sp.switching = true;
    writer.WritePPicture({sp});
    const std::string name =
        "sp_" + std::to_string(c.lumaDepth) + "_" + std::to_string(c.chromaDepth) + ".264";
    const DecodedStream s = DecodeStream(writer.Save(name));
    EXPECT_FALSE(s.frames.empty()) << name;
    if (c.error == nullptr) {
      EXPECT_TRUE(s.errors.empty()) << name << ": " << s.errors.front();
      EXPECT_EQ(s.frames.size(), 2u) << name;
    } else {
      EXPECT_EQ(std::count(s.errors.begin(), s.errors.end(), c.error), 1) << name;
    }
  }
}

// Levels of 14-bit streams reach 2^21: an Intra16x16 macroblock at QP'Y 0 whose only DC level is
// 100000 and one beside it with -70000 decode to the samples of those levels (kept in 16 bits
// they would be 9472 and 8192 - 1280 below their neighbour's).
TEST(WideDepthLevels, LevelsBeyondSixteenBitsDecodeExactly) {
  StreamConfig config;
  config.widthMbs = 2;
  config.heightMbs = 1;
  config.bitDepthLuma = config.bitDepthChroma = 14;
  config.sliceQpDelta = -62;  // QPY -36, QP'Y 0
  StreamWriter writer(config);
  writer.WriteParameterSets();
  writer.WriteIdrPicture({SlicePlan{}});
  std::vector<MbPlan> mbs(2);
  mbs[0] = {MbPlan::kIntra16x16, 0, 0, 100000, 0};
  mbs[1] = {MbPlan::kIntra16x16, 0, 0, -70000, 0};
  writer.WritePicture(true, mbs, {SlicePlan{}});
  const auto frames = DecodeFrames(writer.Save("wide_levels.264"));
  ASSERT_EQ(frames.size(), 2u);
  const Plane& luma = frames[1]->luma;
  // Every luma DC is (level * 160 + 32) >> 6 (LevelScale4x4 16 * 10 at qP 0), each sample the
  // DC prediction plus (DC + 32) >> 6: 8192 + 3906 for macroblock 0; macroblock 1 predicts
  // from its left neighbour, 12098 - 2734.
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) {
      ASSERT_EQ(luma.value(x, y), x < 16 ? 12098 : 9364) << x << "," << y;
    }
  }
  EXPECT_EQ(frames[1]->chroma[0].value(0, 0), 8192);  // no chroma residual
}

}  // namespace
}  // namespace kelo::test
