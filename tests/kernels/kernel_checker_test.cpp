// The kernel checker: every SIMD level of the machine against the plain kernels, bit for bit,
// on random and extreme samples, every fractional position, tile width and height, odd strides
// and maximal coefficients. Source areas end right at the end of their buffer, so that a read
// past what a kernel may read is an address-sanitizer error, and destinations carry guard bytes
// that a kernel must leave alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kernels/cpu_level.h"
#include "kernels/sample_kernels.h"

namespace kelo {
namespace {

constexpr int kWidths[kWidthClasses] = {1, 2, 4, 8, 16};
constexpr uint8_t kGuard = 0xA5;

// How the samples of a source are chosen.
enum class Fill { kRandom, kZero, kMax, kZeroOrMax, kNear };
constexpr Fill kFills[] = {Fill::kRandom, Fill::kZero, Fill::kMax, Fill::kZeroOrMax, Fill::kNear};

uint8_t Draw(Fill fill, std::mt19937& rng) {
  switch (fill) {
    case Fill::kRandom:
      return static_cast<uint8_t>(rng());
    case Fill::kZero:
      return 0;
    case Fill::kMax:
      return 255;
    case Fill::kZeroOrMax:
      return (rng() & 1) ? 255 : 0;
    case Fill::kNear:  // small steps around mid-grey, where the filters make fine decisions
      return static_cast<uint8_t>(120 + rng() % 16);
  }
  return 0;
}

// A width x height area with rows `stride` apart (stride >= width, odd strides included) that
// ends at the end of its buffer; origin() points at sample (before, before).
struct SourceArea {
  std::vector<uint8_t> data;
  ptrdiff_t stride;
  int before;
  SourceArea(int width, int height, ptrdiff_t rowStride, int margin, Fill fill, std::mt19937& rng)
      : data((height - 1) * rowStride + width), stride(rowStride), before(margin) {
    for (uint8_t& s : data) s = Draw(fill, rng);
  }
  const uint8_t* origin() const { return data.data() + before * stride + before; }
};

// A destination tile inside guard bytes; rows `stride` apart.
struct DestTile {
  static constexpr int kMargin = 8;
  int width, height;
  ptrdiff_t stride;
  std::vector<uint8_t> data;
  DestTile(int w, int h, ptrdiff_t s)
      : width(w), height(h), stride(s), data((h + 2) * s + 2 * kMargin, kGuard) {}
  uint8_t* origin() { return data.data() + kMargin + stride; }
};

// The level under test and the plain reference.
class KernelChecker : public testing::TestWithParam<CpuLevel> {
 protected:
  const SampleKernels& ref = KernelsFor(CpuLevel::kPlain);
  const SampleKernels& simd = KernelsFor(GetParam());
  std::mt19937 rng{20261218};
};

// Runs `run(kernels, dst)` with both kernel sets and compares the destinations whole (tile and
// guard bytes).
template <typename Run>
void ExpectSame(const SampleKernels& ref, const SampleKernels& simd, int width, int height,
                ptrdiff_t stride, Run run, const std::string& what) {
  DestTile a(width, height, stride);
  DestTile b(width, height, stride);
  run(ref, a.origin(), a.stride);
  run(simd, b.origin(), b.stride);
  ASSERT_EQ(a.data, b.data) << what;
  for (int y = -1; y <= height; ++y) {  // the rows around the tile are untouched
    for (int x = -DestTile::kMargin; x < stride - DestTile::kMargin; ++x) {
      if (y >= 0 && y < height && x >= 0 && x < width) continue;
      ASSERT_EQ(b.origin()[y * stride + x], kGuard)
          << what << " wrote outside at " << x << "," << y;
    }
  }
}

TEST_P(KernelChecker, LumaEveryPositionWidthAndHeight) {
  for (int c = 0; c < kWidthClasses; ++c) {
    const int w = kWidths[c];
    for (int h = 1; h <= kKernelTile; ++h) {
      for (const Fill fill : kFills) {
        const SourceArea src(w + 5, h + 5, w + 5 + (h & 1), 2, fill, rng);
        for (int frac = 0; frac < 16; ++frac) {
          ExpectSame(
              ref, simd, w, h, w + 2 * DestTile::kMargin + 1,
              [&](const SampleKernels& k, uint8_t* d, ptrdiff_t ds) {
                k.luma[c][frac](src.origin(), src.stride, h, d, ds);
              },
              "luma " + std::to_string(w) + "x" + std::to_string(h) + " position " +
                  std::to_string(frac) + " fill " + std::to_string(static_cast<int>(fill)));
        }
      }
    }
  }
}

TEST_P(KernelChecker, ChromaEveryFractionWidthAndHeight) {
  for (int c = 0; c < kWidthClasses; ++c) {
    const int w = kWidths[c];
    for (int h = 1; h <= kKernelTile; ++h) {
      for (const Fill fill : kFills) {
        const SourceArea src(w + 1, h + 1, w + 1 + 2 * (h & 1), 0, fill, rng);
        for (int frac = 0; frac < 64; ++frac) {
          ExpectSame(
              ref, simd, w, h, 2 * DestTile::kMargin + 16,
              [&](const SampleKernels& k, uint8_t* d, ptrdiff_t ds) {
                k.chroma[c](src.origin(), src.stride, frac & 7, frac >> 3, h, d, ds);
              },
              "chroma " + std::to_string(w) + "x" + std::to_string(h) + " fraction " +
                  std::to_string(frac));
        }
      }
    }
  }
}

// Cb and Cr of one block: both destinations compared whole with the plain kernel's.
TEST_P(KernelChecker, ChromaPairEveryFractionWidthAndHeight) {
  for (int c = 0; c < kWidthClasses; ++c) {
    const int w = kWidths[c];
    for (int h = 1; h <= kKernelTile; ++h) {
      const ptrdiff_t ss = w + 1 + 2 * (h & 1);
      const SourceArea cb(w + 1, h + 1, ss, 0, kFills[h % 5], rng);
      const SourceArea cr(w + 1, h + 1, ss, 0, kFills[(h + 3) % 5], rng);
      for (int frac = 0; frac < 64; ++frac) {
        const auto run = [&](const SampleKernels& k) {
          std::vector<uint8_t> out(2 * 16 * kKernelTile + 1, kGuard);
          k.chromaPair[c](cb.origin(), cr.origin(), ss, frac & 7, frac >> 3, h, out.data(),
                          out.data() + 16 * kKernelTile + 1, 16);
          return out;
        };
        ASSERT_EQ(run(ref), run(simd)) << "chroma pair " << w << "x" << h << " fraction " << frac;
      }
    }
  }
}

// Weights and offsets of explicit and implicit prediction, with the extremes of their ranges
// and of the 16-bit values a damaged slice header may give.
constexpr int kWeights[] = {-32768, -128, -64, -1, 0, 1, 5, 32, 63, 64, 96, 127, 128, 192, 32767};
constexpr int kOffsets[] = {-32768, -255, -128, -7, 0, 1, 100, 127, 255, 32767};

TEST_P(KernelChecker, AveragingAndWeighting) {
  for (int c = 0; c < kWidthClasses; ++c) {
    const int w = kWidths[c];
    for (const int h : {1, 2, 3, 4, 8, 16}) {
      for (const Fill fill : kFills) {
        const SourceArea a(w, h, w + 3, 0, fill, rng);
        const SourceArea b(w, h, w, 0, Fill::kZeroOrMax, rng);
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        ExpectSame(
            ref, simd, w, h, 2 * DestTile::kMargin + 16,
            [&](const SampleKernels& k, uint8_t* d, ptrdiff_t ds) {
              k.average[c](a.origin(), a.stride, b.origin(), b.stride, h, d, ds);
            },
            "average " + size);
        for (int shift = 0; shift <= 8; ++shift) {
          for (const int w0 : kWeights) {
            for (const int o : kOffsets) {
              const int w1 =
                  kWeights[static_cast<unsigned>(w0 + 3 * o + shift) % std::size(kWeights)];
              if (shift <= 7) {
                const int round = shift >= 1 ? 1 << (shift - 1) : 0;
                ExpectSame(
                    ref, simd, w, h, 2 * DestTile::kMargin + 16,
                    [&](const SampleKernels& k, uint8_t* d, ptrdiff_t ds) {
                      k.weight[c](a.origin(), a.stride, w0, o, round, shift, h, d, ds);
                    },
                    "weight " + size + " w " + std::to_string(w0) + " o " + std::to_string(o) +
                        " shift " + std::to_string(shift));
              }
              if (shift >= 1) {
                ExpectSame(
                    ref, simd, w, h, 2 * DestTile::kMargin + 16,
                    [&](const SampleKernels& k, uint8_t* d, ptrdiff_t ds) {
                      k.weight2[c](a.origin(), a.stride, b.origin(), b.stride, w0, w1, o,
                                   1 << (shift - 1), shift, h, d, ds);
                    },
                    "weight2 " + size + " w " + std::to_string(w0) + "/" + std::to_string(w1) +
                        " o " + std::to_string(o) + " shift " + std::to_string(shift));
              }
            }
          }
        }
      }
    }
  }
}

// Coefficient blocks: random in the 16-bit range, small, single maximal coefficients and every
// coefficient at the same extreme.
std::vector<std::vector<int>> CoefficientBlocks(int n, std::mt19937& rng) {
  std::vector<std::vector<int>> blocks;
  for (int i = 0; i < 200; ++i) {
    std::vector<int> b(n);
    const int range = i % 2 ? 65536 : 512;
    for (int& v : b) v = static_cast<int>(rng() % range) - range / 2;
    blocks.push_back(b);
  }
  for (const int extreme : {-32768, 32767}) {
    blocks.emplace_back(n, extreme);
    for (int k = 0; k < n; ++k) {
      std::vector<int> b(n, 0);
      b[k] = extreme;
      blocks.push_back(b);
    }
    std::vector<int> alternating(n);
    for (int k = 0; k < n; ++k) alternating[k] = k % 2 ? extreme : -extreme - 1;
    blocks.push_back(alternating);
  }
  return blocks;
}

TEST_P(KernelChecker, InverseTransforms) {
  for (const auto& d : CoefficientBlocks(16, rng)) {
    int a[16], b[16];
    ref.inverse4x4(d.data(), a);
    simd.inverse4x4(d.data(), b);
    ASSERT_TRUE(std::equal(a, a + 16, b)) << "4x4, first coefficient " << d[0];
  }
  for (const auto& d : CoefficientBlocks(64, rng)) {
    int a[64], b[64];
    ref.inverse8x8(d.data(), a);
    simd.inverse8x8(d.data(), b);
    ASSERT_TRUE(std::equal(a, a + 64, b)) << "8x8, first coefficient " << d[0];
  }
}

TEST_P(KernelChecker, AddResidualClipsLikePlain) {
  for (int c = 0; c < kWidthClasses; ++c) {
    const int w = kWidths[c];
    for (const int h : {1, 4, 8, 16}) {
      for (const Fill fill : kFills) {
        const SourceArea pred(w, h, 16 + (w & 1), 0, fill, rng);
        for (const int range : {64, 600, 1 << 17}) {
          const int rStride = w + 1;
          std::vector<int> r(h * rStride);
          for (int& v : r) v = static_cast<int>(rng() % range) - range / 2;
          ExpectSame(
              ref, simd, w, h, 2 * DestTile::kMargin + 16,
              [&](const SampleKernels& k, uint8_t* d, ptrdiff_t ds) {
                k.addResidual[c](pred.origin(), pred.stride, r.data(), rStride, h, d, ds);
              },
              "add residual " + std::to_string(w) + "x" + std::to_string(h) + " range " +
                  std::to_string(range));
        }
      }
    }
  }
}

// Plane prediction with the parameters of flat, extreme and random edges (luma 16 wide, chroma
// 8 wide; the plane's b and c reach about +-720 for luma and +-1360 for chroma).
TEST_P(KernelChecker, IntraPlane) {
  struct Plane {
    int base, b, c;
  };
  std::vector<Plane> planes = {{16, 0, 0},
                               {8160 + 16, 0, 0},
                               {-11472, 717, 717},
                               {8160 + 5019 + 5019 + 16, -717, -717},
                               {4096, 1355, -1355}};
  for (int i = 0; i < 300; ++i) {
    const int b = static_cast<int>(rng() % 2711) - 1355;
    const int c = static_cast<int>(rng() % 1435) - 717;
    planes.push_back({static_cast<int>(rng() % 8177) - 7 * b - 7 * c, b, c});
  }
  for (const int c : {WidthClass(8), WidthClass(16)}) {
    const int w = kWidths[c];
    for (const int h : {8, 16}) {
      for (const Plane& p : planes) {
        ExpectSame(
            ref, simd, w, h, 2 * DestTile::kMargin + 16,
            [&](const SampleKernels& k, uint8_t* d, ptrdiff_t ds) {
              k.intraPlane[c](p.base, p.b, p.c, h, d, ds);
            },
            "plane " + std::to_string(w) + "x" + std::to_string(h) + " base " +
                std::to_string(p.base) + " b " + std::to_string(p.b) + " c " + std::to_string(p.c));
      }
    }
  }
}

TEST_P(KernelChecker, DeblockingRows) {
  for (int round = 0; round < 4000; ++round) {
    const Fill fill = kFills[round % 5];
    EdgeRows rows;
    for (int i = 0; i < 4; ++i) {
      for (int k = 0; k < kKernelTile; ++k) {
        rows.p[i][k] = Draw(fill, rng);
        rows.q[i][k] = Draw(fill, rng);
      }
    }
    EdgeRowParams e;
    e.alpha = round % 7 == 0 ? 255 : static_cast<int>(rng() % 256);
    e.beta = round % 7 == 0 ? 18 : static_cast<int>(rng() % 19);
    for (int k = 0; k < kKernelTile; ++k) {
      const int bS = static_cast<int>(rng() % 5);  // 0 none, 1..3 normal, 4 strong
      e.tc0[k] = static_cast<int8_t>(bS >= 1 && bS <= 3 ? rng() % 26 : -1);
      e.strong[k] = bS == 4;
    }
    for (const bool chromaStyle : {false, true}) {
      EdgeRows a = rows;
      EdgeRows b = rows;
      ref.filterEdgeRows[chromaStyle](a, e);
      simd.filterEdgeRows[chromaStyle](b, e);
      ASSERT_EQ(0, std::memcmp(&a, &b, sizeof a))
          << "round " << round << " chroma style " << chromaStyle << " alpha " << e.alpha
          << " beta " << e.beta;
    }
  }
}

// Every SIMD level of the machine (none on a processor without one).
std::vector<CpuLevel> SimdLevels() {
  std::vector<CpuLevel> levels = AvailableCpuLevels();
  levels.erase(levels.begin());
  return levels;
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(KernelChecker);
INSTANTIATE_TEST_SUITE_P(EveryLevel, KernelChecker, testing::ValuesIn(SimdLevels()),
                         [](const testing::TestParamInfo<CpuLevel>& info) {
                           std::string name = CpuLevelName(info.param);
                           std::erase(name, '.');
                           return name;
                         });

TEST(CpuLevelSetting, ForcesALevelNeverAboveTheMachine) {
  EXPECT_EQ(ChosenCpuLevel("plain", CpuLevel::kAvx2), CpuLevel::kPlain);
  EXPECT_EQ(ChosenCpuLevel("sse4.1", CpuLevel::kAvx2), CpuLevel::kSse41);
  EXPECT_EQ(ChosenCpuLevel("avx2", CpuLevel::kSse41), CpuLevel::kSse41);
  EXPECT_EQ(ChosenCpuLevel(nullptr, CpuLevel::kAvx2), CpuLevel::kAvx2);
  EXPECT_EQ(ChosenCpuLevel("fast", CpuLevel::kSse41), CpuLevel::kSse41);
}

}  // namespace
}  // namespace kelo
