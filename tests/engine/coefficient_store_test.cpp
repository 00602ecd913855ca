#include <gtest/gtest.h>

#include <vector>

#include "records/picture_analysis.h"

namespace kelo {
namespace {

TEST(CoefficientStore, KeepsNonZeroValuesPerMacroblock) {
  CoefficientStore store;
  store.Reset(3);
  std::vector<int32_t> coef(768, 0);
  coef[0] = 5;
  coef[255] = -40000;  // clipped to 16 bits
  coef[767] = 70000;
  store.Store(2, coef.data());
  std::vector<int32_t> other(768, 0);
  other[300] = 1;
  store.Store(0, other.data());

  const MbCoefficients two = store.Load(2);
  EXPECT_EQ(two[0], 5);
  EXPECT_EQ(two[255], -32768);
  EXPECT_EQ(two[767], 32767);
  EXPECT_EQ(two[1], 0);
  EXPECT_EQ(store.Load(0)[300], 1);
  EXPECT_EQ(store.Load(1), MbCoefficients{});  // never stored
  EXPECT_EQ(store.Load(7), MbCoefficients{});  // outside the picture

  other[300] = 0;
  other[10] = -2;
  store.Store(0, other.data());  // a macroblock stored again keeps only its new values
  EXPECT_EQ(store.Load(0)[300], 0);
  EXPECT_EQ(store.Load(0)[10], -2);
}

// Values in every row position of a 16-value row, between zeros, and a full row: the rows are
// compacted as a whole, so each value must land at its own index.
TEST(CoefficientStore, KeepsEveryValueOfDenseAndSparseRows) {
  CoefficientStore store;
  store.Reset(1);
  std::vector<int32_t> coef(768, 0);
  for (int j = 0; j < 16; ++j) coef[16 * 3 + j] = j - 8;        // a full row (one zero)
  for (int j = 0; j < 16; j += 5) coef[16 * 40 + j] = 100 + j;  // a sparse row
  store.Store(0, coef.data());
  const MbCoefficients back = store.Load(0);
  for (int i = 0; i < 768; ++i) EXPECT_EQ(back[i], coef[i]) << i;
}

TEST(CoefficientStore, AStoreThatKeepsNothingLoadsZeros) {
  CoefficientStore store;
  store.Reset(2, false);
  std::vector<int32_t> coef(768, 7);
  store.Store(1, coef.data());
  EXPECT_EQ(store.Load(1), MbCoefficients{});
}

}  // namespace
}  // namespace kelo
