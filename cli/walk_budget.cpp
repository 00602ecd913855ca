#include "cli/walk_budget.h"

#include <algorithm>
#include <cstdint>

#include "base/errors.h"
#include "decoder/dpb.h"
#include "records/picture_bytes.h"
#include "syntax/bit_reader.h"
#include "syntax/nal_reader.h"
#include "syntax/nal_unit.h"
#include "syntax/sps.h"

namespace kelo::cli {

namespace {

// Bytes one walking session takes for a sequence of `sps`; 0 for a sequence the decoder
// refuses (it takes nothing).
int64_t WalkSessionBytes(const SeqParamSet& sps, const Limits& limits) {
  if (!sps.valid) return 0;
  const PictureFormat format = PictureFormatOf(sps);
  const int64_t mbs = int64_t{format.picWidthInMbs} * format.frameHeightInMbs;
  if (mbs <= 0 || mbs > limits.maxFrameSizeInMbs) return 0;
  return (int64_t{DpbSizeFromLevel(sps)} + 3) * FrameBytes(format);
}

}  // namespace

int WorkersWithinBudget(const std::string& path, int kind, int jobs, const Limits& limits) {
  if (jobs <= 1 || kind != 0) return std::max(jobs, 1);
  SilentReporter reporter;
  int64_t largest = 0;
  try {
    const std::unique_ptr<NalReader> reader = NalReader::Open(path, kind, reporter);
    NalUnit nal;
    while (!reader->AtEof()) {
      const int64_t start = reader->Tell();
      if (reader->ReadNalUnit(nal) == 0 || nal.nalUnitType != 7) continue;
      try {
        BitReader r;
        r.Attach(nal.buffer + 1, nal.length - 1, start + nal.bytesBeforeHeader + 1,
                 &nal.emulationList);
        SeqParamSet sps;
        ParseSps(r, sps, nullptr);
        largest = std::max(largest, WalkSessionBytes(sps, limits));
      } catch (const StreamError&) {
        // A damaged SPS: the decoder refuses it as well.
      }
    }
  } catch (const StreamError&) {
    // The walk reports what cannot be read.
  }
  if (largest == 0) return jobs;
  return static_cast<int>(std::clamp<int64_t>(limits.memoryBudgetBytes / largest, 1, jobs));
}

}  // namespace kelo::cli
