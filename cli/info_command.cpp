// info INPUT [--fields] [--kind K]: one line per NAL unit, then an overview of the stream.
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/output_file.h"
#include "cli/stream_input.h"
#include "syntax/header_walk.h"
#include "ui/text/container_position_text.h"
#include "verify/profile_check.h"

namespace kelo::cli {

namespace {

// The separate plane flag is tested first because such a stream is 4:4:4 as well and would
// otherwise get the plain name. Every chroma_format_idc outside 0 to 2 falls to the default.
const char* ChromaName(const SeqParamSet& sps) {
  if (sps.separate_colour_plane_flag) return "4:4:4 (separate colour planes)";
  switch (sps.chroma_format_idc) {
    case 0:
      return "4:0:0";
    case 1:
      return "4:2:0";
    case 2:
      return "4:2:2";
    default:
      return "4:4:4";
  }
}

// What the overview reports besides the first SPS and PPS.
struct Tally {
  int units = 0;
  int slices = 0;
  int idrSlices = 0;
  int fieldSlices = 0;
  int mbaffSlices = 0;
  // Units with a header error count here and in units, but in none of the slice counts.
  int errors = 0;
  // Both ids stay -1 until a set of that kind is read without an error; PrintOverview takes a
  // negative id as "none seen", since 0 is a valid id.
  int firstSpsId = -1;
  int firstPpsId = -1;
};

void PrintFields(const FieldLog& log) {
  for (const FieldEntry& e : log.entries())
    std::printf("    %s = %" PRId64 "\n", e.Label().c_str(), e.value);
}

// A unit a loss damaged: what the list of loss events says of it.
struct DamagedUnit {
  // Stays -1 when no unit covered the loss; PrintLosses then prints the event without a unit.
  int index = -1;
  int type = 0;
  int64_t position = 0;
  int firstMb = -1;  // first_mb_in_slice of a slice
};

// The loss events of the container, each with the unit it damaged.
void PrintLosses(const ContainerPositions& positions, const std::vector<DamagedUnit>& damaged) {
  if (positions.lossCount() == 0) return;
  std::printf("\nLoss events: %llu\n", static_cast<unsigned long long>(positions.lossCount()));
  // The entries of damaged and losses() correspond by index, so damaged must hold at least as many
  // entries as there are listed losses.
  for (size_t i = 0; i < positions.losses().size(); ++i) {
    std::printf("  %zu: %s", i + 1, LossText(positions, positions.losses()[i]).c_str());
    const DamagedUnit& unit = damaged[i];
    if (unit.index >= 0) {
      std::printf("; damaged NAL unit %d (%s at %" PRId64, unit.index, NalTypeName(unit.type),
                  unit.position);
      if (unit.firstMb >= 0) std::printf(", slice from macroblock %d", unit.firstMb);
      std::printf(")");
    }
    std::printf("\n");
  }
  // lossCount() counts every event, while losses() may hold fewer of them.
  if (positions.losses().size() < positions.lossCount()) std::printf("  (only the first listed)\n");
}

// Describes the stream by its first SPS and first PPS only. It runs after the walk, when the tally
// is complete.
void PrintOverview(const HeaderWalker& walker, const Tally& t) {
  std::printf("\nOverview\n");
  std::printf("  NAL units: %d, slices: %d (IDR %d)\n", t.units, t.slices, t.idrSlices);
  if (t.firstSpsId < 0) {
    std::printf("  no sequence parameter set\n");
    return;
  }
  const SeqParamSet& sps = walker.sets().sps(t.firstSpsId);
  // The header values may be near the int range (a set refused at activation is still
  // listed): sizes are taken in 64 bits.
  const long long widthMbs = sps.pic_width_in_mbs_minus1 + 1LL;
  // A map unit row covers two macroblock rows when field coding is allowed. With
  // frame_mbs_only_flag 0 and pic_height_in_map_units_minus1 33 this is 2 * 34 = 68 macroblocks,
  // or 1088 luma rows.
  const long long heightMbs =
      (2LL - sps.frame_mbs_only_flag) * (sps.pic_height_in_map_units_minus1 + 1LL);
  // level_idc is ten times the level, so 41 prints as 4.1.
  std::printf("  profile: %s (%d), level %d.%d\n", ProfileName(sps.profile_idc), sps.profile_idc,
              sps.level_idc / 10, sps.level_idc % 10);
  std::printf("  size: %lldx%lld (%lldx%lld macroblocks)", widthMbs * 16, heightMbs * 16, widthMbs,
              heightMbs);
  // The size above is the coded size before cropping. The offsets are printed as coded, in crop
  // units: in 4:2:0 with frames only, a bottom offset of 4 takes 8 luma rows away.
  if (sps.frame_cropping_flag) {
    std::printf(", cropping left %d right %d top %d bottom %d", sps.frame_crop_left_offset,
                sps.frame_crop_right_offset, sps.frame_crop_top_offset,
                sps.frame_crop_bottom_offset);
  }
  std::printf("\n  chroma format: %s, bit depth %d\n", ChromaName(sps),
              sps.bit_depth_luma_minus8 + 8);
  if (t.firstPpsId >= 0) {
    const PicParamSet& pps = walker.sets().pps(t.firstPpsId);
    std::printf("  entropy coding: %s\n", pps.entropy_coding_mode_flag ? "CABAC" : "CAVLC");
  }
  if (sps.frame_mbs_only_flag) {
    std::printf("  structure: frames only\n");
  } else {
    // The name in brackets says what the SPS allows; the two counts say what the slices really
    // used.
    std::printf("  structure: interlaced coding allowed (%s); %d field slices, %d MBAFF slices\n",
                sps.mb_adaptive_frame_field_flag ? "MBAFF" : "PAFF", t.fieldSlices, t.mbaffSlices);
  }
  if (t.errors > 0) std::printf("  header errors: %d\n", t.errors);
}

}  // namespace

int RunInfo(int argc, char** argv) {
  auto args = Args::Parse(argc, argv, {"--kind"}, {"--fields"});
  if (!args || args->positional().size() != 1) {
    std::fputs("usage: h264kelo-cli info INPUT [--fields] [--kind K]\n", stderr);
    return kExitUsage;
  }
  auto stream = OpenStreamInput(args->positional()[0], args->Value("--kind"));
  if (!stream) return kExitInputFailed;

  const bool fields = args->Has("--fields");
  HeaderWalker walker(*stream->reader, fields);
  Tally tally;
  HeaderWalkUnit unit;
  const ContainerPositions* positions = stream->positions.get();
  // One entry for each listed loss, all without a unit at first; empty when the input has no
  // container positions.
  std::vector<DamagedUnit> damaged(positions ? positions->losses().size() : 0);
  // Starting at 0 gives a loss in front of the first unit to that unit.
  int64_t previousEnd = 0;
  std::printf("%6s %12s %8s %3s %s%s\n", "index", "offset", "length", "ref", "type",
              positions ? " [container position]" : "");
  while (walker.Next(unit)) {
    const NalUnit& nal = *unit.nal;
    // The unit's bytes in the file: header and RBSP with the emulation prevention bytes.
    const int64_t length = nal.length + static_cast<int64_t>(nal.emulationList.size());
    std::printf("%6d %12" PRId64 " %8" PRId64 " %3d %s", tally.units, unit.headerPosition, length,
                nal.nalRefIdc, NalTypeName(nal.nalUnitType));
    if (nal.lostPackets > 0) std::printf(" (lost packets: %d)", nal.lostPackets);
    if (positions) {
      const std::string place = UnitPositionText(
          *positions, static_cast<uint64_t>(unit.headerPosition), static_cast<uint64_t>(length));
      if (!place.empty()) std::printf(" [%s]", place.c_str());
      // A loss belongs to the unit holding its byte, start code included.
      const int64_t end = unit.headerPosition + length;
      // The search starts where the previous unit ended, not at this header. With a previous end
      // of 1000, a header at 1004 and a length of 500 it covers 1000 to 1504, so a loss at 1002 in
      // the start code is found.
      for (const size_t loss :
           positions->LossesIn(static_cast<uint64_t>(previousEnd), static_cast<uint64_t>(end))) {
        // tally.units has not been incremented yet, so this is the index printed on the unit's
        // line.
        damaged[loss] = {tally.units, nal.nalUnitType, unit.headerPosition,
                         unit.slice ? unit.slice->record.first_mb_in_slice : -1};
      }
      previousEnd = end;
    }
    std::printf("\n");
    // Checking after each line ends the walk soon after the reader of a pipe has gone, instead of
    // parsing the rest of the input.
    CheckStandardOutput();
    ++tally.units;
    // Fields are printed before the error test, so a parsed unit that also carries an error still
    // shows them.
    if (fields && unit.parsed) PrintFields(walker.fields());
    // A faulty unit keeps its line and its index but skips the tallies below, so the overview
    // cannot pick its parameter set as the first one.
    if (unit.error) {
      ++tally.errors;
      ReportStreamError(*unit.error);
      continue;
    }
    // In H.264, nal_unit_type 7 is an SPS, 8 a PPS and 5 an IDR slice.
    if (nal.nalUnitType == 7 && tally.firstSpsId < 0) tally.firstSpsId = unit.parameterSetId;
    if (nal.nalUnitType == 8 && tally.firstPpsId < 0) tally.firstPpsId = unit.parameterSetId;
    if (unit.slice != nullptr) {
      ++tally.slices;
      tally.idrSlices += nal.nalUnitType == 5;
      tally.fieldSlices += unit.slice->record.field_pic_flag;
      tally.mbaffSlices += unit.slice->derived.MbaffFrameFlag;
    }
  }
  if (positions) PrintLosses(*positions, damaged);
  PrintOverview(walker, tally);
  return kExitDone;
}

}  // namespace kelo::cli
