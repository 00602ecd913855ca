/*
 * Checks luma and chroma sample interpolation in two ways: against hand-computed values on small
 * planes, and against plain per-sample versions of the formulas on random planes. PlainLuma and
 * PlainChroma clamp every coordinate on its own, so they define the expected result for blocks
 * that partly or wholly leave the plane. Positions are given in quarter samples for luma and
 * eighth samples for chroma. The random tests seed their generator from the block size, so a
 * failure can be repeated.
 */
#include "macroblock/interpolation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <string>
#include <vector>

namespace kelo {
namespace {

// A plane held in a buffer that ends right after its last sample, so that a read past the
// plane is an address-sanitizer error.
struct TestPlane {
  std::vector<Sample> data;
  // view points into data. Moving a TestPlane keeps that pointer valid because the vector hands
  // over its buffer, but a copy would still view the buffer of the source.
  RefPlane view;

  // The last row has no padding: 37x46 with stride 40 takes 45 * 40 + 37 = 1837 samples.
  TestPlane(int width, int height, int stride) : data((height - 1) * stride + width, 0) {
    view = {data.data(), width, height, stride};
  }
  Sample& at(int x, int y) { return data[y * view.stride + x]; }
};

// Padding between width and stride stays 0, so a read that strays into it usually changes the
// result. Samples are drawn row by row, which fixes the contents for a given seed.
TestPlane RandomPlane(int width, int height, int stride, std::mt19937& rng) {
  TestPlane p(width, height, stride);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) p.at(x, y) = static_cast<Sample>(rng() & 0xFF);
  }
  return p;
}

// The luma sample process written sample by sample as the standard states it: every integer
// sample through clamped coordinates, j through the vertical intermediate values (8-245).
int PlainLuma(const RefPlane& ref, int xInt, int yInt, int xFrac, int yFrac) {
  // Offsets are relative to the integer position and clamped after the addition, so samples beyond
  // an edge repeat the border.
  auto S = [&](int dx, int dy) {
    const int x = std::clamp(xInt + dx, 0, ref.width - 1);
    const int y = std::clamp(yInt + dy, 0, ref.height - 1);
    return static_cast<int>(ref.samples[y * ref.stride + x]);
  };
  auto clip = [](int v) { return std::clamp(v, 0, 255); };
  auto tapH = [&](int dx, int dy) {  // 6-tap horizontally between (dx, dy) and (dx + 1, dy)
    return S(dx - 2, dy) - 5 * S(dx - 1, dy) + 20 * S(dx, dy) + 20 * S(dx + 1, dy) -
           5 * S(dx + 2, dy) + S(dx + 3, dy);
  };
  auto tapV = [&](int dx, int dy) {
    return S(dx, dy - 2) - 5 * S(dx, dy - 1) + 20 * S(dx, dy) + 20 * S(dx, dy + 1) -
           5 * S(dx, dy + 2) + S(dx, dy + 3);
  };
  const int G = S(0, 0), H = S(1, 0), M = S(0, 1);
  // These are unrounded filter sums. s1 is the horizontal sum one row down, m1 the vertical sum
  // one column to the right.
  const int b1 = tapH(0, 0), h1 = tapV(0, 0), s1 = tapH(0, 1), m1 = tapV(1, 0);
  // With h1 and m1 as columns 0 and 1, these give the six vertical sums at columns -2 to 3 that j
  // needs.
  const int cc = tapV(-2, 0), dd = tapV(-1, 0), ee = tapV(2, 0), ff = tapV(3, 0);
  // The taps 1, -5, 20, 20, -5, 1 add up to 32, hence the shift by 5 with 16 for rounding.
  const int b = clip((b1 + 16) >> 5), h = clip((h1 + 16) >> 5);
  const int s = clip((s1 + 16) >> 5), m = clip((m1 + 16) >> 5);
  // j filters the unrounded sums, so its gain is 32 * 32 = 1024 and it is rounded once. Starting
  // from the clipped h and m would give other values.
  const int j = clip((cc - 5 * dd + 20 * h1 + 20 * m1 - 5 * ee + ff + 512) >> 10);
  // Quarter positions average two already rounded and clipped neighbours, with halves rounded up.
  // The four diagonal ones (e, g, p, r) use one horizontal and one vertical half sample and leave
  // j out.
  const int table[4][4] = {
      // [xFrac][yFrac]: G d h n / a e i p / b f j q / c g k r
      {G, (G + h + 1) >> 1, h, (M + h + 1) >> 1},
      {(G + b + 1) >> 1, (b + h + 1) >> 1, (h + j + 1) >> 1, (h + s + 1) >> 1},
      {b, (b + j + 1) >> 1, j, (j + s + 1) >> 1},
      {(H + b + 1) >> 1, (b + m + 1) >> 1, (j + m + 1) >> 1, (m + s + 1) >> 1},
  };
  return table[xFrac][yFrac];
}

