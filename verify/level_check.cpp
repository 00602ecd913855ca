/*
 * Checks access units against the limits of the level their SPS names, taking removal and output
 * times from a finished CPB trace. CheckLevels passes the units in decoding order to one
 * LevelChecker, which tests the SPS limits when the SPS changes and the timing limits at units
 * that have a point in the trace. A last pass over the trace sorts the points by output time and
 * checks the gaps between them. Units without an SPS, or with a level that is not in the table,
 * are left out of the limit checks.
 */
#include "verify/level_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_map>

#include "verify/level_table.h"

namespace kelo {

namespace {

// Absorbs double rounding, in seconds, so a gap that exactly meets its limit passes.
constexpr double kTimeSlack = 1e-9;

bool IsBaselineMainExtended(int profileIdc) {
  return profileIdc == 66 || profileIdc == 77 || profileIdc == 88;
}

// The clause of a limit common to all profiles: A.3.1 for Baseline, Main and Extended, A.3.2
// for the High profiles; `item` is the item letter of each (they differ).
std::string CommonClause(int profileIdc, char itemBme, char itemHigh) {
  // The MaxFS limit, for example, is "A.3.1 e)" for profile_idc 77 and "A.3.2 c)" for 100.
  return IsBaselineMainExtended(profileIdc) ? std::string("A.3.1 ") + itemBme + ")"
                                            : std::string("A.3.2 ") + itemHigh + ")";
}

// fR, the shortest time in seconds a picture may take however small it is. From level_idc 60 on it
// does not depend on whether the unit is a field.
double FrameRateFloor(const LevelLimits& level, const AccessUnit& au) {
  if (level.levelIdc >= 60) return 1.0 / 300;
  return au.field ? 1.0 / 344 : 1.0 / 172;
}

// Profiles with the slice rate, direct_8x8_inference_flag and frame_mbs_only_flag rules of
// Table A-4.
bool HasTableA4(int profileIdc) {
  return profileIdc == 77 || profileIdc == 100 || profileIdc == 110 || profileIdc == 122 ||
         profileIdc == 244 || profileIdc == 44;
}

// Carries the last SPS from unit to unit, so one checker must see the whole stream in decoding
// order.
class LevelChecker {
 public:
  LevelChecker(const CpbTrace& trace, std::vector<Violation>& violations)
      : violations_(violations) {
    // Maps an access unit index to its point, since the trace may start later than the stream and
    // stop earlier.
    for (size_t i = 0; i < trace.points.size(); ++i) points_[trace.points[i].accessUnit] = i;
    // Only the address is kept, so the trace must outlive the checker and its points must not
    // change.
    trace_ = &trace;
  }

  void Check(const AccessUnit& au, const AccessUnit* previous) {
    if (au.sps == nullptr) return;
    const SeqParamSet& sps = *au.sps;
    const LevelLimits* level =
        FindLevel(sps.profile_idc, sps.level_idc, sps.constraint_set3_flag != 0);
    // Compares the SPS object, not its content: an SPS is checked again when the stream returns to
    // it after another one.
    if (au.sps != lastSps_) {
      lastSps_ = au.sps;
      CheckSequence(au, sps, level);
    }
    // CheckSequence has already reported the unknown level, once per change of SPS.
    if (level == nullptr) return;
    CheckTiming(au, previous, sps, *level);
    if ((sps.profile_idc == 110 || sps.profile_idc == 122 || sps.profile_idc == 244 ||
         sps.profile_idc == 44) &&
        level->levelIdc < 60 && au.picSizeInMbs > 1620 && au.maxSliceMbs > level->maxFs / 4) {
      Add(au, "A.3.3 k)", "a slice holds at most MaxFS / 4 macroblocks",
          FormatValues("%.0f macroblocks in a slice, MaxFS / 4 = %.0f", au.maxSliceMbs,
                       level->maxFs / 4));
    }
  }

