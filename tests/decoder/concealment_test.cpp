// Concealment of lost macroblocks: slices removed from a four-slice stream (one macroblock row
// per slice) and hand-built pictures whose lost macroblock has known surroundings.
#include "decoder/concealment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "records/picture_analysis.h"
#include "tests/support/decode_frames.h"
#include "tests/support/stream_writer.h"
#include "tests/support/temp_dir.h"

namespace kelo::test {
namespace {

// static_slices4.264: x264 --profile baseline --slices 4 --qp 20, 64x64 (4x4 macroblocks), an
// IDR picture and three P pictures of the same image; each slice is one macroblock row.
constexpr int kMbs = 4;

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The NAL units of an Annex B stream, each with its start code.
std::vector<std::vector<uint8_t>> SplitUnits(const std::vector<uint8_t>& s) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 <= s.size(); ++i)
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) starts.push_back(i);
  std::vector<std::vector<uint8_t>> units;
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t end = k + 1 < starts.size() ? starts[k + 1] : s.size();
    units.emplace_back(s.begin() + static_cast<ptrdiff_t>(starts[k]),
                       s.begin() + static_cast<ptrdiff_t>(end));
  }
  return units;
}

// Decodes the fixture without the slices (picture, slice) listed, both counted from 0.
std::vector<std::shared_ptr<DecodedPicture>> DecodeWithout(
    const std::vector<std::pair<int, int>>& dropped) {
  const auto units =
      SplitUnits(ReadFile(std::string(KELO_TEST_DATA) + "/concealment/static_slices4.264"));
  std::vector<uint8_t> stream;
  int slice = 0;
  for (const auto& u : units) {
    const int type = u[3] & 0x1F;
    bool keep = true;
    if (type == 1 || type == 5) {
      for (const auto& d : dropped)
        keep = keep && !(d.first == slice / kMbs && d.second == slice % kMbs);
      ++slice;
    }
    if (keep) stream.insert(stream.end(), u.begin(), u.end());
  }
  // One file per test: ctest runs the tests in parallel processes.
  const std::string path = ProgramTempDir() + "/concealment_" +
                           testing::UnitTest::GetInstance()->current_test_info()->name() + ".264";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(stream.data()),
             static_cast<std::streamsize>(stream.size()));
  return DecodeFrames(path);
}

