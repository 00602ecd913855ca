/*
 * Holds the SPS and PPS slots, tracks which of them are active and turns an SPS into the picture
 * sizes, sample ranges and cropping used for decoding. Storing a changed set under the active id
 * ends its activation, and the next slice activates it again through ActivatePps(), which handles
 * the SPS before the PPS. DeriveFormat() and the listener's CheckSequence() run before an
 * activation changes anything, so an error from either leaves the former state in place.
 */
#include "syntax/parameter_sets.h"

#include <cstdint>
#include <utility>

#include "base/errors.h"
#include "base/limits.h"
#include "base/sample.h"

namespace kelo {

namespace {

// Needs f.width and f.height already set and a chroma_format_idc from 0 to 3, which DeriveFormat()
// has checked, because the idc indexes the tables directly.
void SetChromaLayout(const SeqParamSet& sps, ActiveFormat& f) {
  static constexpr int kSubWidth[4] = {0, 2, 2, 1};
  static constexpr int kSubHeight[4] = {0, 2, 1, 1};
  static constexpr int kChroma8x8Blocks[4] = {0, 2, 4, 8};
  const int idc = sps.chroma_format_idc;
  f.chroma8x8Blocks = kChroma8x8Blocks[idc];
  if (idc != 0) {
    f.chromaWidth = f.width / kSubWidth[idc];
    f.chromaHeight = f.height / kSubHeight[idc];
  }
  // With separate colour planes the chroma plane sizes above still follow the idc, but
  // ChromaArrayType is 0 and the SubWidthC and MbWidthC groups stay 0. For idc 1 without them, a
  // 1920x1088 frame has 960x544 chroma planes and 8x8 chroma blocks per macroblock.
  f.ChromaArrayType = sps.separate_colour_plane_flag ? 0 : idc;
  if (f.ChromaArrayType != 0) {
    f.SubWidthC = kSubWidth[idc];
    f.SubHeightC = kSubHeight[idc];
    f.MbWidthC = 16 / f.SubWidthC;
    f.MbHeightC = 16 / f.SubHeightC;
  }
}

void SetCropping(const SeqParamSet& sps, ActiveFormat& f) {
  if (!sps.frame_cropping_flag) return;
  // Offsets count in chroma sample units, and vertically in twice that when frame_mbs_only_flag is
  // 0. For 4:2:0 with that flag at 0, unitY is 4, so a bottom offset of 2 cuts 8 rows and 1088
  // becomes 1080.
  const int64_t unitX = f.ChromaArrayType == 0 ? 1 : f.SubWidthC;
  const int64_t unitY = (f.ChromaArrayType == 0 ? 1 : f.SubHeightC) * (2 - sps.frame_mbs_only_flag);
  const int64_t left = unitX * sps.frame_crop_left_offset;
  const int64_t right = unitX * sps.frame_crop_right_offset;
  const int64_t top = unitY * sps.frame_crop_top_offset;
  const int64_t bottom = unitY * sps.frame_crop_bottom_offset;
  // A rectangle that would leave no column or no row is ignored, and the crop fields keep their
  // zeros.
  if (left + right >= f.width || top + bottom >= f.height) return;
  f.cropLeft = static_cast<int>(left);
  f.cropRight = static_cast<int>(right);
  f.cropTop = static_cast<int>(top);
  f.cropBottom = static_cast<int>(bottom);
}

}  // namespace

ActiveFormat DeriveFormat(const SeqParamSet& sps, const Limits& limits) {
  if (sps.bit_depth_luma_minus8 < 0 || sps.bit_depth_luma_minus8 > kMaxBitDepth - 8 ||
      sps.bit_depth_chroma_minus8 < 0 || sps.bit_depth_chroma_minus8 > kMaxBitDepth - 8) {
    FailF(kRangeCode, "bit depth outside 8 to %d bits (luma %lld, chroma %lld bits)", kMaxBitDepth,
          8LL + sps.bit_depth_luma_minus8, 8LL + sps.bit_depth_chroma_minus8);
  }
  if (sps.chroma_format_idc < 0 || sps.chroma_format_idc > 3) {
    Fail(kSyntaxCode, "Invalid chroma_format_idc in SPS");
  }
  // The sizes are widened before 1 is added, so the largest coded value cannot overflow.
  const int64_t widthInMbs = int64_t{sps.pic_width_in_mbs_minus1} + 1;
  const int64_t heightInMapUnits = int64_t{sps.pic_height_in_map_units_minus1} + 1;
  // A map unit covers two macroblock rows when frame_mbs_only_flag is 0: 34 units then give 68
  // rows, or 1088 luma lines.
  const int64_t frameHeightInMbs = (2 - sps.frame_mbs_only_flag) * heightInMapUnits;
  // Both sides are tested before their product, which is therefore formed from bounded values; the
  // casts to int further down rely on these limits.
  if (widthInMbs > limits.maxFrameDimensionInMbs ||
      frameHeightInMbs > limits.maxFrameDimensionInMbs ||
      widthInMbs * frameHeightInMbs > limits.maxFrameSizeInMbs) {
    FailF(kRangeCode,
          "picture size %lldx%lld exceeds the limit of %d macroblocks and %d samples per side",
          static_cast<long long>(16 * widthInMbs), static_cast<long long>(16 * frameHeightInMbs),
          limits.maxFrameSizeInMbs, 16 * limits.maxFrameDimensionInMbs);
  }
  ActiveFormat f;
  // Without chroma arrays (4:0:0, separate colour planes) every component has the luma depth.
  const bool chromaArrays = sps.chroma_format_idc != 0 && !sps.separate_colour_plane_flag;
  f.BitDepthY = 8 + sps.bit_depth_luma_minus8;
  f.BitDepthC = chromaArrays ? 8 + sps.bit_depth_chroma_minus8 : f.BitDepthY;
  // The offset grows by 6 for each bit above 8, so 8-bit samples give 0, with a middle value of
  // 128 and a maximum of 255.
  f.QpBdOffsetY = 6 * (f.BitDepthY - 8);
  f.QpBdOffsetC = 6 * (f.BitDepthC - 8);
  f.lumaMid = 1 << (f.BitDepthY - 1);
  f.lumaMax = (1 << f.BitDepthY) - 1;
  f.chromaMid = 1 << (f.BitDepthC - 1);
  f.chromaMax = (1 << f.BitDepthC) - 1;
  f.sampleSizeBits = 8 * SampleBytesFor(f.BitDepthY, f.BitDepthC);
  f.MaxFrameNum = 1 << (sps.log2_max_frame_num_minus4 + 4);
  f.MaxPicOrderCntLsb = 1 << (sps.log2_max_pic_order_cnt_lsb_minus4 + 4);
  f.PicWidthInMbs = static_cast<int>(widthInMbs);
  f.PicHeightInMapUnits = static_cast<int>(heightInMapUnits);
  f.PicSizeInMapUnits = f.PicWidthInMbs * f.PicHeightInMapUnits;
  f.FrameHeightInMbs = static_cast<int>(frameHeightInMbs);
  f.FrameSizeInMbs = f.PicWidthInMbs * f.FrameHeightInMbs;
  f.width = 16 * f.PicWidthInMbs;
  f.height = 16 * f.FrameHeightInMbs;
  // The order matters: the chroma layout uses the frame size set above, and cropping uses the
  // ChromaArrayType and subsampling factors set by the layout.
  SetChromaLayout(sps, f);
  SetCropping(sps, f);
  return f;
}

// All slots of a table start out sharing one default record, so no slot is ever null and lookups
// can test `valid` without a pointer check.
ParameterSets::ParameterSets(const Limits& limits)
    : tables_{std::vector<std::shared_ptr<const SeqParamSet>>(
                  kMaxSpsCount, std::make_shared<const SeqParamSet>()),
              std::vector<std::shared_ptr<const PicParamSet>>(
                  kMaxPpsCount, std::make_shared<const PicParamSet>())},
      limits_(limits) {}

void ParameterSets::Restore(const ParameterSetTables& tables) {
  // Compares record identity, not contents, and has to run before tables_ is overwritten.
  if (activeSps_ >= 0 && tables.sps[activeSps_] != tables_.sps[activeSps_]) activeSps_ = -1;
  if (activePps_ >= 0 && tables.pps[activePps_] != tables_.pps[activePps_]) activePps_ = -1;
  tables_ = tables;
}

void ParameterSets::StoreSps(const SeqParamSet& sps, ActivationListener& listener) {
  if (!sps.valid) return;
  const int id = sps.seq_parameter_set_id;
  // A repeated identical set stops here, so it neither finishes the current picture nor ends the
  // activation.
  if (SpsEqual(sps, *tables_.sps[id])) return;
  if (activeSps_ == id) {
    // The picture is finished while the slot still holds the old record. Clearing activeSps_ then
    // keeps ActivateSps() from returning early for this id, so the new contents get their format
    // derived.
    listener.FinishPicture();
    activeSps_ = -1;
  }
  tables_.sps[id] = std::make_shared<const SeqParamSet>(sps);
}

void ParameterSets::StorePps(PicParamSet&& pps, ActivationListener& listener) {
  const int id = pps.pic_parameter_set_id;
  if (PpsEqual(pps, *tables_.pps[id])) return;
  if (activePps_ == id) {
    listener.FinishPicture();
    activePps_ = -1;
  }
  tables_.pps[id] = std::make_shared<const PicParamSet>(std::move(pps));
}

std::shared_ptr<const SeqParamSet> ParameterSets::sharedActiveSps() const {
  return activeSps_ < 0 ? nullptr : tables_.sps[activeSps_];
}

std::shared_ptr<const PicParamSet> ParameterSets::sharedActivePps() const {
  return activePps_ < 0 ? nullptr : tables_.pps[activePps_];
}

const PicParamSet& ParameterSets::PpsForSlice(int ppsId) const {
  const PicParamSet& pps = *tables_.pps[ppsId];
  if (!pps.valid) FailF(kMissingSetCode, "slice refers to PPS %d, which was not received", ppsId);
  // A PPS may be stored before its SPS arrives; the reference is checked here, when a slice needs
  // it.
  if (!tables_.sps[pps.seq_parameter_set_id]->valid) {
    FailF(kMissingSetCode, "PPS %d refers to SPS %d, which was not received", ppsId,
          pps.seq_parameter_set_id);
  }
  return pps;
}

void ParameterSets::ActivateSps(int spsId, bool noOutputOfPriorPics, ActivationListener& listener) {
  const SeqParamSet& sps = *tables_.sps[spsId];
  if (!sps.valid) FailF(kMissingSetCode, "SPS %d was not received", spsId);
  if (sps.pic_order_cnt_type > 2) Fail(kUnsupportedPocTypeCode, "pic_order_cnt_type != 1");
  // The same id means the same record, since StoreSps() and Restore() clear activeSps_ when the
  // active slot's record changes.
  if (activeSps_ == spsId) return;
  const ActiveFormat format = DeriveFormat(sps, limits_);
  listener.CheckSequence(sps, format);
  // The old picture is completed while activeSps_ and format_ still describe it;
  // SequenceActivated() comes last and sees the new values.
  listener.FinishPicture();
  activeSps_ = spsId;
  format_ = format;
  listener.SequenceActivated(sps, format_, noOutputOfPriorPics);
}

void ParameterSets::ActivatePps(int ppsId, bool noOutputOfPriorPics, ActivationListener& listener) {
  const PicParamSet& pps = PpsForSlice(ppsId);
  // Runs even if this PPS is already active, because its SPS may have been replaced since the last
  // slice.
  ActivateSps(pps.seq_parameter_set_id, noOutputOfPriorPics, listener);
  if (activePps_ == ppsId) return;
  listener.FinishPicture();
  activePps_ = ppsId;
}

}  // namespace kelo