 private:
  void CheckSequence(const AccessUnit& au, const SeqParamSet& sps, const LevelLimits* level) {
    const int p = sps.profile_idc;
    if (level == nullptr) {
      Add(au, "A.3", "level_idc names a level of Table A-1",
          FormatValues("level_idc %.0f, constraint_set3_flag %.0f", sps.level_idc,
                       sps.constraint_set3_flag));
      return;
    }
    const double width = sps.pic_width_in_mbs_minus1 + 1.0;
    // With frame_mbs_only_flag 0 a map unit row covers two macroblock rows of the frame: 34 map
    // units give a height of 68.
    const double height =
        (sps.pic_height_in_map_units_minus1 + 1.0) * (2 - sps.frame_mbs_only_flag);
    const double frameSize = width * height;
    const std::string values = FormatValues("%.0fx%.0f macroblocks", width, height);
    if (frameSize > level->maxFs)
      Add(au, CommonClause(p, 'e', 'c'), "PicWidthInMbs * FrameHeightInMbs <= MaxFS",
          values + FormatValues(", %.0f > MaxFS %.0f", frameSize, level->maxFs));
    // Keeps a frame within MaxFS from being extremely wide or tall: MaxFS 8192 gives Sqrt( 65536 )
    // = 256 macroblocks a side.
    const double side = std::sqrt(level->maxFs * 8.0);
    if (width > side)
      Add(au, CommonClause(p, 'f', 'd'), "PicWidthInMbs <= Sqrt( MaxFS * 8 )",
          values + FormatValues(", limit %.2f", side));
    if (height > side)
      Add(au, CommonClause(p, 'g', 'e'), "FrameHeightInMbs <= Sqrt( MaxFS * 8 )",
          values + FormatValues(", limit %.2f", side));
    // Rounded down and capped at 16. With MaxDpbMbs 32768, a frame of 120 x 68 = 8160 macroblocks
    // gives 4.02, so 4 frames. The test for 0 avoids a division by zero.
    const int maxDpbFrames =
        frameSize > 0 ? std::min(static_cast<int>(level->maxDpbMbs / frameSize), 16) : 16;
    if (sps.max_num_ref_frames > maxDpbFrames)
      Add(au, "7.4.2.1.1", "max_num_ref_frames <= MaxDpbFrames",
          FormatValues("max_num_ref_frames %.0f, MaxDpbFrames %.0f", sps.max_num_ref_frames,
                       maxDpbFrames));
    if (sps.vui_parameters_present_flag && sps.vui.bitstream_restriction_flag &&
        sps.vui.max_dec_frame_buffering > maxDpbFrames)
      Add(au, CommonClause(p, 'h', 'f'), "max_dec_frame_buffering <= MaxDpbFrames",
          FormatValues("max_dec_frame_buffering %.0f, MaxDpbFrames %.0f",
                       sps.vui.max_dec_frame_buffering, maxDpbFrames));
    CheckHrdLimits(au, sps, *level);
    if (HasTableA4(p) && p != 44 && level->direct8x8Inference && !sps.direct_8x8_inference_flag)
      Add(au, "A.3.3 c)", "direct_8x8_inference_flag is 1 at this level",
          std::string("direct_8x8_inference_flag 0 at level ") + level->name);
    if ((HasTableA4(p) || p == 88) && level->frameMbsOnly && !sps.frame_mbs_only_flag)
      Add(au, "A.3.3 d)", "frame_mbs_only_flag is 1 at this level",
          std::string("frame_mbs_only_flag 0 at level ") + level->name);
  }

