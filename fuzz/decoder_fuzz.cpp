// Arbitrary bytes as an Annex B stream through the whole engine: open, then step through every
// picture. The session's limits keep the fuzzer's memory small (pictures of at most 64x64
// macroblocks, a budget of 512 MB); the default bounds are covered by the tests of hostile
// streams.
#include <cstdint>
#include <span>

#include "engine/session.h"

namespace {

constexpr int kMaxSteps = 200;

kelo::Limits SmallLimits() {
  kelo::Limits limits;
  limits.maxFrameSizeInMbs = 64 * 64;
  limits.memoryBudgetBytes = int64_t{512} << 20;
  return limits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kelo::AnalysisSession session(SmallLimits());
  if (session.OpenBytes(std::span<const uint8_t>(data, size), 0, "/dev/null")) {
    for (int i = 0; i < kMaxSteps && session.NextPicture() == 0; ++i) {
    }
  }
  return 0;
}
