// Intra prediction of luma blocks (4x4, 8x8, 16x16; also Cb and Cr of 4:4:4 pictures) and of
// the chroma blocks of 4:2:0 and 4:2:2 pictures.
//
// The predictors are pure functions of the neighbouring samples p[-1,-1], p[x,-1] and p[-1,y],
// gathered by the caller together with their availability, so that frame, field and MBAFF
// neighbours (which may lie on arbitrary rows) all go through the same kernels.
#pragma once

#include <cstddef>

#include "base/sample.h"

namespace kelo {

// Mode numbers of Intra_4x4 and Intra_8x8.
enum IntraNxNMode : int {
  kIntraVertical = 0,
  kIntraHorizontal = 1,
  kIntraDc = 2,
  kIntraDiagonalDownLeft = 3,
  kIntraDiagonalDownRight = 4,
  kIntraVerticalRight = 5,
  kIntraHorizontalDown = 6,
  kIntraVerticalLeft = 7,
  kIntraHorizontalUp = 8,
};

// Mode numbers of Intra_16x16.
enum Intra16x16Mode : int {
  kIntra16x16Vertical = 0,
  kIntra16x16Horizontal = 1,
  kIntra16x16Dc = 2,
  kIntra16x16Plane = 3,
};

// Mode numbers of intra_chroma_pred_mode.
enum IntraChromaMode : int {
  kIntraChromaDc = 0,
  kIntraChromaHorizontal = 1,
  kIntraChromaVertical = 2,
  kIntraChromaPlane = 3,
};

// The reference samples of one block and their availability ("available for Intra
// prediction": the neighbour exists and, with constrained_intra_pred_flag, is intra coded).
// Only samples whose flag is set are read; the predictors substitute the others.
template <typename S>
struct IntraNeighboursOf {
  S upLeft = kSampleDefault;  // p[-1,-1]
  S up[32] = {};              // p[x,-1]: x < N (up), N <= x < 2N (up-right, 4x4 and 8x8)
  S left[16] = {};            // p[-1,y]
  bool hasUpLeft = false;
  bool hasUp = false;         // p[0..N-1,-1]
  bool hasUpRight = false;    // p[N..2N-1,-1] (4x4 and 8x8 only)
  bool hasLeft = false;       // p[-1,y] for the whole column; chroma: its upper half
  bool hasLeftLower = false;  // chroma of 4:2:0 and 4:2:2 only: the lower half of the column
};
using IntraNeighbours = IntraNeighboursOf<Sample>;

// Read the available neighbours of a block from a plane: `block` points at the block's top-left
// sample and `stride` is the distance between its rows (twice the frame stride for a field
// macroblock of an MBAFF frame). Only samples whose flags are set are read. The caller may
// replace any sample afterwards, e.g. the up-left sample of a frame macroblock whose left
// neighbour pair is a field pair, which lies on another row.
// Square blocks of `size` 4, 8 or 16: size up samples, size up-right ones, size left ones.
template <typename S>
void GatherIntraNeighbours(const S* block, ptrdiff_t stride, int size, IntraNeighboursOf<S>& nb);
// Chroma blocks of 4:2:0 and 4:2:2 (width 8, height 8 or 16): 8 up samples and the two halves
// of the left column.
template <typename S>
void GatherChromaNeighbours(const S* block, ptrdiff_t stride, int height, IntraNeighboursOf<S>& nb);

// Mode checks: raise the fatal stream error (StreamError) of a mode outside its range or of a
// mode whose required neighbours are not available. The predictors below call them first.
template <typename S>
void CheckIntra4x4Mode(int mode, const IntraNeighboursOf<S>& nb);
template <typename S>
void CheckIntra8x8Mode(int mode, const IntraNeighboursOf<S>& nb);
template <typename S>
void CheckIntra16x16Mode(int mode, const IntraNeighboursOf<S>& nb);
template <typename S>
void CheckIntraChromaMode(int mode, const IntraNeighboursOf<S>& nb);

// Each predictor writes the block into dst (rows `stride` apart); samples of the given depth.
template <typename S>
void PredictIntra4x4(int mode, const IntraNeighboursOf<S>& nb, S* dst, ptrdiff_t stride,
                     const SampleDepth<S>& depth = {});
// Filters the reference samples (FilterIntra8x8References) before predicting.
template <typename S>
void PredictIntra8x8(int mode, const IntraNeighboursOf<S>& nb, S* dst, ptrdiff_t stride,
                     const SampleDepth<S>& depth = {});
template <typename S>
void PredictIntra16x16(int mode, const IntraNeighboursOf<S>& nb, S* dst, ptrdiff_t stride,
                       const SampleDepth<S>& depth = {});
// Chroma block of width 8 and height 8 (4:2:0) or 16 (4:2:2).
template <typename S>
void PredictIntraChroma(int mode, const IntraNeighboursOf<S>& nb, int height, S* dst,
                        ptrdiff_t stride, const SampleDepth<S>& depth = {});

// The reference sample filtering of Intra_8x8 prediction: returns the filtered samples p'.
// Unavailable samples come back substituted; up-right samples substituted from p[7,-1] count
// as available, every other flag is unchanged.
// `mid` is the value of unavailable samples (1 << (BitDepth - 1)).
template <typename S>
IntraNeighboursOf<S> FilterIntra8x8References(const IntraNeighboursOf<S>& nb,
                                              int mid = kSampleDefault);

}  // namespace kelo
