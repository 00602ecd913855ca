#include "engine/display_planes.h"

namespace kelo {

Plane DisplayPlaneOf(const Plane& wide, int bitDepth) {
  Plane out(wide.width(), wide.height());
  const int shift = bitDepth - 8;
  for (int y = 0; y < wide.height(); ++y) {
    const WideSample* from = wide.rowOf<WideSample>(y);
    Sample* to = out.row(y);
    for (int x = 0; x < wide.width(); ++x) to[x] = static_cast<Sample>(from[x] >> shift);
  }
  return out;
}

const Plane& DisplayPlanes::Of(const Plane& source, int bitDepth) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Entry& e : entries_) {
    if (e.rows == source.rowBytes(0) && e.stride == source.stride() && e.height == source.height())
      return *e.plane;
  }
  entries_.push_back({source.rowBytes(0), source.stride(), source.height(),
                      std::make_unique<Plane>(DisplayPlaneOf(source, bitDepth))});
  return *entries_.back().plane;
}

}  // namespace kelo
