// 8-bit copies of planes of wider samples, for the display library, which shows 8-bit planes.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "records/decoded_picture.h"

namespace kelo {

// An 8-bit plane of the samples of a 16-bit plane of bitDepth bits, each shifted right by
// bitDepth - 8.
Plane DisplayPlaneOf(const Plane& wide, int bitDepth);

// The 8-bit copies of the planes of one picture and its stages, made when first asked for and
// kept with the picture's record.
class DisplayPlanes {
 public:
  // The copy of `source` (a plane of the picture or of one of its stages).
  const Plane& Of(const Plane& source, int bitDepth) const;

 private:
  struct Entry {
    const uint8_t* rows;  // the source's first row, stride and height: field views of a
    ptrdiff_t stride;     // frame share its samples
    int height;
    std::unique_ptr<Plane> plane;
  };
  mutable std::mutex mutex_;
  mutable std::vector<Entry> entries_;
};

}  // namespace kelo
