/*
 * Splits a stream into access units by walking its NAL headers. ScanAccessUnits feeds the walker's
 * units in stream order to a Collector, which holds one open access unit, closes it when a later
 * NAL unit or primary slice starts the next, and closes the last one at the end. Slices fill in
 * the picture's properties and tools, while SEI payloads wait in a list until closing. Errors in
 * headers and SEI become warnings in the result, and the scan goes on.
 */
#include "verify/access_units.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "decoder/decoder_state.h"
#include "syntax/bit_reader.h"
#include "syntax/header_walk.h"
#include "syntax/nal_reader.h"
#include "syntax/sei.h"

namespace kelo {

namespace {

constexpr size_t kMaxWarnings = 100;

// Collects what the reader and the SEI parser report, bounded.
class ScanReporter final : public Reporter {
 public:
  explicit ScanReporter(std::vector<std::string>& out) : out_(out) {}
  void warning(int code, std::string_view text) override {
    if (out_.size() >= kMaxWarnings) return;
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "warning %d: ", code);
    out_.push_back(prefix + std::string(text));
  }

 private:
  std::vector<std::string>& out_;
};

// Timing SEI only changes what is recorded: no decoder to act on.
class NoEffects final : public SeiEffects {
 public:
  void ActivateSequence(int) override {}
  void RecoveryPointReceived(int) override {}
  void ToneMappingReceived(ToneMapping&&) override {}
};

bool IsVcl(int type) {
  return type >= 1 && type <= 5;
}

// NAL unit types that begin a new access unit when they follow a picture's slices.
bool StartsAccessUnit(int type) {
  return type == 6 || type == 7 || type == 8 || type == 9 || (type >= 13 && type <= 18);
}

// Bits taken from the parameter sets, such as kUsesTransform8x8, record what is enabled and not
// what a macroblock used.
uint32_t ToolsOf(const SliceHeader& h, const SeqParamSet& sps, const PicParamSet& pps,
                 int nalUnitType) {
  uint32_t tools = 0;
  switch (h.derived.sliceType) {
    case kSliceP:
      tools |= kUsesPSlice;
      if (pps.weighted_pred_flag) tools |= kUsesWeightedPred;
      break;
    case kSliceB:
      tools |= kUsesBSlice;
      if (pps.weighted_bipred_idc != 0) tools |= kUsesWeightedBipred;
      break;
    case kSliceSP:
      tools |= kUsesSpSlice;
      if (pps.weighted_pred_flag) tools |= kUsesWeightedPred;
      break;
    case kSliceSI:
      tools |= kUsesSiSlice;
      break;
    default:
      break;
  }
  if (pps.entropy_coding_mode_flag) tools |= kUsesCabac;
  if (pps.num_slice_groups_minus1 > 0) tools |= kUsesSliceGroups;
  if (h.record.redundant_pic_cnt > 0) tools |= kUsesRedundantPictures;
  if (nalUnitType == 2) tools |= kUsesDataPartitioning;
  if (pps.transform_8x8_mode_flag) tools |= kUsesTransform8x8;
  if (sps.seq_scaling_matrix_present_flag || pps.pic_scaling_matrix_present_flag)
    tools |= kUsesScalingMatrices;
  if (h.record.field_pic_flag) tools |= kUsesFieldPicture;
  if (h.derived.MbaffFrameFlag) tools |= kUsesMbaff;
  if (sps.qpprime_y_zero_transform_bypass_flag) tools |= kUsesLossless;
  if (sps.separate_colour_plane_flag) tools |= kUsesSeparatePlanes;
  return tools;
}

// Builds the access units while the walk goes on.
class Collector {
 public:
  Collector(AccessUnitScan& scan, Reporter& reporter) : scan_(scan), reporter_(reporter) {}

  void Unit(const HeaderWalkUnit& unit, const ParameterSets& sets, int kind) {
    const NalUnit& nal = *unit.nal;
    const int type = nal.nalUnitType;
    // Emulation bytes are not part of the buffer's length, so they are added back: 100 bytes with
    // 2 removed count as 102.
    const int64_t nalBytes = nal.length + static_cast<int64_t>(nal.emulationList.size());
    const int64_t start = unit.headerPosition - nal.bytesBeforeHeader;
    // This must be worked out before Slice() replaces previous_. Redundant slices and partitions
    // of type 3 or 4 do not open a picture, and without an earlier VCL unit there is nothing to
    // close.
    const bool newPicture =
        IsVcl(type) && unit.slice != nullptr && unit.slice->record.redundant_pic_cnt == 0 &&
        haveVcl_ && (type == 1 || type == 5 || type == 2) &&
        StartsNewPicture(previous_ ? &*previous_ : nullptr, *unit.slice, pocType_);
    // Closing comes before this unit is counted, so the unit belongs to the next access unit and
    // its start is the end of the old one. In kind 0, starts of 100 and 900 give 800 stream bytes.
    if (haveVcl_ && (StartsAccessUnit(type) || newPicture)) Close(sets, start);
    if (!open_) {
      current_ = AccessUnit{};
      current_.index = static_cast<int>(scan_.units.size());
      current_.position = start;
      open_ = true;
    }
    current_.nalUnits++;
    current_.nalBytes += nalBytes;
    // Kind 1 sums NAL sizes; otherwise the field stays 0 and Close takes the distance between file
    // offsets.
    if (kind == 1) current_.streamBytes += nalBytes;
    if (IsVcl(type) || type == 12) current_.vclBytes += nalBytes;
    if (type == 6) {
      // Timing SEI needs the SPS of the access unit's slices: parsed when the unit closes.
      std::vector<uint8_t> rbsp(nal.buffer + 1, nal.buffer + nal.length);
      // The copy leaves out the NAL header byte. The zeros are padding for the bit reader, and
      // Close subtracts them again from the length it passes to the parser.
      rbsp.resize(rbsp.size() + kBitReaderPadding, 0);
      pendingSei_.push_back(std::move(rbsp));
    }
    if (IsVcl(type) && unit.slice != nullptr && (type == 1 || type == 5 || type == 2)) {
      Slice(*unit.slice, sets, unit.headerPosition, type, nal.nalRefIdc);
    }
    // Set even when the slice header could not be read, so a following SPS or SEI still ends this
    // access unit.
    if (IsVcl(type)) haveVcl_ = true;
  }

