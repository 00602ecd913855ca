// The level limits that only the decoded macroblocks show: the vertical and horizontal motion
// vector ranges, motion vectors per two consecutive macroblocks, bi-predicted blocks below 8x8,
// the sub-macroblock reference area of the Baseline and Extended profiles and the bits of one
// macroblock (A.3.1 k) to n), A.3.2 g) to j), A.3.3 e) and f)).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/decoded_picture.h"
#include "records/picture_analysis.h"
#include "verify/dpb_model.h"
#include "verify/violation.h"

namespace kelo {

// What one picture (a frame or a field) shows of the limits, checked on its own: the limit on
// the motion vectors of two consecutive macroblocks also spans the last macroblock of the
// picture before, which MotionChecker adds in decoding order.
struct PictureMotion {
  struct Found {
    size_t address;  // the macroblock, in the picture's order of checks
    Violation violation;
  };
  std::vector<Found> found;  // by address, without the limit across two macroblocks
  // The first pair of consecutive macroblocks inside the picture above MaxMvsPer2Mb.
  std::optional<Found> mvsInside;
  // The first and the last macroblock of a slice: their MvCnt (-1 when none was checked).
  size_t firstAddress = 0;
  int firstMvCount = -1;
  int lastMvCount = -1;
  int maxMvsPer2Mb = 0;  // 0: no limit
  bool baselineMainExtended = false;
  int accessUnit = -1;
  int64_t position = -1;
};

// Checks one decoded picture with its analysis record; safe on any thread.
PictureMotion CheckPictureMotion(const DecodedPicture& picture, const PictureAnalysis& analysis);

// The reference pictures the macroblocks of a decoded picture predict from, each once, in the
// order first used.
std::vector<UsedReference> UsedReferences(const DecodedPicture& picture,
                                          const PictureAnalysis& analysis);

class MotionChecker {
 public:
  // Checks one decoded picture (a frame or a field) with its analysis record. Pictures are
  // given in decoding order.
  void Picture(const DecodedPicture& picture, const PictureAnalysis& analysis);
  // The same with the picture checked already (CheckPictureMotion).
  void Add(PictureMotion motion);

  std::vector<Violation>& violations() { return violations_; }

 private:
  std::vector<Violation> violations_;
  int previousMvCount_ = -1;  // of the last macroblock of the previous slice or picture
};

}  // namespace kelo
