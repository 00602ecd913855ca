// The level limits (A.3) that the parameter sets, the access unit sizes and the removal times
// of the buffer model show: frame size, DPB size, bit rate and buffer size, macroblock rate,
// compression ratio, slices per picture and per second, and the level's flags.
#pragma once

#include <vector>

#include "verify/access_units.h"
#include "verify/hrd_model.h"
#include "verify/violation.h"

namespace kelo {

// `trace` gives the removal and output times (the first schedule's); its points may be empty
// when the stream has no usable timing.
void CheckLevels(const std::vector<AccessUnit>& units, const CpbTrace& trace,
                 std::vector<Violation>& violations);

}  // namespace kelo
