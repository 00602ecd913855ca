// Temporal direct scale factors and implicit bi-prediction weights from order counts.
#include "macroblock/weights.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelo {
namespace {

struct WeightCase {
  int currPoc;
  int poc0;
  int poc1;
  bool longTerm;
  int distScale;  // DistScaleFactor
  int w0;
  int w1;
};

class ImplicitBiPred : public ::testing::TestWithParam<WeightCase> {};

TEST_P(ImplicitBiPred, WeightsFollowTheScaledDistance) {
  const WeightCase& c = GetParam();
  EXPECT_EQ(DistScaleFactor(c.currPoc, c.poc0, c.poc1), c.distScale);
  const PredWeights w = ImplicitWeights(c.currPoc, c.poc0, c.poc1, c.longTerm);
  EXPECT_EQ(w.logWD, 5);
  EXPECT_EQ(w.w0, c.w0);
  EXPECT_EQ(w.w1, c.w1);
  EXPECT_EQ(w.w0 + w.w1, 64);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImplicitBiPred,
    ::testing::Values(WeightCase{2, 0, 4, false, 128, 32, 32},  // halfway
                      WeightCase{1, 0, 4, false, 64, 48, 16},   // tx 4096: (4096 + 32) >> 6
                      WeightCase{3, 4, 0, false, 64, 48, 16},   // negative td, truncating division
                      WeightCase{-1, 0, 4, false, -64, 80, -16},  // behind both: arithmetic shift
                      WeightCase{4, 0, 2, false, 512, -64, 128},  // w1 128 is still allowed
                      WeightCase{5, 0, 2, false, 640, 32, 32},    // w1 160 > 128
                      WeightCase{-6, 0, 2, false, -768, 32, 32},  // w1 -192 < -64
                      WeightCase{10, 0, 2, false, 1023, 32, 32},  // DistScaleFactor clipped to 1023
                      WeightCase{200, 0, 100, false, 325, -17, 81},      // tb clipped to 127
                      WeightCase{10, 0, 300, false, 20, 59, 5},          // td clipped to 127
                      WeightCase{3, 5, 5, false, kNoDistScale, 32, 32},  // equal order counts
                      WeightCase{1, 0, 4, true, 64, 32, 32},             // a long-term reference
                      WeightCase{2147483647, -2147483647, 0, false, 256, 0,
                                 64}));  // both clipped, no overflow

DecodedPicture WithPoc(int poc) {
  DecodedPicture p;
  p.poc = poc;
  return p;
}

TEST(DirectScale, PerListSetAndEntry) {
  // Frame lists and, for MBAFF, the field lists of top and bottom field macroblocks.
  DecodedPicture f0 = WithPoc(0), fm4 = WithPoc(-4), f8 = WithPoc(8);
  DecodedPicture t0 = WithPoc(0), b0 = WithPoc(1), t8 = WithPoc(8), b8 = WithPoc(9);
  RefPicLists lists;
  lists[0] = {&f0, &fm4, &f8};
  lists[1] = {&f8};
  lists[2] = {&t0, &b0};
  lists[3] = {&t8, &b8};
  lists[4] = {&b0, &t0};
  lists[5] = {&b8, &t8};
  DirectScaleTable table;
  ComputeDirectScale(lists, 4, 4, 5, true, table);
  EXPECT_EQ(table.factor[0][0], 128);           // td 8, tb 4
  EXPECT_EQ(table.factor[0][1], 171);           // td 12, tb 8: tx 1365
  EXPECT_EQ(table.factor[0][2], kNoDistScale);  // the list-1 picture itself
  EXPECT_EQ(table.factor[0][3], kNoDistScale);  // beyond the list
  EXPECT_EQ(table.factor[1][0], 128);           // top: 4 between 0 and 8
  EXPECT_EQ(table.factor[1][1], DistScaleFactor(4, 1, 8));
  EXPECT_EQ(table.factor[2][0], DistScaleFactor(5, 1, 9));
  EXPECT_EQ(table.factor[2][1], DistScaleFactor(5, 0, 9));

  ComputeDirectScale(lists, 4, 4, 5, false, table);
  EXPECT_EQ(table.factor[0][1], 171);
}

}  // namespace
}  // namespace kelo