  // BitRate and CpbSize of at least one schedule within the level's MaxBR and MaxCPB.
  void CheckHrdLimits(const AccessUnit& au, const SeqParamSet& sps, const LevelLimits& level) {
    if (!sps.vui_parameters_present_flag) return;
    const BitRateFactors factors = BitRateFactorsOf(sps.profile_idc);
    const bool bme = IsBaselineMainExtended(sps.profile_idc);
    // The NAL and VCL parameters are judged apart, each against limits scaled by its own factor.
    for (const bool nal : {false, true}) {
      const VuiParameters& vui = sps.vui;
      if (!(nal ? vui.nal_hrd_parameters_present_flag : vui.vcl_hrd_parameters_present_flag))
        continue;
      const HrdParameters& hrd = nal ? vui.nal_hrd : vui.vcl_hrd;
      const double factor = nal ? factors.nal : factors.vcl;
      bool fits = false;
      double bitRate = 0, cpbSize = 0;
      for (int i = 0; i <= std::min(hrd.cpb_cnt_minus1, kMaxCpbCount - 1); ++i) {
        bitRate = (hrd.bit_rate_value_minus1[i] + 1.0) * std::ldexp(1.0, 6 + hrd.bit_rate_scale);
        cpbSize = (hrd.cpb_size_value_minus1[i] + 1.0) * std::ldexp(1.0, 4 + hrd.cpb_size_scale);
        // One schedule must meet both limits; a rate that fits in one and a size that fits in
        // another do not add up. With factor 1200 and MaxBR 20000 the rate may reach 24,000,000
        // bits/s.
        if (bitRate <= factor * level.maxBr && cpbSize <= factor * level.maxCpb) fits = true;
      }
      if (fits) continue;
      const std::string clause =
          bme ? (nal ? "A.3.1 j)" : "A.3.1 i)") : (nal ? "A.3.3 h)" : "A.3.3 g)");
      Add(au, clause,
          std::string(nal ? "NAL" : "VCL") +
              " HRD: BitRate <= factor * MaxBR and CpbSize <= factor * MaxCPB for a SchedSelIdx",
          FormatValues("BitRate %.0f, CpbSize %.0f, limits %.0f and %.0f", bitRate, cpbSize,
                       factor * level.maxBr) +
              FormatValues(" bits (factor %.0f)", factor * level.maxCpb, factor));
    }
  }

  void CheckTiming(const AccessUnit& au, const AccessUnit* previous, const SeqParamSet& sps,
                   const LevelLimits& level) {
    const auto it = points_.find(au.index);
    // The model never removed this unit: it lies before the start of the trace or after the point
    // where the timing SEI ran out.
    if (it == points_.end()) return;
    const CpbPoint& p = trace_->points[it->second];
    const int profile = sps.profile_idc;
    const double fR = FrameRateFloor(level, au);
    // The first point has no earlier removal to measure from, so it gets its own formula for the
    // time and other clauses.
    const bool first = it->second == 0;
    const CpbPoint* before = first ? nullptr : &trace_->points[it->second - 1];
    // The time the level grants this access unit, in seconds of macroblock processing.
    double grant;
    if (first) {
      // The time to process the picture itself, at least fR, plus any delay of the removal past
      // its nominal time. 8160 macroblocks at MaxMBPS 245760 give 0.0332 s.
      grant = std::max<double>(au.picSizeInMbs, fR * level.maxMbps) / level.maxMbps +
              (p.removal - p.nominalRemoval);
    } else {
      grant = p.removal - before->removal;
      // The previous picture's size sets the time it needs, while fR follows the current unit.
      // `previous` is not null here, because the trace starts at a unit with an SPS and this is a
      // later one.
      const double needed =
          std::max(static_cast<double>(previous->picSizeInMbs) / level.maxMbps, fR);
      // The nominal time of this unit is held against the actual removal of the one before,
      // whereas `grant` uses the actual time of both.
      if (p.nominalRemoval - before->removal + kTimeSlack < needed)
        Add(au, CommonClause(profile, 'a', 'a'),
            "tr,n( n ) - tr( n - 1 ) >= Max( PicSizeInMbs / MaxMBPS, fR )",
            FormatValues("%.6f s after the previous removal, at least %.6f s",
                         p.nominalRemoval - before->removal, needed));
    }
    const bool minCr = IsBaselineMainExtended(profile) || profile == 100;
    if (minCr && level.minCr > 0) {
      // A macroblock counts as 384 bytes before compression. With MaxMBPS 245760, 0.04 s and MinCR
      // 4 the unit may hold 943,718 bytes. A minCr of 0 switches the check off.
      const double limit = 384.0 * level.maxMbps * grant / level.minCr;
      if (static_cast<double>(au.nalBytes) > limit + 1e-6)
        Add(au,
            IsBaselineMainExtended(profile) ? (first ? "A.3.1 c)" : "A.3.1 d)")
                                            : (first ? "A.3.3 i)" : "A.3.3 j)"),
            "the access unit's NumBytesInNALunit sum stays within the level's MinCR",
            FormatValues("%.0f bytes, at most %.0f (MinCR %.0f)", static_cast<double>(au.nalBytes),
                         std::floor(limit), level.minCr));
    }
    if (HasTableA4(profile) && level.sliceRate > 0) {
      // With MaxMBPS 245760, 0.04 s and SliceRate 24 the limit is 409.6, so 409 slices pass and
      // 410 do not.
      const double limit = level.maxMbps * grant / level.sliceRate;
      if (au.sliceCount > limit + 1e-9)
        Add(au, first ? "A.3.3 a)" : "A.3.3 b)",
            "slices per picture within MaxMBPS * ( tr( n ) - tr( n - 1 ) ) / SliceRate",
            FormatValues("%.0f slices, at most %.2f (SliceRate %.0f)", au.sliceCount, limit,
                         level.sliceRate));
    }
  }

