// The parts of macroblock parsing that only CABAC slices have: mb_skip_flag and
// mb_field_decoding_flag, read with their context increments from the neighbours. The
// other readers are in the table kCabacReaders (mb_parse.h).
#pragma once

#include "macroblock/mb_parse.h"

namespace kelo {

// mb_skip_flag of the macroblock `mb` (its neighbours and field flag set).
bool ReadMbSkipFlag(MbLayer& layer, const MbRecord& mb);
// mb_field_decoding_flag of the pair of `mb`.
bool ReadFieldDecodingFlag(MbLayer& layer, const MbRecord& mb);

}  // namespace kelo