// The four weights add up to 64 for any fractions from 0 to 7, so a flat area keeps its value.
int PlainChroma(const RefPlane& ref, int xInt, int yInt, int xFrac, int yFrac) {
  auto S = [&](int x, int y) {
    return static_cast<int>(ref.samples[std::clamp(y, 0, ref.height - 1) * ref.stride +
                                        std::clamp(x, 0, ref.width - 1)]);
  };
  return ((8 - xFrac) * (8 - yFrac) * S(xInt, yInt) + xFrac * (8 - yFrac) * S(xInt + 1, yInt) +
          (8 - xFrac) * yFrac * S(xInt, yInt + 1) + xFrac * yFrac * S(xInt + 1, yInt + 1) + 32) >>
         6;
}

// A 16x16 plane of 100 with one sample of 164 at (8, 8): every filter answer is 100 plus the
// impulse response, without clipping.
TestPlane ImpulsePlane() {
  TestPlane p(16, 16, 16);
  std::fill(p.data.begin(), p.data.end(), 100);
  // The step of 64 makes the responses easy to follow: a weight of 20 adds 1280 / 32 = 40.
  p.at(8, 8) = 164;
  return p;
}

// x and y are the integer position and the fractions are quarters, 0 to 3; the test joins them as
// 4 * x + xFrac.
struct LumaPoint {
  const char* name;
  int x, y, xFrac, yFrac;
  int expected;
};

class LumaImpulse : public testing::TestWithParam<LumaPoint> {};

TEST_P(LumaImpulse, MatchesTheHandComputedSample) {
  const TestPlane plane = ImpulsePlane();
  const LumaPoint& c = GetParam();
  Sample out = 0;
  InterpolateLuma(plane.view, 4 * c.x + c.xFrac, 4 * c.y + c.yFrac, 1, 1, &out, 1);
  EXPECT_EQ(out, c.expected);
}

// Moving the block moves the impulse under another tap. For bTapI the half sample lies between
// columns 6 and 7, so column 8 has weight -5: (-320 + 16) >> 5 is -9.5 rounded down to -10, giving
// 90. For jMinus5 the weight is -5 * 20 = -100.
INSTANTIATE_TEST_SUITE_P(
    Positions, LumaImpulse,
    testing::Values(LumaPoint{"G", 8, 8, 0, 0, 164},
                    LumaPoint{"bTapG", 8, 8, 2, 0, 140},  // 100 + (20*64 + 16) >> 5
                    LumaPoint{"bTapH", 7, 8, 2, 0, 140},
                    LumaPoint{"bTapI", 6, 8, 2, 0, 90},   // 100 + (-5*64 + 16) >> 5
                    LumaPoint{"bTapJ", 5, 8, 2, 0, 102},  // 100 + (64 + 16) >> 5
                    LumaPoint{"bTapE", 10, 8, 2, 0, 102}, LumaPoint{"hTapM", 8, 7, 0, 2, 140},
                    LumaPoint{"hTapR", 8, 6, 0, 2, 90},
                    LumaPoint{"jCentre", 8, 8, 2, 2, 125},  // 100 + (400*64 + 512) >> 10
                    LumaPoint{"jMinus5", 6, 8, 2, 2, 94},   // 100 + (-100*64 + 512) >> 10
                    LumaPoint{"a", 8, 8, 1, 0, 152},        // (164 + 140 + 1) >> 1
                    LumaPoint{"c", 7, 8, 3, 0, 152},        // (H 164 + b 140 + 1) >> 1
                    LumaPoint{"d", 8, 7, 0, 1, 120},        // (G 100 + h 140 + 1) >> 1
                    LumaPoint{"n", 8, 7, 0, 3, 152},        // (M 164 + h 140 + 1) >> 1
                    LumaPoint{"e", 8, 8, 1, 1, 140},        // (b 140 + h 140 + 1) >> 1
                    LumaPoint{"f", 8, 8, 2, 1, 133},        // (b 140 + j 125 + 1) >> 1
                    LumaPoint{"r", 7, 7, 3, 3, 140}),       // (m 140 + s 140 + 1) >> 1
    [](const auto& info) { return std::string(info.param.name); });

