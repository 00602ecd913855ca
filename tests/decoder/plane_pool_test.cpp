// The pool of sample buffers that pictures and their analysis stages are created from.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "records/decoded_picture.h"

namespace kelo {
namespace {

constexpr int kWidth = 64;  // a multiple of the row alignment: size = width * height
constexpr int kHeight = 16;
constexpr size_t kSize = kWidth * kHeight;

TEST(PlanePool, AFreedBufferIsTakenAgainZeroFilled) {
  PlanePool pool;
  const Sample* first = nullptr;
  {
    Plane plane(kWidth, kHeight, &pool);
    first = plane.row(0);
    plane.fill(77);
  }
  EXPECT_EQ(pool.freeBytes(), kSize);
  Plane again(kWidth, kHeight, &pool);
  EXPECT_EQ(again.row(0), first);
  EXPECT_EQ(pool.freeBytes(), 0u);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) ASSERT_EQ(again.at(x, y), 0) << x << "," << y;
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
  plane.fill(1);
  EXPECT_EQ(plane.at(3, 3), 1);
}

}  // namespace
}  // namespace kelo
