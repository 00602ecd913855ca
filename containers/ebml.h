// EBML variable-length integers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelo {

enum class EbmlStatus {
  kOk = 0,
  kEnd = -1,        // no byte left
  kCorrupt = -2,    // no length marker within the allowed length
  kTruncated = -3,  // the data ends inside the number
};

struct EbmlNumber {
  uint64_t value = 0;
  int length = 0;
  bool unknownSize = false;  // a size with every value bit set
};

// Reads a number from at most `size` bytes: the leading zero bits of the first byte plus one
// give its length (at most maxLength). IDs keep their marker bit (keepMarker), sizes drop it.
EbmlStatus ParseEbml(const uint8_t* data, size_t size, int maxLength, bool keepMarker,
                     EbmlNumber* number);

}  // namespace kelo
