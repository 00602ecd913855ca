// The sample planes of one stage of a picture. The display library sees only this header of
// the engine.
#pragma once

#include <cstddef>

#include "base/sample.h"
#include "records/position_record.h"

namespace kelo {

// Sample planes of one stage of a picture (also the image descriptor of the display library).
struct PictureView {
  int width = 0, height = 0;
  ptrdiff_t stride = 0;
  int chromaWidth = 0, chromaHeight = 0;
  ptrdiff_t chromaStride = 0;
  const Sample* luma = nullptr;  // row y starts at luma + y * stride
  const Sample* chroma[2] = {};  // Cb, Cr; null for 4:0:0
  int formatCode = 0;            // 0 4:2:0, 1 4:2:2, 2 4:4:4, 3 4:0:0
  int numbers = 0;               // decodingNumber << 16 | (POC & 0xFFFF)
  int reserved = 0;              // always 0
  int viewFlags = 0;             // bit 0 frame, 1 top field, 2 derived, 3 MBAFF frame
  PositionRecord position;
  // Streams above 8 bits: luma and chroma above are 8-bit copies for display (each sample
  // shifted right by its depth - 8); the true samples are here, laid out alike (null for 8-bit
  // streams).
  int bitDepthLuma = 8;
  int bitDepthChroma = 8;
  const WideSample* wideLuma = nullptr;
  const WideSample* wideChroma[2] = {};
};

}  // namespace kelo
