// Direct prediction of B macroblocks (8.4.1.2): spatial and temporal.
#pragma once

#include "macroblock/mb_parse.h"

namespace kelo {

// Motion of every 4x4 block of a B_Skip or B_Direct_16x16 macroblock.
void DeriveDirectMacroblock(MbLayer& layer, MbRecord& mb);

// Motion of the direct quadrants (sub_mb_type B_Direct_8x8) of a B_8x8 macroblock.
void DeriveDirectQuadrants(MbLayer& layer, MbRecord& mb);

}  // namespace kelo
