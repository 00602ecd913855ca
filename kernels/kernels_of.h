// The kernel table of a sample depth, for code written as templates over the sample type (not
// for the SIMD sources, which include no inline function of another folder).
#pragma once

#include "base/sample.h"
#include "kernels/sample_kernels.h"

namespace kelo {

// The active table for 8-bit samples; the plain table of the depth for wider ones.
inline const SampleKernels& KernelsOf(const SampleDepth<Sample>& /*always 8 bits*/) {
  return Kernels();
}
inline const WideSampleKernels& KernelsOf(const SampleDepth<WideSample>& depth) {
  return WideKernels(depth.bits);
}

}  // namespace kelo
