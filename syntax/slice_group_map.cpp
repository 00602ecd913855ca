/*
 * Works out which slice group each map unit, and from that each macroblock, belongs to. Build
 * sizes the map unit array first, because BuildMapUnits and the fill methods it picks by
 * slice_group_map_type take the picture size from that array. It then spreads the result over the
 * macroblocks, depending on frame, field or MBAFF coding. Types 3 to 5 depend on
 * slice_group_change_cycle from the slice header, so the maps can differ between slices that use
 * the same PPS.
 */
#include "syntax/slice_group_map.h"

#include <algorithm>

#include "base/errors.h"

namespace kelo {

void SliceGroupMap::Build(const PicParamSet& pps, const SeqParamSet& sps,
                          const ActiveFormat& format, int fieldPicFlag, int sliceGroupChangeCycle) {
  widthInMbs_ = format.PicWidthInMbs;
  heightInMapUnits_ = format.PicHeightInMapUnits;
  const int picSizeInMapUnits = format.PicSizeInMapUnits;
  // Type 6 copies one explicit id per map unit, so the list in the PPS must be exactly as long as
  // the picture.
  if (pps.num_slice_groups_minus1 > 0 && pps.slice_group_map_type == 6 &&
      int64_t{pps.pic_size_in_map_units_minus1} + 1 != picSizeInMapUnits) {
    Fail(kRangeCode, "wrong pps->num_slice_group_map_units_minus1 for used SPS and FMO type 6");
  }
  mapUnitToSliceGroup_.resize(picSizeInMapUnits);
  sliceGroupCount_ = pps.num_slice_groups_minus1 + 1;
  BuildMapUnits(pps, sliceGroupChangeCycle);

  picSizeInMbs_ = format.PicWidthInMbs * (format.FrameHeightInMbs / (1 + fieldPicFlag));
  mbToSliceGroup_.resize(picSizeInMbs_);
  // A map unit is a single macroblock here, so the map carries over unchanged.
  if (sps.frame_mbs_only_flag || fieldPicFlag) {
    std::copy_n(mapUnitToSliceGroup_.begin(), picSizeInMbs_, mbToSliceGroup_.begin());
  } else if (sps.mb_adaptive_frame_field_flag) {
    // In MBAFF frames a map unit is a macroblock pair with consecutive addresses: macroblocks 6
    // and 7 both take unit 3.
    for (int i = 0; i < picSizeInMbs_; ++i) mbToSliceGroup_[i] = mapUnitToSliceGroup_[i / 2];
  } else {
    for (int i = 0; i < picSizeInMbs_; ++i) {
      // A map unit covers two vertically adjacent macroblocks. With 11 macroblocks per row,
      // address 25 is row 2, column 3, and takes unit 1 * 11 + 3 = 14.
      mbToSliceGroup_[i] =
          mapUnitToSliceGroup_[(i / (2 * widthInMbs_)) * widthInMbs_ + (i % widthInMbs_)];
    }
  }
}

void SliceGroupMap::BuildMapUnits(const PicParamSet& pps, int sliceGroupChangeCycle) {
  if (pps.num_slice_groups_minus1 == 0) {
    std::fill(mapUnitToSliceGroup_.begin(), mapUnitToSliceGroup_.end(), 0);
    return;
  }
  const int64_t size = static_cast<int64_t>(mapUnitToSliceGroup_.size());
  const int64_t changeRate = int64_t{pps.slice_group_change_rate_minus1} + 1;
  // Used by types 3 to 5. A cycle of 3 at a rate of 10 gives 30 units. The cap at the picture size
  // also lets the loop in BoxOut end, as it counts the units it has taken.
  const int unitsInGroup0 =
      static_cast<int>(std::min(int64_t{sliceGroupChangeCycle} * changeRate, size));
  switch (pps.slice_group_map_type) {
    case 0:
      Interleaved(pps);
      break;
    case 1:
      Dispersed(pps);
      break;
    case 2:
      ForegroundWithLeftOver(pps);
      break;
    case 3:
      BoxOut(pps, unitsInGroup0);
      break;
    case 4:
      RasterScan(pps, unitsInGroup0);
      break;
    case 5:
      Wipe(pps, unitsInGroup0);
      break;
    case 6:
      std::copy_n(pps.slice_group_id.begin(), size, mapUnitToSliceGroup_.begin());
      break;
    default:
      Fail(kSyntaxCode, "Illegal slice_group_map_type");
  }
}

void SliceGroupMap::Interleaved(const PicParamSet& pps) {
  const int64_t size = static_cast<int64_t>(mapUnitToSliceGroup_.size());
  int64_t i = 0;
  do {
    // The groups take turns, each with its own run length, until the picture is full. Runs of 2
    // and 3 over 7 units give 0 0 1 1 1 0 0.
    for (int group = 0; group <= pps.num_slice_groups_minus1 && i < size;
         i += int64_t{pps.run_length_minus1[group++]} + 1) {
      for (int64_t j = 0; j <= pps.run_length_minus1[group] && i + j < size; ++j) {
        mapUnitToSliceGroup_[i + j] = static_cast<uint8_t>(group);
      }
    }
  } while (i < size);
}

void SliceGroupMap::Dispersed(const PicParamSet& pps) {
  const int groups = pps.num_slice_groups_minus1 + 1;
  const int size = static_cast<int>(mapUnitToSliceGroup_.size());
  for (int i = 0; i < size; ++i) {
    // The shift per row scatters the groups: with two groups and width 4, row 0 is 0 1 0 1 and row
    // 1 is 1 0 1 0.
    mapUnitToSliceGroup_[i] =
        static_cast<uint8_t>(((i % widthInMbs_) + (((i / widthInMbs_) * groups) / 2)) % groups);
  }
}

void SliceGroupMap::ForegroundWithLeftOver(const PicParamSet& pps) {
  std::fill(mapUnitToSliceGroup_.begin(), mapUnitToSliceGroup_.end(),
            static_cast<uint8_t>(pps.num_slice_groups_minus1));
  const int size = static_cast<int>(mapUnitToSliceGroup_.size());
  // Rectangles may overlap; going from the highest group down lets the lowest group number win.
  for (int group = pps.num_slice_groups_minus1 - 1; group >= 0; --group) {
    const int topLeft = pps.top_left[group];
    const int bottomRight = pps.bottom_right[group];
    const int yTop = topLeft / widthInMbs_;
    const int xLeft = topLeft % widthInMbs_;
    const int yBottom = bottomRight / widthInMbs_;
    const int xRight = bottomRight % widthInMbs_;
    if (bottomRight >= size || yTop > yBottom || xLeft > xRight) {
      FailF(kSyntaxCode, "slice group %d rectangle %d..%d does not fit the picture", group, topLeft,
            bottomRight);
    }
    for (int y = yTop; y <= yBottom; ++y) {
      for (int x = xLeft; x <= xRight; ++x)
        mapUnitToSliceGroup_[y * widthInMbs_ + x] = static_cast<uint8_t>(group);
    }
  }
}

// Grows group 0 as a spiral from the centre, inside a group 1 background. The bounds frame the box
// covered so far; on reaching one, the walk widens it by one and turns. Direction 0 goes left, up,
// right, down.
void SliceGroupMap::BoxOut(const PicParamSet& pps, int mapUnitsInSliceGroup0) {
  std::fill(mapUnitToSliceGroup_.begin(), mapUnitToSliceGroup_.end(), 1);
  const int dir = pps.slice_group_change_direction_flag;
  int x = (widthInMbs_ - dir) / 2;
  int y = (heightInMapUnits_ - dir) / 2;
  int leftBound = x;
  int topBound = y;
  int rightBound = x;
  int bottomBound = y;
  int xDir = dir - 1;
  int yDir = dir;
  for (int k = 0; k < mapUnitsInSliceGroup0;) {
    uint8_t& unit = mapUnitToSliceGroup_[y * widthInMbs_ + x];
    // Where a bound is held at the picture edge, the walk can cross units already taken. Counting
    // only vacant ones makes group 0 reach exactly the requested size.
    const bool vacant = unit == 1;
    if (vacant) unit = 0;
    if (xDir == -1 && x == leftBound) {
      leftBound = std::max(leftBound - 1, 0);
      x = leftBound;
      xDir = 0;
      yDir = 2 * dir - 1;
    } else if (xDir == 1 && x == rightBound) {
      rightBound = std::min(rightBound + 1, widthInMbs_ - 1);
      x = rightBound;
      xDir = 0;
      yDir = 1 - 2 * dir;
    } else if (yDir == -1 && y == topBound) {
      topBound = std::max(topBound - 1, 0);
      y = topBound;
      xDir = 1 - 2 * dir;
      yDir = 0;
    } else if (yDir == 1 && y == bottomBound) {
      bottomBound = std::min(bottomBound + 1, heightInMapUnits_ - 1);
      y = bottomBound;
      xDir = 2 * dir - 1;
      yDir = 0;
    } else {
      x += xDir;
      y += yDir;
    }
    k += vacant;
  }
}

void SliceGroupMap::RasterScan(const PicParamSet& pps, int mapUnitsInSliceGroup0) {
  const int size = static_cast<int>(mapUnitToSliceGroup_.size());
  const int dir = pps.slice_group_change_direction_flag;
  // Direction 1 puts group 0 at the end. With 99 units and 30 in group 0, units 0 to 68 get group
  // 1 and units 69 to 98 get group 0.
  const int upperLeft = dir ? size - mapUnitsInSliceGroup0 : mapUnitsInSliceGroup0;
  for (int i = 0; i < size; ++i)
    mapUnitToSliceGroup_[i] = static_cast<uint8_t>(i < upperLeft ? dir : 1 - dir);
}

void SliceGroupMap::Wipe(const PicParamSet& pps, int mapUnitsInSliceGroup0) {
  const int size = static_cast<int>(mapUnitToSliceGroup_.size());
  const int dir = pps.slice_group_change_direction_flag;
  const int upperLeft = dir ? size - mapUnitsInSliceGroup0 : mapUnitsInSliceGroup0;
  int k = 0;
  // Same split as RasterScan, but k counts down the columns, so the border between the groups is
  // vertical.
  for (int j = 0; j < widthInMbs_; ++j) {
    for (int i = 0; i < heightInMapUnits_; ++i) {
      mapUnitToSliceGroup_[i * widthInMbs_ + j] =
          static_cast<uint8_t>(k++ < upperLeft ? dir : 1 - dir);
    }
  }
}

}  // namespace kelo
