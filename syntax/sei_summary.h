// Values of selected SEI messages received up to the end of a picture.
#pragma once

namespace kelo {

struct ClockTimestamp {
  int timeWord1 = 0;  // ct_type .. seconds_flag, packed from bit 0 up
  int timeWord2 = 0;  // hours_value (bits 0-4), minutes_flag (5), hours_flag (6),
                      // clock_timestamp_flag (7)
  int timeOffsetPresent = 0;
  int time_offset = 0;
  bool operator==(const ClockTimestamp&) const = default;
};

struct SeiSummary {
  int present = 0;  // bit 0 buffering period, bit 1 picture timing, bit 2 pan-scan rectangle
  int bpSpsId = 0;
  int nalCpbCount = 0;
  int nalInitialDelay[32] = {};
  int nalInitialDelayOffset[32] = {};
  int vclCpbCount = 0;
  int vclInitialDelay[32] = {};
  int vclInitialDelayOffset[32] = {};
  int cpbDpbDelaysPresent = 0;
  int cpb_removal_delay = 0;
  int dpb_output_delay = 0;
  int pic_struct_present_flag = 0;
  int pic_struct = 0;
  int numClockTs = 0;
  ClockTimestamp clock[3];
  int pan_scan_rect_id = 0;
  int pan_scan_rect_cancel_flag = 0;
  int pan_scan_cnt_minus1 = 0;
  int left[3] = {};
  int right[3] = {};
  int top[3] = {};
  int bottom[3] = {};
  int pan_scan_rect_repetition_period = 0;
  bool operator==(const SeiSummary&) const = default;
};

}  // namespace kelo