TEST(InterpolateLuma, FarOutsideRepeatsTheBorderSamples) {
  std::mt19937 rng(7);
  const TestPlane plane = RandomPlane(12, 10, 12, rng);
  Sample block[16 * 16];
  // Far above and to the left, with a fraction: every sample is the corner sample.
  InterpolateLuma(plane.view, -4000 + 3, -4000 + 1, 16, 16, block, 16);
  for (Sample s : block) EXPECT_EQ(s, plane.data[0]);
  // The extremes of the position range: the top-right corner sample, without overflow.
  InterpolateLuma(plane.view, INT_MAX, INT_MIN, 16, 16, block, 16);
  // Index 11 is the last sample of the first row of the 12-wide plane.
  for (Sample s : block) EXPECT_EQ(s, plane.data[11]);
  InterpolateChroma(plane.view, INT_MIN, INT_MAX, 8, 8, block, 8);
  // Chroma was written with stride 8, so its 64 samples fill the start of block. The expected one
  // is the bottom-left corner.
  for (int k = 0; k < 64; ++k) EXPECT_EQ(block[k], plane.data[9 * 12]);
  // Far below: each column repeats the last row.
  InterpolateLuma(plane.view, 8, 4 * 500, 4, 4, block, 4);
  for (int y = 0; y < 4; ++y) {
    // Position 8 is column 2, and columns 2 to 5 are inside the plane, so only the row is clamped,
    // from 500 to 9.
    for (int x = 0; x < 4; ++x) EXPECT_EQ(block[y * 4 + x], plane.data[9 * 12 + 2 + x]);
  }
}

struct BlockSize {
  int width, height;
};

class LumaFastVsPlain : public testing::TestWithParam<BlockSize> {};

TEST_P(LumaFastVsPlain, EveryFractionAtRandomPositionsIncludingEdges) {
  const auto [width, height] = GetParam();
  std::mt19937 rng(width * 100 + height);
  // A field view: every other row of a 37x46 frame (stride 80), 23 rows high.
  TestPlane frame = RandomPlane(37, 46, 40, rng);
  // The view starts at frame row 1, so its last row is frame row 45 and ends with the buffer.
  // Reading one row too many is therefore an out-of-bounds read here as well.
  RefPlane field = {frame.data.data() + 40, 37, 23, 80};
  for (const RefPlane& ref : {frame.view, field}) {
    // The range reaches 24 samples beyond the block size on one side and beyond the plane on the
    // other, so some blocks can lie fully outside.
    std::uniform_int_distribution<int> qx(-4 * (width + 24), 4 * (ref.width + 24));
    std::uniform_int_distribution<int> qy(-4 * (height + 24), 4 * (ref.height + 24));
    for (int trial = 0; trial < 12; ++trial) {
      // Clearing the two low bits also rounds negative positions down to a whole sample, so the
      // loop below tries all 16 fractions at one integer position.
      const int bx = qx(rng) & ~3;
      const int by = qy(rng) & ~3;
      for (int frac = 0; frac < 16; ++frac) {
        const int x = bx + (frac & 3);
        const int y = by + (frac >> 2);
        // The extra sample at the end keeps 0xAB unless the block is overrun.
        std::vector<Sample> got(width * height + 1, 0xAB);
        InterpolateLuma(ref, x, y, width, height, got.data(), width);
        ASSERT_EQ(got.back(), 0xAB) << "wrote past the block";
        for (int j = 0; j < height; ++j) {
          for (int i = 0; i < width; ++i) {
            // The shift rounds down and the mask keeps the fraction non-negative: x = -5 gives
            // column -2 and fraction 3.
            ASSERT_EQ(got[j * width + i], PlainLuma(ref, (x >> 2) + i, (y >> 2) + j, x & 3, y & 3))
                << "block at (" << x << ", " << y << ") sample (" << i << ", " << j << ")";
          }
        }
      }
    }
  }
}

