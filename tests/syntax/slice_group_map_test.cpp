/*
 * Each test fills parameter sets by hand, builds a SliceGroupMap from them and compares the group
 * number of each macroblock, in address order, with a literal list. Build here wraps that path: it
 * derives the format from the SPS, builds a fresh map and returns a copy. The tests that walk a
 * group or look at storage hold a map themselves, because they need it after building. The last
 * part feeds in parameters that cannot fit the picture and checks the code and text of the
 * StreamError thrown.
 */
#include "syntax/slice_group_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/errors.h"

namespace kelo {
namespace {

// Takes plain sizes and stores them in minus1 form. The height is in map units: with frameMbsOnly
// 0 a unit covers two macroblock rows of a frame, so Sps(2, 2, 0) describes a frame of 2x4
// macroblocks.
SeqParamSet Sps(int widthInMbs, int heightInMapUnits, int frameMbsOnly = 1, int mbaff = 0) {
  SeqParamSet sps;
  sps.valid = 1;
  sps.pic_width_in_mbs_minus1 = widthInMbs - 1;
  sps.pic_height_in_map_units_minus1 = heightInMapUnits - 1;
  sps.frame_mbs_only_flag = frameMbsOnly;
  sps.mb_adaptive_frame_field_flag = mbaff;
  return sps;
}

PicParamSet Pps(int groups, int mapType) {
  PicParamSet pps;
  pps.valid = 1;
  pps.num_slice_groups_minus1 = groups - 1;
  pps.slice_group_map_type = mapType;
  return pps;
}

// The map dies on return, so its contents are copied, and widened to int to compare with Map
// literals. cycle counts only for the map types that grow, 3 to 5.
std::vector<int> Build(const PicParamSet& pps, const SeqParamSet& sps, int fieldPicFlag = 0,
                       int cycle = 0) {
  SliceGroupMap map;
  map.Build(pps, sps, DeriveFormat(sps), fieldPicFlag, cycle);
  return std::vector<int>(map.mbToSliceGroupMap().begin(), map.mbToSliceGroupMap().end());
}

using Map = std::vector<int>;

TEST(SliceGroupMap, OneGroupWalksRasterOrder) {
  SliceGroupMap map;
  const SeqParamSet sps = Sps(3, 2);
  map.Build(Pps(1, 0), sps, DeriveFormat(sps), 0, 0);
  EXPECT_EQ(map.sliceGroupCount(), 1);
  int visited = 0;
  // NextMbInSliceGroup returns -1 after the last macroblock, which ends the loop. With a single
  // group the walk must be 0, 1, ... 5.
  for (int mb = 0; mb >= 0; mb = map.NextMbInSliceGroup(mb)) EXPECT_EQ(mb, visited++);
  EXPECT_EQ(visited, 6);
}

TEST(SliceGroupMap, DispersedTwoGroupsFourWide) {
  // Row 1 is shifted by 1 * 2 / 2 = 1 group, which gives the chequerboard.
  EXPECT_EQ(Build(Pps(2, 1), Sps(4, 2)), (Map{0, 1, 0, 1, 1, 0, 1, 0}));
}

TEST(SliceGroupMap, InterleavedRuns) {
  PicParamSet pps = Pps(2, 0);
  // Runs of 1 and 2 units repeat as 0 1 1. They carry on across the row end, and the picture end
  // cuts the last run of group 1 to one unit.
  pps.run_length_minus1[0] = 0;
  pps.run_length_minus1[1] = 1;
  EXPECT_EQ(Build(pps, Sps(4, 2)), (Map{0, 1, 1, 0, 1, 1, 0, 1}));
}

TEST(SliceGroupMap, ForegroundRectanglesWithLeftOver) {
  PicParamSet pps = Pps(3, 2);
  // Corners are unit addresses: in a picture 4 wide, 5 is column 5 % 4 = 1, row 5 / 4 = 1.
  pps.top_left[0] = 5;  // (1, 1) to (2, 1)
  pps.bottom_right[0] = 6;
  pps.top_left[1] = 0;  // (0, 0) to (1, 1), under group 0 where they overlap
  pps.bottom_right[1] = 5;
  // Unit 5 lies in both rectangles and goes to the lower group number. Units in neither rectangle
  // fall to group 2, the last one.
  EXPECT_EQ(Build(pps, Sps(4, 3)), (Map{1, 1, 2, 2, 1, 0, 0, 2, 2, 2, 2, 2}));
}

TEST(SliceGroupMap, BoxOutClockwiseFromTheCentre) {
  PicParamSet pps = Pps(2, 3);
  pps.slice_group_change_rate_minus1 = 0;
  // Rate 1 times cycle 3 gives group 0 three units: the centre 4, then 3 to its left, then 0 above
  // that.
  EXPECT_EQ(Build(pps, Sps(3, 3), 0, 3), (Map{0, 1, 1, 0, 0, 1, 1, 1, 1}));
  EXPECT_EQ(Build(pps, Sps(3, 3), 0, 100), Map(9, 0));  // capped at the picture size
  pps.slice_group_change_direction_flag = 1;
  // Counter-clockwise starts at ((3 - 1) / 2, (3 - 1) / 2) going down.
  EXPECT_EQ(Build(pps, Sps(3, 3), 0, 2), (Map{1, 1, 1, 1, 0, 1, 1, 0, 1}));
}

TEST(SliceGroupMap, RasterScanAndWipe) {
  PicParamSet raster = Pps(2, 4);
  raster.slice_group_change_rate_minus1 = 2;  // 3 units per cycle
  // The direction flag moves group 0 to the other end: first units 0 to 2, then, with 8 - 3 = 5
  // units of group 1 in front, units 5 to 7.
  EXPECT_EQ(Build(raster, Sps(4, 2), 0, 1), (Map{0, 0, 0, 1, 1, 1, 1, 1}));
  raster.slice_group_change_direction_flag = 1;
  EXPECT_EQ(Build(raster, Sps(4, 2), 0, 1), (Map{1, 1, 1, 1, 1, 0, 0, 0}));
  PicParamSet wipe = Pps(2, 5);
  wipe.slice_group_change_rate_minus1 = 2;
  // A wipe fills column by column, so the three units are 0 and 4 of column 0, then 1 at the top
  // of column 1.
  EXPECT_EQ(Build(wipe, Sps(4, 2), 0, 1), (Map{0, 0, 1, 1, 0, 1, 1, 1}));
}

TEST(SliceGroupMap, ExplicitIds) {
  PicParamSet pps = Pps(3, 6);
  // Must agree with the SPS, here 2 * 2 - 1 = 3; ExplicitOfFiveUnits shows the error otherwise.
  pps.pic_size_in_map_units_minus1 = 3;
  pps.slice_group_id = {2, 0, 1, 2};
  EXPECT_EQ(Build(pps, Sps(2, 2)), (Map{2, 0, 1, 2}));
}

// Dispersed map units 0 1 / 1 0 of a 2x2-unit picture that is not frame-only.
TEST(SliceGroupMap, MapUnitsToMacroblocksOfFieldsFramesAndMbaff) {
  const PicParamSet pps = Pps(2, 1);
  // MBAFF addresses count down a pair before moving right, so macroblocks 2k and 2k + 1 share unit
  // k.
  EXPECT_EQ(Build(pps, Sps(2, 2, 0, 1)), (Map{0, 0, 1, 1, 1, 1, 0, 0}));  // MBAFF: pairs
  EXPECT_EQ(Build(pps, Sps(2, 2, 0, 0)),
            (Map{0, 1, 0, 1, 1, 0, 1, 0}));                      // frame: unit rows doubled
  EXPECT_EQ(Build(pps, Sps(2, 2, 0, 0), 1), (Map{0, 1, 1, 0}));  // field
}

TEST(SliceGroupMap, NextMbStaysInTheGroup) {
  SliceGroupMap map;
  const SeqParamSet sps = Sps(4, 2);
  map.Build(Pps(2, 1), sps, DeriveFormat(sps), 0, 0);
  // The map is 0 1 0 1 / 1 0 1 0, so group 0 holds 0, 2, 5 and 7. The queries are out of order on
  // purpose: the answer depends on the argument alone.
  EXPECT_EQ(map.NextMbInSliceGroup(0), 2);
  EXPECT_EQ(map.NextMbInSliceGroup(2), 5);
  EXPECT_EQ(map.NextMbInSliceGroup(7), -1);
  EXPECT_EQ(map.NextMbInSliceGroup(5), 7);
  EXPECT_EQ(map.NextMbInSliceGroup(8), -1);  // outside the picture
  EXPECT_EQ(map.NextMbInSliceGroup(-1), -1);
}

TEST(SliceGroupMap, ArraysAreReusedForTheSameSize) {
  SliceGroupMap map;
  const SeqParamSet sps = Sps(4, 2);
  const ActiveFormat format = DeriveFormat(sps);
  map.Build(Pps(2, 1), sps, format, 0, 0);
  // Only the addresses are compared later, to show that a second build of the same size does not
  // reallocate.
  const uint8_t* units = map.mapUnitToSliceGroupMap().data();
  const uint8_t* mbs = map.mbToSliceGroupMap().data();
  map.Build(Pps(1, 0), sps, format, 0, 0);
  EXPECT_EQ(map.mapUnitToSliceGroupMap().data(), units);
  EXPECT_EQ(map.mbToSliceGroupMap().data(), mbs);
  // Macroblock 1 was in group 1 of the dispersed map, so the reused array was really rewritten.
  EXPECT_EQ(map.SliceGroupOf(1), 0);
}

// name becomes the suffix of the test name; text lacks the newline that ends the thrown text,
// which the test adds.
struct MapErrorCase {
  const char* name;
  PicParamSet pps;
  int code;
  const char* text;
};

// Five ids against the 4 * 2 = 8 units of the picture in AreFatal.
PicParamSet ExplicitOfFiveUnits() {
  PicParamSet pps = Pps(2, 6);
  pps.pic_size_in_map_units_minus1 = 4;
  pps.slice_group_id.assign(5, 1);
  return pps;
}

PicParamSet RectangleOutside() {
  PicParamSet pps = Pps(2, 2);
  pps.top_left[0] = 1;
  pps.bottom_right[0] = 8;  // past the 8 units of a 4x2 picture
  return pps;
}

class SliceGroupMapErrors : public testing::TestWithParam<MapErrorCase> {};

TEST_P(SliceGroupMapErrors, AreFatal) {
  try {
    Build(GetParam().pps, Sps(4, 2));
    // Reached only if Build returns. FAIL leaves the test by returning, not by throwing, so the
    // handler below does not see it.
    FAIL() << "no error";
  } catch (const StreamError& e) {
    EXPECT_EQ(e.code, GetParam().code);
    EXPECT_EQ(e.text, std::string(GetParam().text) + "\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    SliceGroupMap, SliceGroupMapErrors,
    testing::Values(
        MapErrorCase{"ExplicitSizeDisagrees", ExplicitOfFiveUnits(), 500,
                     "wrong pps->num_slice_group_map_units_minus1 for used SPS and FMO type 6"},
        MapErrorCase{"IllegalType", Pps(2, 7), 200, "Illegal slice_group_map_type"},
        MapErrorCase{"RectangleOutside", RectangleOutside(), 200,
                     "slice group 0 rectangle 1..8 does not fit the picture"}),
    [](const testing::TestParamInfo<MapErrorCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelo
