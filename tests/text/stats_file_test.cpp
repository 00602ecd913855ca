/*
 * Checks the per-picture statistics of a stream at three levels. Analyze runs AnalyzeFile over a
 * session and collects what its callback delivers; these records are held against NAL unit sizes
 * read from the raw file and against the statistics of single fields. AnalyzeLine is then pinned
 * to a literal line and reused to build the expected output of the stats command. Analysis moves
 * the session it is given, so the command test opens its own session for the expected lines.
 */
#include "ui/text/stats_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/accessors.h"
#include "tests/text/info_text_helpers.h"

namespace kelo {
namespace {

struct Analyzed {
  int number;
  PictureStats stats;
};

// Without a start argument the run uses a default PositionRecord; the test that begins elsewhere
// passes the position of a picture's view.
std::vector<Analyzed> Analyze(AnalysisSession& s, const PositionRecord& start = {}) {
  std::vector<Analyzed> pictures;
  AnalyzeFile(s, start, 0, [&](int n, const PictureStats& st) { pictures.push_back({n, st}); });
  return pictures;
}

class AnalyzeFixture : public ::testing::TestWithParam<const char*> {};

// One line per picture (as many as the yuv command writes frames), numbered from 1, and each
// picture's bits are 8 times the bytes of the slice NAL units from its address on, up to the
// next picture's first slice.
TEST_P(AnalyzeFixture, PictureBitsAreTheBytesOfItsSliceNalUnits) {
  const std::string path = FixturePath(GetParam());
  TempDir dir;
  int status = -1;
  RunCli("yuv " + path + " -o " + dir.path + "/out.yuv", &status);
  ASSERT_EQ(status, 0);
  FixtureSession f(GetParam());
  ASSERT_TRUE(f.StepTo(1));
  const PictureView view = EngineGetView(&f.session, kStageFinal, 0);
  // The chroma size comes from the view, so the count also holds for 4:2:2, at one byte per
  // sample. A 64x64 picture in 4:2:0 gives 4096 + 2 * 1024 = 6144 bytes.
  const size_t frameSize = static_cast<size_t>(view.width) * view.height +
                           2 * static_cast<size_t>(view.chromaWidth) * view.chromaHeight;
  const size_t frames = ReadTextFile(dir.path + "/out.yuv").size() / frameSize;

  const std::vector<Analyzed> pictures = Analyze(f.session);
  ASSERT_EQ(pictures.size(), frames);
  std::vector<int64_t> addresses;
  for (size_t i = 0; i < pictures.size(); ++i) {
    EXPECT_EQ(pictures[i].number, static_cast<int>(i) + 1);
    addresses.push_back(pictures[i].stats.address);
  }
  // upper_bound below needs ascending addresses, and the order in which pictures are reported need
  // not be their order in the file.
  std::sort(addresses.begin(), addresses.end());
  const std::string bytes = ReadTextFile(path);
  const std::vector<NalUnitSpan> units = NalUnits(bytes);
  for (const Analyzed& p : pictures) {
    // The first address above this picture's own ends its range; the picture stored last has none
    // and runs to the end of the file.
    const auto next = std::upper_bound(addresses.begin(), addresses.end(), p.stats.address);
    const size_t end = next == addresses.end() ? bytes.size() : static_cast<size_t>(*next);
    int64_t sliceBytes = 0;
    // Types 1 and 5 are the slices of non-IDR and IDR pictures, so parameter sets and SEI between
    // two pictures add nothing.
    for (const NalUnitSpan& u : units)
      if ((u.type == 1 || u.type == 5) && u.start > static_cast<size_t>(p.stats.address) &&
          u.start < end)
        sliceBytes += static_cast<int64_t>(u.size);
    // Rules out a match of 0 with 0 when the range holds no slice.
    EXPECT_GT(sliceBytes, 0);
    EXPECT_EQ(p.stats.pictureBits, 8 * sliceBytes) << GetParam() << " picture " << p.number;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, AnalyzeFixture,
                         ::testing::Values("high_ipb.264", "baseline_nodeblock.264", "oneseg.264",
                                           "high422.264", "field_pictures.264", "mbaff.264"),
                         [](const auto& info) {
                           // A test name may hold only letters, digits and underscores, so the
                           // extension goes: "high_ipb.264" becomes "high_ipb".
                           std::string name = info.param;
                           return name.substr(0, name.find('.'));
                         });

// field_pictures.264: two frames, each decoded as two field pictures. A frame combined from
// fields has no statistics of its own: its line sums those of its fields.
TEST(AnalyzeFile, CombinedFrameSumsItsFields) {
  FixtureSession f("field_pictures.264");
  ASSERT_TRUE(f.StepTo(1));
  // Selection 0 is the combined frame, 2 its top field and 3 its bottom field.
  EXPECT_EQ(EngineGetPictureStats(&f.session, 0).pictureBits, 0);
  const PictureStats top = EngineGetPictureStats(&f.session, 2);
  const PictureStats bottom = EngineGetPictureStats(&f.session, 3);
  const PictureStats frame = AnalyzedPictureStats(&f.session, 0);
  EXPECT_EQ(frame.pictureBits, top.pictureBits + bottom.pictureBits);
  // Each 720x240 field has 45 * 15 macroblocks, so the frame counts 1350, twice what one frame of
  // 720x480 would have.
  EXPECT_EQ(frame.intraCount + frame.pCount, 2 * 45 * 15);
  EXPECT_EQ(frame.intraHist[0] + frame.intraHist[1],
            top.intraHist[0] + top.intraHist[1] + bottom.intraHist[0] + bottom.intraHist[1]);
  EXPECT_EQ(frame.address, std::min(top.address, bottom.address));
  // A field selection reads the field's own statistics.
  EXPECT_EQ(AnalyzedPictureStats(&f.session, 3).pictureBits, bottom.pictureBits);
}

TEST(AnalyzeFile, LineLayout) {
  // The B values stay unset: the zeros at the end of the line rely on the defaults of
  // PictureStats.
  PictureStats st;
  st.address = 0x6AD;
  st.pictureBits = 1400;
  st.intraCount = 2;
  st.intraBits = 301;
  st.pCount = 14;
  st.pBits = 1014;
  EXPECT_EQ(
      AnalyzeLine(2, st),
      "frame No:   2, \taddr: 0x000006AD, \tpic_bits:   1400, \tI MB Num:   2, \tbits:   301, "
      "\tP-MB Num:  14, \tbits:  1014, \tB-MB Num:   0, \tbits:     0\n");
}

TEST(AnalyzeFile, ThreePicturesGiveThreeLinesAndTheViewerIsBackAtTheStart) {
  FixtureSession f("baseline_nodeblock.264");
  ASSERT_TRUE(f.StepTo(1));
  const PositionRecord first = EngineGetView(&f.session, kStageFinal, 0).position;
  // Leaving the session on picture 3 shows that the run starts at the given position and not at
  // the current one.
  ASSERT_TRUE(f.StepTo(3));
  const std::vector<Analyzed> pictures = Analyze(f.session, first);
  ASSERT_EQ(pictures.size(), 3u);
  EXPECT_EQ(pictures[0].number, 1);
  EXPECT_EQ(pictures[0].stats.intraCount, 16);
  EXPECT_EQ(pictures[1].stats.pCount + pictures[1].stats.intraCount, 16);
  // After the run the next step must deliver picture 1 again.
  ASSERT_EQ(f.session.NextPicture(), 0);
  EXPECT_EQ(EngineGetCurrentNumber(&f.session), 1);
}

TEST(AnalyzeFile, CommandWritesTheLinesOrTheirJsonForm) {
  TempDir dir;
  int status = -1;
  RunCli("stats " + FixturePath("high_ipb.264") + " -o " + dir.path + "/stats.txt", &status);
  ASSERT_EQ(status, 0);
  FixtureSession f("high_ipb.264");
  std::string expected;
  for (const Analyzed& p : Analyze(f.session)) expected += AnalyzeLine(p.number, p.stats);
  EXPECT_EQ(ReadTextFile(dir.path + "/stats.txt"), expected);

  const std::string json = RunCli("stats " + FixturePath("high_ipb.264") + " -o - --json", &status);
  ASSERT_EQ(status, 0);
  // One JSON object per line, for the five pictures of the stream.
  EXPECT_EQ(std::count(json.begin(), json.end(), '\n'), 5);
  EXPECT_EQ(json.rfind("{\"picture\":1,\"address\":724,\"pictureBits\":8400,\"intraCount\":16,", 0),
            0u);
  EXPECT_NE(json.find("\"intraHist\":[14,0,0,0,0,0,0,0,0,1,"), std::string::npos);

  RunCli("stats " + dir.path + "/missing.264 -o - 2>/dev/null", &status);
  EXPECT_EQ(status, 1);
  // A failed write of the output is reported.
  RunCli("stats " + FixturePath("high_ipb.264") + " -o /dev/full 2>/dev/null", &status);
  EXPECT_EQ(status, 1);
  // Leaving out -o is a usage error with status 2, while a missing input and a failed write give
  // 1.
  RunCli("stats " + FixturePath("high_ipb.264") + " 2>/dev/null", &status);
  EXPECT_EQ(status, 2);
}

}  // namespace
}  // namespace kelo
