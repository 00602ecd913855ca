// The ISDB-T one-segment check: the parameter sets, the first slice header and the SEI values
// of a picture against the constraints of one-segment broadcasting, in a fixed order up to the
// first that fails.
#pragma once

#include <string>

#include "engine/session.h"
#include "syntax/pps.h"
#include "syntax/sei_summary.h"
#include "syntax/slice_header.h"
#include "syntax/sps.h"

namespace kelo {

inline constexpr const char* kOneSegSuccessText = "Check Succeeded!!! This is a ISDB-T 1seg stream";
inline constexpr const char* kOneSegSuccessCaption = "ISDB-T 1Seg Check Success";
inline constexpr const char* kOneSegFailureCaption = "ISDB-T 1Seg Check Failed";
// Asked when the picture has no slice header: Yes tests the rest.
inline constexpr const char* kOneSegNoFrameQuestion =
    "Frame not available, only test on SPS/PPS/SEI?";

struct OneSegResult {
  int failedTest = 0;  // 1 to 62; 0 when the check succeeded
  std::string text;    // the failure text, or the success text

  bool passed() const { return failedTest == 0; }
  const char* caption() const { return passed() ? kOneSegSuccessCaption : kOneSegFailureCaption; }
};

// Without a slice header (null) its tests are skipped; without an SEI summary (null) no SEI
// message counts as received.
OneSegResult CheckOneSeg(const SeqParamSet& sps, const PicParamSet& pps,
                         const SliceHeaderRecord* slice, const SeiSummary* sei);

// The check of the session's current picture (its records for fieldSel). Without a slice
// header record its tests are skipped: the viewer asks kOneSegNoFrameQuestion first.
OneSegResult CheckOneSeg(const AnalysisSession* s, int fieldSel);

}  // namespace kelo
