// Streams beyond the bounds of kLimits: each is refused or cut with its message before
// anything is allocated for it, and decoding goes on where it can. Run under the sanitizers
// (Debug), a huge allocation or an overrun fails the test.
#include "base/limits.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "engine/accessors.h"
#include "engine/picture_ring.h"
#include "engine/session.h"
#include "records/picture_bytes.h"
#include "tests/support/stream_writer.h"
#include "tests/support/temp_dir.h"

namespace kelo {
namespace {

using test::AppendNalUnit;
using test::RbspWriter;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kFatal = 0xF0000000u;

// ---- Streams: an SPS and PPS, and IDR pictures of I_16x16 DC macroblocks without residual ----

struct SequenceConfig {
  int widthMbs = 4;
  int heightMapUnits = 3;
  bool frameMbsOnly = true;
  int levelIdc = 51;
  int numRefFrames = 1;
};

Bytes ParameterSets(const SequenceConfig& c) {
  Bytes stream;
  RbspWriter sps;
  sps.Bits(66, 8);  // profile_idc: Baseline
  sps.Bits(0, 8);   // constraint flags, reserved_zero_2bits
  sps.Bits(static_cast<uint32_t>(c.levelIdc), 8);
  sps.Ue(0);  // seq_parameter_set_id
  sps.Ue(0);  // log2_max_frame_num_minus4
  sps.Ue(2);  // pic_order_cnt_type
  sps.Ue(static_cast<uint32_t>(c.numRefFrames));
  sps.Flag(false);  // gaps_in_frame_num_value_allowed_flag
  sps.Ue(static_cast<uint32_t>(c.widthMbs - 1));
  sps.Ue(static_cast<uint32_t>(c.heightMapUnits - 1));
  sps.Flag(c.frameMbsOnly);
  if (!c.frameMbsOnly) sps.Flag(false);  // mb_adaptive_frame_field_flag
  sps.Flag(true);                        // direct_8x8_inference_flag
  sps.Flag(false);                       // frame_cropping_flag
  sps.Flag(false);                       // vui_parameters_present_flag
  sps.TrailingBits();
  AppendNalUnit(stream, 3, 7, sps.bytes());

  RbspWriter pps;
  pps.Ue(0);        // pic_parameter_set_id
  pps.Ue(0);        // seq_parameter_set_id
  pps.Flag(false);  // entropy_coding_mode_flag: CAVLC
  pps.Flag(false);  // bottom_field_pic_order_in_frame_present_flag
  pps.Ue(0);        // num_slice_groups_minus1
  pps.Ue(0);        // num_ref_idx_l0_default_active_minus1
  pps.Ue(0);        // num_ref_idx_l1_default_active_minus1
  pps.Flag(false);  // weighted_pred_flag
  pps.Bits(0, 2);   // weighted_bipred_idc
  pps.Se(0);        // pic_init_qp_minus26
  pps.Se(0);        // pic_init_qs_minus26
  pps.Se(0);        // chroma_qp_index_offset
  pps.Flag(true);   // deblocking_filter_control_present_flag
  pps.Flag(false);  // constrained_intra_pred_flag
  pps.Flag(false);  // redundant_pic_cnt_present_flag
  pps.TrailingBits();
  AppendNalUnit(stream, 3, 8, pps.bytes());
  return stream;
}

// One IDR slice of `mbCount` macroblocks from `firstMb` on, each I_16x16 with DC prediction and
// no coded coefficients; idrPicId tells consecutive IDR pictures apart.
void AppendIdrSlice(Bytes& stream, int firstMb, int mbCount, int idrPicId) {
  RbspWriter w;
  w.Ue(static_cast<uint32_t>(firstMb));
  w.Ue(7);       // slice_type: I, all slices of the picture
  w.Ue(0);       // pic_parameter_set_id
  w.Bits(0, 4);  // frame_num
  w.Ue(static_cast<uint32_t>(idrPicId));
  w.Flag(false);  // no_output_of_prior_pics_flag
  w.Flag(false);  // long_term_reference_flag
  w.Se(0);        // slice_qp_delta
  w.Ue(1);        // disable_deblocking_filter_idc: off
  for (int i = 0; i < mbCount; ++i) {
    w.Ue(3);       // mb_type I_16x16_2_0_0: DC prediction, no coded block
    w.Ue(0);       // intra_chroma_pred_mode: DC
    w.Se(0);       // mb_qp_delta
    w.Bits(1, 1);  // coeff_token of the Intra16x16 DC block: no coefficient
  }
  w.TrailingBits();
  AppendNalUnit(stream, 3, 5, w.bytes());
}

struct Message {
  uint32_t code;
  std::string text;
};

class LimitsSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path.empty());
    session_.SetErrorCallback([this](uint32_t code, const std::string& text) {
      messages_.push_back({code, text});
    });
  }

  int Open(const Bytes& stream) {
    const std::string path = dir_.path + "/input.264";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.data()),
               static_cast<std::streamsize>(stream.size()));
    return session_.Open(path, 0, (dir_.path + "/sei.txt").c_str());
  }
  int CountMessages(uint32_t code, const std::string& text) const {
    int n = 0;
    for (const Message& m : messages_) n += m.code == code && m.text == text ? 1 : 0;
    return n;
  }

  TempDir dir_;
  AnalysisSession session_;
  std::vector<Message> messages_;
};

