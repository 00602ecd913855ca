// One conversion of a fuzz input by one container reader, every text file enabled and
// every output thrown away.
#pragma once

#include <cstdint>
#include <cstdio>

#include "containers/demux.h"

namespace kelo {

inline int FuzzContainerReader(const uint8_t* data, size_t size, ContainerKind kind) {
  if (size == 0) return 0;  // fmemopen refuses an empty buffer
  DemuxContext context;
  context.kind = kind;
  if (!context.input.Adopt(fmemopen(const_cast<uint8_t*>(data), size, "rb"))) return 0;
  context.output.Adopt(std::fopen("/dev/null", "wb"));
  std::FILE* text = std::fopen("/dev/null", "w");
  context.structureText = text;
  context.pesText = text;
  context.infoText = text;
  context.inputSize = context.input.size();
  DemuxConvert(context);
  std::fclose(text);
  return 0;
}

}  // namespace kelo
