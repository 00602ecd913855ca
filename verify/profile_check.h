// The coding tools each profile allows (A.2), checked against what the stream's parameter sets
// and slices use, for the profile a stream names and for those its constraint_set flags add.
#pragma once

#include <vector>

#include "verify/access_units.h"
#include "verify/violation.h"

namespace kelo {

// The name of a profile_idc ("High", "Main" ...), "unknown" for others.
const char* ProfileName(int profileIdc);

// Checks every access unit; each rule is reported once, at the first access unit that breaks
// it, so a long stream does not repeat the same line.
void CheckProfiles(const std::vector<AccessUnit>& units, std::vector<Violation>& violations);

}  // namespace kelo