// ---- Picture size ----

struct PictureCase {
  const char* name;
  SequenceConfig sequence;
  const char* refusal;  // null: accepted
};
void PrintTo(const PictureCase& c, std::ostream* os) {
  *os << c.name;
}

class PictureSizeLimit : public LimitsSession, public ::testing::WithParamInterface<PictureCase> {};

// A picture beyond the limit is refused when its SPS is activated, before any buffer is sized
// for it: open fails with the code-500 message. One slice of a macroblock is enough to reach
// the activation.
TEST_P(PictureSizeLimit, CheckedAtActivation) {
  const PictureCase& c = GetParam();
  Bytes stream = ParameterSets(c.sequence);
  AppendIdrSlice(stream, 0, 1, 0);
  const int opened = Open(stream);
  if (c.refusal == nullptr) {
    EXPECT_EQ(opened, 1);
    for (const Message& m : messages_) ADD_FAILURE() << m.code << " " << m.text;
    return;
  }
  EXPECT_EQ(opened, 0);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].code, kFatal | 500);
  EXPECT_EQ(messages_[0].text, c.refusal);
}

// The limit is 139264 macroblocks (8192x4352) and 1024 macroblocks per side; field coding
// doubles the map units into frame rows.
INSTANTIATE_TEST_SUITE_P(
    Sizes, PictureSizeLimit,
    ::testing::Values(
        PictureCase{"AtTheLimit", {512, 272, true}, nullptr},
        PictureCase{"OneColumnTooWide",
                    {513, 272, true},
                    "picture size 8208x4352 exceeds the limit of 139264 macroblocks and 16384 "
                    "samples per side\n"},
        PictureCase{"OneRowTooHigh",
                    {512, 273, true},
                    "picture size 8192x4368 exceeds the limit of 139264 macroblocks and 16384 "
                    "samples per side\n"},
        PictureCase{"WidestAccepted", {1024, 136, true}, nullptr},
        PictureCase{"WiderThanASideMayBe",
                    {1025, 1, true},
                    "picture size 16400x16 exceeds the limit of 139264 macroblocks and 16384 "
                    "samples per side\n"},
        PictureCase{"FieldsAtTheLimit", {512, 136, false}, nullptr},
        PictureCase{"FieldsOneMapUnitTooHigh",
                    {512, 137, false},
                    "picture size 8192x4384 exceeds the limit of 139264 macroblocks and 16384 "
                    "samples per side\n"},
        PictureCase{"LargestCodedWidth",
                    {1 << 30, 1, true},
                    "picture size 17179869184x16 exceeds the limit of 139264 macroblocks and "
                    "16384 samples per side\n"}),
    [](const ::testing::TestParamInfo<PictureCase>& info) { return std::string(info.param.name); });

