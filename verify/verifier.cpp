/*
 * Joins two views of a stream into one report: the access units read from the headers and the
 * facts taken from each decoded picture. Scan fills the access unit list, Read condenses a
 * picture, Add stores the result, and Finish matches both by access unit index, runs the checks
 * into one violation list, then sorts and caps it. Read uses no member data and Add touches only
 * the stored pictures, so decoding may overlap a running Scan. Finish needs the scan complete and
 * the pictures added, and it empties the picture list.
 */
#include "verify/verifier.h"

#include <algorithm>
#include <map>
#include <optional>
#include <thread>
#include <utility>

#include "engine/picture_step.h"
#include "syntax/nal_reader.h"
#include "verify/level_check.h"
#include "verify/level_table.h"
#include "verify/profile_check.h"

namespace kelo {

namespace {

// The clock tick of the stream's timing information; 0 without one.
double ClockTick(const SeqParamSet& sps) {
  const VuiParameters& vui = sps.vui;
  // A zero time_scale counts as no timing, which also keeps the division below defined. With 1
  // unit in a tick and a time_scale of 50 the tick is 0.02 s.
  if (!sps.vui_parameters_present_flag || !vui.timing_info_present_flag || vui.time_scale == 0)
    return 0;
  return static_cast<double>(vui.num_units_in_tick) / vui.time_scale;
}

// The DPB size in frames: max_dec_frame_buffering when the VUI gives it, else the level's
// MaxDpbFrames (16 when the level is unknown).
int DpbSizeOf(const SeqParamSet& sps, bool* fromVui) {
  *fromVui = sps.vui_parameters_present_flag && sps.vui.bitstream_restriction_flag;
  if (*fromVui) return std::max(sps.vui.max_dec_frame_buffering, 1);
  const LevelLimits* level =
      FindLevel(sps.profile_idc, sps.level_idc, sps.constraint_set3_flag != 0);
  // A map unit spans two macroblock rows unless frame_mbs_only_flag is set, hence the factor 2 -
  // flag. A width of 120 and 68 map units with the flag set give 8160 macroblocks; a maxDpbMbs of
  // 32768 then yields 4 frames.
  const long long frameSize = (sps.pic_width_in_mbs_minus1 + 1LL) *
                              (2LL - sps.frame_mbs_only_flag) *
                              (sps.pic_height_in_map_units_minus1 + 1LL);
  if (level == nullptr || frameSize <= 0) return 16;
  return static_cast<int>(std::clamp<long long>(level->maxDpbMbs / frameSize, 1, 16));
}

}  // namespace

void StreamVerifier::Scan(const std::string& path, int kind) {
  scan_ = ScanAccessUnits(path, kind);
  // Sized here so that Finish can index it by access unit; the entries stay 0 until then.
  outputNumbers_.assign(scan_.units.size(), 0);
}

void StreamVerifier::ScanWhile(const std::string& path, int kind,
                               const std::function<void()>& decode) {
  // An input that cannot be opened is reported by the scan alone, before any decoding.
  SilentReporter quiet;
  NalReader::Open(path, kind, quiet);
  std::optional<StreamError> error;
  {
    // An exception leaving a thread function would end the program, so a StreamError is carried
    // out in `error`. The enclosing block joins the thread at its end, also when `decode` throws,
    // so `error` is read only after the scan has stopped writing it.
    std::jthread scan([&] {
      try {
        Scan(path, kind);
      } catch (const StreamError& e) {
        error = e;
      }
    });
    decode();
  }
  if (error) throw *error;
}

void StreamVerifier::Add(VerifiedPicture picture) {
  read_.push_back(std::move(picture));
}

VerifiedPicture StreamVerifier::Read(const DecodedPicture& picture, const PictureAnalysis& analysis,
                                     int outputNumber) const {
  VerifiedPicture read;
  // Decoding numbers count from 1 and access units from 0. Finish relies on this index to pair the
  // picture with its scanned headers.
  const int au = analysis.decodingNumber - 1;
  read.accessUnit = au;
  read.outputNumber = outputNumber;
  read.motion = CheckPictureMotion(picture, analysis);
  // Without a slice header the marking and frameNum keep their defaults, and hasSlice stays false
  // so that DpbPictureOf leaves the picture out of the DPB check.
  if (!analysis.sliceHeaders.empty()) {
    const SliceHeaderRecord& header = analysis.sliceHeaders.front();
    read.marking = header.marking;
    read.frameNum = static_cast<unsigned>(header.frame_num);
  }
  read.hasSlice = !analysis.sliceHeaders.empty();
  read.poc = picture.poc;
  read.references = UsedReferences(picture, analysis);
  return read;
}

// The index is not checked here: the caller must pass an accessUnit within the scanned units, as
// Finish does.
std::optional<DpbPicture> StreamVerifier::DpbPictureOf(const VerifiedPicture& read) const {
  const AccessUnit& unit = scan_.units[static_cast<size_t>(read.accessUnit)];
  if (unit.sps == nullptr || !read.hasSlice) return std::nullopt;
  const SeqParamSet& sps = *unit.sps;
  DpbPicture p;
  p.accessUnit = read.accessUnit;
  p.position = unit.slicePosition;
  // 0 is a frame, 1 a top field, 2 a bottom field.
  p.structure = unit.field ? (unit.bottomField ? 2 : 1) : 0;
  p.idr = unit.idr;
  p.reference = unit.reference;
  p.marking = read.marking;
  p.frameNum = read.frameNum;
  p.poc = read.poc;
  p.references = read.references;
  p.maxFrameNum = 1 << (sps.log2_max_frame_num_minus4 + 4);
  p.maxNumRefFrames = sps.max_num_ref_frames;
  p.gapsAllowed = sps.gaps_in_frame_num_value_allowed_flag != 0;
  p.frameSizeMbs = (sps.pic_width_in_mbs_minus1 + 1) * (2 - sps.frame_mbs_only_flag) *
                   (sps.pic_height_in_map_units_minus1 + 1);
  p.dpbSize = DpbSizeOf(sps, &p.dpbSizeFromVui);
  // Depends on the flag that DpbSizeOf has just set; without the VUI restriction the field keeps
  // its default.
  if (p.dpbSizeFromVui) p.maxNumReorderFrames = sps.vui.max_num_reorder_frames;
  return p;
}

int StreamVerifier::OutputNumberOf(int accessUnit) const {
  if (accessUnit < 0 || accessUnit >= static_cast<int>(outputNumbers_.size())) return 0;
  return outputNumbers_[accessUnit];
}

VerifyReport StreamVerifier::Finish() {
  // The pictures in decoding order, each access unit once (the frame of two fields is read
  // with its fields).
  std::stable_sort(read_.begin(), read_.end(),
                   [](const VerifiedPicture& a, const VerifiedPicture& b) {
                     // Stability matters: among entries of one access unit the first added stays
                     // in front, and the loop below keeps only that one.
                     return a.accessUnit < b.accessUnit;
                   });
  MotionChecker motion;
  std::vector<DpbPicture> pictures;
  int lastChecked = -1;
  for (VerifiedPicture& p : read_) {
    const int au = p.accessUnit;
    // Starting from -1, this drops repeated access units and negative indices alike.
    if (au <= lastChecked) continue;
    lastChecked = au;
    motion.Add(std::move(p.motion));
    // A picture past the end of the scan still counts for the motion checks, but has no headers to
    // build a DPB picture from.
    if (au < 0 || au >= static_cast<int>(outputNumbers_.size())) continue;
    if (p.outputNumber > 0) outputNumbers_[au] = p.outputNumber;
    if (std::optional<DpbPicture> dpb = DpbPictureOf(p)) pictures.push_back(std::move(*dpb));
  }
  read_.clear();
  VerifyReport report;
  const std::vector<AccessUnit>& units = scan_.units;
  report.accessUnits = static_cast<int>(units.size());
  std::vector<Violation> found;
  const AccessUnit* first = nullptr;
  for (const AccessUnit& au : units)
    if (au.sps != nullptr) {
      first = &au;
      break;
    }
  if (first == nullptr) {
    report.notes.push_back("no slice could be read: nothing to check");
    found.push_back(
        {-1, -1, "7.4.1.2", "a stream holds at least one access unit with a slice", "none found"});
  } else {
    const SeqParamSet& sps = *first->sps;
    report.profile = ProfileName(sps.profile_idc);
    const LevelLimits* level =
        FindLevel(sps.profile_idc, sps.level_idc, sps.constraint_set3_flag != 0);
    report.level = level != nullptr ? level->name : "unknown";
    const BitRateFactors factors = BitRateFactorsOf(sps.profile_idc);
    const double defaultBitRate =
        level != nullptr ? static_cast<double>(factors.nal) * level->maxBr : 0;
    const double defaultCpbSize =
        level != nullptr ? static_cast<double>(factors.nal) * level->maxCpb : 0;
    const double tick = ClockTick(sps);
    for (const CpbSchedule& schedule : SchedulesOf(sps, defaultBitRate, defaultCpbSize)) {
      // An inferred schedule takes its removal times from the tick, so it cannot run without one.
      if (schedule.inferred && tick <= 0) {
        report.notes.push_back(
            "no HRD parameters and no timing information: the buffer model and the limits on "
            "removal times are not checked");
        break;
      }
      if (schedule.inferred)
        report.notes.push_back(
            "no HRD parameters: the buffer is checked against the level's MaxBR and MaxCPB (NAL "
            "factor), full before the first removal, one frame removed per frame interval of the "
            "timing information");
      // A frame lasts two ticks: a tick of 0.02 s gives an interval of 0.04 s.
      report.traces.push_back(RunCpbModel(units, schedule, tick, 2 * tick, found));
    }
    CheckLevels(units, report.traces.empty() ? CpbTrace{} : report.traces.front(), found);
    // The DPB with the removal and output times of the first schedule.
    bool timed = !report.traces.empty() && !pictures.empty();
    for (DpbPicture& p : pictures) {
      if (report.traces.empty()) break;
      const CpbTrace& trace = report.traces.front();
      // Trace points start at firstAccessUnit: access unit 12 in a trace starting at 10 is looked
      // up at index 2. The comparison of accessUnit below rejects a point that belongs to another
      // unit.
      const long long at = static_cast<long long>(p.accessUnit) - trace.firstAccessUnit;
      if (at >= 0 && at < static_cast<long long>(trace.points.size()) &&
          trace.points[static_cast<size_t>(at)].accessUnit == p.accessUnit) {
        p.removalTime = trace.points[static_cast<size_t>(at)].removal;
        p.outputTime = trace.points[static_cast<size_t>(at)].outputTime;
      }
      // A single picture with a negative output time clears this for the whole stream.
      timed = timed && p.outputTime >= 0;
    }
    if (!timed && !pictures.empty())
      report.notes.push_back(
          "not every picture has a dpb_output_delay: the DPB is checked with the output order "
          "model only");
    CheckDpb(pictures, found);
    CheckBufferingValues(units, found);
    CheckProfiles(units, found);
  }
  // Added outside the branch above, so motion violations are reported even when no access unit has
  // an SPS.
  for (Violation& v : motion.violations()) found.push_back(std::move(v));
  for (const std::string& warning : scan_.warnings) report.notes.push_back(warning);
  // Sorting comes before the cap, so the violations kept for a rule are its earliest; those of one
  // access unit stay in the order the checks ran.
  std::stable_sort(found.begin(), found.end(), [](const Violation& a, const Violation& b) {
    return a.accessUnit < b.accessUnit;
  });
  std::map<std::pair<std::string, std::string>, int> shown;
  for (Violation& v : found) {
    int& count = shown[{v.clause, v.rule}];
    // Counted per clause and rule text, whatever the values: 25 breaks of one rule give 20 entries
    // and add 5 to omitted.
    if (count++ >= kShownPerRule) {
      ++report.omitted;
      continue;
    }
    report.violations.push_back(std::move(v));
  }
  return report;
}

namespace {

// The decoded frame or fields of the current picture, each with its analysis record.
template <typename Visit>
void ForEachDecodedPart(const AnalysisSession& session, const Visit& visit) {
  // Needs a session standing on a picture, so call it only after a successful step. The frame is
  // visited before its fields, which decides the entry Finish keeps when they share an access
  // unit; all parts carry the record's output number.
  const PictureRecord* record = session.current();
  const PictureRecord* parts[] = {record, record->topField.get(), record->bottomField.get()};
  for (const PictureRecord* r : parts) {
    if (r != nullptr && r->analysis != nullptr && r->picture != nullptr)
      visit(*r->picture, *r->analysis, record->outputNumber);
  }
}

}  // namespace

StretchWalk StreamVerifier::DecodedPictureWalk(const std::atomic<bool>* cancel) {
  return [this, cancel](AnalysisSession& session, StretchOutput& out) {
    while (!out.cancelled() && !(cancel != nullptr && cancel->load()) &&
           StepToNextPicture(session)) {
      ForEachDecodedPart(session, [&](const DecodedPicture& picture,
                                      const PictureAnalysis& analysis, int outputNumber) {
        // The closure owns the condensed picture, so the session can step on before it is run. Add
        // is left to the hand-over because the workers share one unlocked list; the verifier must
        // outlive the walk.
        out.Hand([this, read = Read(picture, analysis, outputNumber)]() mutable {
          Add(std::move(read));
        });
      });
    }
  };
}

bool CheckDecodedPictures(AnalysisSession& session, StreamVerifier& verifier,
                          const std::atomic<bool>* cancel) {
  for (;;) {
    // Tested before each step, so a cancelled run keeps the pictures already added.
    if (cancel != nullptr && cancel->load()) return false;
    if (!StepToNextPicture(session)) break;
    ForEachDecodedPart(session, [&](const DecodedPicture& picture, const PictureAnalysis& analysis,
                                    int outputNumber) {
      verifier.Add(verifier.Read(picture, analysis, outputNumber));
    });
  }
  return true;
}

}  // namespace kelo
