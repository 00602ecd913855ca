// The pool of sample buffers that pictures and their analysis stages are created from.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "records/decoded_picture.h"
#include "records/picture_analysis.h"

namespace kelo {
namespace {

constexpr int kWidth = 64;  // a multiple of the row alignment: size = width * height
constexpr int kHeight = 16;
constexpr size_t kSize = kWidth * kHeight;

TEST(PlanePool, AFreedBufferIsTakenAgain) {
  PlanePool pool;
  const Sample* first = nullptr;
  {
    Plane plane(kWidth, kHeight, &pool);
    first = plane.row(0);
    plane.Fill(77);
  }
  EXPECT_EQ(pool.freeBytes(), kSize);
  Plane again(kWidth, kHeight, &pool);
  EXPECT_EQ(again.row(0), first);
  EXPECT_EQ(pool.freeBytes(), 0u);
  // Another size is not served from a buffer of this one.
  Plane other(kWidth, kHeight / 2, &pool);
  EXPECT_NE(other.row(0), first);
}

// A field view shares the frame's samples: the buffer returns when both are gone.
TEST(PlanePool, ABufferReturnsWhenItsLastPlaneIsGone) {
  PlanePool pool;
  std::optional<Plane> frame(std::in_place, kWidth, kHeight, &pool);
  std::optional<Plane> field(Plane::FieldOf(*frame, true));
  frame.reset();
  EXPECT_EQ(pool.freeBytes(), 0u);
  field.reset();
  EXPECT_EQ(pool.freeBytes(), kSize);
}

TEST(PlanePool, KeepsAtMostItsBoundOfFreeBuffers) {
  PlanePool pool;
  const int width = 1024, height = 1024;  // 1 MiB each
  {
    std::vector<Plane> planes;
    for (size_t i = 0; i < PlanePool::kMaxFreeBytes / (width * height) + 8; ++i)
      planes.emplace_back(width, height, &pool);
  }
  EXPECT_EQ(pool.freeBytes(), PlanePool::kMaxFreeBytes);
}

// Planes may outlive the pool (records in a ring after the decoder is gone).
TEST(PlanePool, PlanesOutliveThePool) {
  auto pool = std::make_unique<PlanePool>();
  Plane plane(kWidth, kHeight, pool.get());
  pool.reset();
  plane.Fill(1);
  EXPECT_EQ(plane.at(3, 3), 1);
}

// A picture and its stages made from recycled buffers: every sample holds what the last
// picture left until a macroblock gets its initial samples.
struct DirtyPicture {
  PlanePool pool;
  std::shared_ptr<DecodedPicture> picture;

  DirtyPicture(int chromaFormatIdc, bool mbaff) {
    PictureFormat format;
    format.picWidthInMbs = 2;
    format.frameHeightInMbs = 2;
    format.chromaFormatIdc = chromaFormatIdc;
    for (int round = 0; round < 2; ++round) {  // the second round takes the first's buffers
      picture = CreatePicture(kFrame, format, true, &pool);
      picture->mbaffFrameFlag = mbaff;
      picture->analysis = CreateAnalysis(*picture, true, &pool);
      ForEachPlane([](Plane& plane, Sample) { plane.Fill(0xA5); });
    }
  }
  // The picture's planes and the Predicted stage, which decoding writes; a picture starts with
  // 0 in them.
  template <typename F>
  void ForEachPlane(F f) {
    PictureAnalysis::StagePlanes& predicted = picture->analysis->predicted;
    Plane* lumas[] = {&picture->luma, &predicted.luma};
    Plane* chromas[] = {picture->chroma, predicted.chroma};
    for (int i = 0; i < 2; ++i) {
      f(*lumas[i], 0);
      for (int c = 0; c < 2; ++c)
        if (!chromas[i][c].empty()) f(chromas[i][c], 0);
    }
  }
};

// Samples of the macroblock-sized area at (x, y) of the plane that differ from `value`.
int Differing(const Plane& plane, int x0, int y0, int w, int h, Sample value) {
  int n = 0;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) n += plane.at(x, y) != value;
  return n;
}

TEST(MacroblockSamples, UndecodedMacroblocksGetTheInitialSamplesOfEveryPlane) {
  for (int chromaFormatIdc : {0, 1, 2, 3}) {
    DirtyPicture d(chromaFormatIdc, false);
    d.picture->sliceIds[1] = 0;  // macroblock (1, 0) was decoded
    d.picture->luma.Fill(16, 0, 16, 16, 9);
    InitialiseUndecodedMacroblocks(*d.picture);
    EXPECT_EQ(Differing(d.picture->luma, 0, 0, 16, 32, 0), 0) << chromaFormatIdc;
    EXPECT_EQ(Differing(d.picture->luma, 16, 0, 16, 16, 9), 0) << chromaFormatIdc;
    EXPECT_EQ(Differing(d.picture->luma, 16, 16, 16, 16, 0), 0) << chromaFormatIdc;
    d.ForEachPlane([&](Plane& plane, Sample value) {
      const int w = plane.width() / 2, h = plane.height() / 2;
      EXPECT_EQ(Differing(plane, 0, 0, w, h, value), 0) << chromaFormatIdc;
      EXPECT_EQ(Differing(plane, 0, h, 2 * w, h, value), 0) << chromaFormatIdc;
    });
  }
}

// In an MBAFF frame a field macroblock's lines interleave with its partner's: a pair whose
// top macroblock was decoded keeps the pair's picture samples, while the Predicted stage of
// the bottom macroblock (kept at its own position) is initialised.
TEST(MacroblockSamples, AnMbaffPairIsInitialisedAsAWhole) {
  DirtyPicture d(1, true);
  DecodedPicture& p = *d.picture;
  InitialiseMacroblockSamples(p, 0, 0, true);  // the top macroblock of pair 0 is decoded
  p.sliceIds[0] = 0;
  p.luma.Fill(0, 1, 16, 1, 7);  // into a line of the bottom field
  InitialiseUndecodedMacroblocks(p);
  EXPECT_EQ(p.luma.at(3, 1), 7);
  EXPECT_EQ(Differing(p.luma, 0, 16, 16, 16, 0), 0);
  EXPECT_EQ(Differing(p.luma, 16, 0, 16, 32, 0), 0);
  EXPECT_EQ(Differing(p.analysis->predicted.luma, 0, 16, 16, 16, 0), 0);
  EXPECT_EQ(Differing(p.analysis->predicted.chroma[1], 0, 8, 8, 8, 0), 0);
}

}  // namespace
}  // namespace kelo
