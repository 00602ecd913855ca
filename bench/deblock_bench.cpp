// Deblocking of one 1920x1088 4:2:0 picture: an inter picture with mixed motion, residual and
// a few intra macroblocks, and an all-intra picture (every edge filtered).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "decoder/deblock.h"

namespace kelo {
namespace {

constexpr int kWidthMbs = 120;
constexpr int kHeightMbs = 68;

struct BenchPicture {
  DeblockGeometry geometry{kWidthMbs, kHeightMbs, 1, DeblockStructure::kFrame};
  std::vector<DeblockMb> mbs;
  std::vector<Sample> original;  // luma, Cb, Cr
  std::vector<Sample> planes;
  std::vector<MbStrengths> strengths;

  explicit BenchPicture(bool allIntra) {
    std::mt19937 random(7);
    const int width = 16 * kWidthMbs, height = 16 * kHeightMbs;
    // Smooth content with small noise, so that most sample sets pass the filter tests.
    original.resize(width * height * 3 / 2);
    std::uniform_int_distribution<int> noise(-3, 3);
    for (size_t i = 0; i < original.size(); ++i) {
      const int x = static_cast<int>(i % width), y = static_cast<int>(i / width);
      original[i] = static_cast<Sample>(128 + ((x / 8 + y / 8) % 5) * 3 + noise(random));
    }
    planes = original;
    strengths.resize(kWidthMbs * kHeightMbs);
    std::uniform_int_distribution<int> percent(0, 99), mv(-8, 8), ref(0, 1);
    mbs.resize(kWidthMbs * kHeightMbs);
    for (DeblockMb& mb : mbs) {
      mb = DeblockMb{};
      mb.qp = static_cast<uint8_t>(26 + percent(random) % 8);
      mb.qpC[0] = mb.qpC[1] = static_cast<uint8_t>(mb.qp - 1);
      if (allIntra || percent(random) < 5) {
        mb.flags = kDeblockIntra;
        continue;
      }
      mb.codedLuma = static_cast<uint16_t>(percent(random) < 40 ? random() : 0);
      // One 16x16 partition, or four 8x8 ones, each with its own picture and vector.
      const int partitions = percent(random) < 70 ? 1 : 4;
      uint8_t partRef[4];
      int16_t partMv[4][2];
      for (int part = 0; part < partitions; ++part) {
        partRef[part] = static_cast<uint8_t>(1 + 2 * ref(random));
        partMv[part][0] = static_cast<int16_t>(mv(random));
        partMv[part][1] = static_cast<int16_t>(mv(random));
      }
      for (int b = 0; b < 16; ++b) {
        const int part = partitions == 1 ? 0 : (b / 8) * 2 + (b % 4) / 2;
        mb.motion[b].refSlot[0] = partRef[part];
        mb.motion[b].refSlot[1] = kNoReference;
        mb.motion[b].mv[0].x = partMv[part][0];
        mb.motion[b].mv[0].y = partMv[part][1];
      }
    }
  }

  DeblockPlanes View() {
    const int width = 16 * kWidthMbs, height = 16 * kHeightMbs;
    DeblockPlanes p;
    p.luma = {planes.data(), width};
    p.chroma[0] = {planes.data() + width * height, width / 2};
    p.chroma[1] = {planes.data() + width * height * 5 / 4, width / 2};
    return p;
  }
};

void Run(benchmark::State& state, bool allIntra) {
  BenchPicture picture(allIntra);
  const DeblockPlanes planes = picture.View();
  for (auto _ : state) {
    state.PauseTiming();
    picture.planes = picture.original;  // same storage: the view stays valid
    state.ResumeTiming();
    benchmark::DoNotOptimize(
        DeblockPicture(picture.geometry, picture.mbs, planes, picture.strengths));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_DeblockInterPicture1080p(benchmark::State& state) {
  Run(state, false);
}
void BM_DeblockIntraPicture1080p(benchmark::State& state) {
  Run(state, true);
}

BENCHMARK(BM_DeblockInterPicture1080p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeblockIntraPicture1080p)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelo
