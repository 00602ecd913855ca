/*
 * Detects the highest instruction set level of the processor and turns a setting's text into a
 * level capped by it. Detection, listing and capping all rely on the numeric order of the levels.
 */
#include "kernels/cpu_level.h"

#include <algorithm>
#include <string_view>

namespace kelo {

CpuLevel MachineCpuLevel() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return CpuLevel::kAvx2;
  if (__builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("ssse3")) return CpuLevel::kSse41;
#endif
  return CpuLevel::kPlain;
}

std::vector<CpuLevel> AvailableCpuLevels() {
  std::vector<CpuLevel> levels;
  // Counts up from 0, so the enum values have to stay consecutive.
  for (int l = 0; l <= static_cast<int>(MachineCpuLevel()); ++l) {
    levels.push_back(static_cast<CpuLevel>(l));
  }
  return levels;
}

CpuLevel ChosenCpuLevel(const char* setting, CpuLevel machine) {
  if (setting == nullptr) return machine;
  for (const CpuLevel level : {CpuLevel::kPlain, CpuLevel::kSse41, CpuLevel::kAvx2}) {
    // Asking for "avx2" on a kSse41 machine gives kSse41.
    if (std::string_view(setting) == CpuLevelName(level)) return std::min(level, machine);
  }
  return machine;
}

const char* CpuLevelName(CpuLevel level) {
  switch (level) {
    case CpuLevel::kPlain:
      return "plain";
    case CpuLevel::kSse41:
      return "sse4.1";
    case CpuLevel::kAvx2:
      return "avx2";
  }
  return "plain";
}

}  // namespace kelo
