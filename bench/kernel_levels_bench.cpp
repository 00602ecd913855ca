// Each sample kernel at every CPU level of the machine, timed on the same inputs, with the
// speed-up of each SIMD level over the plain kernel:
//   kernel_levels_bench [FILTER]   (only the kernels whose name contains FILTER)
// Times are the best of several runs of about 20 ms each, in nanoseconds per call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "kernels/cpu_level.h"
#include "kernels/sample_kernels.h"

namespace kelo {
namespace {

// Builds a list of named kernel calls over one shared set of inputs and prints a table with a row
// per call and a column per CPU level. main() creates the inputs first, because the closures
// returned by Cases() keep a reference to them and must not outlive them. Each closure takes the
// kernel table as its argument, so Time() can run identical work with the table of any level. The
// plain kernels are timed first in each row, and the other columns divide that time by their own.
struct Case {
  std::string name;
  std::function<void(const SampleKernels&)> run;
};

// Inputs shared by the cases: a random plane (odd stride), prediction blocks and coefficients.
struct Inputs {
  // 67 is 3 more than a multiple of 16, so successive rows start at changing offsets from a
  // 16-byte boundary.
  static constexpr ptrdiff_t kStride = 67;
  std::vector<uint8_t> plane = std::vector<uint8_t>(kStride * 40);
  std::vector<uint8_t> a = std::vector<uint8_t>(256), b = std::vector<uint8_t>(256);
  std::vector<uint8_t> out = std::vector<uint8_t>(256);
  std::vector<int> residual = std::vector<int>(256);
  std::vector<int> coefficients = std::vector<int>(64);
  EdgeRows rows{};
  EdgeRowParams edge;
  Inputs() {
    std::mt19937 rng(7);
    for (uint8_t& s : plane) s = static_cast<uint8_t>(rng());
    for (uint8_t& s : a) s = static_cast<uint8_t>(rng());
    for (uint8_t& s : b) s = static_cast<uint8_t>(rng());
    // The cast comes before the subtraction because unsigned arithmetic would wrap below zero.
    // Residuals span -30 to 30, coefficients -1000 to 1000.
    for (int& v : residual) v = static_cast<int>(rng() % 61) - 30;
    for (int& v : coefficients) v = static_cast<int>(rng() % 2001) - 1000;
    // For equal i, p and q differ by 4 to 8, well below alpha; neighbouring i on one side differ
    // by at most 3, below beta.
    for (int i = 0; i < 4; ++i) {
      for (int k = 0; k < kKernelTile; ++k) {  // a smooth edge that every set filters
        rows.p[i][k] = static_cast<uint8_t>(100 + i + rng() % 3);
        rows.q[i][k] = static_cast<uint8_t>(106 + i + rng() % 3);
      }
    }
    edge.alpha = 40;
    edge.beta = 10;
    for (int k = 0; k < kKernelTile; ++k) {
      // One call covers both kinds of edge: entries 0 to 7 are not strong and have tc0 2, those
      // from 8 on are strong with tc0 -1.
      edge.tc0[k] = static_cast<int8_t>(k < 8 ? 2 : -1);
      edge.strong[k] = k >= 8;
    }
  }
  // Starts at row 4, column 4 to leave room for filter taps: a 16x16 luma block with 2 samples
  // before and 3 after touches rows and columns 2 to 22, inside the 67x40 plane.
  const uint8_t* src() const { return plane.data() + 4 * kStride + 4; }
};

std::vector<Case> Cases(Inputs& in) {
  std::vector<Case> cases;
  // The index is the width class, the base-2 logarithm of the width: class 3 is 8 samples wide.
  // The kernel tables are indexed by class, yet most calls also pass w, as the block height or the
  // residual pitch.
  const int widths[kWidthClasses] = {1, 2, 4, 8, 16};
  for (const int c : {2, 3, 4}) {
    const int w = widths[c];
    for (int frac = 0; frac < 16; ++frac) {
      cases.push_back({"luma " + std::to_string(w) + "x" + std::to_string(w) + " position " +
                           std::to_string(frac),
                       [&in, c, w, frac](const SampleKernels& k) {
                         k.luma[c][frac](in.src(), Inputs::kStride, w, in.out.data(), 16);
                       }});
    }
  }
  for (const int c : {1, 2, 3}) {
    const int w = widths[c];
    cases.push_back({"chroma " + std::to_string(w) + "x" + std::to_string(w),
                     [&in, c, w](const SampleKernels& k) {
                       k.chroma[c](in.src(), Inputs::kStride, 3, 5, w, in.out.data(), 16);
                     }});
  }
  for (const int c : {1, 2, 3}) {
    const int w = widths[c];
    cases.push_back({"chroma pair " + std::to_string(w) + "x" + std::to_string(w),
                     [&in, c, w](const SampleKernels& k) {
                       // The two outputs share rows of 16 bytes, the second starting at byte 8, so
                       // blocks up to 8 wide lie side by side without overlapping.
                       k.chromaPair[c](in.src(), in.src() + 20, Inputs::kStride, 3, 5, w,
                                       in.out.data(), in.out.data() + 8, 16);
                     }});
  }
  for (const int c : {2, 3, 4}) {
    const int w = widths[c];
    const std::string size = std::to_string(w) + "x" + std::to_string(w);
    cases.push_back({"average " + size, [&in, c, w](const SampleKernels& k) {
                       k.average[c](in.a.data(), 16, in.b.data(), 16, w, in.out.data(), 16);
                     }});
    cases.push_back({"weight " + size, [&in, c, w](const SampleKernels& k) {
                       k.weight[c](in.a.data(), 16, 45, -3, 16, 5, w, in.out.data(), 16);
                     }});
    cases.push_back({"weight2 " + size, [&in, c, w](const SampleKernels& k) {
                       k.weight2[c](in.a.data(), 16, in.b.data(), 16, 40, 24, 1, 32, 6, w,
                                    in.out.data(), 16);
                     }});
    cases.push_back({"add residual " + size, [&in, c, w](const SampleKernels& k) {
                       // The residual is packed, with a pitch of w rather than 16.
                       k.addResidual[c](in.a.data(), 16, in.residual.data(), w, w, in.out.data(),
                                        16);
                     }});
  }
  for (const int c : {3, 4}) {
    cases.push_back(
        {"intra plane " + std::to_string(widths[c]) + " wide", [&in, c](const SampleKernels& k) {
           k.intraPlane[c](-300, 40, -25, 16, in.out.data(), 16);
         }});
  }
  // The inverse transforms overwrite in.residual. They come after the "add residual" cases in the
  // list, so those still add the random values from the constructor.
  cases.push_back({"inverse 4x4", [&in](const SampleKernels& k) {
                     k.inverse4x4(in.coefficients.data(), in.residual.data());
                   }});
  cases.push_back({"inverse 8x8", [&in](const SampleKernels& k) {
                     k.inverse8x8(in.coefficients.data(), in.residual.data());
                   }});
  for (const int chroma : {0, 1}) {
    cases.push_back({chroma ? "deblock rows chroma" : "deblock rows luma",
                     [&in, chroma](const SampleKernels& k) {
                       // Each call gets a fresh copy, so filtering cannot change the input of the
                       // next call or level. The copy is part of the measured time.
                       EdgeRows r = in.rows;
                       k.filterEdgeRows[chroma](r, in.edge);
                       benchmark::DoNotOptimize(r);
                     }});
  }
  return cases;
}

// Nanoseconds per call: the best of 5 runs of about 20 ms.
double Time(const Case& c, const SampleKernels& k) {
  using Clock = std::chrono::steady_clock;
  long calls = 1;
  // Doubles the count until one run exceeds 20 ms. At 3 ns per call, 4194304 calls take 12.6 ms
  // and 8388608 take 25.2 ms, so the latter count is used below.
  for (;;) {  // calibrate
    const auto start = Clock::now();
    for (long i = 0; i < calls; ++i) {
      c.run(k);
      benchmark::ClobberMemory();
    }
    if (Clock::now() - start > std::chrono::milliseconds(20)) break;
    calls *= 2;
  }
  double best = 1e30;
  for (int repeat = 0; repeat < 5; ++repeat) {
    const auto start = Clock::now();
    for (long i = 0; i < calls; ++i) {
      c.run(k);
      benchmark::ClobberMemory();
    }
    const std::chrono::duration<double, std::nano> spent = Clock::now() - start;
    // The minimum is the run least disturbed by interrupts and other processes, which can only add
    // time.
    best = std::min(best, spent.count() / static_cast<double>(calls));
  }
  return best;
}

}  // namespace
}  // namespace kelo

