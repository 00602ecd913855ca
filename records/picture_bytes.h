// What pictures of one format take in memory: the sizes the memory budget is checked with.
#pragma once

#include <cstdint>

#include "records/decoded_picture.h"

namespace kelo {

// Bytes of one frame of `format` with its analysis record, without the coefficients (whose
// size depends on the content): the samples of the picture and of its Predicted stage, the
// motion of its 4x4 blocks and the records of its macroblocks.
int64_t FrameBytes(const PictureFormat& format);

// Bytes of the Pre-LoopFilter and Residual stages of one frame of `format`, which are rebuilt
// when the picture is looked at.
int64_t RebuiltStagesBytes(const PictureFormat& format);

// Bytes of a decoded picture as it is kept: its planes, motion and per-macroblock maps.
int64_t PictureBytes(const DecodedPicture& picture);

}  // namespace kelo
