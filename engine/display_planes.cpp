/*
 * Turns planes of wider samples into 8-bit copies, by shift or by window, and caches each copy
 * under its source's memory layout so that repeated requests return the same plane.
 */
#include "engine/display_planes.h"

#include <algorithm>

namespace kelo {

Plane DisplayPlaneOf(const Plane& wide, int bitDepth, const DisplayMapping& mapping) {
  Plane out(wide.width(), wide.height());
  const int shift = bitDepth - 8;
  const int range = std::max(mapping.high - mapping.low, 1);
  for (int y = 0; y < wide.height(); ++y) {
    const WideSample* from = wide.rowOf<WideSample>(y);
    Sample* to = out.row(y);
    if (mapping.shift()) {
      for (int x = 0; x < wide.width(); ++x) to[x] = static_cast<Sample>(from[x] >> shift);
      continue;
    }
    for (int x = 0; x < wide.width(); ++x) {
      const int v = std::clamp(int{from[x]}, mapping.low, mapping.high) - mapping.low;
      // Adding half the range rounds to nearest: with low 100 and high 300, sample 150 gives (50 *
      // 255 + 100) / 200 = 64.
      to[x] = static_cast<Sample>((v * 255 + range / 2) / range);
    }
  }
  return out;
}

const Plane& DisplayPlanes::Of(const Plane& source, int bitDepth,
                               const DisplayMapping& mapping) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(entries_, [&](const Entry& e) { return !(e.mapping == mapping); });
  for (const Entry& e : entries_) {
    if (e.rows == source.rowBytes(0) && e.stride == source.stride() && e.height == source.height())
      return *e.plane;
  }
  // The copy lives behind a pointer, so references returned earlier stay valid when the vector
  // grows.
  entries_.push_back({source.rowBytes(0), source.stride(), source.height(), mapping,
                      std::make_unique<Plane>(DisplayPlaneOf(source, bitDepth, mapping))});
  return *entries_.back().plane;
}

}  // namespace kelo
