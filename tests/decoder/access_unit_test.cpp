// Access unit boundaries without a slice header difference: IDR pictures that all have
// idr_pic_id 0, frame_num 0 and picture order count 0 are told apart by the unit between them.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/decode_frames.h"
#include "tests/support/stream_writer.h"

namespace kelo::test {
namespace {

constexpr int kPictures = 5;

struct BoundaryCase {
  const char* name;
  // What is written between two pictures: parameter sets, or one unit of this type.
  int nalUnitType;
  std::vector<uint8_t> rbsp;
};

class AccessUnitBoundary : public testing::TestWithParam<BoundaryCase> {};

// Picture n of a one-macroblock stream: the slice of a fresh writer, so every picture has
// idr_pic_id 0; with `withSets` its parameter sets before it.
std::vector<uint8_t> OneMacroblockIdr(int n, bool withSets) {
  StreamConfig config;
  config.widthMbs = 1;
  config.heightMbs = 1;
  StreamWriter w(config);
  w.WriteParameterSets();
  SlicePlan slice;
  slice.pcmSeed = 10 + n;
  w.WriteIdrPicture({slice});
  const WrittenUnit& first = w.units()[withSets ? 0 : w.units().size() - 1];
  return {w.stream().begin() + static_cast<ptrdiff_t>(first.begin), w.stream().end()};
}

TEST_P(AccessUnitBoundary, EveryPictureIsDecoded) {
  const BoundaryCase& c = GetParam();
  std::vector<uint8_t> stream;
  for (int n = 0; n < kPictures; ++n) {
    const bool withSets = n == 0 || c.nalUnitType == 7;
    if (n > 0 && !withSets) AppendNalUnit(stream, 0, c.nalUnitType, c.rbsp);
    const std::vector<uint8_t> picture = OneMacroblockIdr(n, withSets);
    stream.insert(stream.end(), picture.begin(), picture.end());
  }
  const auto frames = DecodeFrames(SaveStream(stream, std::string("au_") + c.name + ".264"));
  ASSERT_EQ(frames.size(), static_cast<size_t>(kPictures));
  for (int n = 0; n < kPictures; ++n)
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        ASSERT_EQ(frames[n]->luma.at(x, y), PcmSample(0, x, y, 10 + n))
            << "picture " << n << " at " << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(
    Units, AccessUnitBoundary,
    testing::Values(BoundaryCase{"sps_pps", 7, {}}, BoundaryCase{"delimiter", 9, {0x10}},
                    // user_data_unregistered: a 16-byte UUID and one byte.
                    BoundaryCase{"sei", 6, {5, 17, 1,  2,  3,  4,  5,  6,  7,    8,
                                            9, 10, 11, 12, 13, 14, 15, 16, 0x55, 0x80}},
                    BoundaryCase{"prefix", 14, {0x80, 0x00, 0x00}}),
    [](const testing::TestParamInfo<BoundaryCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kelo::test
