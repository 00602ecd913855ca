// Arbitrary bytes as an Annex B stream through the whole engine: open, then step through every
// picture. The session's limits keep the fuzzer's memory small (pictures of at most 64x64
// macroblocks, a budget of 512 MB).
#include <cstdint>
#include <span>

#include "fuzz/session_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kelo::AnalysisSession session(kelo::FuzzLimits(64 * 64, 512));
  kelo::DecodeFuzzInput(session, std::span<const uint8_t>(data, size), "/dev/null", 200, [] {});
  return 0;
}
