// CABAC readers of the macroblock-layer syntax elements other than residual blocks:
// binarisation (9.3.2) and context index selection (9.3.3.1).
//
// The parts of ctxIdxInc that depend on neighbouring macroblocks are inputs: the caller
// derives condTermFlagA/B (or their sums) from its own neighbour data as 9.3.3.1.1 says
// and passes ctxIdxInc = condTermFlagA + condTermFlagB (or + 2 * condTermFlagB where noted).
// Every reader returns the syntax element's value in the standard's numbering.
#pragma once

#include <cstdint>

#include "macroblock/cabac_engine.h"

namespace kelo {

// Longest unary ref_idx read (a corrupt stream could otherwise run on); callers check the
// value against num_ref_idx_active.
inline constexpr int kCabacMaxRefIdx = 32;
// Longest unary mb_qp_delta code read; the caller checks the range of the value.
inline constexpr int kCabacMaxMbQpDeltaBins = 128;

// mb_skip_flag (1 = skipped). ctxIdxInc: neighbours A, B available and not skipped (9-7).
bool CabacReadMbSkipFlag(CabacDecoder& d, bool bSlice, int ctxIdxInc);

// mb_field_decoding_flag. ctxIdxInc: neighbour pairs A, B available and field pairs (9-8).
bool CabacReadMbFieldDecodingFlag(CabacDecoder& d, int ctxIdxInc);

// mb_type of an I slice: 0 I_NxN, 1..24 Intra_16x16, 25 I_PCM (found with DecodeTerminate;
// the caller then reads the samples with CabacReadPcmByte and calls CabacStart).
// ctxIdxInc: neighbours available and not I_NxN (9-9).
int CabacReadMbTypeI(CabacDecoder& d, int ctxIdxInc);
// mb_type of an SI slice: 0 SI, 1..26 the I types plus 1. prefixCtxIdxInc: neighbours
// available and not SI; suffixCtxIdxInc: as for I slices.
int CabacReadMbTypeSI(CabacDecoder& d, int prefixCtxIdxInc, int suffixCtxIdxInc);
// mb_type of a P or SP slice: 0..3 inter (4 is never coded), 5..30 intra (5 + I type), in
// the standard's numbering (no offset).
int CabacReadMbTypeP(CabacDecoder& d);
// mb_type of a B slice: 0..22 inter, 23..48 intra (23 + I type).
// ctxIdxInc: neighbours available and neither B_Skip nor B_Direct_16x16 (9-9).
int CabacReadMbTypeB(CabacDecoder& d, int ctxIdxInc);

// sub_mb_type: P 0..3, B 0..12.
int CabacReadSubMbTypeP(CabacDecoder& d);
int CabacReadSubMbTypeB(CabacDecoder& d);

// ref_idx_l0 / ref_idx_l1, at most kCabacMaxRefIdx.
// ctxIdxInc = condTermFlagA + 2 * condTermFlagB (9-14): the neighbour partition uses the list
// with ref_idx > 0 (> 1 for a field neighbour of a frame macroblock in an MBAFF frame);
// skipped, direct, intra and unavailable neighbours give 0.
int CabacReadRefIdx(CabacDecoder& d, int ctxIdxInc);

// One component of mvd_l0 / mvd_l1 (component 0 horizontal, 1 vertical).
// absMvdSum = absMvdCompA + absMvdCompB of the neighbour partitions (9-15 to 9-17, with the
// MBAFF scaling of the vertical component); ctxIdxInc is 0 below 3, 1 up to 32, else 2.
int CabacReadMvd(CabacDecoder& d, int component, int absMvdSum);

// mb_qp_delta. prevMbQpDeltaNonZero: the previous macroblock of the slice in decoding order
// exists, is not skipped or I_PCM, has coded residual (Intra_16x16 or a non-zero cbp) and
// had mb_qp_delta != 0 (9.3.3.1.1.5).
int CabacReadMbQpDelta(CabacDecoder& d, bool prevMbQpDeltaNonZero);

// intra_chroma_pred_mode 0..3. ctxIdxInc: neighbours available, intra, not I_PCM, with a
// non-zero intra_chroma_pred_mode (9-18).
int CabacReadIntraChromaPredMode(CabacDecoder& d, int ctxIdxInc);

// prev_intra4x4_pred_mode_flag / prev_intra8x8_pred_mode_flag and rem_intra*_pred_mode:
// -1 when the flag is 1 (use the predicted mode), else rem 0..7.
int CabacReadIntraPredMode(CabacDecoder& d);

// condTermFlagN of coded_block_pattern (9.3.3.1.1.4) for the neighbours outside the
// macroblock. Luma: 1 when the neighbouring 8x8 block is available, not I_PCM, and not
// coded (its macroblock is skipped or its CodedBlockPatternLuma bit is 0). Neighbours
// inside the macroblock come from the bins already decoded.
struct CbpNeighbourTerms {
  uint8_t lumaA[2] = {0, 0};  // left neighbours of 8x8 blocks 0 and 2
  uint8_t lumaB[2] = {0, 0};  // upper neighbours of 8x8 blocks 0 and 1
  // Chroma, per neighbour macroblock: [0] for bin 0 (I_PCM, or not skipped with
  // CodedBlockPatternChroma != 0), [1] for bin 1 (I_PCM, or not skipped with
  // CodedBlockPatternChroma == 2); 0 when unavailable.
  uint8_t chromaA[2] = {0, 0};
  uint8_t chromaB[2] = {0, 0};
};
// coded_block_pattern: CodedBlockPatternLuma | CodedBlockPatternChroma << 4; the chroma
// part is read only for ChromaArrayType 1 and 2.
int CabacReadCodedBlockPattern(CabacDecoder& d, const CbpNeighbourTerms& terms,
                               int chromaArrayType);

// transform_size_8x8_flag. ctxIdxInc: neighbours available with the flag set (9-20).
bool CabacReadTransformSize8x8Flag(CabacDecoder& d, int ctxIdxInc);

// end_of_slice_flag (DecodeTerminate).
bool CabacReadEndOfSliceFlag(CabacDecoder& d);

}  // namespace kelo