TEST(ConcealmentStream, IntraPictureMissingItsLowerHalfIsInterpolatedDownwards) {
  const auto frames = DecodeWithout({{0, 2}, {0, 3}});
  ASSERT_EQ(frames.size(), 4u);
  const DecodedPicture& p = *frames[0];
  for (int addr = 0; addr < 16; ++addr) {
    EXPECT_EQ(p.analysis->mbRecords[addr].errFlag, addr >= 8 ? 1 : 0) << addr;
    EXPECT_EQ(p.analysis->mbRecords[addr].sliceNum, addr >= 8 ? -1 : addr / 4) << addr;
  }
  // Column 0 is concealed first: only its upper neighbour is usable (the left lies outside,
  // right and below are lost), so every concealed row repeats row 31, in luma and chroma.
  for (int y = 32; y < 64; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(p.luma.at(x, y), p.luma.at(x, 31)) << x << "," << y;
  for (int c = 0; c < 2; ++c)
    for (int y = 16; y < 32; ++y)
      for (int x = 0; x < 8; ++x) ASSERT_EQ(p.chroma[c].at(x, y), p.chroma[c].at(x, 15));
  // Column 1, row 2: the upper neighbour (decoded) and the left one (just concealed) weigh in.
  for (int i = 0; i < 16; ++i) {
    for (int j = 0; j < 16; ++j) {
      const int up = p.luma.at(16 + j, 31), left = p.luma.at(15, 32 + i);
      const int expected = ((16 - i) * up + (16 - j) * left) / (32 - i - j);
      ASSERT_EQ(p.luma.at(16 + j, 32 + i), expected) << i << "," << j;
    }
  }
}

TEST(ConcealmentStream, StaticPredictedPictureCopiesTheReference) {
  const auto intact = DecodeWithout({});
  const auto frames = DecodeWithout({{2, 1}});
  ASSERT_EQ(frames.size(), 4u);
  const DecodedPicture& ref = *frames[1];
  const DecodedPicture& p = *frames[2];
  for (int y = 16; y < 32; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_EQ(p.luma.at(x, y), ref.luma.at(x, y)) << x << "," << y;
  for (int c = 0; c < 2; ++c)
    for (int y = 8; y < 16; ++y)
      for (int x = 0; x < 32; ++x) ASSERT_EQ(p.chroma[c].at(x, y), ref.chroma[c].at(x, y));
  // The pictures whose slices all arrived are those of the intact stream.
  for (int f : {0, 1}) {
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) ASSERT_EQ(frames[f]->luma.at(x, y), intact[f]->luma.at(x, y));
  }
}

// Decodes a writer stream.
std::vector<std::shared_ptr<DecodedPicture>> DecodeStream(const StreamWriter& w,
                                                          const std::string& name) {
  return DecodeFrames(w.Save(name));
}

// A checkerboard of two slice groups (dispersed map) on 5x4 macroblocks with group 1 lost: in
// the I picture every lost macroblock inside the picture is interpolated from four decoded
// neighbours (weights 34 in luma, 18 in chroma); in the P_Skip picture that follows, whose
// motion is zero, it is copied from the I picture.
TEST(ConcealmentStream, LostSliceGroupOfACheckerboard) {
  StreamConfig config;
  config.widthMbs = 5;
  config.heightMbs = 4;
  config.groups.numSliceGroups = 2;
  config.groups.mapType = 1;
  StreamWriter w(config);
  w.WriteParameterSets();
  w.WriteIdrPicture({{0, 1 << 30, 0, 0}});  // group 0 only; group 1 starts at macroblock 1
  w.WriteSkipPicture({{0, 1 << 30, 0, 0}});
  const auto frames = DecodeStream(w, "concealment_checkerboard.264");
  ASSERT_EQ(frames.size(), 2u);
  const DecodedPicture& intra = *frames[0];
  for (int addr = 0; addr < 20; ++addr)
    EXPECT_EQ(intra.analysis->mbRecords[addr].errFlag, (addr % 5 + addr / 5) % 2) << addr;
  // Macroblock (1,2) in luma and (2,1) in chroma, both lost with four decoded neighbours.
  const int x0 = 16, y0 = 32;
  for (int i = 0; i < 16; ++i) {
    for (int j = 0; j < 16; ++j) {
      const int sum =
          (16 - i) * PcmSample(0, x0 + j, y0 - 1, 0) + (16 - j) * PcmSample(0, x0 - 1, y0 + i, 0) +
          (i + 1) * PcmSample(0, x0 + j, y0 + 16, 0) + (j + 1) * PcmSample(0, x0 + 16, y0 + i, 0);
      ASSERT_EQ(intra.luma.at(x0 + j, y0 + i), sum / 34) << i << "," << j;
    }
  }
  const int cx = 16, cy = 8;
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < 8; ++i) {
      for (int j = 0; j < 8; ++j) {
        const int sum = (8 - i) * PcmSample(1 + c, cx + j, cy - 1, 0) +
                        (8 - j) * PcmSample(1 + c, cx - 1, cy + i, 0) +
                        (i + 1) * PcmSample(1 + c, cx + j, cy + 8, 0) +
                        (j + 1) * PcmSample(1 + c, cx + 8, cy + i, 0);
        ASSERT_EQ(intra.chroma[c].at(cx + j, cy + i), sum / 18) << c << " " << i << "," << j;
      }
    }
  }
  const DecodedPicture& copy = *frames[1];
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 80; ++x)
      ASSERT_EQ(copy.luma.at(x, y), intra.luma.at(x, y)) << x << "," << y;
}

// A 4x4-macroblock picture: every macroblock decoded as P_L0_16x16 with `mv`, except `lost`.
struct Scene {
  std::shared_ptr<DecodedPicture> ref = CreatePicture(kFrame, {kMbs, kMbs, 1, true}, true);
  std::shared_ptr<DecodedPicture> cur = CreatePicture(kFrame, {kMbs, kMbs, 1, true}, true);
  std::vector<const DecodedPicture*> list0{ref.get()};

  Scene(MotionVector mv, int lost, bool intraNeighbours) {
    // A smooth reference that changes faster across than down, so that a shift shows along
    // the borders of the lost macroblock.
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x)
        ref->luma.at(x, y) = static_cast<Sample>(128 + 100 * std::sin(x / 3.0) * std::cos(y / 9.0));
    for (int c = 0; c < 2; ++c)
      for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
          ref->chroma[c].at(x, y) = static_cast<Sample>(x * 5 + y + 40 * c);
    cur->analysis = CreateAnalysis(*cur);
    cur->sliceType = kSliceP;
    const int neighbours[4] = {lost - kMbs, lost - 1, lost + 1, lost + kMbs};
    for (int addr = 0; addr < kMbs * kMbs; ++addr) {
      if (addr == lost) continue;
      MbRecord& mb = cur->analysis->mbRecords[addr];
      mb.errFlag = 0;
      mb.sliceNum = 0;
      mb.sliceType = kSliceP;
      const bool intra =
          intraNeighbours && std::find(neighbours, neighbours + 4, addr) != neighbours + 4;
      mb.mbType = intra ? kMbIntra16x16 : kMb16x16;
      for (int k = 0; k < 4; ++k) mb.predDir[k] = intra ? kPredIntra : kPredL0;
      BlockMotion* m = cur->mbMotion(addr % kMbs, addr / kMbs);
      for (int b = 0; b < 16; ++b) {
        BlockMotion& bm = m[(b / 4) * cur->blocksPerRow + b % 4];
        bm.mv[0] = intra ? MotionVector{} : mv;
        bm.refIdx[0] = intra ? -1 : 0;
      }
      // The decoded samples: the reference moved by (mv / 4), as the motion says.
      const int x0 = 16 * (addr % kMbs), y0 = 16 * (addr / kMbs);
      for (int y = y0; y < y0 + 16; ++y)
        for (int x = x0; x < x0 + 16; ++x)
          cur->luma.at(x, y) =
              ref->luma.at(std::clamp(x + mv.x / 4, 0, 63), std::clamp(y + mv.y / 4, 0, 63));
    }
  }
};

