// Whole intra pictures against a reference decoder: the picture before its loop filter, run
// through DeblockPicture, must equal the reference decoder's filtered picture sample for
// sample. The fixtures (tests/data/deblock, made by make_fixtures.sh) cover progressive
// frames and MBAFF frames with field and frame pairs, 4:2:0, 4:2:2 and 4:4:4, QPs varying per
// macroblock, non-zero filter offsets and a chroma QP offset.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "decoder/deblock.h"
#include "macroblock/mb_parse.h"

namespace kelo {
namespace {

std::vector<Sample> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The description of one fixture picture, with its macroblocks in address order.
struct Fixture {
  DeblockGeometry geometry;
  std::vector<DeblockMb> mbs;
};

bool ReadFixture(const std::string& path, Fixture& fixture) {
  std::ifstream in(path);
  std::string word, structure;
  int filterOffsetA = 0, filterOffsetB = 0, chromaQpOffset = 0;
  DeblockGeometry& g = fixture.geometry;
  if (!(in >> word >> g.widthMbs >> g.heightMbs >> g.chromaArrayType >> structure) ||
      word != "geometry") {
    return false;
  }
  if (!(in >> word >> filterOffsetA >> filterOffsetB >> chromaQpOffset) || word != "offsets") {
    return false;
  }
  const bool mbaff = structure == "mbaff";
  g.structure = mbaff ? DeblockStructure::kMbaffFrame : DeblockStructure::kFrame;
  fixture.mbs.assign(g.sizeInMbs(), DeblockMb{});
  for (int y = 0; y < g.heightMbs; ++y) {
    for (int x = 0; x < g.widthMbs; ++x) {
      if (!(in >> word)) return false;
      DeblockMb& mb =
          fixture.mbs[mbaff ? 2 * (x + (y / 2) * g.widthMbs) + y % 2 : x + y * g.widthMbs];
      mb.flags = kDeblockIntra;
      if (word.back() == 'f') mb.flags |= kDeblockField;
      mb.qp = static_cast<uint8_t>(std::stoi(word));
      mb.qpC[0] = mb.qpC[1] = static_cast<uint8_t>(ChromaQp(mb.qp, chromaQpOffset, 0));
      mb.filterOffsetA = static_cast<int8_t>(filterOffsetA);
      mb.filterOffsetB = static_cast<int8_t>(filterOffsetB);
    }
  }
  return true;
}

// Plane sizes in samples: luma, then each chroma plane.
struct PlaneSizes {
  int width, height, chromaWidth, chromaHeight;
};

PlaneSizes SizesOf(const DeblockGeometry& g) {
  const int width = 16 * g.widthMbs, height = 16 * g.heightMbs;
  return {width, height, g.chromaArrayType == 3 ? width : width / 2,
          g.chromaArrayType == 1 ? height / 2 : height};
}

class DeblockReference : public testing::TestWithParam<std::string> {};

TEST_P(DeblockReference, FilteredPictureMatches) {
  const std::string base = std::string(KELO_TEST_DATA) + "/deblock/" + GetParam();
  Fixture fixture;
  ASSERT_TRUE(ReadFixture(base + ".txt", fixture)) << base;
  std::vector<Sample> picture = ReadFile(base + ".pre.yuv");
  const std::vector<Sample> expected = ReadFile(base + ".post.yuv");
  const PlaneSizes s = SizesOf(fixture.geometry);
  const size_t lumaSize = size_t(s.width) * s.height;
  const size_t chromaSize = size_t(s.chromaWidth) * s.chromaHeight;
  ASSERT_EQ(picture.size(), lumaSize + 2 * chromaSize);
  ASSERT_EQ(expected.size(), picture.size());

  DeblockPlanes planes;
  planes.luma = {picture.data(), s.width};
  planes.chroma[0] = {picture.data() + lumaSize, s.chromaWidth};
  planes.chroma[1] = {picture.data() + lumaSize + chromaSize, s.chromaWidth};
  std::vector<MbStrengths> strengths(fixture.mbs.size());
  ASSERT_TRUE(DeblockPicture(fixture.geometry, fixture.mbs, planes, strengths));

  int mismatches = 0;
  for (size_t i = 0; i < picture.size() && mismatches < 10; ++i) {
    if (picture[i] == expected[i]) continue;
    ++mismatches;
    const bool luma = i < lumaSize;
    const size_t j = luma ? i : (i - lumaSize) % chromaSize;
    const int width = luma ? s.width : s.chromaWidth;
    ADD_FAILURE() << (luma ? "luma" : (i - lumaSize < chromaSize ? "cb" : "cr")) << " x "
                  << j % width << " y " << j / width << ": " << int(picture[i]) << ", expected "
                  << int(expected[i]);
  }
}

INSTANTIATE_TEST_SUITE_P(Pictures, DeblockReference,
                         testing::Values("frame420", "mbaff420", "mbaff422", "mbaff422flipped",
                                         "frame444"));

}  // namespace
}  // namespace kelo
