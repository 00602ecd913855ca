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
  coef[254] = -40000;    // beyond 16 bits: the coefficients of samples above 8 bits
  coef[255] = -3000000;  // clipped to 22 bits
  coef[766] = 70000;
  coef[767] = 2097152;
  store.Store(2, coef.data());
  std::vector<int32_t> other(768, 0);
  other[300] = 1;
  store.Store(0, other.data());

  const MbCoefficients two = store.Load(2);
  EXPECT_EQ(two[0], 5);
  EXPECT_EQ(two[254], -40000);
  EXPECT_EQ(two[255], -2097152);
  EXPECT_EQ(two[766], 70000);
  EXPECT_EQ(two[767], 2097151);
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

// Only the named 4x4 blocks are read: a block of luma, one of Cb and the last one of Cr, in a
// macroblock whose every value is non-zero.
TEST(CoefficientStore, ReadsOnlyTheNamedBlocks) {
  CoefficientStore store;
  store.Reset(1);
  std::vector<int32_t> coef(768);
  for (int i = 0; i < 768; ++i) coef[i] = i + 1;
  const int lumaBlock = 4 * 2 + 1;     // row 2, column 1
  const int cbBlock = 16 + 4 * 1 + 3;  // row 1, column 3
  const int crBlock = 32 + 4 * 3 + 3;  // row 3, column 3
  store.Store(0, coef.data(), (1ull << lumaBlock) | (1ull << cbBlock) | (1ull << crBlock));
  const MbCoefficients back = store.Load(0);
  auto inBlock = [](int i, int block) {
    const int component = i / 256, y = (i % 256) / 16, x = i % 16;
    return block == 16 * component + 4 * (y / 4) + x / 4;
  };
  for (int i = 0; i < 768; ++i) {
    const bool named = inBlock(i, lumaBlock) || inBlock(i, cbBlock) || inBlock(i, crBlock);
    EXPECT_EQ(back[i], named ? i + 1 : 0) << i;
  }
  store.Store(0, coef.data(), 0);  // no block: the macroblock holds nothing
  EXPECT_FALSE(store.Holds(0));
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
