// Redundant pictures on streams of the test stream writer: a redundant slice that follows its
// primary picture is discarded; one whose primary picture is missing is decoded in its place.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "records/picture_analysis.h"
#include "tests/support/decode_frames.h"
#include "tests/support/stream_writer.h"

namespace kelo::test {
namespace {

// The I_PCM seed each macroblock's luma shows (-1 when none matches).
std::vector<int> SeedsOf(const DecodedPicture& p) {
  std::vector<int> seeds;
  for (int addr = 0; addr < p.picSizeInMbs; ++addr) {
    const int x = 16 * (addr % p.picWidthInMbs), y = 16 * (addr / p.picWidthInMbs);
    int seed = -1;
    for (int s = 0; s < 3 && seed < 0; ++s) {
      bool all = true;
      for (int i = 0; i < 256 && all; ++i)
        all = p.luma.at(x + i % 16, y + i / 16) == PcmSample(0, x + i % 16, y + i / 16, s);
      if (all) seed = s;
    }
    seeds.push_back(seed);
  }
  return seeds;
}

constexpr int kMbs = 4 * 3;

StreamWriter Writer() {
  StreamConfig config;
  config.redundantPicCntPresent = true;
  return StreamWriter(config);
}

TEST(RedundantStream, CopiesBehindTheirPrimarySlicesAreDiscarded) {
  StreamWriter w = Writer();
  w.WriteParameterSets();
  // Primary slices (seed 0) each followed by a redundant copy with other samples (seed 1).
  w.WriteIdrPicture({{0, 6, 0, 0}, {0, 6, 1, 1}, {6, 6, 0, 0}, {6, 6, 1, 1}});
  const auto frames = DecodeFrames(w.Save("redundant_behind.264"));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(SeedsOf(*frames[0]), std::vector<int>(kMbs, 0));
  EXPECT_EQ(frames[0]->analysis->sliceHeaders.size(), 2u);  // the copies are not recorded
  EXPECT_NE(frames[0]->analysis->toolFlags & kToolRedundantSlices, 0u);  // but they were there
}

TEST(RedundantStream, CopyOfALostPrimarySliceOfAPictureIsDiscardedAndTheRestConcealed) {
  StreamWriter w = Writer();
  w.WriteParameterSets();
  w.WriteIdrPicture({{0, 6, 0, 0}, {6, 6, 1, 1}});  // the primary slice of 6..11 is lost
  const auto frames = DecodeFrames(w.Save("redundant_lost_slice.264"));
  ASSERT_EQ(frames.size(), 1u);
  const std::vector<MbRecord>& records = frames[0]->analysis->mbRecords;
  for (int a = 0; a < kMbs; ++a) EXPECT_EQ(records[a].errFlag, a >= 6 ? 1 : 0) << a;
}

TEST(RedundantStream, CopyOfALostPrimaryPictureIsDecoded) {
  StreamWriter w = Writer();
  w.WriteParameterSets();
  w.WriteIdrPicture({{0, kMbs, 0, 0}});
  w.WriteSkipPicture({{0, kMbs, 1, 0}});  // frame_num 1 seen only in a redundant slice
  const auto frames = DecodeFrames(w.Save("redundant_lost_picture.264"));
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(SeedsOf(*frames[1]), std::vector<int>(kMbs, 0));
  EXPECT_NE(frames[1]->analysis->toolFlags & kToolRedundantSlices, 0u);
  // Regression: the flag of a picture is not taken from the next picture's first slice.
  EXPECT_EQ(frames[0]->analysis->toolFlags & kToolRedundantSlices, 0u);
}

}  // namespace
}  // namespace kelo::test