int main(int argc, char** argv) {
  using namespace kelo;
  const std::string filter = argc > 1 ? argv[1] : "";
  Inputs inputs;
  const std::vector<CpuLevel> levels = AvailableCpuLevels();
  std::printf("%-28s", "kernel (ns per call)");
  for (const CpuLevel level : levels) std::printf(" %16s", CpuLevelName(level));
  std::printf("\n");
  for (const Case& c : Cases(inputs)) {
    // An empty filter is found at position 0 of any name, so without an argument every case runs.
    if (c.name.find(filter) == std::string::npos) continue;
    std::printf("%-28s", c.name.c_str());
    const double plain = Time(c, KernelsFor(CpuLevel::kPlain));
    std::printf(" %16.1f", plain);
    // Starts at 1 because the plain time is already printed: the first heading must therefore be
    // the plain level, or the columns would not match.
    for (size_t l = 1; l < levels.size(); ++l) {
      const double t = Time(c, KernelsFor(levels[l]));
      // 8 + 2 + 4 + 2 characters fill the 16 of the heading. A plain time of 12.0 and a level time
      // of 3.0 print as 3.0 (4.0x).
      std::printf(" %8.1f (%4.1fx)", t, plain / t);
    }
    std::printf("\n");
  }
  return 0;
}
