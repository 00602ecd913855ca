// The state of the picture and slice being decoded that the driver keeps between slices and
// pictures, and the values of the last decoded slice that the first-slice test compares.
#pragma once

#include <climits>
#include <cstdint>

#include "decoder/poc.h"
#include "records/position_record.h"
#include "syntax/slice_header.h"

namespace kelo {

// The first-slice test (7.4.1.2.4): does the slice of `h` start a new picture after the
// decoded slice `previous` (null: none since the start or a restart)? `picOrderCntType` is that
// of the active SPS.
bool StartsNewPicture(const SliceHeader* previous, const SliceHeader& h, int picOrderCntType);

// How decoding started: an IDR slice or a recovery point must come first. It outlives an IDR
// picture, so a decoder resumed behind one takes it over (DecoderCarry).
struct RecoveryState {
  bool found = false;               // decoding has begun (at an IDR slice or a recovery point)
  bool nonConformingStart = false;  // it began at a recovery point
  bool pending = false;             // a recovery point SEI waits for its slice
  int frameCnt = 0;                 // recovery_frame_cnt of that message
  int frameNum = -1;                // frame_num of the recovery frame
  int poc = INT_MAX;                // its order count once decoded

  bool operator==(const RecoveryState&) const = default;
};

struct DecoderState {
  // Position in the picture being decoded.
  int currentMbAddr = 0;
  // The macroblock slice data decoding is at (after an error, the one that failed until
  // decoding resumes); -1 outside slice data.
  int sliceDataMbAddr = -1;
  int decodedMbCount = 0;
  int currentSliceNumber = 0;

  // Frame numbers.
  unsigned prevRefFrameNum = 0;
  int trackedFrameNum = 0;  // frame_num of the last slice not discarded as redundant

  // Order counts of the current picture.
  PocResult poc;

  RecoveryState recovery;

  // Counting and the SyntaxFile markers.
  int decodedCount = 0;
  bool firstPicture = true;  // the first-slice test of the first picture numbers it 1
  int lastSectionNumber = 0;
  int64_t syntaxSectionStart = 0;
  PositionRecord position;
};

}  // namespace kelo
