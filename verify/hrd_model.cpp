/*
 * Simulates the coded picture buffer for one delivery schedule and reports where the stream breaks
 * its rules. SchedulesOf turns the HRD parameters of an SPS, or the caller's defaults, into
 * schedules, and RunCpbModel runs one of them. It looks for the first access unit that can start
 * the model, then Schedule appends one timed point per unit in decoding order, and Fill derives
 * the fullness from those finished points. Both steps use an access unit's index as its position
 * in `units`, so the two must agree.
 */
#include "verify/hrd_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace kelo {

namespace {

constexpr double kClock = 90000.0;  // the 90 kHz clock of the buffering period delays
constexpr double kBitSlack = 1e-6;  // rounding of the double computations, in bits
constexpr double kTimeSlack = 1e-9;

// The initial delays of `schedule` in the access unit's buffering period SEI; false when it
// carries none for that schedule.
bool InitialDelays(const AccessUnit& au, const CpbSchedule& schedule, double* delay,
                   double* offset) {
  // Bit 0 of `present` marks the buffering period SEI and bit 1 the picture timing SEI. On false
  // the outputs stay untouched, and Schedule relies on that to keep the values it preset.
  if ((au.sei.present & 1) == 0) return false;
  const int count = schedule.nal ? au.sei.nalCpbCount : au.sei.vclCpbCount;
  if (schedule.schedSelIdx >= count) return false;
  const int i = schedule.schedSelIdx;
  *delay = schedule.nal ? au.sei.nalInitialDelay[i] : au.sei.vclInitialDelay[i];
  *offset = schedule.nal ? au.sei.nalInitialDelayOffset[i] : au.sei.vclInitialDelayOffset[i];
  return true;
}

void Add(std::vector<Violation>& violations, const AccessUnit& au, const CpbSchedule& schedule,
         const char* clause, const char* rule, std::string values) {
  // The longest text of a default schedule, index 0, takes 42 characters and the terminator.
  char which[48];
  std::snprintf(which, sizeof which, "%s HRD SchedSelIdx %d%s: ", schedule.nal ? "NAL" : "VCL",
                schedule.schedSelIdx, schedule.inferred ? " (default schedule)" : "");
  violations.push_back({au.index, au.slicePosition, clause, rule, which + values});
}

// Fills the bits, arrival and removal times of every access unit from `first` on; false when
// the timing SEI needed to go on is missing (a violation says so).
bool Schedule(const std::vector<AccessUnit>& units, int first, const CpbSchedule& schedule,
              double tick, double defaultInterval, CpbTrace& trace,
              std::vector<Violation>& violations) {
  // The default schedule starts with a full buffer: its delay is the buffer's drain time.
  double delay = kClock * schedule.cpbSize / schedule.bitRate, offset = 0;
  // With 2,000,000 bits at 4,000,000 bits/s the default delay is 45000 ticks, so the first removal
  // comes at 0.5 s.
  if (!schedule.inferred) InitialDelays(units[first], schedule, &delay, &offset);
  double periodRemoval = 0;  // tr,n(nb)
  double previousArrivalEnd = 0, previousRemoval = 0, previousNominal = 0;
  for (size_t n = first; n < units.size(); ++n) {
    const AccessUnit& au = units[n];
    CpbPoint p;
    p.accessUnit = au.index;
    p.bits = 8.0 * static_cast<double>(schedule.nal ? au.streamBytes : au.vclBytes);
    double auDelay = delay, auOffset = offset;
    const bool period = !schedule.inferred && InitialDelays(au, schedule, &auDelay, &auOffset);
    const bool initial = static_cast<int>(n) == first;
    if (schedule.inferred) {
      const double interval = au.field ? defaultInterval / 2 : defaultInterval;
      // The default schedule steps from nominal time to nominal time and reads no SEI; a field
      // takes half a frame's interval.
      p.nominalRemoval = initial ? delay / kClock : previousNominal + interval;
    } else if (initial) {
      p.nominalRemoval = delay / kClock;
    } else {
      if ((au.sei.present & 2) == 0) {
        Add(violations, au, schedule, "C.1.2",
            "every access unit of a buffering period carries a picture timing SEI message",
            "none here: the buffer model stops");
        return false;
      }
      // The delay counts from the first unit of the current period, or of the previous period when
      // this unit opens a new one. periodRemoval may therefore move on only after this line. With
      // a tick of 0.02 s, a delay of 3 gives 0.06 s after that removal.
      p.nominalRemoval = periodRemoval + tick * au.sei.cpb_removal_delay;
    }
    if (initial || period) periodRemoval = p.nominalRemoval;
    if (initial) {
      p.arrivalStart = 0;
    } else if (schedule.cbr) {
      // At a constant bit rate the units arrive without a gap.
      p.arrivalStart = previousArrivalEnd;
    } else {
      // A unit that opens a period may arrive its initial delay ahead of its removal, the others
      // the delay plus the offset. For a removal at 2.0 s, delay 45000 and offset 9000, that is
      // 1.5 s or 1.4 s.
      const double earliest = period ? p.nominalRemoval - auDelay / kClock
                                     : p.nominalRemoval - (delay + offset) / kClock;
      p.arrivalStart = std::max(previousArrivalEnd, earliest);
    }
    p.arrivalEnd = p.arrivalStart + p.bits / schedule.bitRate;
    if (period && !initial) {
      // The time from the last bit of the previous unit to this removal, in 90 kHz ticks. For
      // 44999.6 a constant bit rate accepts 44999 and 45000; otherwise only the upper bound
      // counts. The slack stops rounding noise around a whole number from shifting Ceil or Floor
      // by one.
      const double tg90 = kClock * (p.nominalRemoval - previousArrivalEnd);
      const bool tooLarge = auDelay > std::ceil(tg90 - kTimeSlack);
      const bool tooSmall = schedule.cbr && auDelay < std::floor(tg90 + kTimeSlack);
      if (tooLarge || tooSmall)
        Add(violations, au, schedule, "C.3 (C-15, C-16)",
            schedule.cbr ? "initial_cpb_removal_delay lies between Floor and Ceil of tg,90"
                         : "initial_cpb_removal_delay is at most Ceil of tg,90",
            FormatValues("initial_cpb_removal_delay %.0f, tg,90 %.3f", auDelay, tg90));
    }
    if (period) {
      delay = auDelay;
      offset = auOffset;
    }
    p.removal = p.nominalRemoval;
    if (p.nominalRemoval + kTimeSlack < p.arrivalEnd) {
      if (schedule.lowDelay && tick > 0) {
        // In low delay mode a late unit is removed at the first tick after its last bit. Nominal
        // 1.00 s, arrival 1.05 s and a tick of 0.02 s give 3 ticks, so 1.06 s. The slack keeps an
        // exact multiple from costing one more tick.
        p.removal += tick * std::ceil((p.arrivalEnd - p.nominalRemoval) / tick - kTimeSlack);
      } else {
        Add(violations, au, schedule, "C.3 item 3", "the CPB never underflows",
            FormatValues("last bit arrives at %.6f s, after the removal time %.6f s", p.arrivalEnd,
                         p.nominalRemoval));
      }
    }
    if (!initial && p.nominalRemoval <= previousRemoval)
      Add(violations, au, schedule, "C.1.2", "removal times increase in decoding order",
          FormatValues("removal %.6f s, previous %.6f s", p.nominalRemoval, previousRemoval));
    // Output counts from the actual removal, so a removal delayed by low delay mode shifts the
    // output too.
    if ((au.sei.present & 2) != 0 && au.sei.cpbDpbDelaysPresent)
      p.outputTime = p.removal + tick * au.sei.dpb_output_delay;
    previousArrivalEnd = p.arrivalEnd;
    previousRemoval = p.removal;
    previousNominal = p.nominalRemoval;
    trace.points.push_back(p);
  }
  return true;
}

// Bits in the buffer just before and after each removal, and the overflow check.
void Fill(const std::vector<AccessUnit>& units, CpbTrace& trace,
          std::vector<Violation>& violations) {
  const CpbSchedule& schedule = trace.schedule;
  double arrived = 0, removed = 0, time = 0;
  size_t next = 0;  // the first access unit not wholly in the buffer at `time`
  std::vector<CpbPoint>& points = trace.points;
  for (CpbPoint& p : points) {
    time = std::max(time, p.removal);
    // Both sums only grow and `next` never steps back, so the whole trace takes one pass.
    while (next < points.size() && points[next].arrivalEnd <= time + kTimeSlack)
      arrived += points[next++].bits;
    double partial = 0;
    // Arrivals do not overlap, so at most this one unit is partly in the buffer.
    if (next < points.size() && points[next].arrivalStart < time)
      partial = (time - points[next].arrivalStart) * schedule.bitRate;
    p.fullnessBefore = arrived + partial - removed;
    removed += p.bits;
    // Negative when the unit was removed before its last bit arrived.
    p.fullnessAfter = p.fullnessBefore - p.bits;
    // Checking just before removals is enough, because between two removals the fullness can only
    // rise.
    if (p.fullnessBefore > schedule.cpbSize + kBitSlack)
      Add(violations, units[p.accessUnit], schedule, "C.3 item 2", "the CPB never overflows",
          FormatValues("%.0f bits in a buffer of %.0f bits", p.fullnessBefore, schedule.cpbSize));
  }
}

}  // namespace