// A picture of the largest size decodes whole: every macroblock of its one slice is decoded.
TEST_F(LimitsSession, PictureOfTheLargestSizeDecodes) {
  const SequenceConfig c{512, 272, true};
  Bytes stream = ParameterSets(c);
  AppendIdrSlice(stream, 0, c.widthMbs * c.heightMapUnits, 0);
  ASSERT_EQ(Open(stream), 1);
  ASSERT_EQ(session_.NextPicture(), 0);
  for (const Message& m : messages_) ADD_FAILURE() << m.code << " " << m.text;
  const DecodedPicture& p = *session_.current()->picture;
  EXPECT_EQ(p.width, 8192);
  EXPECT_EQ(p.height, 4352);
  EXPECT_EQ(p.sliceIds.back(), 0);  // the last macroblock was decoded by slice 0
  EXPECT_EQ(p.luma.at(8191, 4351), 128);
}

// ---- The memory budget ----

// A session of its own limits, with its messages.
struct BudgetSession {
  explicit BudgetSession(int64_t budget) : session(WithBudget(budget)) {
    session.SetErrorCallback([this](uint32_t code, const std::string& text) {
      messages.push_back({code, text});
    });
  }
  static Limits WithBudget(int64_t budget) {
    Limits limits;
    limits.memoryBudgetBytes = budget;
    return limits;
  }
  // Keeps the bytes: the session reads them while it decodes.
  int Open(const TempDir& dir, Bytes stream) {
    bytes = std::move(stream);
    return session.OpenBytes(bytes, 0, (dir.path + "/budget_sei.txt").c_str());
  }
  Bytes bytes;
  AnalysisSession session;
  std::vector<Message> messages;
};

Bytes IdrPictures(const SequenceConfig& c, int pictures) {
  Bytes stream = ParameterSets(c);
  for (int i = 0; i < pictures; ++i)
    AppendIdrSlice(stream, 0, c.widthMbs * c.heightMapUnits, i % 2);
  return stream;
}

PictureFormat FormatOf(const SequenceConfig& c) {
  PictureFormat format;
  format.picWidthInMbs = c.widthMbs;
  format.frameHeightInMbs = c.heightMapUnits * (c.frameMbsOnly ? 1 : 2);
  return format;
}

// The buffer's frames and the one being decoded, the ring entries a step needs and the stages
// rebuilt for one picture.
int64_t NeededBytes(const SequenceConfig& c, int bufferFrames) {
  return (2 * int64_t{bufferFrames} + 4) * FrameBytes(FormatOf(c)) +
         RebuiltStagesBytes(FormatOf(c)) + int64_t{PlanePool::kMaxFreeBytes};
}

// A stream whose buffer does not fit the budget is refused when its SPS is activated, with its
// size, its buffer and the budget named; one byte more of budget and it decodes.
TEST(MemoryBudget, StreamBeyondItIsRefusedAtActivation) {
  TempDir dir;
  const SequenceConfig c{120, 68, true, 51, 4};  // 1920x1088: a buffer of 16 frames at level 5.1
  const Bytes stream = IdrPictures(c, 1);
  const int64_t needed = NeededBytes(c, 16);
  BudgetSession refused(needed - 1);
  EXPECT_EQ(refused.Open(dir, stream), 0);
  ASSERT_EQ(refused.messages.size(), 1u);
  EXPECT_EQ(refused.messages[0].code, kFatal | 500);
  EXPECT_EQ(refused.messages[0].text, "picture size 1920x1088 with a buffer of 16 frames needs " +
                                          std::to_string(needed >> 20) +
                                          " MB, beyond the memory budget of " +
                                          std::to_string((needed - 1) >> 20) + " MB\n");
  BudgetSession accepted(needed);
  ASSERT_EQ(accepted.Open(dir, stream), 1);
  EXPECT_EQ(accepted.session.NextPicture(), 0);
  EXPECT_TRUE(accepted.messages.empty());
  // The default budget takes the largest picture (its level's buffer holds one frame).
  EXPECT_LE(NeededBytes({512, 272, true}, 1), kLimits.memoryBudgetBytes);
}

