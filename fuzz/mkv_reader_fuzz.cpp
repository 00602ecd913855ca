// Fuzz target: the Matroska reader on arbitrary bytes.
#include "fuzz/container_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return kelo::FuzzContainerReader(data, size, kelo::ContainerKind::kMatroska);
}