std::vector<CpbSchedule> SchedulesOf(const SeqParamSet& sps, double defaultBitRate,
                                     double defaultCpbSize) {
  std::vector<CpbSchedule> schedules;
  if (sps.vui_parameters_present_flag) {
    const VuiParameters& vui = sps.vui;
    for (const bool nal : {true, false}) {
      if (!(nal ? vui.nal_hrd_parameters_present_flag : vui.vcl_hrd_parameters_present_flag))
        continue;
      const HrdParameters& hrd = nal ? vui.nal_hrd : vui.vcl_hrd;
      const int count = std::min(hrd.cpb_cnt_minus1 + 1, kMaxCpbCount);
      for (int i = 0; i < count; ++i) {
        CpbSchedule s;
        s.nal = nal;
        s.schedSelIdx = i;
        // Computed in double, so neither the + 1 nor the scaling overflows an integer. A value of
        // 15624 with scale 0 gives 15625 * 64 = 1,000,000 bits/s.
        s.bitRate = (hrd.bit_rate_value_minus1[i] + 1.0) * std::ldexp(1.0, 6 + hrd.bit_rate_scale);
        s.cpbSize = (hrd.cpb_size_value_minus1[i] + 1.0) * std::ldexp(1.0, 4 + hrd.cpb_size_scale);
        s.cbr = hrd.cbr_flag[i] != 0;
        s.lowDelay = vui.low_delay_hrd_flag != 0;
        schedules.push_back(s);
      }
    }
  }
  // The result is never empty: without usable HRD parameters it holds the one default schedule.
  if (schedules.empty()) {
    CpbSchedule s;
    s.bitRate = defaultBitRate;
    s.cpbSize = defaultCpbSize;
    s.inferred = true;
    schedules.push_back(s);
  }
  return schedules;
}

