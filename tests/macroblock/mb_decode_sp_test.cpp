// The SP decoding process of inter macroblocks (8.6.1, 8.6.2): with no residual levels the
// prediction comes back requantised with QS: within a quantiser step, a flat prediction flat,
// and without noise of either sign (small negative coefficients must not become -1).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "macroblock/mb_decode.h"

namespace kelo {
namespace {

struct SpCase {
  const char* what;
  int qp, qs;
  bool switching;
  int lumaBase, chromaBase;
  int ramp;  // sample step per column and row: a smooth prediction
};

class SpDecodingTest : public testing::TestWithParam<SpCase> {};

TEST_P(SpDecodingTest, PredictionWithoutLevelsIsKept) {
  const SpCase c = GetParam();
  const PictureFormat format{1, 1, 1, true};
  std::shared_ptr<DecodedPicture> picture = CreatePicture(kFrame, format, true);
  std::vector<MbRecord> records(1);
  MbSliceParams slice;
  slice.sliceType = kMbSliceSp;
  slice.chromaArrayType = 1;
  slice.mbWidthC = slice.mbHeightC = 8;
  slice.qs = c.qs;
  slice.spForSwitch = c.switching;
  MbState state;
  MbLayer layer;
  layer.slice = &slice;
  layer.state = &state;
  layer.pic.records = records.data();
  layer.pic.grid = {records.data(), 1, 1, false};
  layer.pic.picture = picture.get();
  MbRecord& mb = records[0];
  mb.mbType = kMb16x16;
  mb.qp = static_cast<int8_t>(c.qp);
  mb.qpC[0] = mb.qpC[1] = static_cast<int8_t>(ChromaQp(c.qp, 0, 0));
  std::memset(state.coef, 0, sizeof state.coef);
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        state.pred[p][y][x] =
            static_cast<Sample>((p ? c.chromaBase : c.lumaBase) + c.ramp * (x + y) / 8);

  ReconstructSp(layer, mb);

  for (int p = 0; p < 3; ++p) {
    const Plane& plane = p ? picture->chroma[p - 1] : picture->luma;
    const int size = p ? 8 : 16;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        EXPECT_LE(std::abs(plane.at(x, y) - state.pred[p][y][x]), 4)
            << c.what << " plane " << p << " at " << x << "," << y;
        if (c.ramp == 0) {
          EXPECT_EQ(plane.at(x, y), plane.at(x & ~3, y & ~3))
              << c.what << " plane " << p << " at " << x << "," << y;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SpDecodingTest,
                         testing::Values(SpCase{"flat", 29, 29, false, 115, 115, 0},
                                         SpCase{"smooth ramp", 29, 29, false, 60, 115, 1},
                                         SpCase{"QS below QP", 36, 20, false, 200, 30, 1},
                                         SpCase{"switching picture", 28, 24, true, 90, 140, 1}));

}  // namespace
}  // namespace kelo
