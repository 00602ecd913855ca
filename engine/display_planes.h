// 8-bit copies of planes of wider samples, for the display library, which shows 8-bit planes.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "records/decoded_picture.h"

namespace kelo {

// How samples above 8 bits become the 8 bits of the display: by default (low == high) each
// sample is shifted right by BitDepth - 8; a window maps the values low..high to 0..255
// (values below low show 0, above high 255), which makes small differences visible.
struct DisplayMapping {
  int low = 0;
  int high = 0;
  bool shift() const { return low >= high; }
  bool operator==(const DisplayMapping&) const = default;
};

// An 8-bit plane of the samples of a 16-bit plane of bitDepth bits, mapped for display.
Plane DisplayPlaneOf(const Plane& wide, int bitDepth, const DisplayMapping& mapping = {});

// The 8-bit copies of the planes of one picture and its stages, made when first asked for and
// kept with the picture's record.
class DisplayPlanes {
 public:
  // The copy of `source` (a plane of the picture or of one of its stages) with the mapping;
  // copies of another mapping are dropped.
  const Plane& Of(const Plane& source, int bitDepth, const DisplayMapping& mapping = {}) const;

 private:
  struct Entry {
    const uint8_t* rows;  // the source's first row, stride and height: field views of a
    ptrdiff_t stride;     // frame share its samples
    int height;
    DisplayMapping mapping;
    std::unique_ptr<Plane> plane;
  };
  mutable std::mutex mutex_;
  mutable std::vector<Entry> entries_;
};

}  // namespace kelo