// The sizes 2x2, 3x5 and 21x18 are not luma partitions; they require correct results for widths
// other than 4, 8 and 16.
INSTANTIATE_TEST_SUITE_P(Sizes, LumaFastVsPlain,
                         testing::Values(BlockSize{16, 16}, BlockSize{16, 8}, BlockSize{8, 16},
                                         BlockSize{8, 8}, BlockSize{8, 4}, BlockSize{4, 8},
                                         BlockSize{4, 4}, BlockSize{2, 2}, BlockSize{3, 5},
                                         BlockSize{21, 18}),
                         [](const auto& info) {
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

TEST(InterpolateChroma, BilinearWeightsOfTheFourSamples) {
  TestPlane plane(2, 2, 2);
  plane.data = {0, 80, 160, 240};
  // Assigning to the vector may move its buffer, so the view has to be pointed at it again.
  plane.view.samples = plane.data.data();
  Sample out = 0;
  // (5*3*0 + 3*3*80 + 5*5*160 + 3*5*240 + 32) >> 6 = 8352 >> 6
  InterpolateChroma(plane.view, 3, 5, 1, 1, &out, 1);
  // 8352 / 64 is 130.5, and the shift drops the half.
  EXPECT_EQ(out, 130);
  // Integer position: A itself.
  InterpolateChroma(plane.view, 8, 0, 1, 1, &out, 1);
  EXPECT_EQ(out, 80);
  // At the last sample B, C and D are clamped onto it.
  InterpolateChroma(plane.view, 8 + 4, 8 + 4, 1, 1, &out, 1);
  EXPECT_EQ(out, 240);
}

class ChromaFastVsPlain : public testing::TestWithParam<BlockSize> {};

TEST_P(ChromaFastVsPlain, EveryFractionAtRandomPositionsIncludingEdges) {
  const auto [width, height] = GetParam();
  std::mt19937 rng(width * 31 + height);
  const TestPlane plane = RandomPlane(19, 11, 24, rng);
  // Drawn from the same generator after the first plane, so its contents differ and swapped
  // outputs would show.
  const TestPlane other = RandomPlane(19, 11, 24, rng);  // Cr beside Cb
  std::uniform_int_distribution<int> ex(-8 * (width + 10), 8 * (19 + 10));
  std::uniform_int_distribution<int> ey(-8 * (height + 10), 8 * (11 + 10));
  for (int trial = 0; trial < 200; ++trial) {
    const int x = ex(rng);
    const int y = ey(rng);
    std::vector<Sample> got(width * height);
    std::vector<Sample> pairCb(width * height);
    std::vector<Sample> pairCr(width * height);
    InterpolateChroma(plane.view, x, y, width, height, got.data(), width);
    // The pair form must give for each plane what a single-plane call gives, with one position and
    // one stride for both.
    InterpolateChromaPair(plane.view, other.view, x, y, width, height, pairCb.data(), pairCr.data(),
                          width);
    for (int j = 0; j < height; ++j) {
      for (int i = 0; i < width; ++i) {
        // Eighth samples split as x >> 3 and x & 7: x = -3 gives column -1 and fraction 5.
        const int expected = PlainChroma(plane.view, (x >> 3) + i, (y >> 3) + j, x & 7, y & 7);
        ASSERT_EQ(got[j * width + i], expected)
            << "block at (" << x << ", " << y << ") sample (" << i << ", " << j << ")";
        ASSERT_EQ(pairCb[j * width + i], expected)
            << "Cb of the pair at (" << x << ", " << y << ")";
        ASSERT_EQ(pairCr[j * width + i],
                  PlainChroma(other.view, (x >> 3) + i, (y >> 3) + j, x & 7, y & 7))
            << "Cr of the pair at (" << x << ", " << y << ") sample (" << i << ", " << j << ")";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ChromaFastVsPlain,
                         testing::Values(BlockSize{8, 8}, BlockSize{8, 16}, BlockSize{4, 4},
                                         BlockSize{4, 8}, BlockSize{2, 2}, BlockSize{2, 4},
                                         BlockSize{5, 3}, BlockSize{17, 17}),
                         [](const auto& info) {
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

}  // namespace
}  // namespace kelo
