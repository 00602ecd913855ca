// DeblockPicture: which edges of which planes are filtered, in which order, and what is
// recorded, on small synthetic pictures.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "decoder/deblock.h"
#include "tests/decoder/deblock_test_helpers.h"

namespace kelo {
namespace {

using test::InterMb;
using test::IntraMb;
using test::WithFlags;

// Planes of a picture with their own storage.
struct TestPicture {
  int width = 0, height = 0, chromaWidth = 0, chromaHeight = 0;
  std::vector<Sample> luma, cb, cr;

  TestPicture(const DeblockGeometry& g) {
    width = 16 * g.widthMbs;
    height = 16 * g.heightMbs;
    chromaWidth = g.chromaArrayType == 3 ? width : width / 2;
    chromaHeight = g.chromaArrayType == 1 ? height / 2 : height;
    luma.assign(width * height, 0);
    if (g.chromaArrayType != 0) {
      cb.assign(chromaWidth * chromaHeight, 0);
      cr.assign(chromaWidth * chromaHeight, 0);
    }
  }
  DeblockPlanes planes() {
    DeblockPlanes p;
    p.luma = {luma.data(), width};
    p.chroma[0] = {cb.empty() ? nullptr : cb.data(), chromaWidth};
    p.chroma[1] = {cr.empty() ? nullptr : cr.data(), chromaWidth};
    return p;
  }
};

// Value 100 + 2 per 4x4 block to the right and down: a small step at every block edge, which
// any filtered edge smooths.
void FillSteps(std::vector<Sample>& plane, int width) {
  for (size_t i = 0; i < plane.size(); ++i) {
    const int x = static_cast<int>(i) % width, y = static_cast<int>(i) / width;
    plane[i] = static_cast<Sample>(100 + 2 * (x / 4) + 2 * (y / 4));
  }
}

bool Deblock(const DeblockGeometry& g, const std::vector<DeblockMb>& mbs, TestPicture& picture,
             std::vector<MbStrengths>& strengths) {
  strengths.assign(mbs.size(), MbStrengths{});
  return DeblockPicture(g, mbs, picture.planes(), strengths);
}

TEST(DeblockPicture, DisabledMacroblocksKeepSamplesAndRecordNothing) {
  const DeblockGeometry g{2, 2, 1, DeblockStructure::kFrame};
  std::vector<DeblockMb> mbs(4, IntraMb());
  for (DeblockMb& mb : mbs) mb.disableIdc = 1;
  TestPicture picture(g);
  FillSteps(picture.luma, picture.width);
  FillSteps(picture.cb, picture.chromaWidth);
  const TestPicture before = picture;
  std::vector<MbStrengths> strengths;
  ASSERT_TRUE(Deblock(g, mbs, picture, strengths));
  EXPECT_EQ(picture.luma, before.luma);
  EXPECT_EQ(picture.cb, before.cb);
  const MbStrengths zero{};
  for (const MbStrengths& s : strengths) EXPECT_EQ(0, std::memcmp(&s, &zero, sizeof zero));
}

// Two macroblocks side by side; the right one starts a new slice.
TEST(DeblockPicture, Idc2LeavesTheSliceBoundaryAndFiltersInside) {
  const DeblockGeometry g{2, 1, 0, DeblockStructure::kFrame};
  std::vector<DeblockMb> mbs(2, IntraMb());
  mbs[0].disableIdc = 1;  // only the right macroblock's edges are filtered
  mbs[1].sliceId = 1;
  for (int idc : {2, 0}) {
    mbs[1].disableIdc = static_cast<uint8_t>(idc);
    TestPicture picture(g);
    FillSteps(picture.luma, picture.width);
    const std::vector<Sample> before = picture.luma;
    std::vector<MbStrengths> strengths;
    ASSERT_TRUE(Deblock(g, mbs, picture, strengths));
    const int row = 1 * picture.width;  // a row away from horizontal edges
    const bool boundaryChanged =
        picture.luma[row + 15] != before[row + 15] || picture.luma[row + 16] != before[row + 16];
    EXPECT_EQ(boundaryChanged, idc == 0) << "idc " << idc;
    EXPECT_EQ(strengths[1].bS[0][0][0], idc == 0 ? 4 : 0) << "idc " << idc;
    EXPECT_NE(picture.luma[row + 20], before[row + 20]) << "internal edge, idc " << idc;
  }
}

// One intra macroblock with the 8x8 transform: luma skips the edges at 4 and 12, chroma of
// 4:2:2 filters its horizontal edges at 4 and 12 all the same, chroma of 4:4:4 follows luma.
TEST(DeblockPicture, EightByEightTransformEdgesPerPlane) {
  for (int chromaArrayType : {1, 2, 3}) {
    const DeblockGeometry g{1, 1, chromaArrayType, DeblockStructure::kFrame};
    const std::vector<DeblockMb> mbs = {WithFlags(IntraMb(), kDeblockTransform8x8)};
    TestPicture picture(g);
    FillSteps(picture.luma, picture.width);
    FillSteps(picture.cb, picture.chromaWidth);
    const TestPicture before = picture;
    std::vector<MbStrengths> strengths;
    ASSERT_TRUE(Deblock(g, mbs, picture, strengths));
    EXPECT_EQ(strengths[0].bS[0][1][0], 3) << "recorded though not filtered";
    EXPECT_EQ(strengths[0].bS[1][3][15], 3);
    const auto lumaChanged = [&](int x, int y) {
      return picture.luma[y * 16 + x] != before.luma[y * 16 + x];
    };
    EXPECT_FALSE(lumaChanged(3, 1) || lumaChanged(4, 1) || lumaChanged(11, 1) ||
                 lumaChanged(12, 1));
    EXPECT_TRUE(lumaChanged(7, 1) && lumaChanged(8, 1));
    EXPECT_FALSE(lumaChanged(1, 3) || lumaChanged(1, 4));
    EXPECT_TRUE(lumaChanged(1, 7) && lumaChanged(1, 8));
    // Chroma column 1, rows around each 4-row boundary.
    const auto cbChanged = [&](int y) {
      const int i = y * picture.chromaWidth + 1;
      return picture.cb[i] != before.cb[i];
    };
    if (chromaArrayType == 3) {
      EXPECT_FALSE(cbChanged(3) || cbChanged(4) || cbChanged(11) || cbChanged(12));
      EXPECT_TRUE(cbChanged(7) && cbChanged(8));
      continue;
    }
    EXPECT_TRUE(cbChanged(3) && cbChanged(4)) << chromaArrayType;
    if (chromaArrayType == 2) {
      EXPECT_TRUE(cbChanged(7) && cbChanged(8) && cbChanged(11) && cbChanged(12));
    }
    // Chroma-style filtering changes p0 and q0 only.
    EXPECT_FALSE(cbChanged(2) || cbChanged(5)) << chromaArrayType;
  }
}

// MBAFF, one column of two pairs: a field pair (top field inter, bottom field intra) above a
// frame pair. The top edge of the upper frame macroblock is filtered twice in field mode.
TEST(DeblockPicture, MbaffFrameMacroblockUnderFieldPair) {
  const DeblockGeometry g{1, 4, 0, DeblockStructure::kMbaffFrame};
  std::vector<DeblockMb> mbs = {WithFlags(InterMb(1), kDeblockField),
                                WithFlags(IntraMb(), kDeblockField), InterMb(1), InterMb(1)};
  TestPicture picture(g);
  // Upper pair: top field lines 100, bottom field lines 120; lower pair flat 110.
  for (int y = 0; y < 64; ++y) {
    const Sample v = y >= 32 ? 110 : (y % 2 == 0 ? 100 : 120);
    std::memset(&picture.luma[y * 16], v, 16);
  }
  std::vector<MbStrengths> strengths;
  ASSERT_TRUE(Deblock(g, mbs, picture, strengths));
  // qp 30: alpha 25, beta 8. First pass (bS 1, mixed edge) on the top field lines 26..36,
  // second pass (bS 3, intra above) on the bottom field lines 27..37.
  const int expected[12] = {100, 120, 101, 118, 103, 116, 107, 114, 109, 112, 110, 110};
  for (int x : {0, 9, 15}) {
    for (int i = 0; i < 12; ++i) {
      EXPECT_EQ(picture.luma[(26 + i) * 16 + x], expected[i]) << "line " << 26 + i;
    }
  }
  for (int k = 0; k < 16; ++k) EXPECT_EQ(strengths[2].bS[1][0][k], 3);
}

// Two intra macroblocks side by side, step 2 at every block edge. The left edge of the right
// macroblock uses qPav of both macroblocks, per component: alpha is 0 below qPav 16.
TEST(DeblockPicture, QpAveragedAcrossTheEdgePerComponent) {
  struct Case {
    int qpLeft, qpRight;  // luma
    int cbLeft, cbRight, crLeft, crRight;
    bool lumaFiltered, cbFiltered, crFiltered;
  };
  const Case cases[] = {
      {0, 32, 0, 32, 0, 14, true, true, false},   // qPav 16, 16, 7
      {0, 30, 0, 30, 4, 28, false, false, true},  // qPav 15, 15, 16
      {12, 20, 30, 30, 40, 0, true, true, true},  // qPav 16, 30, 20
  };
  for (const Case& c : cases) {
    const DeblockGeometry g{2, 1, 1, DeblockStructure::kFrame};
    std::vector<DeblockMb> mbs = {IntraMb(), IntraMb()};
    mbs[0].qp = static_cast<uint8_t>(c.qpLeft);
    mbs[1].qp = static_cast<uint8_t>(c.qpRight);
    mbs[0].qpC[0] = static_cast<uint8_t>(c.cbLeft);
    mbs[1].qpC[0] = static_cast<uint8_t>(c.cbRight);
    mbs[0].qpC[1] = static_cast<uint8_t>(c.crLeft);
    mbs[1].qpC[1] = static_cast<uint8_t>(c.crRight);
    mbs[0].disableIdc = 1;  // only the right macroblock's edges
    TestPicture picture(g);
    FillSteps(picture.luma, picture.width);
    FillSteps(picture.cb, picture.chromaWidth);
    FillSteps(picture.cr, picture.chromaWidth);
    const TestPicture before = picture;
    std::vector<MbStrengths> strengths;
    ASSERT_TRUE(Deblock(g, mbs, picture, strengths));
    // Row 1: q0 of the luma edge, p0 of the chroma edges (the ones these steps change).
    EXPECT_EQ(picture.luma[32 + 16] != before.luma[32 + 16], c.lumaFiltered) << c.qpRight;
    EXPECT_EQ(picture.cb[16 + 7] != before.cb[16 + 7], c.cbFiltered) << c.cbRight;
    EXPECT_EQ(picture.cr[16 + 7] != before.cr[16 + 7], c.crFiltered) << c.crRight;
  }
}

// Records with arbitrary contents (out-of-range QPs, offsets, idc values, flags, vectors) on
// exactly sized planes: every picture kind is filtered without reading or writing outside the
// planes (the sanitizers watch) and every strength stays within 0..4.
TEST(DeblockPicture, ArbitraryRecordsStayInsideThePlanes) {
  std::mt19937 random(3);
  std::uniform_int_distribution<int> byte(0, 255), small(0, 3), mv(-32768, 32767);
  const DeblockStructure structures[] = {DeblockStructure::kFrame, DeblockStructure::kField,
                                         DeblockStructure::kMbaffFrame};
  for (DeblockStructure structure : structures) {
    for (int chromaArrayType = 0; chromaArrayType <= 3; ++chromaArrayType) {
      const DeblockGeometry g{3, 4, chromaArrayType, structure};
      std::vector<DeblockMb> mbs(g.sizeInMbs());
      for (DeblockMb& mb : mbs) {
        for (int list = 0; list < 2; ++list) {
          for (int b = 0; b < 16; ++b) {
            mb.motion[b].refSlot[list] = small(random) == 0 ? kNoReference : small(random);
            mb.motion[b].mv[list].x = static_cast<int16_t>(mv(random));
            mb.motion[b].mv[list].y = static_cast<int16_t>(small(random) * 3);
          }
        }
        mb.sliceId = small(random);
        mb.codedLuma = static_cast<uint16_t>(byte(random) * 257);
        mb.flags = static_cast<uint8_t>(byte(random));
        mb.disableIdc = static_cast<uint8_t>(small(random) == 0 ? byte(random) : small(random));
        mb.filterOffsetA = static_cast<int8_t>(byte(random) - 128);
        mb.filterOffsetB = static_cast<int8_t>(byte(random) - 128);
        mb.qp = static_cast<uint8_t>(byte(random));
        mb.qpC[0] = static_cast<uint8_t>(byte(random));
        mb.qpC[1] = static_cast<uint8_t>(byte(random) % 52);
      }
      TestPicture picture(g);
      for (Sample& s : picture.luma) s = static_cast<Sample>(byte(random));
      for (Sample& s : picture.cb) s = static_cast<Sample>(128 + small(random));
      std::vector<MbStrengths> strengths;
      ASSERT_TRUE(Deblock(g, mbs, picture, strengths));
      for (const MbStrengths& s : strengths) {
        for (const auto& direction : s.bS) {
          for (const auto& edge : direction) {
            for (uint8_t bS : edge) ASSERT_LE(bS, 4);
          }
        }
      }
    }
  }
}

TEST(DeblockPicture, RefusesInputsThatDoNotAgree) {
  const DeblockGeometry g{2, 2, 1, DeblockStructure::kFrame};
  TestPicture picture(g);
  const std::vector<DeblockMb> mbs(4, IntraMb());
  std::vector<MbStrengths> strengths(4);
  std::memset(strengths.data(), 0xAB, strengths.size() * sizeof(MbStrengths));
  const std::vector<MbStrengths> untouched = strengths;
  const auto refused = [&](const DeblockGeometry& geometry, size_t mbCount, size_t strengthCount,
                           DeblockPlanes planes) {
    return !DeblockPicture(geometry, std::span(mbs.data(), mbCount), planes,
                           std::span(strengths.data(), strengthCount));
  };
  EXPECT_TRUE(refused(g, 3, 4, picture.planes()));
  EXPECT_TRUE(refused(g, 4, 3, picture.planes()));
  EXPECT_TRUE(refused({2, 2, 4, DeblockStructure::kFrame}, 4, 4, picture.planes()));
  EXPECT_TRUE(refused({4, 1, 1, DeblockStructure::kMbaffFrame}, 4, 4, picture.planes()));
  EXPECT_TRUE(refused({0, 4, 1, DeblockStructure::kFrame}, 0, 0, picture.planes()));
  DeblockPlanes noChroma = picture.planes();
  noChroma.chroma[1].data = nullptr;
  EXPECT_TRUE(refused(g, 4, 4, noChroma));
  DeblockPlanes narrow = picture.planes();
  narrow.luma.stride = 16;
  EXPECT_TRUE(refused(g, 4, 4, narrow));
  EXPECT_EQ(0, std::memcmp(strengths.data(), untouched.data(), 4 * sizeof(MbStrengths)));
}

}  // namespace
}  // namespace kelo
