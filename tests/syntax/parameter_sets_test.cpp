/*
 * Exercises the life of sequence and picture parameter sets: records are stored under their ids,
 * one PPS and the SPS it names are made active, and changed content replaces them. Most tests
 * share a fixture that stores small sets and counts the callbacks sent to a listener, so a test
 * can tell whether the current picture was finished or a new sequence announced. Separate tests
 * call DeriveFormat directly to check picture sizes, chroma layout, cropping and limits. The last
 * test feeds random bytes through the parsers, activation and the slice group map in decoding
 * order.
 */
#include "syntax/parameter_sets.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/errors.h"
#include "syntax/slice_group_map.h"
#include "syntax/slice_header.h"

namespace kelo {
namespace {

// Records what activation asked of the decoder.
class RecordingListener : public ActivationListener {
 public:
  // The counter is never reset, so tests save its value first and compare the difference.
  void FinishPicture() override { ++finished; }
  void SequenceActivated(const SeqParamSet& sps, const ActiveFormat& format,
                         bool noOutput) override {
    ++activated;
    activatedId = sps.seq_parameter_set_id;
    width = format.width;
    noOutputOfPriorPics = noOutput;
  }
  int finished = 0;
  int activated = 0;
  int activatedId = -1;
  int width = 0;
  bool noOutputOfPriorPics = false;
};

// The picture is 4x3 macroblocks, or 64x48 samples. Two calls with the same id and a different
// level give records that differ in content only, which is how the tests provoke a replacement.
SeqParamSet MakeSps(int id, int level = 30) {
  SeqParamSet sps;
  sps.valid = 1;
  sps.profile_idc = 100;
  sps.level_idc = level;
  sps.seq_parameter_set_id = id;
  sps.pic_width_in_mbs_minus1 = 3;
  sps.pic_height_in_map_units_minus1 = 2;
  sps.frame_mbs_only_flag = 1;
  return sps;
}

// A different qp changes the content while both ids stay the same, the PPS counterpart of the
// level in MakeSps.
PicParamSet MakePps(int id, int spsId, int qp = 0) {
  PicParamSet pps;
  pps.valid = 1;
  pps.pic_parameter_set_id = id;
  pps.seq_parameter_set_id = spsId;
  pps.pic_init_qp_minus26 = qp;
  return pps;
}

// Both PPSs name SPS 0, so a switch between them changes the PPS without changing the sequence.
// SetUp only stores; nothing is active until a test activates a PPS.
class ParameterSetsTest : public testing::Test {
 protected:
  void SetUp() override {
    sets.StoreSps(MakeSps(0), listener);
    sets.StorePps(MakePps(0, 0), listener);
    sets.StorePps(MakePps(1, 0), listener);
  }
  ParameterSets sets;
  RecordingListener listener;
};

TEST_F(ParameterSetsTest, ActivationDerivesTheFormatOnce) {
  EXPECT_EQ(sets.activeSps(), nullptr);
  sets.ActivatePps(0, true, listener);
  EXPECT_EQ(listener.activated, 1);
  EXPECT_EQ(listener.width, 64);
  EXPECT_TRUE(listener.noOutputOfPriorPics);
  EXPECT_EQ(sets.activeFormat().FrameSizeInMbs, 12);
  EXPECT_EQ(sets.activePpsId(), 0);
  const int finishedAfterFirst = listener.finished;
  // The first activation may finish a picture more than once, so just a lower bound is checked
  // here and later expectations count from this value.
  EXPECT_GE(finishedAfterFirst, 1);

  sets.ActivatePps(0, false, listener);  // the next slice of the same picture
  EXPECT_EQ(listener.activated, 1);
  EXPECT_EQ(listener.finished, finishedAfterFirst);

  // A new PPS id finishes the picture exactly once, but SPS 0 stays active and so the sequence is
  // not announced again.
  sets.ActivatePps(1, false, listener);  // another PPS of the same SPS
  EXPECT_EQ(listener.activated, 1);
  EXPECT_EQ(listener.finished, finishedAfterFirst + 1);
  EXPECT_EQ(sets.activePpsId(), 1);
}

TEST_F(ParameterSetsTest, IdenticalSpsKeepsThePictureGoing) {
  sets.ActivatePps(0, false, listener);
  const int finished = listener.finished;
  // Same id and same content: a repeated SPS must neither finish the picture nor clear the active
  // SPS.
  sets.StoreSps(MakeSps(0), listener);
  EXPECT_EQ(listener.finished, finished);
  EXPECT_NE(sets.activeSps(), nullptr);
}

TEST_F(ParameterSetsTest, ChangedActiveSpsFinishesThePictureAndIsActivatedAgain) {
  sets.ActivatePps(0, false, listener);
  const int finished = listener.finished;
  sets.StoreSps(MakeSps(0, 31), listener);
  EXPECT_EQ(listener.finished, finished + 1);
  EXPECT_EQ(sets.activeSps(), nullptr);
  EXPECT_EQ(sets.sps(0).level_idc, 31);
  // The PPS id is the one used before, yet this call must not be taken for the next slice of the
  // same picture: the active SPS was cleared, so the sequence is announced a second time.
  sets.ActivatePps(0, false, listener);
  EXPECT_EQ(listener.activated, 2);
}

TEST_F(ParameterSetsTest, ChangedActivePpsFinishesThePicture) {
  sets.ActivatePps(0, false, listener);
  const int finished = listener.finished;
  sets.StorePps(MakePps(1, 0, 5), listener);  // not the active one
  EXPECT_EQ(listener.finished, finished);
  sets.StorePps(MakePps(0, 0, 5), listener);
  EXPECT_EQ(listener.finished, finished + 1);
  EXPECT_EQ(sets.activePps(), nullptr);
  EXPECT_EQ(sets.pps(0).pic_init_qp_minus26, 5);
}

// A picture keeps the records active at its first slice: a repeated set leaves them in the
// table, a changed one replaces the table's record and not the kept one.
TEST_F(ParameterSetsTest, KeptRecordsOutliveTheirReplacement) {
  sets.ActivatePps(0, false, listener);
  const std::shared_ptr<const SeqParamSet> sps = sets.sharedActiveSps();
  const std::shared_ptr<const PicParamSet> pps = sets.sharedActivePps();
  ASSERT_EQ(sps.get(), sets.activeSps());
  ASSERT_EQ(pps.get(), sets.activePps());
  sets.StoreSps(MakeSps(0), listener);
  sets.StorePps(MakePps(0, 0), listener);
  // Comparing shared pointers compares addresses, so this would fail if the repeated set had been
  // stored as a new, equal record.
  EXPECT_EQ(sets.sharedActiveSps(), sps);
  EXPECT_EQ(sets.sharedActivePps(), pps);

  sets.StoreSps(MakeSps(0, 31), listener);
  sets.StorePps(MakePps(0, 0, 5), listener);
  EXPECT_EQ(sets.sharedActiveSps(), nullptr);
  EXPECT_EQ(sets.sharedActivePps(), nullptr);
  EXPECT_EQ(sets.sps(0).level_idc, 31);
  EXPECT_EQ(sets.pps(0).pic_init_qp_minus26, 5);
  // The local pointers still own the old records, with level 30 and qp 0, while the table already
  // holds level 31 and qp 5.
  EXPECT_EQ(sps->level_idc, 30);
  EXPECT_EQ(pps->pic_init_qp_minus26, 0);
}

TEST_F(ParameterSetsTest, InvalidSpsIsNotStored) {
  // The valid field is not set here, unlike in MakeSps, so the SPS 0 stored by SetUp must survive
  // with profile 100.
  SeqParamSet unsupported;  // as ParseSps leaves an SPS of an unknown profile
  unsupported.profile_idc = 144;
  sets.StoreSps(unsupported, listener);
  EXPECT_EQ(sets.sps(0).profile_idc, 100);
}

TEST_F(ParameterSetsTest, MissingSetsRaiseCode130) {
  // Storing does not require the SPS to be present; the reference is checked when the PPS is
  // activated.
  sets.StorePps(MakePps(2, 5), listener);  // SPS 5 never arrived
  const std::pair<int, const char*> cases[] = {
      {7, "slice refers to PPS 7, which was not received\n"},
      {2, "PPS 2 refers to SPS 5, which was not received\n"}};
  for (const auto& [ppsId, text] : cases) {
    try {
      sets.ActivatePps(ppsId, false, listener);
      // ADD_FAILURE lets the loop go on to the next case, where FAIL would leave the test.
      ADD_FAILURE() << "no error for PPS " << ppsId;
    } catch (const StreamError& e) {
      EXPECT_EQ(e.code, 130);
      EXPECT_EQ(e.text, text);
    }
  }
  try {
    sets.ActivateSps(9, false, listener);  // a buffering period naming an SPS never received
    ADD_FAILURE() << "no error for SPS 9";
  } catch (const StreamError& e) {
    EXPECT_EQ(e.code, 130);
    EXPECT_EQ(e.text, "SPS 9 was not received\n");
  }
  EXPECT_EQ(listener.activated, 0);
}

TEST_F(ParameterSetsTest, RefusedSpsLeavesNothingActive) {
  SeqParamSet deep = MakeSps(3);
  // 7 + 8 gives 15 bits, one above the limit. The set is still stored, and the refusal comes at
  // activation.
  deep.bit_depth_luma_minus8 = 7;
  sets.StoreSps(deep, listener);
  sets.StorePps(MakePps(3, 3), listener);
  try {
    sets.ActivatePps(3, false, listener);
    FAIL() << "no error";
  } catch (const StreamError& e) {
    EXPECT_EQ(e.code, 500);
    EXPECT_EQ(e.text, "bit depth outside 8 to 14 bits (luma 15, chroma 8 bits)\n");
  }
  EXPECT_EQ(sets.activeSps(), nullptr);
  // Both counters start at zero and only grow, so a zero sum means neither callback ran: the
  // refusal comes before the listener is told anything.
  EXPECT_EQ(listener.finished + listener.activated, 0);
}

TEST_F(ParameterSetsTest, PicOrderCntType3IsRefused) {
  SeqParamSet sps = MakeSps(4);
  sps.pic_order_cnt_type = 3;
  sets.StoreSps(sps, listener);
  sets.StorePps(MakePps(4, 4), listener);
  try {
    sets.ActivatePps(4, false, listener);
    FAIL() << "no error";
  } catch (const StreamError& e) {
    EXPECT_EQ(e.code, -1000);
    EXPECT_EQ(e.text, "pic_order_cnt_type != 1\n");
  }
}

struct ChromaCase {
  int chroma_format_idc;
  int separate_colour_plane_flag;
  int chromaWidth, chromaHeight;  // of a 64x48 frame
  int ChromaArrayType, MbWidthC, MbHeightC, chroma8x8Blocks;
};

class ChromaLayout : public testing::TestWithParam<ChromaCase> {};

TEST_P(ChromaLayout, FollowsTheChromaFormat) {
  const ChromaCase& c = GetParam();
  SeqParamSet sps = MakeSps(0);
  sps.chroma_format_idc = c.chroma_format_idc;
  sps.separate_colour_plane_flag = c.separate_colour_plane_flag;
  const ActiveFormat f = DeriveFormat(sps);
  EXPECT_EQ(f.width, 64);
  EXPECT_EQ(f.height, 48);
  EXPECT_EQ(f.chromaWidth, c.chromaWidth);
  EXPECT_EQ(f.chromaHeight, c.chromaHeight);
  EXPECT_EQ(f.ChromaArrayType, c.ChromaArrayType);
  EXPECT_EQ(f.MbWidthC, c.MbWidthC);
  EXPECT_EQ(f.MbHeightC, c.MbHeightC);
  EXPECT_EQ(f.chroma8x8Blocks, c.chroma8x8Blocks);
}

// For 4:2:0, 4 macroblocks of 8 chroma samples give a width of 32 and 3 give a height of 24. The
// last two rows differ only in the plane flag: with separate planes ChromaArrayType and the chroma
// macroblock size drop to 0, while the plane size and the block count stay as in 4:4:4.
INSTANTIATE_TEST_SUITE_P(ParameterSets, ChromaLayout,
                         testing::Values(ChromaCase{0, 0, 0, 0, 0, 0, 0, 0},     // 4:0:0
                                         ChromaCase{1, 0, 32, 24, 1, 8, 8, 2},   // 4:2:0
                                         ChromaCase{2, 0, 32, 48, 2, 8, 16, 4},  // 4:2:2
                                         ChromaCase{3, 0, 64, 48, 3, 16, 16, 8},
                                         ChromaCase{3, 1, 64, 48, 0, 0, 0, 8}));  // colour planes

TEST(DeriveFormat, FieldCodingSizesAndCounters) {
  SeqParamSet sps = MakeSps(0);
  // A map unit now covers two macroblock rows, so 3 map units give 6 rows, 96 luma lines and 24
  // macroblocks.
  sps.frame_mbs_only_flag = 0;
  sps.log2_max_frame_num_minus4 = 2;
  sps.log2_max_pic_order_cnt_lsb_minus4 = 4;
  sps.frame_cropping_flag = 1;
  sps.frame_crop_right_offset = 3;   // CropUnitX 2
  sps.frame_crop_bottom_offset = 2;  // CropUnitY 2 * 2
  const ActiveFormat f = DeriveFormat(sps);
  EXPECT_EQ(f.PicHeightInMapUnits, 3);
  EXPECT_EQ(f.FrameHeightInMbs, 6);
  EXPECT_EQ(f.height, 96);
  EXPECT_EQ(f.PicSizeInMapUnits, 12);
  EXPECT_EQ(f.FrameSizeInMbs, 24);
  // 2 to the power 2 + 4 is 64, and for the order count below 2 to the power 4 + 4 is 256.
  EXPECT_EQ(f.MaxFrameNum, 64);
  EXPECT_EQ(f.MaxPicOrderCntLsb, 256);
  EXPECT_EQ(f.cropRight, 6);
  EXPECT_EQ(f.cropBottom, 8);
  EXPECT_EQ(f.QpBdOffsetY, 0);
  EXPECT_EQ(f.lumaMax, 255);
  EXPECT_EQ(f.chromaMid, 128);
}

TEST(DeriveFormat, CroppingLargerThanThePictureIsIgnored) {
  SeqParamSet sps = MakeSps(0);
  sps.frame_cropping_flag = 1;
  // 20 and 12 units of 2 samples remove 40 + 24 = 64 samples and leave no width, so no cropping is
  // applied at all.
  sps.frame_crop_left_offset = 20;
  sps.frame_crop_right_offset = 12;  // 2 * 32 = the whole width
  const ActiveFormat f = DeriveFormat(sps);
  EXPECT_EQ(f.cropLeft + f.cropRight + f.cropTop + f.cropBottom, 0);
}

TEST(DeriveFormat, OversizedPictureIsRefused) {
  SeqParamSet sps = MakeSps(0);
  // The width is 2^31 macroblocks times 16, or 34359738368 samples. The message can show it only
  // if the size is computed in more than 32 bits.
  sps.pic_width_in_mbs_minus1 = INT32_MAX;  // as the reader stores an oversized ue(v)
  try {
    DeriveFormat(sps);
    FAIL() << "no error";
  } catch (const StreamError& e) {
    EXPECT_EQ(e.code, 500);
    EXPECT_EQ(e.text,
              "picture size 34359738368x48 exceeds the limit of 139264 macroblocks and 16384 "
              "samples per side\n");
  }
}

// Random units through every parser, as a stream of SPS, PPS and slices: only StreamErrors,
// nothing the sanitizers object to. Valid-looking sets are started from a real SPS and PPS
// prefix so that slices get past the set lookup.
TEST(HeaderParsers, RandomUnitsRaiseOnlyStreamErrors) {
  std::mt19937 random(7);
  // The sets live across rounds, so a slice can refer to an SPS and PPS stored many rounds
  // earlier.
  ParameterSets sets;
  RecordingListener listener;
  SliceHeader header;
  SliceGroupMap map;
  int errors = 0;
  int slices = 0;
  for (int round = 0; round < 20000; ++round) {
    std::vector<uint8_t> bytes(1 + random() % 48);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    const int kind = round % 3;
    if (kind == 0 && round % 2 == 0) bytes[0] = 66;  // a parsed profile_idc
    // The length is taken before the zero padding is appended, so the reader's limit covers just
    // the random bytes. Attach must follow the resize, which may move the data.
    const int length = static_cast<int>(bytes.size());
    bytes.resize(bytes.size() + kBitReaderPadding, 0);
    BitReader r;
    r.Attach(bytes.data(), length, 0, nullptr);
    try {
      if (kind == 0) {
        SeqParamSet sps;
        ParseSps(r, sps, nullptr);
        sets.StoreSps(sps, listener);
      } else if (kind == 1) {
        PicParamSet pps;
        ParsePps(r, sets, pps, nullptr);
        sets.StorePps(std::move(pps), listener);
      } else {
        ReadSliceHeaderStart(r, sets, header, nullptr);
        // The unit type is 1 or 5, a plain or an IDR slice.
        ReadSliceHeaderRest(r, sets, 1 + 4 * (random() % 2), random() % 4, header, nullptr);
        // Must precede Build: it throws when a set is absent, so the active pointers dereferenced
        // below are not null.
        sets.ActivatePps(header.record.pic_parameter_set_id, false, listener);
        map.Build(*sets.activePps(), *sets.activeSps(), sets.activeFormat(),
                  header.record.field_pic_flag, header.record.slice_group_change_cycle);
        // The empty walk checks that the successor links end in a negative value for whatever
        // start the header gave; a cycle would hang the test.
        for (int mb = header.record.first_mb_in_slice; mb >= 0; mb = map.NextMbInSliceGroup(mb)) {
        }
        ++slices;
      }
    } catch (const StreamError&) {
      // Exceptions of other types are not caught here and fail the test.
      ++errors;
    }
  }
  // Both counts must be positive, or the loop would pass without having reached the refusals or a
  // complete slice.
  EXPECT_GT(errors, 0);
  EXPECT_GT(slices, 0);
}

}  // namespace
}  // namespace kelo