// What the budget counts of a picture is what a decoded picture and its analysis record take
// (without the coefficients, which the ring counts as they are): not less, and not far more.
TEST(MemoryBudget, FrameBytesBoundADecodedPicture) {
  TempDir dir;
  for (const SequenceConfig& c : {SequenceConfig{40, 30, true}, SequenceConfig{33, 9, true}}) {
    BudgetSession s(kLimits.memoryBudgetBytes);
    ASSERT_EQ(s.Open(dir, IdrPictures(c, 1)), 1);
    ASSERT_EQ(s.session.NextPicture(), 0);
    const PictureRecord& r = *s.session.current();
    const int64_t used = PictureBytes(*r.picture) + static_cast<int64_t>(r.analysis->bytes()) -
                         static_cast<int64_t>(r.analysis->coefficients.bytes());
    EXPECT_LE(used, FrameBytes(FormatOf(c)) * 11 / 10) << c.widthMbs;
    EXPECT_GE(used, FrameBytes(FormatOf(c)) * 8 / 10) << c.widthMbs;
  }
}

// The ring keeps fewer entries of large pictures: within what the budget leaves beside the
// decoder's buffer, but never fewer than a step needs (twice the buffer + 3).
TEST(MemoryBudget, RingKeepsWithinWhatTheBudgetLeaves) {
  TempDir dir;
  const SequenceConfig c{40, 30, true, 10, 1};  // level 1: a buffer of one frame
  auto largestRing = [&](int64_t budget) {
    BudgetSession s(budget);
    EXPECT_EQ(s.Open(dir, IdrPictures(c, 30)), 1);
    s.session.SetKeptBehind(20);
    int steps = 0;
    int largest = 0;
    while (s.session.NextPicture() == 0) {
      ++steps;
      const PictureRing& ring = s.session.ring();
      EXPECT_LE(ring.bytes(), std::max<int64_t>(ring.byteBudget(), 5 * ring.last()->bytes));
      largest = std::max(largest, ring.size());
    }
    EXPECT_EQ(steps, 30);
    return largest;
  };
  EXPECT_EQ(largestRing(NeededBytes(c, 1)), 5);
  EXPECT_GT(largestRing(kLimits.memoryBudgetBytes), 20);
}

// The Pre-LoopFilter and Residual stages rebuilt when a picture is looked at are counted in the
// ring's bytes: after both stages of each picture were viewed, what the entries hold is what the
// ring counts, and beyond the stages of the picture shown that stays within its budget (the
// stages of earlier pictures are freed).
TEST(MemoryBudget, RingCountsTheRebuiltStages) {
  TempDir dir;
  const SequenceConfig c{40, 30, true, 10, 1};  // level 1: a buffer of one frame
  BudgetSession s(NeededBytes(c, 1) + 2 * FrameBytes(FormatOf(c)));
  ASSERT_EQ(s.Open(dir, IdrPictures(c, 12)), 1);
  s.session.SetKeptBehind(20);
  int steps = 0;
  bool freed = false;  // the stages of an entry the ring still holds were freed
  while (s.session.NextPicture() == 0) {
    ++steps;
    for (const int stage : {kStagePreLoopFilter, kStageResidual})
      ASSERT_NE(EngineGetView(&s.session, stage, kFieldSelPicture).luma, nullptr);
    const PictureRing& ring = s.session.ring();
    int64_t held = 0;
    int withStages = 0;
    for (int n = ring.first()->outputNumber; n <= ring.last()->outputNumber; ++n) {
      const PictureRecord& r = *ring.Find(n, 0);
      held += PictureBytes(*r.picture) + static_cast<int64_t>(r.analysis->bytes());
      withStages += r.rebuiltBytes > 0;
    }
    EXPECT_EQ(held, ring.bytes()) << "picture " << steps;
    EXPECT_LE(ring.bytes() - s.session.current()->rebuiltBytes, ring.byteBudget())
        << "picture " << steps;
    freed = freed || withStages < ring.size();
  }
  EXPECT_EQ(steps, 12);
  EXPECT_TRUE(freed);
}

