// Inflating zlib data (Matroska's zlib content compression).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelo {

// Inflates the zlib stream `data` into `out`; false when it is damaged, incomplete, or would
// grow beyond `maxBytes`.
bool InflateZlib(const uint8_t* data, size_t size, size_t maxBytes, std::vector<uint8_t>& out);

}  // namespace kelo
