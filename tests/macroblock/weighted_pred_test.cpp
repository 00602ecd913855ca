/*
 * Checks weighted, averaged and implicit sample prediction, first on hand-worked cases and then on
 * random blocks. In the explicit suites a table row supplies samples and weights for a 1x1 block,
 * and the output must equal the row's number. The implicit suite starts from order counts instead
 * and checks the weights derived from them. The last test recomputes each sample with plain
 * integer formulas and also watches the columns beside the block.
 */
#include "macroblock/weighted_pred.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "macroblock/weights.h"

namespace kelo {
namespace {

// The result is ((sample * w + rounding) >> logWD) + o, clipped to 0..255, so the offset is added
// after the shift. For clipsHigh, (200 * 127 + 32) >> 6 = 397, plus 127 gives 524, stored as 255.
struct UniCase {
  const char* name;
  int sample, logWD, w, o;
  int expected;
};

class ExplicitUni : public testing::TestWithParam<UniCase> {};

TEST_P(ExplicitUni, OneSample) {
  const UniCase& c = GetParam();
  const Sample in = static_cast<Sample>(c.sample);
  Sample out = 0;
  WeightBlock(&in, 1, c.logWD, c.w, c.o, 1, 1, &out, 1);
  EXPECT_EQ(out, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExplicitUni,
    testing::Values(UniCase{"logWD0NoRounding", 100, 0, 2, -10, 190},  // 100 * 2 - 10
                    UniCase{"logWD1RoundsUp", 101, 1, 1, 0, 51},       // (101 + 1) >> 1
                    UniCase{"logWD5", 77, 5, 40, 3, 99},               // ((3080 + 16) >> 5) + 3
                    UniCase{"negativeWeight", 77, 5, -40, 0, 0},       // clipped at 0
                    UniCase{"clipsHigh", 200, 6, 127, 127, 255},
                    UniCase{"offsetOnly", 0, 7, 128, -128, 0},
                    UniCase{"negativeRounding", 3, 2, -5, 20, 16}),  // ((-15 + 2) >> 2) + 20
    [](const auto& info) { return std::string(info.param.name); });

struct BiCase {
  const char* name;
  int s0, s1;
  // Filled in the order logWD, w0, w1, o0, o1. The weighted sum is shifted by logWD + 1, so with
  // logWD 5 weights adding up to 64 keep the level; those of clipsHigh add up to 128 and give 510
  // before the clip.
  PredWeights wp;
  int expected;
};

class ExplicitBi : public testing::TestWithParam<BiCase> {};

TEST_P(ExplicitBi, OneSample) {
  const BiCase& c = GetParam();
  const Sample a = static_cast<Sample>(c.s0);
  const Sample b = static_cast<Sample>(c.s1);
  Sample out = 0;
  WeightBlocks(&a, 1, &b, 1, c.wp, 1, 1, &out, 1);
  EXPECT_EQ(out, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExplicitBi,
    testing::Values(
        // implicit 32/32 equals the average: (100*32 + 101*32 + 32) >> 6
        BiCase{"implicitEqual", 100, 101, {5, 32, 32, 0, 0}, 101},
        // ((50*48 + 200*16 + 32) >> 6) = 88
        BiCase{"implicitUnequal", 50, 200, {5, 48, 16, 0, 0}, 88},
        // offsets (o0 + o1 + 1) >> 1 = (3 + -8 + 1) >> 1 = -2; ((10*1 + 20*1 + 1) >> 1) = 15
        BiCase{"offsetsRounded", 10, 20, {0, 1, 1, 3, -8}, 13},
        BiCase{"clipsLow", 0, 0, {0, 1, 1, -100, -100}, 0},
        BiCase{"clipsHigh", 255, 255, {5, 64, 64, 0, 0}, 255}),
    [](const auto& info) { return std::string(info.param.name); });

// 254 + 255 + 1 = 510 does not fit eight bits, so the sum needs a wider type before it is halved.
TEST(AverageBlocks, RoundsUp) {
  const Sample a[4] = {1, 254, 0, 7};
  const Sample b[4] = {2, 255, 0, 8};
  Sample out[4];
  AverageBlocks(a, 4, b, 4, 4, 1, out, 4);
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[1], 255);
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(out[3], 8);
}

struct ImplicitCase {
  const char* name;
  int curr, poc0, poc1;
  // When set, the distances are ignored: the longTerm row has the counts of nearList0 but expects
  // 32/32 instead of 48/16.
  bool longTerm;
  // w1 is DistScaleFactor >> 2 and w0 is 64 - w1 while w1 lies in -64..128; otherwise both are 32.
  // For nearList0, 64 >> 2 = 16 leaves 48 for w0.
  int w0, w1;
};

class Implicit : public testing::TestWithParam<ImplicitCase> {};

TEST_P(Implicit, WeightsFromTheOrderCountDistances) {
  const ImplicitCase& c = GetParam();
  const PredWeights wp = ImplicitWeights(c.curr, c.poc0, c.poc1, c.longTerm);
  EXPECT_EQ(wp.logWD, 5);
  EXPECT_EQ(wp.w0, c.w0);
  EXPECT_EQ(wp.w1, c.w1);
  EXPECT_EQ(wp.o0, 0);
  EXPECT_EQ(wp.o1, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Implicit,
    testing::Values(
        // tb 4, td 8: tx = 16388 / 8 = 2048, DistScaleFactor = (8192 + 32) >> 6 = 128
        ImplicitCase{"midway", 4, 0, 8, false, 32, 32},
        // tb 2: DistScaleFactor = (4096 + 32) >> 6 = 64
        ImplicitCase{"nearList0", 2, 0, 8, false, 48, 16},
        ImplicitCase{"samePoc", 4, 6, 6, false, 32, 32},
        ImplicitCase{"longTerm", 2, 0, 8, true, 32, 32},
        // tb -8: DistScaleFactor = (-16384 + 32) >> 6 = -256, >> 2 = -64 (still in range)
        ImplicitCase{"lowerLimit", -8, 0, 8, false, 128, -64},
        // tb -12: DistScaleFactor >> 2 = -96 < -64
        ImplicitCase{"belowRange", -12, 0, 8, false, 32, 32},
        // tb 100, td 1: DistScaleFactor clipped to 1023, >> 2 = 255 > 128
        ImplicitCase{"aboveRange", 100, 0, 1, false, 32, 32},
        // backward references: tb -4, td -8 give the same weights as the forward case
        ImplicitCase{"backward", 4, 8, 0, false, 32, 32},
        // distances beyond the 8-bit range are clipped, without overflow: tb = td = 127,
        // tx = 16447 / 127 = 129, DistScaleFactor = (16383 + 32) >> 6 = 256
        ImplicitCase{"hugeCounts", 2147483647, -2147483647 - 1, 2147483647, false, 0, 64}),
    [](const auto& info) { return std::string(info.param.name); });

// Every chunk width (16, 8, 4, 2, 1) and their combinations against the equations per sample.
TEST(WeightedPrediction, BlocksMatchTheEquationsForEveryWidth) {
  std::mt19937 rng(3);
  for (int width = 1; width <= 21; ++width) {
    const int height = 1 + width % 5;
    // Wider than the largest width, 21, so each row keeps at least three columns the calls must
    // not write.
    const int stride = 24;
    std::vector<Sample> p0(stride * height), p1(stride * height);
    for (auto& s : p0) s = static_cast<Sample>(rng());
    for (auto& s : p1) s = static_cast<Sample>(rng());
    // A braced list is evaluated left to right, so the fixed seed gives the same weights on each
    // run. logWD falls in 0..7, weights and offsets in -128..127.
    const PredWeights wp = {static_cast<int>(rng() % 8), static_cast<int>(rng() % 256) - 128,
                            static_cast<int>(rng() % 256) - 128,
                            static_cast<int>(rng() % 256) - 128,
                            static_cast<int>(rng() % 256) - 128};
    std::vector<Sample> avg(stride * height, 0xEE), uni(stride * height, 0xEE),
        bi(stride * height, 0xEE);
    AverageBlocks(p0.data(), stride, p1.data(), stride, width, height, avg.data(), stride);
    WeightBlock(p0.data(), stride, wp.logWD, wp.w0, wp.o0, width, height, uni.data(), stride);
    WeightBlocks(p0.data(), stride, p1.data(), stride, wp, width, height, bi.data(), stride);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < stride; ++x) {
        const int k = y * stride + x;
        // A chunk wider than what is left of the row would show here as a lost 0xEE.
        if (x >= width) {
          ASSERT_EQ(avg[k], 0xEE);
          ASSERT_EQ(uni[k], 0xEE);
          ASSERT_EQ(bi[k], 0xEE);
          continue;
        }
        const int a = p0[k], b = p1[k];
        // logWD 0 takes its own branch because 1 << (logWD - 1) would shift by a negative count,
        // which is undefined.
        const int u = wp.logWD >= 1 ? ((a * wp.w0 + (1 << (wp.logWD - 1))) >> wp.logWD) + wp.o0
                                    : a * wp.w0 + wp.o0;
        // No branch is needed here: at logWD 0 the rounding term is 1 and the shift is 1. The two
        // offsets are averaged, rounding up, before they are added.
        const int w = ((a * wp.w0 + b * wp.w1 + (1 << wp.logWD)) >> (wp.logWD + 1)) +
                      ((wp.o0 + wp.o1 + 1) >> 1);
        ASSERT_EQ(avg[k], (a + b + 1) >> 1) << width << " " << x;
        ASSERT_EQ(uni[k], std::clamp(u, 0, 255)) << width << " " << x;
        ASSERT_EQ(bi[k], std::clamp(w, 0, 255)) << width << " " << x;
      }
    }
  }
}

}  // namespace
}  // namespace kelo
