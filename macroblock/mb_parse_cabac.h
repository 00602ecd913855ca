// The parts of macroblock parsing that only CABAC slices have: mb_skip_flag and
// mb_field_decoding_flag with their context increments.
#pragma once

#include "macroblock/mb_parse.h"

namespace kelo {

// MbRecord::nzBits bit of the coded_block_flag of a DC block (Intra16x16 DC, chroma DC); bits
// 0..15 hold the 4x4 blocks (chroma AC: 2 columns).
inline constexpr int kCbfDcBit = 16;

// mb_skip_flag of the macroblock `mb` (its neighbours and field flag set).
bool ReadMbSkipFlag(MbLayer& layer, const MbRecord& mb);
// mb_field_decoding_flag of the pair of `mb`.
bool ReadFieldDecodingFlag(MbLayer& layer, const MbRecord& mb);

}  // namespace kelo
