// The level limits that only the decoded macroblocks show: the vertical and horizontal motion
// vector ranges, motion vectors per two consecutive macroblocks, bi-predicted blocks below 8x8,
// the sub-macroblock reference area of the Baseline and Extended profiles and the bits of one
// macroblock (A.3.1 k) to n), A.3.2 g) to j), A.3.3 e) and f)).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "records/decoded_picture.h"
#include "records/picture_analysis.h"
#include "verify/violation.h"

namespace kelo {

class MotionChecker {
 public:
  // Checks one decoded picture (a frame or a field) with its analysis record. Pictures are
  // given in decoding order.
  void Picture(const DecodedPicture& picture, const PictureAnalysis& analysis);

  std::vector<Violation>& violations() { return violations_; }

 private:
  void Add(const PictureAnalysis& analysis, const char* clause, const char* rule,
           const std::string& values);

  std::vector<Violation> violations_;
  int previousMvCount_ = -1;  // of the last macroblock of the previous slice or picture
};

}  // namespace kelo