  void Finish(const ParameterSets& sets, int64_t end) {
    if (open_) Close(sets, end);
  }

 private:
  void Slice(const SliceHeader& h, const ParameterSets& sets, int64_t position, int type,
             int nalRefIdc) {
    const SeqParamSet* sps = sets.activeSps();
    const PicParamSet* pps = sets.activePps();
    if (sps == nullptr || pps == nullptr) return;
    previous_ = h;
    pocType_ = sps->pic_order_cnt_type;
    if (h.record.redundant_pic_cnt > 0) {
      current_.tools |= kUsesRedundantPictures;
      return;
    }
    // The first primary slice describes the whole picture. Shared ownership keeps its parameter
    // sets alive after the walker has moved on to others.
    if (current_.sliceCount == 0) {
      current_.sps = sets.sharedActiveSps();
      current_.pps = sets.sharedActivePps();
      current_.slicePosition = position;
      current_.idr = type == 5;
      current_.reference = nalRefIdc != 0;
      current_.field = h.record.field_pic_flag != 0;
      current_.bottomField = h.record.bottom_field_flag != 0;
      current_.picSizeInMbs = h.derived.PicSizeInMbs;
      firstMbs_.clear();
    }
    current_.sliceCount++;
    current_.tools |= ToolsOf(h, *sps, *pps, type);
    // In an MBAFF frame first_mb_in_slice counts macroblock pairs, so 10 means macroblock 20.
    const int firstMb = h.record.first_mb_in_slice * (1 + h.derived.MbaffFrameFlag);
    // A first macroblock that does not advance shows arbitrary order; with slice groups the
    // comparison proves nothing and is left out.
    if (!firstMbs_.empty() && firstMb <= firstMbs_.back() && pps->num_slice_groups_minus1 == 0)
      current_.tools |= kUsesArbitrarySliceOrder;
    firstMbs_.push_back(firstMb);
  }

  void Close(const ParameterSets& sets, int64_t end) {
    if (current_.streamBytes == 0) current_.streamBytes = end - current_.position;
    // Without a recorded slice there is no SPS for the timing; the waiting SEI is discarded and
    // maxSliceMbs stays 0.
    if (current_.sps != nullptr) {
      SeiTarget target;
      target.summary = &current_.sei;
      target.sets = &sets;
      target.effects = &effects_;
      target.reporter = &reporter_;
      for (const std::vector<uint8_t>& rbsp : pendingSei_) {
        // Caught per payload, so a broken SEI unit costs a warning and the others are still
        // parsed.
        try {
          ParseSeiNalUnit(rbsp.data(), static_cast<int>(rbsp.size() - kBitReaderPadding), target);
        } catch (const StreamError& e) {
          reporter_.warning(e.code, e.text);
        }
      }
      current_.maxSliceMbs = MaxSliceMbs();
    }
    pendingSei_.clear();
    scan_.units.push_back(std::move(current_));
    open_ = false;
    haveVcl_ = false;
  }

  // Macroblocks of the largest slice, from the slices' first macroblocks (in raster order
  // without slice groups; 0 when the order does not tell).
  int MaxSliceMbs() const {
    if (current_.tools & (kUsesSliceGroups | kUsesArbitrarySliceOrder)) return 0;
    int largest = 0;
    // A slice is taken to reach up to the next one's start, the last to the picture's end: starts
    // 0, 40 and 70 in 99 macroblocks give 40, 30 and 29, so the result is 40.
    for (size_t i = 0; i < firstMbs_.size(); ++i) {
      const int next = i + 1 < firstMbs_.size() ? firstMbs_[i + 1] : current_.picSizeInMbs;
      largest = std::max(largest, next - firstMbs_[i]);
    }
    return largest;
  }

  AccessUnitScan& scan_;
  Reporter& reporter_;
  NoEffects effects_;
  AccessUnit current_;
  bool open_ = false;
  bool haveVcl_ = false;
  std::optional<SliceHeader> previous_;  // the last slice read
  int pocType_ = 0;
  std::vector<int> firstMbs_;
  std::vector<std::vector<uint8_t>> pendingSei_;
};

}  // namespace

AccessUnitScan ScanAccessUnits(const std::string& path, int kind) {
  AccessUnitScan scan;
  ScanReporter reporter(scan.warnings);
  std::unique_ptr<NalReader> reader = NalReader::Open(path, kind, reporter);
  HeaderWalker walker(*reader, false);
  Collector collector(scan, reporter);
  HeaderWalkUnit unit;
  while (walker.Next(unit)) {
    // A unit with an error is still collected, because its bytes count towards the sizes.
    if (unit.error) reporter.warning(unit.error->code, unit.error->text);
    collector.Unit(unit, walker.sets(), kind);
  }
  collector.Finish(walker.sets(), reader->Tell());
  return scan;
}

}  // namespace kelo
