// The decoded picture buffer of the hypothetical reference decoder: reference marking, storage
// and output of every decoded frame or field, once with the output times of the picture timing
// SEI (the DPB fullness against the DPB size) and once with the output order model's "bumping"
// (the output order against the order counts), and the reordering the VUI announces.
#pragma once

#include <cstdint>
#include <vector>

#include "syntax/slice_header.h"
#include "verify/access_units.h"
#include "verify/violation.h"

namespace kelo {

// A reference picture the macroblocks of a picture predict from.
struct UsedReference {
  int accessUnit = -1;  // -1: a frame without a decoding number of its own (known by its poc)
  int poc = 0;          // its low 16 bits
  bool none = false;    // "no reference picture"
  bool operator==(const UsedReference&) const = default;
};

// One decoded frame or field in decoding order, as the buffer sees it.
struct DpbPicture {
  int accessUnit = 0;
  int64_t position = -1;  // file offset of its first slice
  int structure = 0;      // 0 frame, 1 top field, 2 bottom field
  bool idr = false;
  bool reference = false;  // nal_ref_idc is not 0
  RefPicMarking marking;   // dec_ref_pic_marking() of its first slice
  unsigned frameNum = 0;
  int poc = 0;
  // From its SPS.
  int maxFrameNum = 16;
  int maxNumRefFrames = 1;
  bool gapsAllowed = false;
  int frameSizeMbs = 0;  // PicWidthInMbs * FrameHeightInMbs
  int dpbSize = 16;      // frames: max_dec_frame_buffering, or the level's MaxDpbFrames
  bool dpbSizeFromVui = false;
  int maxNumReorderFrames = -1;  // max_num_reorder_frames of the VUI; -1 when absent
  std::vector<UsedReference> references;
  // From the buffer model of the CPB; -1 without them.
  double removalTime = -1;  // tr(n)
  double outputTime = -1;   // to,dpb(n)
};

// Checks the pictures against the DPB: C.3 item 5 (fullness after storing, when every picture
// has its output time), C.3 item 6 (the reference pictures a picture predicts from are in the
// DPB, marked as reference pictures), C.4.5.3 (the output order model outputs each coded video
// sequence in increasing order counts, and finds a frame buffer for every reference picture), the
// output times against the order counts, and max_num_reorder_frames (E.2.1).
void CheckDpb(const std::vector<DpbPicture>& pictures, std::vector<Violation>& violations);

// E.2.1 on the SPS of the access units (at the first unit of each SPS met): max_dec_frame_buffering
// holds max_num_ref_frames and max_num_reorder_frames.
void CheckBufferingValues(const std::vector<AccessUnit>& units, std::vector<Violation>& violations);

}  // namespace kelo
