// Data partitioning on streams of the test stream writer. Each case writes a partitioned stream
// and its twin: the same pictures in one NAL unit per slice, with the residual (or the slices)
// that the partitioned stream loses taken out. Both must decode to the same samples, and the
// partitioned one must carry the loss flags of its damage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "records/picture_analysis.h"
#include "tests/decoder/oracle_helpers.h"
#include "tests/support/decode_frames.h"
#include "tests/support/external_tools.h"
#include "tests/support/stream_writer.h"
#include "tests/support/temp_dir.h"

namespace kelo::test {
namespace {

using Kind = MbPlan::Kind;

MbPlan Inter(int mvdX, int mvdY, int level) {
  return {Kind::kInter, mvdX, mvdY, level, 0};
}
MbPlan Intra(int level) {
  return {Kind::kIntra16x16, 0, 0, level, 0};
}
MbPlan Pcm(int seed) {
  return {Kind::kPcm, 0, 0, 0, seed};
}
const MbPlan kSkip{};

// 4x3 macroblocks. The P picture mixes every kind; no intra macroblock with residual touches an
// inter one that has residual, except at address 6 (after 5) and 9 (below 5), which take the
// loss of their neighbour when partition C is missing and intra prediction is not constrained.
std::vector<MbPlan> IPicture() {
  return {Intra(3), Pcm(1),    Intra(-2), Intra(0), Pcm(2),   Intra(5),
          Intra(1), Intra(-1), Pcm(3),    Intra(2), Intra(0), Intra(-4)};
}
std::vector<MbPlan> PPicture() {
  return {Inter(4, 0, 3), kSkip, Intra(2), Inter(0, -4, -2), kSkip,  Inter(-8, 4, 2),
          Intra(-3),      kSkip, Intra(4), Intra(2),         Pcm(4), Inter(8, 4, 0)};
}
constexpr int kMbs = 12;

bool IsIntra(const MbPlan& m) {
  return m.kind == Kind::kIntra16x16 || m.kind == Kind::kPcm;
}

enum class Damage {
  kNone,
  kDropB,          // partitions A and C only
  kDropC,          // partitions A and B only
  kOtherSliceIdB,  // B (and so C) of another slice
  kStrayBC,        // B and C of the P picture in front of its A
};

struct PartitionCase {
  const char* name;
  Damage damage;
  bool fmo = false;              // two dispersed slice groups, a slice each
  bool redundantPicCnt = false;  // redundant_pic_cnt in A, B and C
  bool constrainedIntra = false;
};

StreamConfig ConfigOf(const PartitionCase& c) {
  StreamConfig config;
  config.profileIdc = 88;
  config.redundantPicCntPresent = c.redundantPicCnt;
  config.constrainedIntraPred = c.constrainedIntra;
  if (c.fmo) {
    config.groups.numSliceGroups = 2;
    config.groups.mapType = 1;
  }
  return config;
}

// The slices of a picture: one per slice group, or, when intra and inter macroblocks must lie in
// different slices (partition B lost: intra macroblocks are concealed from their surroundings),
// one slice per run of macroblocks of one kind.
std::vector<SlicePlan> SlicesOf(const StreamWriter& w, const std::vector<MbPlan>& mbs,
                                bool partitioned, bool splitByKind, const PartitionCase& c) {
  std::vector<SlicePlan> slices;
  if (splitByKind) {
    for (int a = 0; a < kMbs;) {
      int n = 1;
      while (a + n < kMbs && IsIntra(mbs[a + n]) == IsIntra(mbs[a])) ++n;
      SlicePlan s;
      s.firstMb = a;
      s.mbCount = n;
      slices.push_back(s);
      a += n;
    }
  } else {
    const int groups = c.fmo ? 2 : 1;
    for (int g = 0; g < groups; ++g) {
      SlicePlan s;
      s.firstMb = w.FirstMbOfGroup(g);
      slices.push_back(s);
    }
  }
  for (size_t i = 0; i < slices.size(); ++i) {
    slices[i].partitioned = partitioned;
    slices[i].sliceId = static_cast<int>(i);
  }
  return slices;
}

// What the decoder makes of the P picture after the damage: which macroblocks lose their residual
// (lostPartFlag) and which are concealed (errFlag).
struct Loss {
  std::vector<int> lostPart = std::vector<int>(kMbs, 0);
  std::vector<int> err = std::vector<int>(kMbs, 0);
};

Loss LossOf(const PartitionCase& c) {
  const std::vector<MbPlan> p = PPicture();
  Loss loss;
  const bool bLost = c.damage == Damage::kDropB || c.damage == Damage::kOtherSliceIdB ||
                     c.damage == Damage::kStrayBC;
  const bool cLost = c.damage != Damage::kNone && c.damage != Damage::kDropB;
  for (int a = 0; a < kMbs; ++a) {
    if (p[a].kind == Kind::kSkip) continue;
    if (IsIntra(p[a]) ? bLost : cLost) loss.lostPart[a] = 1;
    if (IsIntra(p[a]) && bLost) loss.err[a] = 1;
  }
  // Without constrained intra prediction the loss of 5 spreads to 6 and 9 (same slice only).
  if (c.damage == Damage::kDropC && !c.constrainedIntra && !c.fmo)
    loss.lostPart[6] = loss.lostPart[9] = 1;
  return loss;
}

// The P picture as the twin writes it: residual of lost macroblocks taken out; concealed ones
// are written as skipped macroblocks of slices that the twin then leaves out.
std::vector<MbPlan> TwinPPicture(const Loss& loss) {
  std::vector<MbPlan> p = PPicture();
  for (int a = 0; a < kMbs; ++a)
    if (loss.lostPart[a] && !loss.err[a]) p[a].level = 0;
  return p;
}

struct Streams {
  std::string partitioned;
  std::string twin;
  // The partitioned stream before its damage, its units and the first unit of the P picture.
  std::vector<uint8_t> undamaged;
  std::vector<WrittenUnit> units;
  size_t firstPUnit = 0;
};

// The bytes of `w` with the units of the P picture's partitions B (type 3) or C (type 4) dropped
// or moved in front of their partition A.
std::vector<uint8_t> Damaged(const StreamWriter& w, size_t firstPUnit, Damage damage) {
  const std::vector<uint8_t>& s = w.stream();
  const std::vector<WrittenUnit>& units = w.units();
  std::vector<uint8_t> out(s.begin(), s.begin() + static_cast<long>(units[firstPUnit].begin));
  auto append = [&](const WrittenUnit& u) {
    out.insert(out.end(), s.begin() + static_cast<long>(u.begin),
               s.begin() + static_cast<long>(u.end));
  };
  for (size_t i = firstPUnit; i < units.size(); ++i) {
    const int type = units[i].nalUnitType;
    if ((damage == Damage::kDropB && type == 3) || (damage == Damage::kDropC && type == 4))
      continue;
    if (damage == Damage::kStrayBC && type == 2) {
      append(units[i + 1]);
      append(units[i + 2]);
      append(units[i]);
      i += 2;
      continue;
    }
    append(units[i]);
  }
  return out;
}

Streams Write(const PartitionCase& c) {
  const Loss loss = LossOf(c);
  const bool split = c.damage != Damage::kNone && c.damage != Damage::kDropC;
  Streams out;
  for (const bool partitioned : {true, false}) {
    StreamWriter w(ConfigOf(c));
    w.WriteParameterSets();
    w.WriteIdrPicture({SlicePlan{}});  // an IDR picture cannot be partitioned
    w.WritePicture(true, IPicture(), SlicesOf(w, IPicture(), partitioned, false, c));
    const size_t firstPUnit = w.units().size();
    const std::vector<MbPlan> p = partitioned ? PPicture() : TwinPPicture(loss);
    std::vector<SlicePlan> slices = SlicesOf(w, p, partitioned, split, c);
    if (c.damage == Damage::kOtherSliceIdB)
      for (SlicePlan& s : slices) s.sliceIdB = s.sliceId + 7;
    if (!partitioned && split) {
      // The concealed slices are missing from the twin.
      std::vector<SlicePlan> kept;
      for (const SlicePlan& s : slices)
        if (!loss.err[s.firstMb]) kept.push_back(s);
      slices = kept;
    }
    w.WritePicture(false, p, slices);
    const std::string name =
        std::string("partition_") + c.name + (partitioned ? "" : "_twin") + ".264";
    if (partitioned) {
      out.partitioned = SaveStream(Damaged(w, firstPUnit, c.damage), name);
      out.undamaged = w.stream();
      out.units = w.units();
      out.firstPUnit = firstPUnit;
    } else {
      out.twin = SaveStream(w.stream(), name);
    }
  }
  return out;
}

std::string SamplesDiffer(const DecodedPicture& a, const DecodedPicture& b) {
  const Plane* pa[3] = {&a.luma, &a.chroma[0], &a.chroma[1]};
  const Plane* pb[3] = {&b.luma, &b.chroma[0], &b.chroma[1]};
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < pa[c]->height(); ++y)
      for (int x = 0; x < pa[c]->width(); ++x)
        if (pa[c]->at(x, y) != pb[c]->at(x, y))
          return "component " + std::to_string(c) + " at " + std::to_string(x) + "," +
                 std::to_string(y) + ": " + std::to_string(pa[c]->at(x, y)) + " instead of " +
                 std::to_string(pb[c]->at(x, y));
  return "";
}

class PartitionStream : public testing::TestWithParam<PartitionCase> {};

TEST_P(PartitionStream, DecodesToTheSamplesOfItsTwinWithTheFlagsOfItsDamage) {
  const PartitionCase& c = GetParam();
  const Streams s = Write(c);
  const auto frames = DecodeFrames(s.partitioned);
  const auto twin = DecodeFrames(s.twin);
  ASSERT_EQ(frames.size(), 3u);
  ASSERT_EQ(twin.size(), 3u);
  for (size_t n = 0; n < 3; ++n)
    EXPECT_EQ(SamplesDiffer(*frames[n], *twin[n]), "") << "picture " << n;

  EXPECT_EQ(frames[0]->analysis->lossFlags, 0);
  EXPECT_EQ(frames[0]->analysis->toolFlags & kToolDataPartition, 0u);
  for (size_t n = 1; n < 3; ++n) {
    EXPECT_EQ(frames[n]->analysis->lossFlags, 1) << n;
    EXPECT_NE(frames[n]->analysis->toolFlags & kToolDataPartition, 0u) << n;
    EXPECT_EQ(twin[n]->analysis->lossFlags, 0) << n;
  }
  const Loss loss = LossOf(c);
  const std::vector<MbRecord>& i = frames[1]->analysis->mbRecords;
  const std::vector<MbRecord>& p = frames[2]->analysis->mbRecords;
  for (int a = 0; a < kMbs; ++a) {
    EXPECT_EQ(i[a].errFlag + i[a].lostPartFlag, 0) << "I picture, macroblock " << a;
    EXPECT_EQ(p[a].lostPartFlag, loss.lostPart[a]) << "macroblock " << a;
    EXPECT_EQ(p[a].errFlag, loss.err[a]) << "macroblock " << a;
    if (loss.lostPart[a] && PPicture()[a].kind != Kind::kPcm) {
      EXPECT_EQ(p[a].cbp, 0) << "macroblock " << a;
    }
  }
}

const PartitionCase kCases[] = {
    {"whole", Damage::kNone},
    {"whole_fmo", Damage::kNone, true},
    {"whole_redundant_pic_cnt", Damage::kNone, false, true},
    {"whole_fmo_redundant_pic_cnt", Damage::kNone, true, true},
    {"whole_constrained", Damage::kNone, false, false, true},
    {"c_dropped", Damage::kDropC},
    {"c_dropped_constrained", Damage::kDropC, false, false, true},
    {"c_dropped_redundant_pic_cnt", Damage::kDropC, false, true},
    {"b_dropped", Damage::kDropB},
    {"b_dropped_redundant_pic_cnt", Damage::kDropB, false, true},
    {"b_of_another_slice", Damage::kOtherSliceIdB},
    {"b_and_c_before_a", Damage::kStrayBC},
};

INSTANTIATE_TEST_SUITE_P(Cases, PartitionStream, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<PartitionCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(PartitionStream, MacroblockBitsAreThoseOfTheUnpartitionedSlice) {
  // Without I_PCM (whose alignment differs) every macroblock's bits in A, B and C together are
  // its bits in one NAL unit; its position is that of its partition A data.
  StreamConfig config;
  config.profileIdc = 88;
  std::vector<MbPlan> p = PPicture();
  for (MbPlan& m : p)
    if (m.kind == Kind::kPcm) m = Intra(1);
  std::vector<std::string> paths;
  for (const bool partitioned : {true, false}) {
    StreamWriter w(config);
    w.WriteParameterSets();
    w.WriteIdrPicture({SlicePlan{}});
    SlicePlan slice;
    slice.partitioned = partitioned;
    w.WritePicture(false, p, {slice});
    paths.push_back(w.Save(partitioned ? "partition_bits.264" : "partition_bits_twin.264"));
  }
  const auto frames = DecodeFrames(paths[0]);
  const auto twin = DecodeFrames(paths[1]);
  ASSERT_EQ(frames.size(), 2u);
  ASSERT_EQ(twin.size(), 2u);
  const PictureAnalysis& a = *frames[1]->analysis;
  const PictureAnalysis& b = *twin[1]->analysis;
  for (int addr = 0; addr < kMbs; ++addr) EXPECT_EQ(a.mbBits[addr], b.mbBits[addr]) << addr;
  // Partition A's header is one bit longer (slice_id 0), the slice data starts there.
  EXPECT_EQ(a.mbBitPositions[0], b.mbBitPositions[0] + 1);
}

TEST(PartitionStream, StrayPartitionsAreReportedAndPartitionAUnderCabacIsRefused) {
  PartitionCase stray{"stray", Damage::kStrayBC};
  const DecodedStream s = DecodeStream(Write(stray).partitioned);
  EXPECT_EQ(s.frames.size(), 3u);
  const int slices = static_cast<int>(
      SlicesOf(StreamWriter(ConfigOf(stray)), PPicture(), true, true, stray).size());
  auto count = [&](const std::string& text) {
    int n = 0;
    for (const std::string& w : s.warnings) n += w == text;
    return n;
  };
  // The B of each slice but the first follows the A of the slice before: it is taken as that
  // slice's B and dropped for its slice_id, so that the C behind it is the one out of place.
  EXPECT_EQ(count("2: DPB comes before DPA, Partition loss?"), 1);
  EXPECT_EQ(count("2: DPC comes before DPA, Partition loss?"), slices);

  StreamConfig config;
  config.profileIdc = 88;
  config.cabac = true;
  StreamWriter w(config);
  w.WriteParameterSets();
  w.WriteIdrPicture({SlicePlan{}});  // its CAVLC data fails as CABAC, which is not the point
  SlicePlan slice;
  slice.partitioned = true;
  w.WritePicture(true, std::vector<MbPlan>(kMbs, Pcm(1)), {slice});
  const DecodedStream cabac = DecodeStream(w.Save("partition_cabac.264"));
  EXPECT_NE(std::find(cabac.errors.begin(), cabac.errors.end(),
                      "received data partition with CABAC, this is not allowed\n"),
            cabac.errors.end());
}

TEST(PartitionStream, EveryUnitIsReportedOnceWhenConsumedAndCountsForItsPicture) {
  // Partition C of the P picture dropped: behind its B the input is moved back to the next unit.
  const PartitionCase c{"events", Damage::kDropC, true};
  const std::string path = Write(c).partitioned;
  const DecodedStream s = DecodeStream(path);
  std::vector<int> types;
  std::vector<int64_t> ends;
  for (const NalEvent& e : s.events) {
    if (e.nalUnitType == 0) continue;
    types.push_back(e.nalUnitType);
    ends.push_back(e.endPosition);
  }
  // SPS, PPS, IDR, then A, B, C per slice group of the I picture and A, B of the P picture.
  EXPECT_EQ(types, (std::vector<int>{7, 8, 5, 2, 3, 4, 2, 3, 4, 2, 3, 2, 3}));
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  ASSERT_FALSE(ends.empty());
  EXPECT_EQ(ends.back(), static_cast<int64_t>(bytes.size()));
  const auto frames = DecodeFrames(path);
  ASSERT_EQ(frames.size(), 3u);
  // Each picture counts the bytes of its units without their 4-byte start codes.
  EXPECT_EQ(frames[1]->analysis->pictureBytes + frames[2]->analysis->pictureBytes + 10 * 4,
            bytes.size() - static_cast<size_t>(ends[2]));
}

// An RTP packet dump of the units (start codes left out), one packet each; the sequence number
// skips one in front of every unit for which `lose` holds.
std::vector<uint8_t> RtpDump(const Streams& s, bool (*lose)(const Streams&, size_t unit)) {
  std::vector<uint8_t> out;
  uint16_t sequence = 100;
  for (size_t i = 0; i < s.units.size(); ++i) {
    if (lose(s, i)) ++sequence;
    const WrittenUnit& u = s.units[i];
    const size_t payload = u.end - u.begin - 4;
    const uint32_t length = static_cast<uint32_t>(12 + payload);
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(length >> (8 * k)));
    out.insert(out.end(), {0, 0, 0, 0});  // time
    out.insert(out.end(), {0x80, 96, static_cast<uint8_t>(sequence >> 8),
                           static_cast<uint8_t>(sequence), 0, 0, 0, 0, 0, 0, 0, 1});
    out.insert(out.end(), s.undamaged.begin() + static_cast<long>(u.begin + 4),
               s.undamaged.begin() + static_cast<long>(u.end));
    ++sequence;
  }
  return out;
}

TEST(PartitionStream, PartitionCAfterLostPacketsCountsAsMissing) {
  const PartitionCase c{"rtp", Damage::kDropC};
  const Streams s = Write(c);  // the RTP dump carries C; its packets before C were lost
  const std::string path = SaveStream(
      RtpDump(s, [](const Streams& s,
                    size_t i) { return i >= s.firstPUnit && s.units[i].nalUnitType == 4; }),
      "partition_lost_packets.rtp");
  struct Capture final : DecoderListener {
    std::vector<std::shared_ptr<DecodedPicture>> frames;
    void OnPictureOutput(const OutputFrame& f) override { frames.push_back(f.frame); }
  } capture;
  SilentReporter reporter;
  Decoder decoder(capture, reporter);
  decoder.Open(path, NalReader::kRtp, nullptr);
  for (int status = decoder.ReadNextSlice(); status != kEndOfStream;)
    status = decoder.DecodeNextPicture();
  decoder.Flush();
  const auto twin = DecodeFrames(s.twin);
  ASSERT_EQ(capture.frames.size(), 3u);
  ASSERT_EQ(twin.size(), 3u);
  for (size_t n = 0; n < 3; ++n)
    EXPECT_EQ(SamplesDiffer(*capture.frames[n], *twin[n]), "") << "picture " << n;
  const std::vector<MbRecord>& p = capture.frames[2]->analysis->mbRecords;
  const Loss loss = LossOf(c);
  for (int a = 0; a < kMbs; ++a) EXPECT_EQ(p[a].lostPartFlag, loss.lostPart[a]) << a;
}

TEST(PartitionStream, UnpartitionedTwinDecodesToTheSamplesOfTheReferenceDecoder) {
  KELO_REQUIRE_TOOLS("ffmpeg");
  const Streams s = Write({"ffmpeg", Damage::kNone});
  const std::string yuv = ProgramTempDir() + "/partition_twin_ffmpeg.yuv";
  const std::string command = "ffmpeg -nostdin -v error -y -i '" + s.twin +
                              "' -f rawvideo -pix_fmt yuv420p '" + yuv + "' 2>/dev/null";
  ASSERT_TRUE(RunTool(command));
  std::ifstream in(yuv, std::ios::binary);
  const std::vector<uint8_t> reference{std::istreambuf_iterator<char>(in), {}};
  const DecodedStream ours = DecodeStream(s.partitioned);
  std::vector<uint8_t> decoded;
  for (const std::vector<uint8_t>& f : ours.frames)
    decoded.insert(decoded.end(), f.begin(), f.end());
  EXPECT_EQ(decoded.size(), reference.size());
  EXPECT_TRUE(decoded == reference);
}

}  // namespace
}  // namespace kelo::test
