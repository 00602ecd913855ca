// Sample kernels of the macroblock layer: luma interpolation at each of the 16 fractional
// positions, chroma interpolation, weighted prediction, intra prediction and the inverse
// transforms.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "macroblock/interpolation.h"
#include "macroblock/intra_pred.h"
#include "macroblock/transform.h"
#include "macroblock/weighted_pred.h"

namespace kelo {
namespace {

// Times the macroblock layer functions one at a time with Google Benchmark, calling them directly
// rather than through a kernel table. Each benchmark prepares its inputs before the timed loop,
// from fixed seeds or constants, so runs are repeatable and setup is not measured. DoNotOptimize()
// on the output keeps the compiler from dropping the work. Where items are reported they are
// samples, except for the inverse transforms, which count blocks.
struct BenchPlane {
  std::vector<Sample> data;
  RefPlane view;

  BenchPlane(int width, int height) : data(width * height) {
    std::mt19937 rng(1);
    for (Sample& s : data) s = static_cast<Sample>(rng());
    // The view points into data, so it is set once the vector has its final size, and a copy of
    // this struct would still refer to the original's buffer. The stride equals the width: there
    // is no margin around the picture.
    view = {data.data(), width, height, width};
  }
};

// Interior blocks of the given size at quarter position range(0) (xFrac + 4 * yFrac).
void BM_InterpolateLuma(benchmark::State& state) {
  const int frac = static_cast<int>(state.range(0));
  const int size = static_cast<int>(state.range(1));
  const BenchPlane plane(1920, 1088);
  Sample block[16 * 16];
  int x = 64;
  for (auto _ : state) {
    // Coordinates are in quarter samples. For frac 6 the fraction is 2 across (6 & 3) and 1 down
    // (6 >> 2), added to the whole position (x, 200).
    InterpolateLuma(plane.view, 4 * x + (frac & 3), 4 * 200 + (frac >> 2), size, size, block, 16);
    benchmark::DoNotOptimize(block);
    // x runs from 64 to 320 in steps of 16 and starts over, far enough from the borders to stay on
    // the interior path.
    x = x < 320 ? x + 16 : 64;  // neighbouring blocks, as motion compensation reads them
  }
  state.SetItemsProcessed(state.iterations() * size * size);
}
// 16 positions times 3 sizes give 48 benchmarks; range(0) is the position and range(1) the size.
BENCHMARK(BM_InterpolateLuma)->ArgsProduct({benchmark::CreateDenseRange(0, 15, 1), {4, 8, 16}});

// Blocks crossing the picture edge, which go through the edge-extended copy.
void BM_InterpolateLumaEdge(benchmark::State& state) {
  const BenchPlane plane(1920, 1088);
  Sample block[16 * 16];
  for (auto _ : state) {
    // -22 and -18 quarter samples are whole positions -6 and -5 with fraction 2 each, so the block
    // covers columns -6 to 9 and rows -5 to 10 and crosses both the left and the top edge.
    InterpolateLuma(plane.view, -4 * 6 + 2, -4 * 5 + 2, 16, 16, block, 16);
    benchmark::DoNotOptimize(block);
  }
  state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_InterpolateLumaEdge);

void BM_InterpolateChroma(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  const BenchPlane plane(960, 544);
  Sample block[16 * 16];
  int x = 32;
  for (auto _ : state) {
    // Chroma coordinates are in eighths of a sample, hence the factor 8; the fractions 3 and 5 are
    // both nonzero, so interpolation is needed in both directions.
    InterpolateChroma(plane.view, 8 * x + 3, 8 * 100 + 5, size, size, block, 16);
    benchmark::DoNotOptimize(block);
    x = x < 160 ? x + 8 : 32;
  }
  state.SetItemsProcessed(state.iterations() * size * size);
}
BENCHMARK(BM_InterpolateChroma)->Arg(2)->Arg(4)->Arg(8);

void BM_WeightBlocks16x16(benchmark::State& state) {
  std::vector<Sample> p0(256, 90), p1(256, 170), out(256);
  const PredWeights wp = {5, 40, 24, 3, -2};
  for (auto _ : state) {
    WeightBlocks(p0.data(), 16, p1.data(), 16, wp, 16, 16, out.data(), 16);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_WeightBlocks16x16);

IntraNeighbours BenchNeighbours() {
  IntraNeighbours nb;
  // With every neighbour marked present, each prediction mode has the samples it needs, including
  // the diagonal ones that read above and to the right.
  nb.hasUpLeft = nb.hasUp = nb.hasUpRight = nb.hasLeft = nb.hasLeftLower = true;
  std::mt19937 rng(3);
  nb.upLeft = static_cast<Sample>(rng());
  for (Sample& s : nb.up) s = static_cast<Sample>(rng());
  for (Sample& s : nb.left) s = static_cast<Sample>(rng());
  return nb;
}

// Intra_4x4 and Intra_8x8 (with its reference filtering) in mode range(0).
void BM_PredictIntra4x4(benchmark::State& state) {
  const IntraNeighbours nb = BenchNeighbours();
  Sample block[16 * 16];
  for (auto _ : state) {
    PredictIntra4x4(static_cast<int>(state.range(0)), nb, block, 16);
    benchmark::DoNotOptimize(block);
  }
}
// H.264 defines nine Intra_4x4 modes, 0 to 8, and as many for Intra_8x8, but only four for
// Intra_16x16.
BENCHMARK(BM_PredictIntra4x4)->DenseRange(0, 8);

void BM_PredictIntra8x8(benchmark::State& state) {
  const IntraNeighbours nb = BenchNeighbours();
  Sample block[16 * 16];
  for (auto _ : state) {
    PredictIntra8x8(static_cast<int>(state.range(0)), nb, block, 16);
    benchmark::DoNotOptimize(block);
  }
}
BENCHMARK(BM_PredictIntra8x8)->DenseRange(0, 8);

void BM_PredictIntra16x16(benchmark::State& state) {
  const IntraNeighbours nb = BenchNeighbours();
  Sample block[16 * 16];
  for (auto _ : state) {
    PredictIntra16x16(static_cast<int>(state.range(0)), nb, block, 16);
    benchmark::DoNotOptimize(block);
  }
}
BENCHMARK(BM_PredictIntra16x16)->DenseRange(0, 3);

// N is the side of the block, so the result holds N * N values from -1000 to 1000, the same ones
// on each call because the seed is fixed.
template <int N>
std::vector<int> RandomCoefficients() {
  std::mt19937 rng(2);
  std::vector<int> d(N * N);
  for (int& v : d) v = static_cast<int>(rng() % 2001) - 1000;
  return d;
}

void BM_InverseTransform4x4(benchmark::State& state) {
  const std::vector<int> d = RandomCoefficients<4>();
  int r[16];
  for (auto _ : state) {
    // d is const, so the transform cannot modify its input and every iteration works on the same
    // coefficients.
    InverseTransform4x4(d.data(), r);
    benchmark::DoNotOptimize(r);
  }
  // One item is a whole block here, so the rate cannot be compared directly with the per-sample
  // rates of the interpolation benchmarks.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InverseTransform4x4);

void BM_InverseTransform8x8(benchmark::State& state) {
  const std::vector<int> d = RandomCoefficients<8>();
  int r[64];
  for (auto _ : state) {
    InverseTransform8x8(d.data(), r);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InverseTransform8x8);

// Residual addition of a block of size range(0) into a picture.
void BM_AddResidual(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  std::vector<Sample> pred(16 * 16, 120);
  // 16 rows of 64 samples, enough for the largest block at the picture stride of 64 passed below.
  std::vector<Sample> picture(64 * 16);
  std::vector<int> r(size * size, 7);
  for (auto _ : state) {
    // The prediction keeps a stride of 16 for every size, while the residual is packed with a
    // stride of size. The sums are 120 + 7 = 127, within the 8-bit range.
    AddResidual(pred.data(), 16, r.data(), size, size, size, picture.data(), 64);
    benchmark::DoNotOptimize(picture.data());
  }
  state.SetItemsProcessed(state.iterations() * size * size);
}
BENCHMARK(BM_AddResidual)->Arg(4)->Arg(8)->Arg(16);

}  // namespace
}  // namespace kelo
