// A view of a reference sample plane, as inter prediction reads it.
#pragma once

#include <cstddef>

#include "base/sample.h"

namespace kelo {

// A reference sample plane. For field prediction the caller passes a field view: the first row
// of the field, twice the frame stride and half the frame height.
template <typename S>
struct RefPlaneOf {
  const S* samples = nullptr;
  int width = 0;
  int height = 0;
  ptrdiff_t stride = 0;
};
using RefPlane = RefPlaneOf<Sample>;

}  // namespace kelo