// ---- Slices, reference frames, NAL units ----

// Slices beyond the 50th of a picture each raise "maximum slices number exceeded"; the first 50
// are recorded and the picture is output with the rest concealed.
TEST_F(LimitsSession, SlicesBeyondTheLimitAreNotDecoded) {
  const SequenceConfig c{8, 8, true};
  const int slices = c.widthMbs * c.heightMapUnits;  // one macroblock each
  Bytes stream = ParameterSets(c);
  for (int i = 0; i < slices; ++i) AppendIdrSlice(stream, i, 1, 0);
  ASSERT_EQ(Open(stream), 1);
  ASSERT_EQ(session_.NextPicture(), 0);
  const PictureRecord& r = *session_.current();
  EXPECT_EQ(static_cast<int>(r.analysis->sliceHeaders.size()), kLimits.maxSlicesPerPicture);
  // The first few are shown, the others counted and summarised at the end of the stream.
  EXPECT_EQ(CountMessages(kFatal | 200, "maximum slices number exceeded\n"),
            RepeatedMessages::kShown);
  EXPECT_EQ(r.picture->sliceIds[kLimits.maxSlicesPerPicture - 1], kLimits.maxSlicesPerPicture - 1);
  EXPECT_EQ(r.picture->sliceIds[kLimits.maxSlicesPerPicture], -1);
  EXPECT_EQ(session_.NextPicture(), 1);  // the end; nothing else was made of the stream
  const int held = slices - kLimits.maxSlicesPerPicture - RepeatedMessages::kShown;
  EXPECT_EQ(CountMessages(kFatal | 200, "\u2026 and " + std::to_string(held) +
                                            " more like this: maximum slices number exceeded"),
            1);
}

// More reference frames than the largest buffer holds: refused at activation (code 1000), so no
// picture of the stream is decoded; at the limit the stream decodes.
TEST_F(LimitsSession, ReferenceFramesBeyondTheBufferAreRefused) {
  for (const int numRefFrames : {kLimits.maxDpbFrames, kLimits.maxDpbFrames + 1}) {
    SCOPED_TRACE(numRefFrames);
    messages_.clear();
    SequenceConfig c;
    c.numRefFrames = numRefFrames;
    Bytes stream = ParameterSets(c);
    AppendIdrSlice(stream, 0, c.widthMbs * c.heightMapUnits, 0);
    const bool accepted = numRefFrames <= kLimits.maxDpbFrames;
    EXPECT_EQ(Open(stream), accepted ? 1 : 0);
    EXPECT_EQ(session_.NextPicture() == 0, accepted);
    EXPECT_EQ(CountMessages(kFatal | 1000,
                            "DPB size at specified level is smaller than the specified number of "
                            "reference frames. This is not allowed.\n\n") > 0,
              !accepted);
  }
}

// A picture larger than its level's buffer (level 1: 396 macroblocks) still has a buffer of
// one frame: its pictures decode and are output.
TEST_F(LimitsSession, PictureBeyondItsLevelsBufferDecodes) {
  const SequenceConfig c{30, 20, true, 10, 0};
  Bytes stream = ParameterSets(c);
  for (int i = 0; i < 3; ++i) AppendIdrSlice(stream, 0, c.widthMbs * c.heightMapUnits, i);
  ASSERT_EQ(Open(stream), 1);
  for (int i = 1; i <= 3; ++i) {
    ASSERT_EQ(session_.NextPicture(), 0);
    EXPECT_EQ(session_.current()->decodingNumber, i);
  }
  EXPECT_EQ(session_.DpbSize(), 1);
  for (const Message& m : messages_) ADD_FAILURE() << m.code << " " << m.text;
}

