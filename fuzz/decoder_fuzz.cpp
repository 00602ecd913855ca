// Arbitrary bytes as an Annex B stream through the whole engine: open, then step through every
// picture. Streams whose parameter sets describe pictures larger than 64x64 macroblocks are
// skipped to keep the fuzzer's memory small; the decoder's own bounds (kLimits) are far larger
// and are covered by the tests of hostile streams.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "base/errors.h"
#include "engine/session.h"
#include "syntax/header_walk.h"
#include "syntax/nal_reader.h"

namespace {

constexpr int kMaxMbs = 64 * 64;
constexpr int kMaxSteps = 200;

bool PicturesAreSmall(const std::string& path) {
  kelo::SilentReporter reporter;
  try {
    auto reader = kelo::NalReader::Open(path, kelo::NalReader::kAnnexB, reporter);
    kelo::HeaderWalker walker(*reader, false);
    kelo::HeaderWalkUnit unit;
    while (walker.Next(unit)) {
      if (unit.nal->nalUnitType != 7 || unit.parameterSetId < 0) continue;
      const kelo::SeqParamSet& sps = walker.sets().sps(unit.parameterSetId);
      // Widened before adding: the reader stores an oversized ue(v) as INT32_MAX.
      const int64_t mbs = (int64_t{sps.pic_width_in_mbs_minus1} + 1) *
                          (int64_t{sps.pic_height_in_map_units_minus1} + 1) * 2;
      if (mbs > kMaxMbs) return false;
    }
  } catch (const kelo::StreamError&) {
    return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = memfd_create("decoder_fuzz", 0);
  if (fd < 0) return 0;
  size_t written = 0;
  while (written < size) {
    ssize_t n = write(fd, data + written, size - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (PicturesAreSmall(path)) {
    kelo::AnalysisSession session;
    if (session.Open(path, 0, "/dev/null")) {
      for (int i = 0; i < kMaxSteps && session.NextPicture() == 0; ++i) {
      }
    }
  }
  close(fd);
  return 0;
}
