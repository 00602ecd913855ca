// Arbitrary bytes through the NAL reader (Annex B or RTP, chosen by the first byte), the
// parameter set parsers and the slice header reader.
#include <cstdint>
#include <span>

#include "base/errors.h"
#include "syntax/header_walk.h"
#include "syntax/nal_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int kind = data[0] & 1;
  kelo::SilentReporter reporter;
  try {
    auto reader =
        kelo::NalReader::OpenBytes(std::span<const uint8_t>(data + 1, size - 1), kind, reporter);
    kelo::HeaderWalker walker(*reader, true);
    kelo::HeaderWalkUnit unit;
    while (walker.Next(unit)) {
    }
  } catch (const kelo::StreamError&) {
  }
  return 0;
}