  void Add(const AccessUnit& au, std::string clause, std::string rule, std::string values) {
    violations_.push_back(
        {au.index, au.slicePosition, std::move(clause), std::move(rule), std::move(values)});
  }

  std::vector<Violation>& violations_;
  const CpbTrace* trace_ = nullptr;
  std::unordered_map<int, size_t> points_;
  // Shared ownership keeps the SPS alive, so a new one cannot take its address and pass for the
  // one already checked.
  std::shared_ptr<const SeqParamSet> lastSps_;
};

// A.3.1 b) / A.3.2 b): consecutive output times at least Max( PicSizeInMbs / MaxMBPS, fR ).
void CheckOutputTimes(const std::vector<AccessUnit>& units, const CpbTrace& trace,
                      std::vector<Violation>& violations) {
  std::vector<const CpbPoint*> output;
  // Points without a dpb_output_delay hold -1 and drop out, so the gap is then measured between
  // the neighbours that do have a time.
  for (const CpbPoint& p : trace.points)
    if (p.outputTime >= 0) output.push_back(&p);
  // Output order can differ from decoding order; units with equal times stay in decoding order.
  std::stable_sort(output.begin(), output.end(), [](const CpbPoint* a, const CpbPoint* b) {
    return a->outputTime < b->outputTime;
  });
  // The picture output last has no successor and is not checked. Writing the bound as i + 1 also
  // keeps an empty list from wrapping below zero.
  for (size_t i = 0; i + 1 < output.size(); ++i) {
    const AccessUnit& au = units[output[i]->accessUnit];
    if (au.sps == nullptr) continue;
    const LevelLimits* level =
        FindLevel(au.sps->profile_idc, au.sps->level_idc, au.sps->constraint_set3_flag != 0);
    if (level == nullptr) continue;
    // The picture being shown sets the time until the next output, both by its size and by being a
    // frame or a field.
    const double needed =
        std::max(static_cast<double>(au.picSizeInMbs) / level->maxMbps, FrameRateFloor(*level, au));
    const double gap = output[i + 1]->outputTime - output[i]->outputTime;
    if (gap + kTimeSlack < needed)
      violations.push_back(
          {au.index, au.slicePosition, CommonClause(au.sps->profile_idc, 'b', 'b'),
           "to,dpb( n ) >= Max( PicSizeInMbs / MaxMBPS, fR )",
           FormatValues("next output %.6f s later, at least %.6f s", gap, needed)});
  }
}

}  // namespace

void CheckLevels(const std::vector<AccessUnit>& units, const CpbTrace& trace,
                 std::vector<Violation>& violations) {
  LevelChecker checker(trace, violations);
  const AccessUnit* previous = nullptr;
  for (const AccessUnit& au : units) {
    checker.Check(au, previous);
    // Units without an SPS are passed over, so `previous` is the last unit whose picture size can
    // be used.
    if (au.sps != nullptr) previous = &au;
  }
  // Needs the trace as a whole, because a picture's successor in output order may come much later
  // in decoding order.
  CheckOutputTimes(units, trace, violations);
}

}  // namespace kelo
