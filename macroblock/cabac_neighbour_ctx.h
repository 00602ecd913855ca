// The parts of the CABAC context index increments that come from the neighbouring
// macroblocks, partitions and blocks of the current macroblock (9.3.3.1.1), read from the
// compact MbRecords of the picture and its motion.
#pragma once

#include "macroblock/cabac_syntax.h"
#include "macroblock/mb_parse.h"

namespace kelo {

// MbRecord::nzBits bit of the coded_block_flag of a DC block (Intra16x16 DC, chroma DC); bits
// 0..15 hold the 4x4 blocks (4x4 raster; chroma AC: 2 columns).
inline constexpr int kCbfDcBit = 16;

// mb_skip_flag: neighbours A and B available and not skipped (9-7).
int MbSkipFlagCtxInc(const MbLayer& layer, const MbRecord& mb);
// mb_field_decoding_flag: neighbouring pairs A and B available and field pairs (9-8).
int FieldDecodingFlagCtxInc(const MbLayer& layer, const MbRecord& mb);
// mb_type of I slices and the suffix of SI slices: neighbours available and not I_NxN.
int MbTypeICtxInc(const MbLayer& layer, const MbRecord& mb);
// The prefix of mb_type in SI slices: neighbours available and not SI.
int MbTypeSiPrefixCtxInc(const MbLayer& layer, const MbRecord& mb);
// mb_type of B slices: neighbours available and neither B_Skip nor B_Direct_16x16.
int MbTypeBCtxInc(const MbLayer& layer, const MbRecord& mb);
// transform_size_8x8_flag: neighbours available with the flag set.
int TransformSize8x8FlagCtxInc(const MbLayer& layer, const MbRecord& mb);
// intra_chroma_pred_mode: neighbours available, intra but not I_PCM, with a mode other than DC.
int IntraChromaPredModeCtxInc(const MbLayer& layer, const MbRecord& mb);

// ref_idx_lX of the partition whose first 4x4 block is (layer.partitionBx, partitionBy):
// condTermFlagA + 2 * condTermFlagB (9-14).
int RefIdxCtxInc(const MbLayer& layer, const MbRecord& mb, int list);
// absMvdCompA + absMvdCompB of mvd_lX component `component` for that partition, with the
// MBAFF scaling of the vertical component (9-15, 9-16).
int AbsMvdSum(const MbLayer& layer, const MbRecord& mb, int list, int component);

// condTermFlagN of coded_block_pattern for the neighbours outside the macroblock (9.3.3.1.1.4).
CbpNeighbourTerms CodedBlockPatternTerms(const MbLayer& layer, const MbRecord& mb);

// coded_block_flag of the block of `kind` (ResidualKind) at (bx, by) in colour component
// `plane` (4x4 units; 8x8 units for kResidualLuma8x8; DC blocks (0, 0)):
// condTermFlagA + 2 * condTermFlagB (9.3.3.1.1.9).
int CodedBlockFlagCtxInc(const MbLayer& layer, const MbRecord& mb, int kind, int plane, int bx,
                         int by);

}  // namespace kelo
