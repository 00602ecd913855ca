// Motion vectors as the reference decoder exports them (libavcodec, flags2 +export_mvs).
#pragma once

#include <string>
#include <vector>

namespace kelo::test {

// One exported motion vector: the block it covers (luma samples) and its list.
struct ExportedMv {
  int list;  // 0 or 1
  int x, y, w, h;
  int mvx, mvy;  // quarter samples
};

// Per output frame, the vectors of its inter blocks; nothing when libavcodec is not linked
// (available() false) or the stream cannot be decoded.
std::vector<std::vector<ExportedMv>> ExportMotionVectors(const std::string& path);
bool LibavAvailable();

}  // namespace kelo::test
