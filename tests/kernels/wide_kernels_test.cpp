// The kernels of 16-bit samples, one table per bit depth: each clips to its own depth and keeps
// the full precision of its samples where 8-bit kernels may use 16-bit lanes.
#include <gtest/gtest.h>

#include <vector>

#include "kernels/sample_kernels.h"

namespace kelo {
namespace {

class WideKernels : public testing::TestWithParam<int> {
 protected:
  int depth() const { return GetParam(); }
  int max() const { return (1 << depth()) - 1; }
  const WideSampleKernels& k() const { return kelo::WideKernels(depth()); }
};

TEST_P(WideKernels, AddResidualClipsToTheDepth) {
  uint16_t pred[16 * 16], dst[16 * 16];
  int r[16 * 16];
  for (int i = 0; i < 256; ++i) {
    pred[i] = static_cast<uint16_t>(i % 2 ? max() - 1 : 1);
    r[i] = i % 2 ? 5 : -5;
  }
  k().addResidual[WidthClass(16)](pred, 16, r, 16, 16, dst, 16);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(dst[i], i % 2 ? max() : 0) << i;
}

// A flat plane of the largest sample gives that sample at every quarter position: the 6-tap
// sums of a 14-bit plane exceed 16 bits.
TEST_P(WideKernels, LumaPositionsOfAFlatMaximumPlane) {
  constexpr int kStride = 32;
  std::vector<uint16_t> plane(kStride * kStride, static_cast<uint16_t>(max()));
  const uint16_t* src = plane.data() + 8 * kStride + 8;
  for (int frac = 0; frac < 16; ++frac) {
    uint16_t dst[16 * 16] = {};
    k().luma[WidthClass(8)][frac](src, kStride, 8, dst, 16);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) ASSERT_EQ(dst[16 * y + x], max()) << "position " << frac;
  }
  uint16_t chroma[16 * 16] = {};
  k().chroma[WidthClass(8)](src, kStride, 3, 5, 8, chroma, 16);
  EXPECT_EQ(chroma[0], max());
}

TEST_P(WideKernels, WeightingClipsToTheDepth) {
  uint16_t s[16], d[16];
  for (int i = 0; i < 16; ++i) s[i] = static_cast<uint16_t>(max() - i);
  k().weight[WidthClass(16)](s, 16, 3, 0, 0, 0, 1, d, 16);  // 3 * sample
  for (int i = 0; i < 16; ++i) EXPECT_EQ(d[i], max());
  k().weight[WidthClass(16)](s, 16, 1, -(max() + 1), 0, 0, 1, d, 16);  // offset below zero
  for (int i = 0; i < 16; ++i) EXPECT_EQ(d[i], 0);
}

// t'C0 of 25 scaled to the depth reaches 1600 at 14 bits: the filter must use all of it.
TEST_P(WideKernels, DeblockingUsesScaledThresholds) {
  const int scale = 1 << (depth() - 8);
  EdgeRowsOf<uint16_t> rows{};
  for (int k = 0; k < kKernelTile; ++k) {
    for (int i = 0; i < 4; ++i) {
      rows.p[i][k] = static_cast<uint16_t>(100 * scale);
      rows.q[i][k] = static_cast<uint16_t>(120 * scale);
    }
  }
  WideSampleKernels::EdgeParams e;
  e.alpha = 255 * scale;
  e.beta = 18 * scale;
  for (int k = 0; k < kKernelTile; ++k) e.tc0[k] = static_cast<int16_t>(25 * scale);
  k().filterEdgeRows[1](rows, e);  // chroma style: p0 and q0 move by at most tC0 + 1
  // delta = (4 (q0 - p0) + (p1 - q1) + 4) >> 3, 7.5 * scale: above 127 from 13 bits, within
  // tC = 25 * scale + 1.
  const int delta = (4 * 20 * scale - 20 * scale + 4) >> 3;
  EXPECT_EQ(rows.p[0][0], 100 * scale + delta);
  EXPECT_EQ(rows.q[0][0], 120 * scale - delta);
}

INSTANTIATE_TEST_SUITE_P(Depths, WideKernels, testing::Range(9, 15),
                         [](const testing::TestParamInfo<int>& info) {
                           return "Depth" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace kelo
