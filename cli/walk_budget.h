// How many sessions a batch command walks a stream with, so that their pictures stay within
// the memory budget together: each session of a walk keeps its own buffer of frames.
#pragma once

#include <string>

#include "base/limits.h"

namespace kelo::cli {

// At most `jobs`, and no more sessions than `limits.memoryBudgetBytes` holds of the largest
// sequence of the Annex B stream at `path` (kind 0; other kinds are walked by one session
// anyway): each session counted with its buffer frames, the picture being decoded, the picture
// the walk reads and a frame of free planes. At least 1.
int WorkersWithinBudget(const std::string& path, int kind, int jobs,
                        const Limits& limits = kLimits);

}  // namespace kelo::cli
