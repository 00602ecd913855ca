// The analysis record against what the reference decoder reports of the same stream: per
// macroblock QP and type class (its -debug qp+mb_type log) and, where libavcodec is linked,
// the motion vectors and reference directions it exports (export_mvs).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "tests/decoder/oracle_helpers.h"
#include "tests/decoder/oracle_libav_helpers.h"
#include "tests/support/external_tools.h"

namespace kelo::test {
namespace {

std::string Fixture(const std::string& name) {
  return std::string(KELO_TEST_DATA) + "/streams/" + name + ".264";
}

struct Frames final : DecoderListener {
  std::vector<std::shared_ptr<DecodedPicture>> frames;
  void OnPictureOutput(const OutputFrame& f) override { frames.push_back(f.frame); }
};

Frames Decode(const std::string& path) {
  Frames out;
  SilentReporter reporter;
  Decoder decoder(out, reporter);
  decoder.Open(path, 0, nullptr);
  int status = decoder.ReadNextSlice();
  while (status != kEndOfStream) status = decoder.DecodeNextPicture();
  decoder.Flush();
  return out;
}

// One macroblock cell of the reference's log: QP, type character and partition character.
struct LoggedMb {
  int qp;
  char type;
  char partition;
};

// The per-frame macroblock tables of `ffmpeg -debug qp+mb_type` (frames in output order);
// empty when ffmpeg fails.
std::vector<std::vector<LoggedMb>> ReferenceLog(const std::string& path) {
  const std::string command =
      "ffmpeg -nostdin -v debug -debug qp+mb_type -threads 1 -i '" + path + "' -f null - 2>&1";
  std::istringstream log(ReadToolOutput(command));
  std::vector<std::vector<LoggedMb>> frames;
  std::string decoder;  // the reference opens a first decoder to probe the stream: keep the last
  std::string text;
  while (std::getline(log, text)) {
    const size_t prefix = text.find("] ");
    if (text.rfind("[h264 @", 0) != 0 || prefix == std::string::npos) continue;
    const std::string instance = text.substr(0, prefix);
    text = text.substr(prefix + 2);
    if (text.rfind("New frame", 0) == 0) {
      if (instance != decoder) frames.clear();
      decoder = instance;
      frames.emplace_back();
      continue;
    }
    if (frames.empty() || text.size() < 5 || !std::isdigit(static_cast<unsigned char>(text[1])))
      continue;
    for (size_t at = 0; at + 4 <= text.size(); at += 5) {
      frames.back().push_back({std::atoi(text.substr(at, 2).c_str()), text[at + 2], text[at + 3]});
    }
  }
  return frames;
}

// The reference's type character of a macroblock of ours.
char TypeClass(const MbRecord& mb) {
  switch (mb.mbType) {
    case kMbIntra4x4:
    case kMbIntra8x8:
      return 'i';
    case kMbIntra16x16:
      return 'I';
    case kMbSkipOrDirect:
      if (mb.sliceType != kSliceB) return 'S';
      return mb.skipFlag ? 'd' : 'D';
    case kMb8x8:
      if (mb.sliceType == kSliceB) return 'X';  // the reference counts both lists for B_8x8
      break;
    default:
      break;
  }
  bool l0 = false;
  bool l1 = false;
  for (int q = 0; q < 4; ++q) {
    l0 |= mb.predDir[q] == kPredL0 || mb.predDir[q] == kPredBi;
    l1 |= mb.predDir[q] == kPredL1 || mb.predDir[q] == kPredBi;
  }
  return l0 && l1 ? 'X' : (l1 ? '<' : '>');
}

char PartitionClass(const MbRecord& mb) {
  switch (mb.mbType) {
    case kMb8x8:
      return '+';
    case kMb16x8:
      return '-';
    case kMb8x16:
      return '|';
    default:
      return ' ';
  }
}

class ReferenceLogTest : public testing::TestWithParam<const char*> {};

TEST_P(ReferenceLogTest, QpAndTypeOfEveryMacroblock) {
  KELO_REQUIRE_TOOLS("ffmpeg");
  const std::string path = Fixture(GetParam());
  const std::vector<std::vector<LoggedMb>> reference = ReferenceLog(path);
  ASSERT_FALSE(reference.empty()) << "ffmpeg printed no macroblock table";
  const Frames ours = Decode(path);
  ASSERT_EQ(ours.frames.size(), reference.size());
  for (size_t f = 0; f < reference.size(); ++f) {
    const PictureAnalysis& a = *ours.frames[f]->analysis;
    ASSERT_EQ(a.mbRecords.size(), reference[f].size()) << "frame " << f;
    for (size_t addr = 0; addr < reference[f].size(); ++addr) {
      const MbRecord& mb = a.mbRecords[addr];
      const LoggedMb& want = reference[f][addr];
      EXPECT_EQ(mb.qp, want.qp) << "frame " << f << " macroblock " << addr;
      EXPECT_EQ(TypeClass(mb), want.type) << "frame " << f << " macroblock " << addr;
      if (mb.mbType != kMbSkipOrDirect && !IsIntraMbType(mb.mbType)) {
        EXPECT_EQ(PartitionClass(mb), want.partition) << "frame " << f << " macroblock " << addr;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, ReferenceLogTest,
                         testing::Values("p_multiref", "b_temporal", "b_spatial_8x8", "weightp",
                                         "cqm_constrained"));

class ExportedMotionTest : public testing::TestWithParam<const char*> {};

bool MacroblockUses(const MbRecord& mb, int list) {
  if (IsIntraMbType(mb.mbType)) return false;
  if (mb.mbType == kMb8x8 && mb.sliceType == kSliceB) return true;  // B_8x8: both, see above
  for (int q = 0; q < 4; ++q)
    if (mb.predDir[q] == list || mb.predDir[q] == kPredBi) return true;
  return false;
}

// Every 4x4 block uses a list exactly when the reference exports a vector of that list over it,
// with the same vector (blocks of a macroblock that uses the list elsewhere are exported too).
TEST_P(ExportedMotionTest, VectorsAndDirectionsOfEveryBlock) {
  if (!LibavAvailable()) GTEST_SKIP() << "libavcodec is not linked";
  const std::string path = Fixture(GetParam());
  const std::vector<std::vector<ExportedMv>> reference = ExportMotionVectors(path);
  const Frames ours = Decode(path);
  ASSERT_EQ(ours.frames.size(), reference.size());
  int compared = 0;
  for (size_t f = 0; f < reference.size(); ++f) {
    const DecodedPicture& p = *ours.frames[f];
    const int columns = p.blocksPerRow;
    const int rows = p.picHeightInMbs * 4;
    // The reference's vector per list and 4x4 block; `used` marks the blocks it covers.
    std::vector<MotionVector> mv[2] = {std::vector<MotionVector>(columns * rows),
                                       std::vector<MotionVector>(columns * rows)};
    std::vector<uint8_t> used[2] = {std::vector<uint8_t>(columns * rows),
                                    std::vector<uint8_t>(columns * rows)};
    for (const ExportedMv& e : reference[f]) {
      for (int by = e.y / 4; by < (e.y + e.h) / 4 && by < rows; ++by) {
        for (int bx = e.x / 4; bx < (e.x + e.w) / 4 && bx < columns; ++bx) {
          used[e.list][by * columns + bx] = 1;
          mv[e.list][by * columns + bx] = {static_cast<int16_t>(e.mvx),
                                           static_cast<int16_t>(e.mvy)};
        }
      }
    }
    for (int b = 0; b < columns * rows; ++b) {
      const BlockMotion& m = p.motion[b];
      const MbRecord& mb =
          p.analysis->mbRecords[(b / columns / 4) * p.picWidthInMbs + (b % columns) / 4];
      for (int list = 0; list < 2; ++list) {
        const bool ourUse = m.refIdx[list] >= 0;
        // The reference exports, for every block, each list the macroblock uses anywhere.
        if (!ourUse && MacroblockUses(mb, list)) continue;
        ASSERT_EQ(ourUse, used[list][b] != 0)
            << "frame " << f << " block " << b % columns << "," << b / columns << " list " << list;
        if (!ourUse) continue;
        EXPECT_EQ(m.mv[list].x, mv[list][b].x) << "frame " << f << " block " << b;
        EXPECT_EQ(m.mv[list].y, mv[list][b].y) << "frame " << f << " block " << b;
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 0);
}

INSTANTIATE_TEST_SUITE_P(Streams, ExportedMotionTest,
                         testing::Values("p_multiref", "b_temporal", "b_spatial_8x8"));

}  // namespace
}  // namespace kelo::test
