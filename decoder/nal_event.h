// What the decoder tells its observer about every NAL unit and every finished picture.
#pragma once

#include <cstdint>

namespace kelo {

// One event per NAL unit consumed and one per finished picture (nalUnitType 0, length 0,
// endPosition 0, newPicture 1, pictureNumber = the new decoding count).
struct NalEvent {
  int nalUnitType = 0;
  int length = 0;           // bytes of the NAL unit without its start code
  int64_t endPosition = 0;  // input offset just behind the NAL unit
  int pictureNumber = 0;    // decoding number the event belongs to
  int newPicture = 0;       // 1 when the event begins a new picture in decoding order
};

}  // namespace kelo
