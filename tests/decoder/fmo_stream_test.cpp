// Slice group maps of every type and arbitrary slice order, on streams of the test stream
// writer: I_PCM pictures whose samples are known by construction, then a P_Skip copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "records/picture_analysis.h"
#include "tests/support/decode_frames.h"
#include "tests/support/stream_writer.h"

namespace kelo::test {
namespace {

// Where the picture's samples differ from the I_PCM samples of `seed`, or "".
std::string CompareWithPcm(const DecodedPicture& p, int seed) {
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (p.luma.at(x, y) != PcmSample(0, x, y, seed))
        return "luma " + std::to_string(x) + "," + std::to_string(y);
  for (int c = 0; c < 2; ++c)
    for (int y = 0; y < p.chromaHeight; ++y)
      for (int x = 0; x < p.chromaWidth; ++x)
        if (p.chroma[c].at(x, y) != PcmSample(1 + c, x, y, seed))
          return "chroma " + std::to_string(c) + " " + std::to_string(x) + "," + std::to_string(y);
  return "";
}

struct FmoCase {
  const char* name;
  SliceGroupConfig groups;
  int mbsPerSlice;  // slices of at most this many macroblocks in each group
  bool reversed;    // slices written last first (arbitrary slice order)
};

// The slices of a picture: each slice group cut into slices of `mbsPerSlice` macroblocks.
std::vector<SlicePlan> SlicesOf(const StreamWriter& w, int groupCount, int mbsPerSlice) {
  std::vector<SlicePlan> slices;
  const std::vector<int>& map = w.sliceGroupMap();
  for (int g = 0; g < groupCount; ++g) {
    int inSlice = 0;
    for (int a = 0; a < static_cast<int>(map.size()); ++a) {
      if (map[a] != g) continue;
      if (inSlice++ % mbsPerSlice == 0) slices.push_back({a, mbsPerSlice, 0, 0});
    }
  }
  return slices;
}

class FmoStream : public testing::TestWithParam<FmoCase> {};

TEST_P(FmoStream, DecodesToTheWrittenSamplesInEveryOrder) {
  const FmoCase& t = GetParam();
  StreamConfig config;
  config.widthMbs = 5;
  config.heightMbs = 4;
  config.groups = t.groups;
  StreamWriter w(config);
  std::vector<SlicePlan> slices = SlicesOf(w, t.groups.numSliceGroups, t.mbsPerSlice);
  if (t.reversed) std::reverse(slices.begin(), slices.end());
  w.WriteParameterSets();
  w.WriteIdrPicture(slices);
  w.WriteSkipPicture(slices);
  const auto frames = DecodeFrames(w.Save(std::string("fmo_") + t.name + ".264"));
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(CompareWithPcm(*frames[0], 0), "");
  EXPECT_EQ(CompareWithPcm(*frames[1], 0), "") << "P_Skip copy";
  // Each macroblock was decoded by the slice that holds it in the writer's map.
  for (const auto& frame : frames) {
    const std::vector<MbRecord>& records = frame->analysis->mbRecords;
    const std::vector<int>& map = w.sliceGroupMap();
    for (int s = 0; s < static_cast<int>(slices.size()); ++s) {
      int a = slices[s].firstMb;
      for (int n = 0; n < t.mbsPerSlice && a < static_cast<int>(map.size()); ++a) {
        if (map[a] != map[slices[s].firstMb]) continue;
        EXPECT_EQ(records[a].sliceNum, s) << "macroblock " << a;
        EXPECT_EQ(records[a].errFlag, 0) << "macroblock " << a;
        ++n;
      }
    }
    EXPECT_NE(frame->analysis->toolFlags & kToolFmoAso, t.groups.numSliceGroups > 1 ? 0u : 1u);
  }
}

SliceGroupConfig Groups(int count, int type) {
  SliceGroupConfig g;
  g.numSliceGroups = count;
  g.mapType = type;
  return g;
}

SliceGroupConfig Interleaved() {
  SliceGroupConfig g = Groups(3, 0);
  g.runLengthMinus1 = {2, 0, 4};
  return g;
}

SliceGroupConfig Foreground() {
  SliceGroupConfig g = Groups(3, 2);
  g.topLeft = {6, 0};  // (1,1) to (3,2), then (0,0) to (2,1), overlapping
  g.bottomRight = {13, 7};
  return g;
}

SliceGroupConfig Evolving(int type, bool direction, int rateMinus1, int cycle) {
  SliceGroupConfig g = Groups(2, type);
  g.changeDirectionFlag = direction;
  g.changeRateMinus1 = rateMinus1;
  g.changeCycle = cycle;
  return g;
}

SliceGroupConfig Explicit() {
  SliceGroupConfig g = Groups(4, 6);
  for (int i = 0; i < 20; ++i) g.sliceGroupId.push_back((i * 7 + i / 5) % 4);
  return g;
}

INSTANTIATE_TEST_SUITE_P(
    Maps, FmoStream,
    testing::Values(FmoCase{"OneGroupAso", Groups(1, 0), 3, true},
                    FmoCase{"Interleaved", Interleaved(), 2, false},
                    FmoCase{"InterleavedAso", Interleaved(), 2, true},
                    FmoCase{"Dispersed", Groups(4, 1), 20, false},
                    FmoCase{"DispersedAso", Groups(2, 1), 3, true},
                    FmoCase{"Foreground", Foreground(), 20, false},
                    FmoCase{"ForegroundAso", Foreground(), 2, true},
                    FmoCase{"BoxOutClockwise", Evolving(3, false, 0, 7), 20, false},
                    FmoCase{"BoxOutCounterClockwise", Evolving(3, true, 1, 5), 4, true},
                    FmoCase{"BoxOutWholePicture", Evolving(3, false, 3, 5), 20, false},
                    FmoCase{"RasterScan", Evolving(4, false, 2, 3), 20, false},
                    FmoCase{"ReverseRasterScan", Evolving(4, true, 0, 13), 5, true},
                    FmoCase{"WipeRight", Evolving(5, false, 1, 4), 20, false},
                    FmoCase{"WipeLeft", Evolving(5, true, 0, 7), 3, true},
                    FmoCase{"Explicit", Explicit(), 20, false},
                    FmoCase{"ExplicitAso", Explicit(), 2, true}),
    [](const testing::TestParamInfo<FmoCase>& i) { return std::string(i.param.name); });

// The writer's own box-out map, worked out by hand: clockwise from the centre (2,2) of a 5x4
// picture, first left to (1,2), then up to (1,1), then right to (2,1).
TEST(SliceGroupMapOfWriter, BoxOutClockwiseGrowsAroundTheCentre) {
  const std::vector<int> map = SliceGroupMapOf(Evolving(3, false, 0, 4), 5, 4);
  const std::vector<int> expected = {1, 1, 1, 1, 1,  //
                                     1, 0, 0, 1, 1,  //
                                     1, 0, 0, 1, 1,  //
                                     1, 1, 1, 1, 1};
  EXPECT_EQ(map, expected);
}

}  // namespace
}  // namespace kelo::test
