// The decoder's state between two frames, from which decoding can go on at the later frame's
// first slice without decoding anything before it again. The reference pictures are shared
// with the decoder and the picture ring, not copied.
#pragma once

#include <cstdint>
#include <optional>

#include "decoder/concealment.h"
#include "decoder/decoder_state.h"
#include "decoder/dpb.h"
#include "decoder/poc.h"
#include "syntax/parameter_sets.h"
#include "syntax/sei.h"
#include "syntax/slice_header.h"

namespace kelo {

struct DecoderRestorePoint {
  int64_t resumeOffset = 0;  // input offset of the first slice unit of the frame to decode
  ParameterSets sets;
  Dpb::Saved dpb;
  PocState poc;
  DecoderState state;  // state.decodedCount pictures were decoded before the frame
  std::optional<SliceHeader> previousSlice;
  SeiSummary seiSummary;
  ToneMapping toneMapping;
  bool toneMappingPending = false;
  bool spsSeen = false;
  Concealment concealment;

  int decodedCount() const { return state.decodedCount; }
  // Macroblocks of the pictures the point keeps alive (each counted once per point).
  int64_t Macroblocks() const;
};

// A copy of the point whose buffer holds placeholders (PlaceholderCopy of the buffer): for a
// decoder on another thread, which reads the pictures before the point for their headers only.
DecoderRestorePoint PlaceholderCopy(const DecoderRestorePoint& point);

}  // namespace kelo
