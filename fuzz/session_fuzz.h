// The session of the decoding fuzz targets: arbitrary bytes as an Annex B stream in memory,
// decoded with limits small enough for the fuzzer's memory (the default bounds are covered by
// the tests of hostile streams), for a bounded number of pictures.
#pragma once

#include <cstdint>
#include <span>

#include "engine/session.h"

namespace kelo {

// Limits of a fuzzed session: pictures of at most `maxFrameSizeInMbs` macroblocks, and a
// memory budget of `budgetMb` MB.
inline Limits FuzzLimits(int maxFrameSizeInMbs, int budgetMb) {
  Limits limits;
  limits.maxFrameSizeInMbs = maxFrameSizeInMbs;
  limits.memoryBudgetBytes = int64_t{budgetMb} << 20;
  return limits;
}

// Opens `bytes` in `session` (its syntax file at `syntaxPath`) and steps through at most
// `maxSteps` pictures, calling `onPicture` at each.
template <typename OnPicture>
void DecodeFuzzInput(AnalysisSession& session, std::span<const uint8_t> bytes,
                     const char* syntaxPath, int maxSteps, OnPicture onPicture) {
  if (!session.OpenBytes(bytes, 0, syntaxPath)) return;
  for (int i = 0; i < maxSteps && session.NextPicture() == 0; ++i) onPicture();
}

}  // namespace kelo