struct TemporalCase {
  const char* name;
  MotionVector mv;
  bool intraNeighbours;
  int expectedShiftX, expectedShiftY;  // full samples the lost macroblock is taken from
  uint8_t expectedMode;
  int expectedActivity;  // sum of |mv x| + |mv y| over the decoded regions / 16 macroblocks
};

class ConcealmentTemporal : public testing::TestWithParam<TemporalCase> {};

TEST_P(ConcealmentTemporal, LostMacroblockFollowsItsNeighbours) {
  const TemporalCase& t = GetParam();
  const int lost = 5;  // column 1, row 1: four decoded neighbours
  Scene s(t.mv, lost, t.intraNeighbours);
  Concealment concealment;
  EXPECT_EQ(concealment.ConcealPicture(*s.cur, s.list0), 1);
  EXPECT_EQ(concealment.motionActivity(), t.expectedActivity);
  for (int y = 16; y < 32; ++y)
    for (int x = 16; x < 32; ++x)
      ASSERT_EQ(s.cur->luma.at(x, y), s.ref->luma.at(x + t.expectedShiftX, y + t.expectedShiftY))
          << x << "," << y;
  for (int c = 0; c < 2; ++c)
    for (int y = 8; y < 16; ++y)
      for (int x = 8; x < 16; ++x)
        ASSERT_EQ(s.cur->chroma[c].at(x, y),
                  s.ref->chroma[c].at(x + t.expectedShiftX / 2, y + t.expectedShiftY / 2));
  for (int k = 0; k < 4; ++k) {
    const RegionRecord& r = concealment.region(lost, k);
    EXPECT_EQ(r.regionMode, t.expectedMode);
    EXPECT_EQ(r.mv[0], 4 * t.expectedShiftX);
    EXPECT_EQ(r.mv[1], 4 * t.expectedShiftY);
    EXPECT_EQ(r.xMin, 16 + 8 * (k & 1));
    EXPECT_EQ(r.yMin, 16 + 8 * (k >> 1));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConcealmentTemporal,
    testing::Values(
        // Mean motion 15 * 4 * 8 / 16 = 30 is above the limit: the neighbours' vector is tried
        // and fits the borders better than zero motion.
        TemporalCase{"MovingTakesTheNeighboursMotion",
                     {8, 0},
                     false,
                     2,
                     0,
                     kRegionPredicted,
                     15 * 4 * 8 / 16},
        TemporalCase{"MovingDiagonally", {8, -8}, false, 2, -2, kRegionPredicted, 15 * 4 * 16 / 16},
        // Mean motion 15 * 4 * 2 / 16 = 7 is below the limit: the co-located samples are copied.
        TemporalCase{"AlmostStaticIsCopied", {2, 0}, false, 0, 0, kRegionCopy, 15 * 4 * 2 / 16},
        // Intra neighbours offer no vector: zero motion.
        TemporalCase{
            "IntraNeighboursGiveZeroMotion", {12, 0}, true, 0, 0, kRegionCopy, 11 * 4 * 12 / 16}),
    [](const testing::TestParamInfo<TemporalCase>& i) { return std::string(i.param.name); });

TEST(Concealment, MbaffFramesAndCompletePicturesAreLeftAlone) {
  Scene s({8, 0}, 5, false);
  const Sample before = s.cur->luma.at(20, 20);
  s.cur->mbaffFrameFlag = true;
  Concealment concealment;
  EXPECT_EQ(concealment.ConcealPicture(*s.cur, s.list0), 0);
  EXPECT_EQ(s.cur->luma.at(20, 20), before);

  s.cur->mbaffFrameFlag = false;
  s.cur->analysis->mbRecords[5].errFlag = 0;
  EXPECT_EQ(concealment.ConcealPicture(*s.cur, s.list0), 0);
  EXPECT_EQ(s.cur->luma.at(20, 20), before);
}

TEST(Concealment, LostPictureWithoutReferenceOrNeighbours) {
  // Every macroblock lost: an I picture becomes 128, a P picture without list 0 becomes 0.
  for (const int type : {kSliceI, kSliceP}) {
    auto p = CreatePicture(kFrame, {2, 2, 1, true}, true);
    p->analysis = CreateAnalysis(*p);
    p->sliceType = type;
    Concealment concealment;
    EXPECT_EQ(concealment.ConcealPicture(*p, {}), 4);
    const int expected = type == kSliceI ? kSampleDefault : 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) ASSERT_EQ(p->luma.at(x, y), expected);
    for (int c = 0; c < 2; ++c) EXPECT_EQ(p->chroma[c].at(15, 15), expected);
  }
}

}  // namespace
}  // namespace kelo::test
