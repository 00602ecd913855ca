// Order-count-based scaling of B slices: the temporal direct scale factors (DistScaleFactor,
// 8.4.1.2.3) of every list-0 entry, with the field variants of MBAFF frames, and the implicit
// bi-prediction weights (8.4.2.3.1).
#pragma once

#include <array>
#include <cstdint>

#include "macroblock/weighted_pred.h"
#include "records/decoded_picture.h"

namespace kelo {

// DistScaleFactor of a list-0 picture: the references have the same order count.
inline constexpr int kNoDistScale = 9999;

// DistScaleFactor (8-197, 8-198, tb and td clipped to -128..127) for the current order count
// and those of the list-0 and list-1 pictures; kNoDistScale when the two are equal.
int DistScaleFactor(int currPoc, int poc0, int poc1);

// Implicit bi-prediction weights (logWD 5, offsets 0) from the order counts of the current
// picture or field and of the two references: w1 = DistScaleFactor >> 2 and w0 = 64 - w1, or
// 32 and 32 when the references have equal order counts, either is a long-term reference or
// w1 lies outside -64..128.
PredWeights ImplicitWeights(int currPoc, int poc0, int poc1, bool anyLongTerm);

// Per list set (0: frame or field picture lists 0/1; 1: top and 2: bottom field macroblocks
// of an MBAFF frame, lists 2/3 and 4/5) and list-0 index: DistScaleFactor against entry 0 of
// the matching list 1, or kNoDistScale.
struct DirectScaleTable {
  std::array<std::array<int16_t, 32>, 3> factor{};
};

// Fills the table for a B slice: currPoc is the picture's order count, topPoc/bottomPoc those
// of the frame's fields (used for the MBAFF list sets, filled only when mbaff).
void ComputeDirectScale(const RefPicLists& lists, int currPoc, int topPoc, int bottomPoc,
                        bool mbaff, DirectScaleTable& table);

}  // namespace kelo
