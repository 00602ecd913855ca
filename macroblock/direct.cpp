#include "macroblock/direct.h"

namespace kelo {

void DeriveDirectMacroblock(MbLayer&, MbRecord&) { Fail(200, "direct prediction is not supported"); }

void DeriveDirectQuadrants(MbLayer&, MbRecord&) { Fail(200, "direct prediction is not supported"); }

}  // namespace kelo
