// The instruction set levels the sample kernels are built for, the level of this machine and the
// level a setting asks for.
#pragma once

#include <vector>

namespace kelo {

enum class CpuLevel : int {
  kPlain = 0,  // the portable C kernels, the reference of every other level
  kSse41 = 1,  // SSE2 to SSE4.1 (with SSSE3)
  kAvx2 = 2,
};

// The highest level the processor supports.
CpuLevel MachineCpuLevel();

// Every level up to the machine's, lowest first (kPlain always).
std::vector<CpuLevel> AvailableCpuLevels();

// The level chosen for the value of the KELO_KERNELS setting: "plain", "sse4.1" or "avx2" ask
// for that level (never above the machine's), a missing or unknown value gives the machine's.
CpuLevel ChosenCpuLevel(const char* setting, CpuLevel machine);

const char* CpuLevelName(CpuLevel level);

}  // namespace kelo
