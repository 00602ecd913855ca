// The messages the SeiSummary keeps: buffering period, picture timing and pan-scan rectangle.
#include <algorithm>

#include "syntax/sei_payload.h"

namespace kelo {

namespace {

// Used by ParsePicTiming when neither HRD is present: there is no time_offset_length to go by
// then, and the field is still read, with 24 bits.
constexpr int kDefaultTimeOffsetLength = 24;
constexpr int kMaxPanScanRects = 3;

// Table D-1: NumClockTS by pic_struct 0 to 8.
constexpr int kNumClockTs[9] = {1, 1, 1, 2, 2, 3, 3, 2, 3};

// Reads one delay and offset pair per SchedSelIdx, with the field width taken from the HRD.
// Entries from count upwards are not touched, so ParseBufferingPeriod zeroes both arrays before
// the call.
void ReadInitialDelays(SeiPayload& p, const HrdParameters& hrd, const char* condition, int& count,
                       int (&delay)[32], int (&offset)[32]) {
  p.Line(3, "%s", condition);
  p.Line(4, "for( SchedSelIdx = 0; SchedSelIdx <= cpb_cnt_minus1; SchedSelIdx++ )");
  const int bits = hrd.initial_cpb_removal_delay_length_minus1 + 1;
  // The cap bounds the writes into the fixed arrays. A cpb_cnt_minus1 of 1 gives two pairs, coded
  // as delay 0, offset 0, delay 1, offset 1.
  count = std::min(hrd.cpb_cnt_minus1 + 1, kMaxCpbCount);
  for (int i = 0; i < count; ++i) {
    delay[i] = static_cast<int>(ReadBits(p.bits(), bits));
    p.Line(5, "%2d <- initial_cpb_removal_delay[%d]", delay[i], i);
    offset[i] = static_cast<int>(ReadBits(p.bits(), bits));
    p.Line(5, "%2d <- initial_cpb_removal_delay_offset[%d]", offset[i], i);
  }
}

// One clock timestamp of a picture timing message (D.1.3). The running fields keep the values
// of the previous timestamp where this one does not code them.
struct ClockFields {
  uint32_t ct_type = 0, nuit_field_based_flag = 0, counting_type = 0, full_timestamp_flag = 0;
  uint32_t discontinuity_flag = 0, cnt_dropped_flag = 0, n_frames = 0;
  uint32_t seconds_value = 0, minutes_value = 0, hours_value = 0;
  uint32_t seconds_flag = 0, minutes_flag = 0, hours_flag = 0;
};

// Updates f from the bits and packs it into out. With clock_timestamp_flag 0 nothing more is read:
// the words then repeat the running fields with bit 7 of timeWord2 clear, and the time offset
// keeps the zeros set by ParsePicTiming.
void ReadClockTimestamp(SeiPayload& p, int i, int timeOffsetLength, ClockFields& f,
                        ClockTimestamp& out) {
  const uint32_t clockFlag = p.U(5, 1, "clock_timestamp_flag", i);
  if (clockFlag) {
    p.Line(5, "if( clock_timestamp_flag[ i ] )");
    f.ct_type = p.U(6, 2, "ct_type");
    f.nuit_field_based_flag = p.U(6, 1, "nuit_field_based_flag");
    f.counting_type = p.U(6, 5, "counting_type");
    f.full_timestamp_flag = p.U(6, 1, "full_timestamp_flag");
    f.discontinuity_flag = p.U(6, 1, "discontinuity_flag");
    f.cnt_dropped_flag = p.U(6, 1, "cnt_dropped_flag");
    f.n_frames = p.U(6, 8, "n_frames");
    if (f.full_timestamp_flag) {
      p.Line(6, "if( full_timestamp_flag )");
      f.seconds_value = p.U(7, 6, "seconds_value /* 0..59 */");
      f.minutes_value = p.U(7, 6, "minutes_value /* 0..59 */");
      f.hours_value = p.U(7, 5, "hours_value /* 0..23 */");
    } else {
      p.Line(6, "else");
      // The flags nest: minutes are coded only after seconds, and hours only after minutes. The
      // first flag that is 0 ends the chain, and the fields behind it keep their running values.
      f.seconds_flag = p.U(7, 1, "seconds_flag");
      if (f.seconds_flag) {
        p.Line(7, "if( seconds_flag )");
        f.seconds_value = p.U(8, 6, "seconds_value");
        f.minutes_flag = p.U(8, 1, "minutes_flag");
        if (f.minutes_flag) {
          p.Line(8, "if( minutes_flag )");
          f.minutes_value = p.U(8, 6, "minutes_value");
          f.hours_flag = p.U(8, 1, "hours_flag");
          if (f.hours_flag) {
            p.Line(8, "if( hours_flag )");
            f.hours_value = p.U(8, 5, "hours_value");
          }
        }
      }
    }
    // A length of 0 means the offset is not coded; timeOffsetPresent tells that apart from a coded
    // offset of 0.
    out.timeOffsetPresent = timeOffsetLength > 0 ? 1 : 0;
    if (timeOffsetLength > 0) {
      p.Line(6, "if( time_offset_length > 0 )");
      out.time_offset = ReadSignedBits(p.bits(), timeOffsetLength);
      p.Element(7, out.time_offset, "time_offset");
    }
  }
  // n_frames starts at bit 11, seconds at 19 and minutes at 25; seconds_flag takes bit 31, so the
  // int is negative when it is set. For example, ct_type 1, counting_type 4 and n_frames 10, with
  // the rest 0, give 1 + 32 + 20480 = 20513.
  out.timeWord1 = static_cast<int>(
      f.ct_type | f.nuit_field_based_flag << 2 | f.counting_type << 3 | f.full_timestamp_flag << 8 |
      f.discontinuity_flag << 9 | f.cnt_dropped_flag << 10 | f.n_frames << 11 |
      f.seconds_value << 19 | f.minutes_value << 25 | f.seconds_flag << 31);
  out.timeWord2 =
      static_cast<int>(f.hours_value | f.minutes_flag << 5 | f.hours_flag << 6 | clockFlag << 7);
}

}  // namespace

// The summary is written only once the id is in range and names a valid SPS. Otherwise a warning
// is issued and the values of an earlier message stay in place.
void ParseBufferingPeriod(SeiPayload& p, const SeiTarget& target) {
  const uint32_t id = ReadUe(p.bits());
  p.Line(3, "%2u <- seq_parameter_set_id", id);
  if (id >= kMaxSpsCount) {
    target.reporter->warning(kLossCode, "wrong seq_parameter_set_id in Buffering Periiod SEI");
    return;
  }
  const SeqParamSet& sps = target.sets->sps(static_cast<int>(id));
  if (!sps.valid) {
    target.reporter->warning(kLossCode,
                             "Buffering Periiod SEI is trying to activate an invalid SPS");
    return;
  }
  target.effects->ActivateSequence(static_cast<int>(id));

  SeiSummary& s = *target.summary;
  s.present |= 1;
  s.bpSpsId = static_cast<int>(id);
  // The counts and arrays are cleared before the return for an SPS without VUI. Clearing whole
  // arrays also matters for SeiSummary's operator==, which compares the entries past the counts
  // too.
  s.nalCpbCount = s.vclCpbCount = 0;
  std::fill(std::begin(s.nalInitialDelay), std::end(s.nalInitialDelay), 0);
  std::fill(std::begin(s.nalInitialDelayOffset), std::end(s.nalInitialDelayOffset), 0);
  std::fill(std::begin(s.vclInitialDelay), std::end(s.vclInitialDelay), 0);
  std::fill(std::begin(s.vclInitialDelayOffset), std::end(s.vclInitialDelayOffset), 0);
  if (!sps.vui_parameters_present_flag) return;
  const VuiParameters& vui = sps.vui;
  if (vui.nal_hrd_parameters_present_flag)
    ReadInitialDelays(p, vui.nal_hrd, "if( NalHrdBpPresentFlag ) ", s.nalCpbCount,
                      s.nalInitialDelay, s.nalInitialDelayOffset);
  if (vui.vcl_hrd_parameters_present_flag)
    ReadInitialDelays(p, vui.vcl_hrd, "if( VclHrdBpPresentFlag ) ", s.vclCpbCount,
                      s.vclInitialDelay, s.vclInitialDelayOffset);
}

// The message carries no SPS id, so the field widths and the presence of fields come from the
// active SPS. Without one the payload cannot be parsed, and the summary is left unchanged.
void ParsePicTiming(SeiPayload& p, const SeiTarget& target) {
  const SeqParamSet* sps = target.sets->activeSps();
  if (sps == nullptr) {
    p.Line(3, "No active SPS, parsing stopped");
    return;
  }
  SeiSummary& s = *target.summary;
  s.present |= 2;
  s.cpbDpbDelaysPresent = s.cpb_removal_delay = s.dpb_output_delay = 0;
  s.pic_struct_present_flag = s.pic_struct = s.numClockTs = 0;
  std::fill(std::begin(s.clock), std::end(s.clock), ClockTimestamp{});

  const bool vuiPresent = sps->vui_parameters_present_flag != 0;
  const VuiParameters& vui = sps->vui;
  const bool nal = vuiPresent && vui.nal_hrd_parameters_present_flag;
  const bool vcl = vuiPresent && vui.vcl_hrd_parameters_present_flag;
  if (nal || vcl) {
    const HrdParameters& hrd = nal ? vui.nal_hrd : vui.vcl_hrd;
    s.cpbDpbDelaysPresent = 1;
    p.Line(3, "if( CpbDpbDelaysPresentFlag )");
    s.cpb_removal_delay =
        static_cast<int>(p.U(4, hrd.cpb_removal_delay_length_minus1 + 1, "cpb_removal_delay"));
    s.dpb_output_delay =
        static_cast<int>(p.U(4, hrd.dpb_output_delay_length_minus1 + 1, "dpb_output_delay"));
  }
  if (!vuiPresent || !vui.pic_struct_present_flag) return;
  s.pic_struct_present_flag = 1;
  p.Line(3, "if( pic_struct_present_flag )");
  s.pic_struct = static_cast<int>(p.U(4, 4, "pic_struct"));
  // The 4-bit field can hold up to 15, but kNumClockTs has nine entries, so the check has to
  // precede the lookup.
  if (s.pic_struct > 8)
    Fail(kRangeCode, "reserved picture_structure used (can't determine NumClockTs)");
  s.numClockTs = kNumClockTs[s.pic_struct];
  p.Line(4, "for( i = 0; i < NumClockTS/*%d*/ ; i++ )", s.numClockTs);
  const int timeOffsetLength = vcl   ? vui.vcl_hrd.time_offset_length
                               : nal ? vui.nal_hrd.time_offset_length
                                     : kDefaultTimeOffsetLength;
  // Declared outside the loop so that a timestamp can inherit from the one before it; a new
  // message starts again from zeros.
  ClockFields fields;
  for (int i = 0; i < s.numClockTs; ++i)
    ReadClockTimestamp(p, i, timeOffsetLength, fields, s.clock[i]);
}

void ParsePanScanRect(SeiPayload& p, const SeiTarget& target) {
  SeiSummary& s = *target.summary;
  s.present |= 4;
  s.pan_scan_rect_id = static_cast<int>(p.Ue(3, "pan_scan_rect_id"));
  s.pan_scan_rect_cancel_flag = static_cast<int>(p.U(3, 1, "pan_scan_rect_cancel_flag"));
  // A cancel message ends here: only the id and the flag change, and the rectangles of an earlier
  // message stay in the summary.
  if (s.pan_scan_rect_cancel_flag) return;
  p.Line(4, "if( !pan_scan_rect_cancel_flag )");
  const uint32_t count = p.Ue(4, "pan_scan_cnt_minus1");
  // A coded count of 5 is stored as 2, which keeps the loop index within the three-entry arrays.
  s.pan_scan_cnt_minus1 = static_cast<int>(std::min<uint32_t>(count, kMaxPanScanRects - 1));
  p.Line(4, "for( i = 0; i <= pan_scan_cnt_minus1; i++ )");
  // At most three rectangles exist (pan_scan_cnt_minus1 is 0 to 2).
  for (int i = 0; i <= s.pan_scan_cnt_minus1; ++i) {
    s.left[i] = p.Se(5, "pan_scan_rect_left_offset", i);
    s.right[i] = p.Se(5, "pan_scan_rect_right_offset", i);
    s.top[i] = p.Se(5, "pan_scan_rect_top_offset", i);
    s.bottom[i] = p.Se(5, "pan_scan_rect_bottom_offset", i);
  }
  s.pan_scan_rect_repetition_period = static_cast<int>(p.Ue(4, "pan_scan_rect_repetition_period"));
}

}  // namespace kelo
