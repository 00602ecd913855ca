// The coded picture buffer of the hypothetical reference decoder: arrival and removal times of
// every access unit and the buffer's fullness, for one delivery schedule (a SchedSelIdx of the
// NAL or VCL HRD parameters, or the default schedule of the level), with the buffer's checks.
#pragma once

#include <vector>

#include "verify/access_units.h"
#include "verify/violation.h"

namespace kelo {

struct CpbSchedule {
  bool nal = true;  // NAL HRD (all bytes) or VCL HRD (slices and filler data)
  int schedSelIdx = 0;
  double bitRate = 0;  // bits/s
  double cpbSize = 0;  // bits
  bool cbr = false;
  bool lowDelay = false;
  bool inferred = false;  // no HRD parameters: the level's MaxBR and MaxCPB
};

// The model's view of one access unit, times in seconds.
struct CpbPoint {
  int accessUnit = 0;
  double bits = 0;
  double arrivalStart = 0;    // tai
  double arrivalEnd = 0;      // taf
  double nominalRemoval = 0;  // tr,n
  double removal = 0;         // tr
  double outputTime = -1;     // to,dpb; -1 without a dpb_output_delay
  double fullnessBefore = 0;  // bits in the buffer just before the removal
  double fullnessAfter = 0;
};

struct CpbTrace {
  CpbSchedule schedule;
  int firstAccessUnit = -1;  // the one whose buffering period initialised the model
  std::vector<CpbPoint> points;
};

// The schedules to test: every SchedSelIdx of the NAL and VCL HRD parameters of `sps`, or the
// level's default schedule when it has none (bitRate and cpbSize from the level's limits).
std::vector<CpbSchedule> SchedulesOf(const SeqParamSet& sps, double defaultBitRate,
                                     double defaultCpbSize);

// Runs the model over the access units. `tick` is the clock tick in seconds
// (num_units_in_tick / time_scale). Without timing SEI (the default schedule) the buffer starts
// full and pictures are removed every `defaultInterval` seconds.
CpbTrace RunCpbModel(const std::vector<AccessUnit>& units, const CpbSchedule& schedule, double tick,
                     double defaultInterval, std::vector<Violation>& violations);

}  // namespace kelo