// A NAL unit one byte over the limit (with its start code) is skipped with a warning and the
// pictures around it decode.
TEST_F(LimitsSession, OversizedNalUnitIsSkipped) {
  const SequenceConfig c;
  const int mbs = c.widthMbs * c.heightMapUnits;
  Bytes stream = ParameterSets(c);
  AppendIdrSlice(stream, 0, mbs, 0);
  const size_t fillerStart = stream.size();
  stream.insert(stream.end(), {0, 0, 0, 1, 12});  // filler data
  stream.resize(fillerStart + kLimits.maxNalUnitBytes + 1, 0xFF);
  AppendIdrSlice(stream, 0, mbs, 1);
  ASSERT_EQ(Open(stream), 1);
  EXPECT_EQ(session_.NextPicture(), 0);
  EXPECT_EQ(session_.NextPicture(), 0);
  EXPECT_EQ(session_.current()->decodingNumber, 2);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].code, 2u);
  EXPECT_EQ(messages_[0].text, "NALU of " + std::to_string(kLimits.maxNalUnitBytes + 1) +
                                   " bytes with its start code is larger than " +
                                   std::to_string(kLimits.maxNalUnitBytes) + " bytes: skipped.");
}

// ---- The picture ring ----

struct RingCase {
  const char* name;
  int frameMbs;
  int stored;
  int needed;
  int expectedSize;
};
void PrintTo(const RingCase& c, std::ostream* os) {
  *os << c.name;
}

class RingLimit : public ::testing::TestWithParam<RingCase> {};

// Entries beyond the slots or the macroblock budget are evicted oldest first, but never the
// `needed` newest; the kept entries are the newest, in order.
TEST_P(RingLimit, KeepsTheNewestWithinItsBounds) {
  const RingCase& c = GetParam();
  PictureRing ring;
  for (int i = 1; i <= c.stored; ++i) {
    OutputFrame f;
    f.frame = std::make_shared<DecodedPicture>();
    f.frame->picSizeInMbs = c.frameMbs;  // no samples: the ring counts macroblocks only
    ring.Store(f, i, c.needed);
    ASSERT_LE(ring.size(), std::max(c.expectedSize, c.needed));
  }
  EXPECT_EQ(ring.size(), c.expectedSize);
  EXPECT_EQ(ring.macroblocks(), int64_t{c.frameMbs} * c.expectedSize);
  EXPECT_EQ(ring.last()->outputNumber, c.stored);
  ASSERT_NE(ring.Find(c.stored - c.expectedSize + 1, 0), nullptr);
  EXPECT_EQ(ring.Find(c.stored - c.expectedSize, 0), nullptr);
  ring.Evict(-1);
  EXPECT_EQ(ring.macroblocks(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, RingLimit,
    ::testing::Values(
        // CIF pictures fill every slot but the one that stays free.
        RingCase{"SlotsOfSmallPictures", 396, 1100, 35, PictureRing::kSlots - 1},
        // 1080p: as many as the budget holds.
        RingCase{"BudgetOf1080p", 8160, 200, 35, kLimits.maxRingMbs / 8160},
        // Pictures of the largest size: more than the budget, as a step needs them.
        RingCase{"NeededBeyondTheBudget", kLimits.maxFrameSizeInMbs, 20, 13, 13},
        RingCase{"BudgetWithinWhatIsNeeded", kLimits.maxFrameSizeInMbs, 20, 2,
                 kLimits.maxRingMbs / kLimits.maxFrameSizeInMbs}),
    [](const ::testing::TestParamInfo<RingCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelo
