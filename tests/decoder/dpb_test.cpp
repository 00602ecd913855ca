// Decoded picture buffer: sizes, bumping, marking (sliding window and every operation),
// field pairing, unpaired and directly output pictures, frame_num gaps and the errors.
#include "decoder/dpb.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "decoder/frame_num_gap.h"
#include "decoder/poc.h"
#include "decoder/ref_lists.h"
#include "macroblock/colocated.h"
#include "tests/decoder/dpb_test_helpers.h"

namespace kelo {
namespace {

using test::ErrorText;
using test::MakePicture;
using test::MakeSps;
using test::Mmco;
using test::PictureSetup;
using test::RecordingOutput;
using test::RecordingReporter;
using test::SetMarking;

// ---- Sizes

struct LevelCase {
  int levelIdc;
  int profileIdc;
  // Matters at level_idc 11 only: with profile 66 it turns level 1.1 into level 1b, while with
  // profile 100 the row below still expects the 1.1 limit.
  int constraintSet3;
  int widthMbs;
  int heightMbs;
  // Frames that fit: the level's macroblock limit divided by the frame's macroblocks, rounded
  // down, then held between 1 and 16. For 30 x 20 macroblocks at level 1 that is 396 / 600 = 0,
  // raised to 1.
  int expected;
};

class DpbSize : public ::testing::TestWithParam<LevelCase> {};

TEST_P(DpbSize, FollowsMaxDpbMbsOfTheLevel) {
  const LevelCase& c = GetParam();
  SeqParamSet sps = MakeSps(1);
  sps.level_idc = c.levelIdc;
  sps.profile_idc = c.profileIdc;
  sps.constraint_set3_flag = c.constraintSet3;
  sps.pic_width_in_mbs_minus1 = c.widthMbs - 1;
  sps.pic_height_in_map_units_minus1 = c.heightMbs - 1;
  EXPECT_EQ(DpbSizeFromLevel(sps), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, DpbSize,
    ::testing::Values(LevelCase{11, 100, 1, 11, 9, 9},     // 900 / 99: level 1.1 in High
                      LevelCase{11, 66, 1, 11, 9, 4},      // level 1b: 396 / 99
                      LevelCase{11, 66, 0, 11, 9, 9},      // level 1.1
                      LevelCase{9, 100, 0, 11, 9, 4},      // level 1b of the High profiles
                      LevelCase{30, 77, 0, 45, 36, 5},     // 8100 / 1620
                      LevelCase{31, 77, 0, 80, 45, 5},     // 18000 / 3600
                      LevelCase{40, 100, 0, 120, 68, 4},   // 32768 / 8160
                      LevelCase{42, 77, 0, 68, 32, 16},    // 34816 / 2176
                      LevelCase{51, 100, 0, 120, 68, 16},  // capped at 16
                      LevelCase{52, 100, 0, 240, 135, 5},  // 184320 / 32400
                      LevelCase{10, 66, 0, 30, 20, 1}));   // 396 / 600, at least one frame

TEST(DpbSize, VuiAndErrors) {
  SeqParamSet sps = MakeSps(1, true, 0);
  // No level has this number, so the lookup must fail instead of falling back to some size.
  sps.level_idc = 7;
  EXPECT_EQ(ErrorText([&] { DpbSizeFromLevel(sps); }), "500 undefined level\n");

  sps = MakeSps(1);
  sps.vui_parameters_present_flag = 1;
  sps.vui.bitstream_restriction_flag = 1;
  // With the restriction flag set, the VUI value replaces the size from the level. 0 still yields
  // one frame, and a value above the level's own size is an error.
  sps.vui.max_dec_frame_buffering = 0;
  EXPECT_EQ(DpbSizeFromLevel(sps), 1);
  sps.vui.max_dec_frame_buffering = 17;
  EXPECT_EQ(ErrorText([&] { DpbSizeFromLevel(sps); }),
            "500 max_dec_frame_buffering larger than MaxDpbSize\n");

  RecordingOutput out;
  SilentReporter reporter;
  Dpb dpb(out, reporter);
  // Four reference frames against a buffer of three. The failed Init must leave the buffer
  // uninitialised, as checked below.
  EXPECT_EQ(ErrorText([&] { dpb.Init(MakeSps(4, true, 3)); }),
            "1000 DPB size at specified level is smaller than the specified number of reference "
            "frames. This is not allowed.\n\n");
  EXPECT_FALSE(dpb.initialised());
}

// ---- Fixture

class DpbTest : public ::testing::Test {
 protected:
  // Keeps the parameter set so that Store builds its pictures from the same one the buffer was set
  // up with. A test may call it again to start over with other sizes.
  void Init(const SeqParamSet& sps) {
    sps_ = sps;
    dpb_.Init(sps_);
  }
  // Without commands and with adaptive false, the sliding window does the marking; a list, even
  // just Mmco(0), selects the explicit operations instead. last_ keeps the picture alive at least
  // until the next call, so the returned reference stays valid that long even if the buffer lets
  // go of it. When the buffer throws, last_ is already the new picture but lastHadMmco5_ still has
  // the earlier value.
  DecodedPicture& Store(const PictureSetup& setup, std::vector<MarkingOperation> commands = {},
                        bool adaptive = false, Sample luma = 0) {
    auto p = MakePicture(sps_, setup, luma);
    SetMarking(*p, commands, adaptive);
    last_ = p;
    lastHadMmco5_ = dpb_.Store(p);
    return *p;
  }
  // Keeps the order of the buffer's list, so the tests check that order as well as the contents.
  std::vector<unsigned> ShortTermFrameNums() const {
    std::vector<unsigned> result;
    for (const FrameBuffer* b : dpb_.shortTermBuffers()) result.push_back(b->frameNum);
    return result;
  }
  std::vector<std::pair<unsigned, int>> LongTerm() const {
    std::vector<std::pair<unsigned, int>> result;
    for (const FrameBuffer* b : dpb_.longTermBuffers()) {
      result.emplace_back(b->frameNum, b->longTermFrameIdx);
    }
    return result;
  }

  // The output and the reporter must be declared before dpb_, which is constructed with references
  // to them and is destroyed first.
  RecordingOutput out_;
  RecordingReporter reporter_;
  Dpb dpb_{out_, reporter_};
  SeqParamSet sps_;
  std::shared_ptr<DecodedPicture> last_;
  bool lastHadMmco5_ = false;
};

// ---- Bumping and flushing

TEST_F(DpbTest, BumpsInOrderCountOrderOnlyWhenFull) {
  // Two reference frames in a buffer of three. The setups read: structure, frame_num, order count,
  // reference, IDR.
  Init(MakeSps(2, true, 3));
  Store({kFrame, 0, 0, true, true});  // I0
  Store({kFrame, 1, 6});              // P6
  Store({kFrame, 2, 2, false});       // B2
  // The buffer is full with 0, 6 and 2. Outputting 0 frees nothing, since I0 is still a reference;
  // outputting 2 does, since B2 is not.
  Store({kFrame, 2, 4, false});       // B4: outputs 0 and 2
  EXPECT_EQ(out_.pocs(), (std::vector<int>{0, 2}));
  Store({kFrame, 2, 12});         // P12: the window drops I0, which leaves
  Store({kFrame, 3, 8, false});   // outputs 4
  // Same pattern: P6 is output but stays as a reference, so 8 has to go out too before there is
  // room.
  Store({kFrame, 3, 10, false});  // outputs 6 and 8
  EXPECT_EQ(out_.pocs(), (std::vector<int>{0, 2, 4, 6, 8}));
  // P6, P12 and B10 remain, P6 already output. The flush therefore adds only 10 and 12.
  EXPECT_EQ(dpb_.usedSize(), 3);
  dpb_.Flush();
  EXPECT_EQ(out_.pocs(), (std::vector<int>{0, 2, 4, 6, 8, 10, 12}));
  EXPECT_EQ(dpb_.usedSize(), 0);
  EXPECT_EQ(out_.flushes, 2);  // the IDR picture flushed too
}

class NoOutputOfPriorPics : public DpbTest, public ::testing::WithParamInterface<bool> {};

TEST_P(NoOutputOfPriorPics, DecidesWhetherStoredFramesReachTheOutput) {
  Init(MakeSps(2, true, 3));
  Store({kFrame, 0, 0, true, true});
  Store({kFrame, 1, 4});
  auto idr = MakePicture(sps_, {kFrame, 0, 0, true, true});
  // Set by hand because the fixture's Store has no parameter for it.
  idr->marking.no_output_of_prior_pics_flag = GetParam();
  dpb_.Store(idr);
  dpb_.Flush();
  // With the flag set the two earlier frames are discarded and the only 0 is the second IDR
  // picture. Without it they come out first, as 0 and 4, followed by that picture's 0.
  EXPECT_EQ(out_.pocs(), (GetParam() ? std::vector<int>{0} : std::vector<int>{0, 4, 0}));
}

INSTANTIATE_TEST_SUITE_P(Flag, NoOutputOfPriorPics, ::testing::Bool());

TEST_F(DpbTest, NonConformingStartSkipsStoredFramesBeforeTheRecoveryFrame) {
  Init(MakeSps(2, true, 3));
  // After a start at a picture that is not IDR, output begins with the frame marked recoveryFrame:
  // 4 is stored but held back, 6 and 8 come out.
  dpb_.SetNonConformingStart(true);
  Store({kFrame, 2, 4});
  auto frame = MakePicture(sps_, {kFrame, 3, 6});
  frame->recoveryFrame = true;
  dpb_.Store(frame);
  Store({kFrame, 4, 8});
  dpb_.Flush();
  EXPECT_EQ(out_.pocs(), (std::vector<int>{6, 8}));
}

TEST_F(DpbTest, BumpingErrors) {
  Init(MakeSps(2, true, 2));
  Store({kFrame, 0, 0, true, true});
  // Mmco(0) performs no operation but switches off the sliding window, so the IDR picture stays a
  // reference and both places are taken.
  Store({kFrame, 1, 2}, {Mmco(0)});
  // Every stored frame is output and still a reference: nothing can make room.
  EXPECT_EQ(ErrorText([&] {
              Store({kFrame, 2, 4}, {Mmco(0)});
            }),
            "150 no frames for output available\n");

  Init(MakeSps(1, true, 1));
  // Drops what the first half of the test has output, so the final check sees the second sequence
  // only.
  out_.frames.clear();
  Store({kFrame, 0, 10, true, true});
  // The window of one unmarks the first frame, but it still waits for output and must go out
  // before its place is free. The later output of 4 then goes backwards from 10.
  Store({kFrame, 1, 4});  // outputs 10 to make room
  EXPECT_EQ(ErrorText([&] { dpb_.Flush(); }), "150 output POC must be in ascending order\n");
  EXPECT_EQ(out_.pocs(), (std::vector<int>{10, 4}));  // handed over before the check
}

// ---- Marking

TEST_F(DpbTest, SlidingWindowUnmarksTheEarliestShortTermFrame) {
  Init(MakeSps(4, true, 5));
  Store({kFrame, 0, 0, true, true});
  // Fills the window: frames 0 to 3 are four references, the number the sequence allows.
  for (unsigned n = 1; n < 4; ++n) Store({kFrame, n, static_cast<int>(2 * n)});
  EXPECT_EQ(ShortTermFrameNums(), (std::vector<unsigned>{0, 1, 2, 3}));
  // A fifth reference exceeds the limit, so frame 0, with the smallest frame_num, loses its
  // marking.
  Store({kFrame, 4, 8});
  EXPECT_EQ(ShortTermFrameNums(), (std::vector<unsigned>{1, 2, 3, 4}));
  Store({kFrame, 5, 9, false});  // non-reference pictures leave the marking alone
  EXPECT_EQ(ShortTermFrameNums(), (std::vector<unsigned>{1, 2, 3, 4}));
}

TEST_F(DpbTest, ZeroReferenceFramesStillKeepsOne) {
  // The window treats a limit of 0 as 1: frame 1 pushes out frame 0 but stays a reference itself.
  Init(MakeSps(0, true, 2));
  Store({kFrame, 0, 0, true, true});
  Store({kFrame, 1, 2});
  EXPECT_EQ(ShortTermFrameNums(), std::vector<unsigned>{1});
}

TEST_F(DpbTest, DuplicateFrameNumIsDroppedWithAWarning) {
  Init(MakeSps(2, true, 3));
  Store({kFrame, 0, 0, true, true});
  Store({kFrame, 1, 2}, {Mmco(0)});
  // Repeats frame_num 1. The warning does not stop decoding; the new picture is not stored, so the
  // order count 4 is missing from the output below.
  Store({kFrame, 1, 4}, {Mmco(0)});
  EXPECT_EQ(reporter_.codes, std::vector<int>{500});
  EXPECT_EQ(reporter_.texts,
            std::vector<std::string>{"duplicate frame_num in short-term reference picture buffer"});
  EXPECT_EQ(dpb_.usedSize(), 2);
  dpb_.Flush();
  EXPECT_EQ(out_.pocs(), (std::vector<int>{0, 2}));
}

TEST_F(DpbTest, TooManyReferenceFrames) {
  // The buffer has room for three, so it is the limit of one reference that fails. Mmco(0) keeps
  // the sliding window from unmarking the first frame.
  Init(MakeSps(1, true, 3));
  Store({kFrame, 0, 0, true, true});
  EXPECT_EQ(ErrorText([&] {
              Store({kFrame, 1, 2}, {Mmco(0)});
            }),
            "500 Max. number of reference frames exceeded. Invalid stream.\n");
}

TEST_F(DpbTest, IdrWithLongTermReferenceFlag) {
  Init(MakeSps(2, true, 3));
  auto idr = MakePicture(sps_, {kFrame, 0, 0, true, true});
  idr->marking.long_term_reference_flag = 1;
  dpb_.Store(idr);
  // The IDR picture itself becomes long-term with index 0, and the largest permitted index becomes
  // 0 instead of none.
  EXPECT_EQ(LongTerm(), (std::vector<std::pair<unsigned, int>>{{0, 0}}));
  EXPECT_EQ(dpb_.maxLongTermFrameIdx(), 0);
  EXPECT_TRUE(idr->isLongTerm);
}

struct MmcoCase {
  const char* name;
  std::vector<MarkingOperation> commands;  // of frame 4 (frames 0 to 3 are short-term)
  std::vector<unsigned> shortTerm;
  std::vector<std::pair<unsigned, int>> longTerm;  // frameNum, LongTermFrameIdx
  // When not empty, the picture must fail with this text and the two lists above are not looked
  // at.
  std::string error;
};

class MarkingOperations : public DpbTest, public ::testing::WithParamInterface<MmcoCase> {};

TEST_P(MarkingOperations, FrameDecoding) {
  const MmcoCase& c = GetParam();
  // Five references are allowed so that frame 4 fits beside frames 0 to 3 and each change in the
  // lists comes from the commands alone.
  Init(MakeSps(5, true, 6));
  Store({kFrame, 0, 0, true, true});
  for (unsigned n = 1; n < 4; ++n) Store({kFrame, n, static_cast<int>(2 * n)});
  // Leaves the frame in the state the commands produced; the error text is empty when Store
  // succeeds.
  const std::string error = ErrorText([&] { Store({kFrame, 4, 8}, c.commands); });
  EXPECT_EQ(error, c.error);
  if (!error.empty()) return;
  EXPECT_EQ(ShortTermFrameNums(), c.shortTerm);
  EXPECT_EQ(LongTerm(), c.longTerm);
}

// Mmco(1, 1) means 4 - (1 + 1) = 2, so frame 2 is unmarked. In IndexReassigned frame 3 gets index
// 0 and frame 2 then takes it, which leaves frame 3 without marking. In MaxIndexDropsLargerIndices
// frames 3 and 2 hold indices 1 and 0; operation 4 carries the maximum plus one, so 1 allows index
// 0 only and frame 3 goes. Mmco(1, 9) names picture -6, which does not exist, and is passed over
// without an error.
INSTANTIATE_TEST_SUITE_P(
    Operations, MarkingOperations,
    ::testing::Values(
        // CurrPicNum 4: difference_of_pic_nums_minus1 d names frame 3 - d.
        MmcoCase{"UnmarkShortTerm", {Mmco(1, 1), Mmco(0)}, {0, 1, 3, 4}, {}, ""},
        MmcoCase{"ShortToLongTerm", {Mmco(3, 0, 0)}, {0, 1, 2, 4}, {{3, 0}}, ""},
        MmcoCase{"UnmarkLongTerm", {Mmco(3, 0, 0), Mmco(2, 0)}, {0, 1, 2, 4}, {}, ""},
        MmcoCase{"IndexReassigned", {Mmco(3, 0, 0), Mmco(3, 1, 0)}, {0, 1, 4}, {{2, 0}}, ""},
        MmcoCase{"MaxIndexDropsLargerIndices",
                 {Mmco(3, 0, 1), Mmco(3, 1, 0), Mmco(4, 1)},
                 {0, 1, 4},
                 {{2, 0}},
                 ""},
        MmcoCase{"CurrentToLongTerm", {Mmco(6, 2)}, {0, 1, 2, 3}, {{4, 2}}, ""},
        MmcoCase{"MissingPictureUnmarksNothing", {Mmco(1, 9)}, {0, 1, 2, 3, 4}, {}, ""},
        MmcoCase{"ZeroNotLast",
                 {Mmco(0), Mmco(1, 0)},
                 {},
                 {},
                 "500 memory_management_control_operation = 0 not last operation in buffer\n"},
        MmcoCase{"UnknownOperation",
                 {Mmco(7)},
                 {},
                 {},
                 "500 invalid memory_management_control_operation in buffer\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DpbTest, Mmco5OutputsEverythingAndRestartsCounts) {
  Init(MakeSps(4, true, 5));
  Store({kFrame, 0, 0, true, true});
  Store({kFrame, 1, 4});
  Store({kFrame, 2, 2, false});
  auto p = MakePicture(sps_, {kFrame, 3, 10});
  // Different field counts show that both are shifted by the same amount: the smaller, 10, is
  // subtracted, giving 0 and 1.
  p->topPoc = 10;
  p->bottomPoc = 11;
  SetMarking(*p, {Mmco(5)});
  // Store returns true when the picture carried operation 5, which tells the caller that the
  // counts restarted.
  EXPECT_TRUE(dpb_.Store(p));
  EXPECT_EQ(out_.pocs(), (std::vector<int>{0, 2, 4}));
  EXPECT_EQ(p->frameNum, 0u);
  EXPECT_EQ(p->poc, 0);
  EXPECT_EQ(p->topPoc, 0);
  EXPECT_EQ(p->bottomPoc, 1);
  // Only the current picture is left as a reference, now under frame_num 0 instead of 3.
  EXPECT_EQ(ShortTermFrameNums(), std::vector<unsigned>{0});
  EXPECT_EQ(dpb_.maxLongTermFrameIdx(), kNoLongTermFrameIdx);
}

TEST_F(DpbTest, PicturesWithEqualOrderCountsKeepDistinctIdentities) {
  // After an operation 5 the order counts restart: identities must not follow them.
  Init(MakeSps(4, true, 5));
  DecodedPicture& first = Store({kFrame, 0, 0, true, true});
  // Same order count 0 as the picture before, but another frame_num.
  DecodedPicture& second = Store({kFrame, 1, 0});
  EXPECT_NE(first.id, second.id);
  // The frame part of the identity must differ too, since a frame and its two fields share it.
  EXPECT_NE(FrameIdOf(first.id), FrameIdOf(second.id));
  EXPECT_EQ(StructureOfId(first.id), kFrame);
}

// ---- Fields

TEST_F(DpbTest, SecondFieldCompletesTheFrame) {
  Init(MakeSps(2, false, 3));
  // Different luma values, 10 and 20, make the origin of each line visible in the combined frame.
  DecodedPicture& top = Store({kTopField, 0, 0, true, true}, {}, false, 10);
  DecodedPicture& bottom = Store({kBottomField, 0, 1}, {}, false, 20);
  // Both fields share one buffer entry, so the pair takes up a single place.
  ASSERT_EQ(dpb_.usedSize(), 1);
  const FrameBuffer& b = dpb_.buffer(0);
  // Bit 0 stands for the top field and bit 1 for the bottom field; 3 means both.
  EXPECT_EQ(b.usedMask, 3);
  EXPECT_EQ(b.referenceMask, 3);
  ASSERT_TRUE(b.frame);
  const DecodedPicture& frame = *b.frame;
  // Two fields of 16 lines are interleaved: even lines from the top field, odd lines from the
  // bottom field, checked at the first and the last pair.
  EXPECT_EQ(frame.height, 32);
  EXPECT_EQ(frame.luma.at(5, 0), 10);
  EXPECT_EQ(frame.luma.at(5, 1), 20);
  EXPECT_EQ(frame.luma.at(5, 30), 10);
  EXPECT_EQ(frame.luma.at(5, 31), 20);
  EXPECT_EQ(frame.poc, 0);
  EXPECT_EQ(frame.topPoc, 0);
  EXPECT_EQ(frame.bottomPoc, 1);
  EXPECT_TRUE(frame.usedForReference);
  // Tells a frame put together from two fields from one that was coded as a frame.
  EXPECT_FALSE(frame.codedFrame);
  // The first field's identity decides: the frame and the second field take theirs from it, so the
  // three can be recognised as belonging together.
  EXPECT_EQ(frame.id, FrameIdOf(top.id));
  EXPECT_EQ(bottom.id, FieldIdOf(top.id, kBottomField));
  // The links run both ways: from the field to its frame and from the frame to its fields.
  EXPECT_EQ(top.frame, &frame);
  EXPECT_EQ(frame.bottomField, &bottom);
  dpb_.Flush();
  ASSERT_EQ(out_.frames.size(), 1u);
  EXPECT_EQ(out_.frames[0].topField.get(), &top);
}

TEST_F(DpbTest, DecodedFrameIsSplitIntoFieldViews) {
  Init(MakeSps(2, false, 3));
  auto frame = MakePicture(sps_, {kFrame, 0, 4, true, true});
  frame->topPoc = 4;
  frame->bottomPoc = 5;
  for (int y = 0; y < frame->height; ++y) frame->luma.row(y)[0] = static_cast<Sample>(y);
  dpb_.Store(frame);
  const FrameBuffer& b = dpb_.buffer(0);
  ASSERT_TRUE(b.topField && b.bottomField);
  EXPECT_EQ(b.topField->luma.at(0, 3), 6);
  EXPECT_EQ(b.bottomField->luma.at(0, 3), 7);
  EXPECT_EQ(b.topField->height, 16);
  // Each field carries its own order count, not the frame's.
  EXPECT_EQ(b.topField->poc, 4);
  EXPECT_EQ(b.bottomField->poc, 5);
  // The field view remembers that it was cut from a coded frame.
  EXPECT_TRUE(b.bottomField->codedFrame);
  EXPECT_TRUE(b.bottomField->usedForReference);
  EXPECT_EQ(b.bottomField->id, FieldIdOf(frame->id, kBottomField));
  EXPECT_EQ(frame->topField, b.topField.get());
}

TEST_F(DpbTest, FieldsOfDifferentReferenceKindsStayUnpaired) {
  Init(MakeSps(2, false, 3));
  Store({kTopField, 0, 0, true, true}, {}, false, 10);
  // Same frame_num and opposite parity, but not a reference while the first field is one, so it
  // starts an entry of its own.
  Store({kBottomField, 0, 1, false}, {}, false, 20);
  EXPECT_EQ(dpb_.usedSize(), 2);
  dpb_.Flush();
  ASSERT_EQ(out_.frames.size(), 2u);
  const DecodedPicture& first = *out_.frames[0].frame;
  EXPECT_EQ(first.luma.at(0, 0), 10);
  // Lines of the missing field are filled with 128, the middle of the 8-bit range.
  EXPECT_EQ(first.luma.at(0, 1), 128);
  const DecodedPicture& second = *out_.frames[1].frame;
  EXPECT_EQ(second.luma.at(0, 0), 128);
  EXPECT_EQ(second.luma.at(0, 1), 20);
  EXPECT_EQ(second.poc, 1);
}

TEST_F(DpbTest, LoneTopFieldIsOutputWithGreyBottomLines) {
  Init(MakeSps(2, false, 3));
  Store({kTopField, 0, 0, true, true}, {}, false, 50);
  // A frame cannot complete the waiting top field, which therefore stays alone.
  Store({kFrame, 1, 4});
  dpb_.Flush();
  ASSERT_EQ(out_.frames.size(), 2u);
  const OutputFrame& lone = out_.frames[0];
  EXPECT_EQ(lone.frame->luma.at(3, 8), 50);
  EXPECT_EQ(lone.frame->luma.at(3, 9), 128);
  EXPECT_EQ(lone.frame->chroma[1].at(0, 1), 128);
  // The listener gets a bottom field as well, filled with grey, so it can read both fields without
  // a special case.
  EXPECT_EQ(lone.bottomField->luma.at(0, 0), 128);
  EXPECT_EQ(lone.topField->luma.at(0, 0), 50);
  EXPECT_EQ(out_.pocs(), (std::vector<int>{0, 4}));
}

TEST_F(DpbTest, NonReferenceFieldsOutputDirectlyBecomeOneFrame) {
  Init(MakeSps(1, false, 1));
  Store({kFrame, 0, 10, true, true});
  // The only place holds the IDR picture, which is a reference. This field is not one and precedes
  // the stored order count 10, so it bypasses the buffer.
  Store({kTopField, 1, 2, false}, {}, false, 30);
  EXPECT_TRUE(out_.frames.empty());  // waits for its partner
  Store({kBottomField, 1, 3, false}, {}, false, 40);
  ASSERT_EQ(out_.frames.size(), 1u);
  const DecodedPicture& frame = *out_.frames[0].frame;
  // The smaller of the field counts 2 and 3.
  EXPECT_EQ(frame.poc, 2);
  EXPECT_EQ(frame.luma.at(0, 0), 30);
  EXPECT_EQ(frame.luma.at(0, 1), 40);
  // Only the IDR picture occupies the buffer; the pair went straight to the output.
  EXPECT_EQ(dpb_.usedSize(), 1);
  dpb_.Flush();
  EXPECT_EQ(out_.pocs(), (std::vector<int>{2, 10}));
}

TEST_F(DpbTest, SecondFieldJoinsItsDirectlyOutputFirstField) {
  Init(MakeSps(1, false, 1));
  Store({kFrame, 0, 10, true, true});
  Store({kTopField, 1, 2, false}, {}, false, 30);
  // By its own count, 12 against the stored 10, this field would not be next in order. Being the
  // partner of the waiting field comes first, so the pair goes out as one frame with count 2.
  Store({kBottomField, 1, 12, false}, {}, false, 40);  // later than the stored frame
  ASSERT_EQ(out_.pocs(), std::vector<int>{2});
  EXPECT_EQ(out_.frames[0].frame->luma.at(0, 1), 40);
  dpb_.Flush();
  EXPECT_EQ(out_.pocs(), (std::vector<int>{2, 10}));
}

TEST_F(DpbTest, PendingDirectFieldIsOutputByTheFlush) {
  Init(MakeSps(1, false, 1));
  Store({kFrame, 0, 10, true, true});
  Store({kTopField, 1, 2, false}, {}, false, 30);
  // No partner has arrived. The flush must complete the waiting field with grey lines and output
  // it ahead of the stored 10.
  dpb_.Flush();
  ASSERT_EQ(out_.pocs(), (std::vector<int>{2, 10}));
  EXPECT_EQ(out_.frames[0].frame->luma.at(0, 1), 128);
}

TEST_F(DpbTest, FieldMarkingOperations) {
  Init(MakeSps(2, false, 3));
  Store({kTopField, 0, 0, true, true});
  Store({kBottomField, 0, 1});
  // Frame 1's first field: CurrPicNum 3; the fields of frame 0 are 1 (same parity, top) and
  // 0 (bottom).
  Store({kTopField, 1, 4}, {Mmco(1, 2)});  // picNumX 0: the bottom field of frame 0
  // The reference is kept across the next Store, which changes the marking of this same entry.
  const FrameBuffer& first = dpb_.buffer(0);
  // CurrPicNum is 2 * 1 + 1 = 3, and 3 - (2 + 1) = 0 is the bottom field of frame 0. Only the top
  // bit is left.
  EXPECT_EQ(first.referenceMask, 1);
  // A frame counts as a reference only while both fields do, though the remaining field can still
  // be used by itself.
  EXPECT_FALSE(first.frame->usedForReference);
  EXPECT_TRUE(first.topField->usedForReference);
  // Second field (bottom) of frame 1: CurrPicNum 3, top field of frame 1 is 2, of frame 0 is 0.
  Store({kBottomField, 1, 5}, {Mmco(3, 2, 0)});
  // Now the current field is a bottom field, so picture number 0 means the top field of frame 0.
  // It moves from short-term to long-term index 0.
  EXPECT_EQ(first.longTermMask, 1);
  EXPECT_EQ(LongTerm(), (std::vector<std::pair<unsigned, int>>{{0, 0}}));
  EXPECT_EQ(ErrorText([&] {
              // CurrPicNum is 5 and 5 - 10 = -5 names no field. Unlike operation 1 on a missing
              // picture, assigning a long-term index to one is an error.
              Store({kTopField, 2, 8}, {Mmco(3, 9, 1)});
            }),
            "200 field for long term marking not found\n");
}

// ---- Robustness

TEST_F(DpbTest, RandomPictureSequencesKeepTheBufferConsistent) {
  // Random frames and fields, reference kinds, order counts, marking operations and list
  // reordering: every failure is a StreamError, the sizes stay bounded and no frame is output
  // twice. The sanitizers check the memory accesses.
  std::mt19937 random(12345);
  // Plain remainders of a generator with a fixed seed: a failure repeats on the next run.
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  Init(MakeSps(3, false, 4));
  std::set<const DecodedPicture*> seen;
  unsigned frameNum = 0;
  for (int i = 0; i < 3000; ++i) {
    const PictureStructure structure = static_cast<PictureStructure>(pick(3));
    // Order counts from -16 to 47, about three references in four pictures and one IDR picture in
    // fifty.
    PictureSetup setup{structure, frameNum, pick(64) - 16, pick(4) != 0, pick(50) == 0};
    std::vector<MarkingOperation> commands;
    if (setup.reference && pick(3) == 0) {
      // One to three operations from 1 to 6, with arguments that often name pictures that are not
      // there.
      for (int k = pick(3); k >= 0; --k) commands.push_back(Mmco(1 + pick(6), pick(6), pick(4)));
    }
    auto picture = MakePicture(sps_, setup);
    SetMarking(*picture, commands);
    picture->marking.no_output_of_prior_pics_flag = pick(2) == 0;
    picture->marking.long_term_reference_flag = pick(4) == 0;
    // Only StreamError is accepted; another exception ends the test. The loop goes on with the
    // buffer as the failed call left it, so its state after an error is tested as well.
    try {
      dpb_.Store(picture);
    } catch (const StreamError&) {
    }
    ASSERT_LE(dpb_.usedSize(), dpb_.capacity());
    // Advancing only now and then produces second fields and repeated frame_num values; the
    // remainder by 16 also brings the wrap to 0.
    if (setup.reference && pick(2) == 0) frameNum = (frameNum + 1) % 16;

    RefPicListReordering reordering[2] = {};
    for (RefPicListReordering& r : reordering) {
      r.ref_pic_list_reordering_flag = pick(2);
      const int commandCount = pick(3);
      for (int k = 0; k < commandCount; ++k) {
        r.reordering_of_pic_nums_idc[k] = pick(3);
        r.abs_diff_pic_num_minus1[k] = pick(20);
        r.long_term_pic_idx[k] = pick(8);
      }
      // The value 3 ends the command list, here after zero to two commands.
      r.reordering_of_pic_nums_idc[commandCount] = 3;
    }
    RefListSlice slice;
    slice.sliceType = pick(2) == 0 ? kSliceP : kSliceB;
    slice.structure = static_cast<PictureStructure>(pick(3));
    slice.frameNum = frameNum;
    slice.currPoc = pick(64) - 16;
    slice.numRefIdxActive[0] = 1 + pick(4);
    // Only B slices use list 1.
    slice.numRefIdxActive[1] = slice.sliceType == kSliceB ? 1 + pick(4) : 0;
    slice.reordering = reordering;
    slice.nonConformingStart = pick(2) == 0;
    RefPicLists lists;
    try {
      BuildRefPicLists(dpb_, slice, lists);
    } catch (const StreamError&) {
      // Without lists there is no co-located picture to look up, so the rest of this round, the
      // occasional flush included, is skipped.
      continue;
    }
    // The co-located picture is the first entry of list 1, so that list must not be empty.
    if (slice.sliceType == kSliceB && !lists[1].empty()) {
      ColocatedSlice col;
      col.list1First = lists[1][0];
      col.structure = slice.structure;
      // Macroblock pairs of mixed frame and field coding exist in frames only.
      col.mbaff = slice.structure == kFrame && pick(2) == 0;
      col.currPoc = slice.currPoc;
      col.direct8x8Inference = pick(2) == 0;
      col.picWidthInMbs = 2;
      // Pictures are two macroblocks wide; a frame of 32 lines has four of them and a field two.
      const int mbs = slice.structure == kFrame ? 4 : 2;
      for (int addr = 0; addr < mbs; ++addr) {
        const ColocatedBlock block = FindColocated(col, addr, pick(2) == 0, pick(4), pick(4));
        EXPECT_EQ(block.refIdxCol, -1);  // every stored block is intra
      }
    }
    if (pick(200) == 0) {
      try {
        dpb_.Flush();
      } catch (const StreamError&) {
      }
    }
  }
  // out_ still owns the output frames, so an address cannot have been reused and a repeated
  // pointer really means the same frame.
  for (const OutputFrame& f : out_.frames) {
    EXPECT_TRUE(seen.insert(f.frame.get()).second) << "a frame was output twice";
  }
  // Makes sure the run was not spent on errors alone, which would leave the checks above with
  // little to look at.
  EXPECT_GT(out_.frames.size(), 100u);
}

// ---- frame_num gaps

TEST(FrameNumGap, InfersNonExistingShortTermFrames) {
  SeqParamSet sps = MakeSps(3, true, 4);
  sps.pic_order_cnt_type = 2;
  sps.gaps_in_frame_num_value_allowed_flag = 1;
  RecordingOutput out;
  SilentReporter reporter;
  Dpb dpb(out, reporter);
  dpb.Init(sps);
  // Carries the order count state from the two stored pictures into the inferred ones, so the same
  // object has to be passed to FillFrameNumGap.
  PocState poc;
  for (unsigned n = 0; n < 2; ++n) {
    PocInput in;
    in.idr = n == 0;
    in.reference = true;
    in.frameNum = n;
    auto p = MakePicture(sps, {kFrame, n, poc.Compute(sps, in).framePoc, true, n == 0});
    dpb.Store(p);
  }
  // Frame 5 follows frame 1, so 2, 3 and 4 are inferred. The result 4 is the last of them, the new
  // previous frame_num.
  EXPECT_EQ(FillFrameNumGap(dpb, poc, sps, 1, 5, PocResult{}), 4u);
  // With three references allowed, the inferred frames have pushed the real frames 0 and 1 out of
  // the window, just as decoded ones would.
  ASSERT_EQ(dpb.shortTermBuffers().size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const FrameBuffer& b = *dpb.shortTermBuffers()[i];
    EXPECT_EQ(b.frameNum, static_cast<unsigned>(i + 2));
    EXPECT_EQ(b.poc, 2 * (i + 2));  // type 2 counts of reference frames
    EXPECT_TRUE(b.frame->nonExisting);
  }
  dpb.Flush();
  EXPECT_EQ(out.pocs(), (std::vector<int>{0, 2}));  // inferred frames are never output
}

TEST(FrameNumGap, WrapsAtMaxFrameNumAndKeepsType0Counts) {
  SeqParamSet sps = MakeSps(3, true, 4);
  RecordingOutput out;
  SilentReporter reporter;
  Dpb dpb(out, reporter);
  dpb.Init(sps);
  dpb.Store(MakePicture(sps, {kFrame, 13, 0, true, true}));
  PocState poc;
  PocResult previous;
  // A value unlike the stored picture's 0 shows that the inferred frames take their counts from
  // this result.
  previous.topPoc = previous.bottomPoc = previous.framePoc = previous.thisPoc = 7;
  // frame_num counts modulo 16 here, so between 13 and 1 lie 14, 15 and 0, and the last inferred
  // number is 0.
  EXPECT_EQ(FillFrameNumGap(dpb, poc, sps, 13, 1, previous), 0u);
  // 4 directly follows 3: nothing is inserted and the previous number comes back unchanged.
  EXPECT_EQ(FillFrameNumGap(dpb, poc, sps, 3, 4, previous), 3u);  // no gap
  std::vector<unsigned> frameNums;
  for (const FrameBuffer* b : dpb.shortTermBuffers()) {
    frameNums.push_back(b->frameNum);
    EXPECT_EQ(b->frame->poc, 7);
  }
  EXPECT_EQ(frameNums, (std::vector<unsigned>{14, 15, 0}));  // the window dropped frame 13
}

}  // namespace
}  // namespace kelo