CpbTrace RunCpbModel(const std::vector<AccessUnit>& units, const CpbSchedule& schedule, double tick,
                     double defaultInterval, std::vector<Violation>& violations) {
  CpbTrace trace;
  trace.schedule = schedule;
  for (const AccessUnit& au : units) {
    double delay, offset;
    // Units before the starting one get no point in the trace. The default schedule needs only an
    // SPS to start.
    if (au.sps != nullptr && (schedule.inferred || InitialDelays(au, schedule, &delay, &offset))) {
      trace.firstAccessUnit = au.index;
      break;
    }
  }
  if (trace.firstAccessUnit < 0) {
    if (!units.empty())
      Add(violations, units.front(), schedule, "C.1.1",
          "a buffering period SEI message initialises the HRD",
          "none carries initial delays for this schedule");
    return trace;
  }
  // The rate is a divisor in Schedule; without a positive rate and size the trace keeps its start
  // but has no points.
  if (schedule.bitRate <= 0 || schedule.cpbSize <= 0) return trace;
  // The result is ignored on purpose: when the timing SEI runs out, the points gathered so far
  // still get their fullness.
  Schedule(units, trace.firstAccessUnit, schedule, tick, defaultInterval, trace, violations);
  Fill(units, trace, violations);
  return trace;
}

}  // namespace kelo
