// Inverse transforms of the residual (4x4, 8x8, the Intra_16x16 luma DC and the chroma DC
// transforms with their scaling), the transform bypass of lossless macroblocks, and the
// construction of samples from prediction and residual.
//
// Blocks are int arrays in raster order (row i = vertical frequency, column j). Scaled
// coefficients are expected inside the 16-bit range that the dequantisers produce.
#pragma once

#include <cstddef>

#include "base/sample.h"
#include "macroblock/dequant.h"

namespace kelo {

// Residual of a 4x4 block: the inverse core transform of the scaled coefficients d, then
// r = (h + 32) >> 6.
void InverseTransform4x4(const int d[16], int r[16]);

// Residual of an 8x8 block, r = (m + 32) >> 6.
void InverseTransform8x8(const int d[64], int r[64]);

// Intra_16x16 luma DC (also Cb and Cr of 4:4:4): inverse Hadamard of the 4x4 DC levels c, then
// the scaling with LevelScale4x4(qP % 6, 0, 0). dc[i * 4 + j] belongs to the 4x4 block in block
// row i and column j.
void InverseLumaDc(const int c[16], int qP, const LevelScale4x4& ls, int dc[16],
                   int bound = kCoeffMax);

// Chroma DC of 4:2:0: the 2x2 transform of c (raster) and its scaling with QP'c; dc[i * 2 + j]
// belongs to chroma4x4BlkIdx i * 2 + j.
void InverseChromaDc420(const int c[4], int qP, const LevelScale4x4& ls, int dc[4],
                        int bound = kCoeffMax);

// Chroma DC of 4:2:2: the 2x4 transform of c (raster, 2 wide and 4 high; kChromaDc422Scan maps
// the coded levels) and its scaling with QP'c + 3; dc[i * 2 + j] belongs to chroma4x4BlkIdx
// i * 2 + j.
void InverseChromaDc422(const int c[8], int qP, const LevelScale4x4& ls, int dc[8],
                        int bound = kCoeffMax);

// Intra residual transform bypass of lossless blocks with horizontal or vertical intra
// prediction: accumulates the residual r (width x height, rows `stride` apart) along each row
// (horizontal) or down each column (vertical). Without DPCM the lossless residual is the
// coefficient block itself. Sums are clamped to -bound - 1 .. bound.
void TransformBypassDpcm(int* r, int stride, int width, int height, bool horizontal,
                         int bound = kCoeffMax);

// Constructed samples: dst = Clip1(pred + r) for a width x height block (r rows `rStride`
// apart) of samples of the given depth. dst must not overlap pred or r.
template <typename S>
void AddResidual(const S* pred, ptrdiff_t predStride, const int* r, int rStride, int width,
                 int height, S* dst, ptrdiff_t dstStride, const SampleDepth<S>& depth = {});

}  // namespace kelo
