/*
 * Builds the tables of sample kernels on first use and hands out references to them. Levels()
 * keeps one 8-bit table per CPU level with the chosen level, and the 8-bit accessors index into
 * it. WideKernels() keeps a separate array, one table per bit depth.
 */
#include "kernels/sample_kernels.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "base/sample.h"
#include "kernels/simd_kernels.h"

namespace kelo {
namespace {

struct KernelLevels {
  SampleKernels byLevel[3];
  CpuLevel active;
};

const KernelLevels& Levels() {
  static const KernelLevels levels = [] {
    KernelLevels l;
    l.byLevel[0] = plain::Kernels8Bit();
    l.byLevel[1] = l.byLevel[0];
    l.byLevel[2] = l.byLevel[0];
    const CpuLevel machine = MachineCpuLevel();
#if defined(__x86_64__)
    if (machine >= CpuLevel::kSse41) AddSse41Kernels(l.byLevel[1]);
    // Copied only after the SSE4.1 step, so level 2 starts from its entries; without AVX2 it stays
    // equal to level 1.
    l.byLevel[2] = l.byLevel[1];
    if (machine >= CpuLevel::kAvx2) AddAvx2Kernels(l.byLevel[2]);
#endif
    l.active = ChosenCpuLevel(std::getenv("KELO_KERNELS"), machine);
    return l;
  }();
  return levels;
}

}  // namespace

const SampleKernels& Kernels() {
  static const SampleKernels& active = Levels().byLevel[static_cast<int>(Levels().active)];
  return active;
}

CpuLevel ActiveCpuLevel() {
  return Levels().active;
}

const SampleKernels& KernelsFor(CpuLevel level) {
  const CpuLevel capped = level > MachineCpuLevel() ? MachineCpuLevel() : level;
  return Levels().byLevel[static_cast<int>(capped)];
}

const WideSampleKernels& WideKernels(int bitDepth) {
  static const auto tables = [] {
    std::array<WideSampleKernels, kMaxBitDepth - 8> t{};
    for (int depth = 9; depth <= kMaxBitDepth; ++depth)
      t[depth - 9] = plain::WideKernelsOfDepth(depth);
    return t;
  }();
  // Depths out of range are clamped: 8 gives the 9-bit table.
  return tables[std::clamp(bitDepth, 9, kMaxBitDepth) - 9];
}

}  // namespace kelo
