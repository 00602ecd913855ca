// The makers of each level's kernel table: the plain table, and the SIMD levels that replace
// entries of the table of the level below (x86 builds only).
//
// The SIMD sources are compiled for their instruction set; they include nothing but the
// intrinsics and this folder's declarations and keep every function local, so that no inline
// function of a shared header is emitted with instructions the machine may lack.
#pragma once

#include "kernels/sample_kernels.h"

namespace kelo {

namespace plain {
SampleKernels Kernels8Bit();
// The plain kernels of 16-bit samples of a bit depth from 9 to 14.
WideSampleKernels WideKernelsOfDepth(int bitDepth);
}  // namespace plain

void AddSse41Kernels(SampleKernels& k);
void AddAvx2Kernels(SampleKernels& k);

}  // namespace kelo
