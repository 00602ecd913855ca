// Macroblock to slice group maps (flexible macroblock ordering) and the walk through the
// macroblocks of a slice group.
#pragma once

#include <cstdint>
#include <vector>

#include "syntax/parameter_sets.h"

namespace kelo {

class SliceGroupMap {
 public:
  // Rebuilds both maps for a slice from the active PPS and SPS (with its derived format),
  // the slice's field_pic_flag and slice_group_change_cycle. The arrays are reused while the
  // sizes stay the same. Raises a StreamError for a map that does not fit the picture
  // (codes 200, 500).
  void Build(const PicParamSet& pps, const SeqParamSet& sps, const ActiveFormat& format,
             int fieldPicFlag, int sliceGroupChangeCycle);

  // The next address after mbAddr in the same slice group, or -1 when there is none (also
  // for an address outside the picture).
  int NextMbInSliceGroup(int mbAddr) const {
    if (mbAddr < 0 || mbAddr + 1 >= picSizeInMbs_) return -1;
    if (sliceGroupCount_ == 1) return mbAddr + 1;
    const uint8_t group = mbToSliceGroup_[mbAddr];
    for (int i = mbAddr + 1; i < picSizeInMbs_; ++i) {
      if (mbToSliceGroup_[i] == group) return i;
    }
    return -1;
  }

  int SliceGroupOf(int mbAddr) const { return mbToSliceGroup_[mbAddr]; }
  int sliceGroupCount() const { return sliceGroupCount_; }
  int picSizeInMbs() const { return picSizeInMbs_; }
  const std::vector<uint8_t>& mapUnitToSliceGroupMap() const { return mapUnitToSliceGroup_; }
  const std::vector<uint8_t>& mbToSliceGroupMap() const { return mbToSliceGroup_; }

 private:
  void BuildMapUnits(const PicParamSet& pps, int sliceGroupChangeCycle);
  void Interleaved(const PicParamSet& pps);
  void Dispersed(const PicParamSet& pps);
  void ForegroundWithLeftOver(const PicParamSet& pps);
  void BoxOut(const PicParamSet& pps, int mapUnitsInSliceGroup0);
  void RasterScan(const PicParamSet& pps, int mapUnitsInSliceGroup0);
  void Wipe(const PicParamSet& pps, int mapUnitsInSliceGroup0);

  std::vector<uint8_t> mapUnitToSliceGroup_;
  std::vector<uint8_t> mbToSliceGroup_;
  int sliceGroupCount_ = 1;
  int picSizeInMbs_ = 0;
  int widthInMbs_ = 0;
  int heightInMapUnits_ = 0;
};

}  // namespace kelo
