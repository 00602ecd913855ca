/*
 * Decodes one variable-length number from memory and reports by status whether the data was empty,
 * malformed or cut short.
 */
#include "containers/ebml.h"

namespace kelo {

EbmlStatus ParseEbml(const uint8_t* data, size_t size, int maxLength, bool keepMarker,
                     EbmlNumber* number) {
  if (size == 0) return EbmlStatus::kEnd;
  // A zero first byte ends the search at length 9, beyond the eight a number can have.
  int length = 1;
  while (length <= 8 && !(data[0] & (0x80 >> (length - 1)))) ++length;
  number->length = length;
  if (length > maxLength) return EbmlStatus::kCorrupt;
  if (static_cast<size_t>(length) > size) return EbmlStatus::kTruncated;
  uint64_t marker = 0x80u >> (length - 1);
  // The bytes 40 02 have length 2 and marker 0x40: they give 2 without the marker, 0x4002 with it.
  uint64_t value = keepMarker ? data[0] : (data[0] & (marker - 1));
  bool allOnes = (data[0] & (marker - 1)) == marker - 1;
  for (int i = 1; i < length; ++i) {
    value = (value << 8) | data[i];
    allOnes = allOnes && data[i] == 0xFF;
  }
  number->value = value;
  number->unknownSize = !keepMarker && allOnes;
  return EbmlStatus::kOk;
}

}  // namespace kelo
