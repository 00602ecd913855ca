// Reference picture lists: initial order of P and B lists for frames and fields, long-term
// entries, the identical-lists swap, reordering and its errors, the MBAFF field lists.
#include "decoder/ref_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/decoder/dpb_test_helpers.h"

namespace kelo {
namespace {

using test::ErrorText;
using test::MakePicture;
using test::MakeSps;
using test::Mmco;
using test::PictureSetup;
using test::RecordingOutput;
using test::SetMarking;

// These tests fill a decoded picture buffer with synthetic pictures, build the reference lists for
// one slice and compare them as short strings. Init has to come first, because Store makes its
// pictures from sps_. Marking commands passed to Store turn earlier pictures long-term or unmark
// them, and AddCommand collects reordering commands that Slice hands to the list builder. The
// buffer, the commands and lists_ live for a whole test, so a later build sees everything stored
// and added before it.
class RefListsTest : public ::testing::Test {
 protected:
  void Init(bool frameMbsOnly) {
    sps_ = MakeSps(6, frameMbsOnly, 8);
    dpb_.Init(sps_);
  }
  // The marking commands are attached before the picture enters the buffer, and their picture
  // number differences count back from this picture's own number.
  void Store(const PictureSetup& setup, std::vector<MarkingOperation> commands = {}) {
    auto p = MakePicture(sps_, setup);
    SetMarking(*p, commands);
    dpb_.Store(p);
  }
  // A reference field pair of frame_num n with order counts poc, poc + 1.
  void StorePair(unsigned n, int poc, bool idr = false) {
    // Only the first field carries the IDR flag; the second has the same frame_num and completes
    // the frame.
    Store({kTopField, n, poc, true, idr});
    Store({kBottomField, n, poc + 1});
  }
  // Takes the fixture's reordering commands as they accumulate, so a command added for one build
  // also applies to later ones in the same test. P slices leave n1 at 0.
  RefListSlice Slice(int type, PictureStructure structure, unsigned frameNum, int poc, int n0,
                     int n1 = 0) {
    RefListSlice s;
    s.sliceType = type;
    s.structure = structure;
    s.frameNum = frameNum;
    s.currPoc = poc;
    s.numRefIdxActive[0] = n0;
    s.numRefIdxActive[1] = n1;
    s.reordering = reordering_;
    return s;
  }
  // Entries as "<frame_num>" for frames, "<frame_num>t" / "<frame_num>b" for fields, "L" after a
  // long-term picture, "-" for no picture.
  std::vector<std::string> Names(const std::vector<const DecodedPicture*>& list) const {
    std::vector<std::string> names;
    for (const DecodedPicture* p : list) {
      // The placeholder is a real picture object, not a null pointer, so it has to be recognised
      // by address before its frameNum would be printed like any other.
      if (p == dpb_.noReferencePicture()) {
        names.push_back("-");
        continue;
      }
      std::string name = std::to_string(p->frameNum);
      if (p->structure == kTopField) name += "t";
      if (p->structure == kBottomField) name += "b";
      if (p->isLongTerm) name += "L";
      names.push_back(name);
    }
    return names;
  }
  // Appends a command by overwriting the end marker 3 and writing a new one behind it. The scan
  // relies on a marker already being there. For idc 0 and 1 the value is the picture number
  // difference minus one, so 2 means a distance of 3; for idc 2 it is the long-term number itself.
  void AddCommand(int list, int idc, int value) {
    RefPicListReordering& r = reordering_[list];
    r.ref_pic_list_reordering_flag = 1;
    int k = 0;
    while (r.reordering_of_pic_nums_idc[k] != 3) ++k;
    r.reordering_of_pic_nums_idc[k] = idc;
    (idc == 2 ? r.long_term_pic_idx[k] : r.abs_diff_pic_num_minus1[k]) = value;
    r.reordering_of_pic_nums_idc[k + 1] = 3;
  }

  using Names_ = std::vector<std::string>;
  RecordingOutput out_;
  SilentReporter reporter_;
  // Declared after out_ and reporter_ because members are constructed in declaration order and the
  // buffer is given both.
  Dpb dpb_{out_, reporter_};
  SeqParamSet sps_;
  RefPicListReordering reordering_[2] = {};
  // Entries 0 and 1 are the slice's own lists. Entries 2 and 4 hold the fields of list 0 for
  // MBAFF, top or bottom field first, and 3 and 5 those of list 1.
  RefPicLists lists_;

 public:
  // An idc of 0 is a valid command, so zeroed arrays do not mean "no commands"; the marker 3 in
  // the first place does.
  RefListsTest() {
    for (RefPicListReordering& r : reordering_) r.reordering_of_pic_nums_idc[0] = 3;
  }
};

TEST_F(RefListsTest, PFramesByDescendingPicNumThenLongTerm) {
  Init(true);
  Store({kFrame, 0, 0, true, true});
  Store({kFrame, 1, 2});
  Store({kFrame, 2, 4}, {Mmco(3, 0, 0)});  // frame 1 becomes long-term 0
  Store({kFrame, 3, 6});
  // Frame 2's command named picture 2 - (0 + 1) = 1, which leaves 3, 2 and 0 as short-term
  // pictures. Frame 1 comes last even though its frame_num is above 0.
  BuildRefPicLists(dpb_, Slice(kSliceP, kFrame, 4, 8, 4), lists_);
  EXPECT_EQ(Names(lists_[0]), (Names_{"3", "2", "0", "1L"}));
  EXPECT_TRUE(lists_[1].empty());
}

TEST_F(RefListsTest, PFramesAcrossTheFrameNumWrap) {
  Init(true);
  Store({kFrame, 14, 0, true, true});
  Store({kFrame, 15, 2});
  Store({kFrame, 0, 4});
  // Frame numbers above the current 1 belong to the previous cycle of 16: 15 counts as -1 and 14
  // as -2, which gives the descending order 0, -1, -2.
  BuildRefPicLists(dpb_, Slice(kSliceP, kFrame, 1, 6, 3), lists_);
  EXPECT_EQ(Names(lists_[0]), (Names_{"0", "15", "14"}));
}

TEST_F(RefListsTest, PFieldsAlternateParityStartingWithTheCurrentOne) {
  Init(false);
  StorePair(0, 0, true);
  StorePair(1, 4);
  BuildRefPicLists(dpb_, Slice(kSliceP, kTopField, 2, 8, 4), lists_);
  EXPECT_EQ(Names(lists_[0]), (Names_{"1t", "1b", "0t", "0b"}));
  BuildRefPicLists(dpb_, Slice(kSliceP, kBottomField, 2, 8, 4), lists_);
  EXPECT_EQ(Names(lists_[0]), (Names_{"1b", "1t", "0b", "0t"}));
}

TEST_F(RefListsTest, SecondFieldSeesTheFirstAndMissingParitiesAreSkipped) {
  Init(false);
  StorePair(0, 0, true);
  StorePair(1, 4);
  Store({kTopField, 2, 8});
  // Bottom field of frame 2: frames by FrameNumWrap 2 (top only), 1, 0; when the bottom
  // fields run out the remaining top fields follow.
  BuildRefPicLists(dpb_, Slice(kSliceP, kBottomField, 2, 9, 5), lists_);
  // The bottom fields are 1b, 0b and the top fields 2t, 1t, 0t. Taking them in turn from the
  // current parity gives 1b, 2t, 0b, 1t, and 0t is left over.
  EXPECT_EQ(Names(lists_[0]), (Names_{"1b", "2t", "0b", "1t", "0t"}));
}

TEST_F(RefListsTest, LongTermFieldsFollowAlternatingToo) {
  Init(false);
  StorePair(0, 0, true);
  // Frame 1's first field (CurrPicNum 3) makes both fields of frame 0 (picNums 1 and 0)
  // long-term with index 0.
  Store({kTopField, 1, 4}, {Mmco(3, 1, 0), Mmco(3, 2, 0)});
  Store({kBottomField, 1, 5});
  BuildRefPicLists(dpb_, Slice(kSliceP, kTopField, 2, 8, 4), lists_);
  EXPECT_EQ(Names(lists_[0]), (Names_{"1t", "1b", "0tL", "0bL"}));
  // Both fields of frame 1 (order counts 4 and 5) lie after 3, so list 0 has no earlier short-term
  // field and begins with the later ones.
  BuildRefPicLists(dpb_, Slice(kSliceB, kBottomField, 2, 3, 4, 4), lists_);
  EXPECT_EQ(Names(lists_[0]), (Names_{"1b", "1t", "0bL", "0tL"}));
  // LongTermPicNum 2 * 0 + 1 is the field of the current parity.
  AddCommand(0, 2, 1);
  BuildRefPicLists(dpb_, Slice(kSliceP, kTopField, 2, 8, 4), lists_);
  EXPECT_EQ(Names(lists_[0]), (Names_{"0tL", "1t", "1b", "0bL"}));
}

TEST_F(RefListsTest, NonReferenceBottomFieldIsLeftOut) {
  Init(false);
  StorePair(0, 0, true);
  // Frame 1's first field unmarks the bottom field of frame 0 (CurrPicNum 3, picNum 0).
  Store({kTopField, 1, 4}, {Mmco(1, 2)});
  Store({kBottomField, 1, 5});
  // Three active entries match the three fields still marked as reference, so the list is full
  // without the unmarked 0b.
  BuildRefPicLists(dpb_, Slice(kSliceP, kTopField, 2, 8, 3), lists_);
  EXPECT_EQ(Names(lists_[0]), (Names_{"1t", "1b", "0t"}));
}

TEST_F(RefListsTest, BFramesAroundTheCurrentOrderCountWithLongTermLast) {
  Init(true);
  Store({kFrame, 0, 0, true, true});
  Store({kFrame, 1, 8});
  Store({kFrame, 2, 4});
  // Around order count 6, list 0 takes the earlier pictures by falling count (4, 0) and then the
  // later one (8); list 1 takes 8 first and then 4, 0.
  BuildRefPicLists(dpb_, Slice(kSliceB, kFrame, 3, 6, 3, 3), lists_);
  EXPECT_EQ(Names(lists_[0]), (Names_{"2", "0", "1"}));
  EXPECT_EQ(Names(lists_[1]), (Names_{"1", "2", "0"}));

  Store({kFrame, 3, 12}, {Mmco(3, 2, 0)});  // frame 0 becomes long-term 0
  // The short-term counts are now 4, 8 and 12. Frame 0 has count 0 but, being long-term, no longer
  // takes part in that ordering and closes both lists.
  BuildRefPicLists(dpb_, Slice(kSliceB, kFrame, 4, 6, 4, 4), lists_);
  EXPECT_EQ(Names(lists_[0]), (Names_{"2", "1", "3", "0L"}));
  EXPECT_EQ(Names(lists_[1]), (Names_{"1", "3", "2", "0L"}));
}

TEST_F(RefListsTest, IdenticalBListsSwapTheirFirstTwoEntries) {
  Init(true);
  Store({kFrame, 0, 0, true, true});
  Store({kFrame, 1, 4});
  Store({kFrame, 2, 8});
  // Every picture precedes order count 10, so both lists would start as 2, 1, 0; only list 1 has
  // its first two entries exchanged.
  BuildRefPicLists(dpb_, Slice(kSliceB, kFrame, 3, 10, 3, 3), lists_);
  EXPECT_EQ(Names(lists_[0]), (Names_{"2", "1", "0"}));
  EXPECT_EQ(Names(lists_[1]), (Names_{"1", "2", "0"}));
  // The swap belongs to the initial lists, before they are cut to the active size.
  BuildRefPicLists(dpb_, Slice(kSliceB, kFrame, 3, 10, 1, 1), lists_);
  EXPECT_EQ(Names(lists_[0]), (Names_{"2"}));
  EXPECT_EQ(Names(lists_[1]), (Names_{"1"}));
}

TEST_F(RefListsTest, BFieldsSplitBuffersByOrderCount) {
  Init(false);
  StorePair(0, 0, true);
  StorePair(1, 8);
  // Frame 0 (counts 0 and 1) lies before 4 and frame 1 (8 and 9) after it. The frames are ordered
  // first, then their fields alternate from the current parity.
  BuildRefPicLists(dpb_, Slice(kSliceB, kTopField, 2, 4, 4, 4), lists_);
  EXPECT_EQ(Names(lists_[0]), (Names_{"0t", "0b", "1t", "1b"}));
  EXPECT_EQ(Names(lists_[1]), (Names_{"1t", "1b", "0t", "0b"}));
  BuildRefPicLists(dpb_, Slice(kSliceB, kBottomField, 2, 4, 2, 2), lists_);
  EXPECT_EQ(Names(lists_[0]), (Names_{"0b", "0t"}));
  EXPECT_EQ(Names(lists_[1]), (Names_{"1b", "1t"}));
}

TEST_F(RefListsTest, InferredFramesLeaveTheBListsOfOrderCountType0) {
  Init(true);
  Store({kFrame, 0, 0, true, true});
  // Built by hand instead of through the fixture's Store, because the flags must be set before the
  // buffer receives the picture.
  auto inferred = MakePicture(sps_, {kFrame, 1, 2});
  inferred->nonExisting = true;
  inferred->isOutput = true;
  dpb_.Store(inferred);
  Store({kFrame, 2, 8});
  RefListSlice b = Slice(kSliceB, kFrame, 3, 4, 2, 2);
  BuildRefPicLists(dpb_, b, lists_);
  EXPECT_EQ(Names(lists_[0]), (Names_{"0", "2"}));
  EXPECT_EQ(Names(lists_[1]), (Names_{"2", "0"}));
  b.picOrderCntType = 2;  // the inferred frame's order count is meaningful
  b.numRefIdxActive[0] = 3;
  BuildRefPicLists(dpb_, b, lists_);
  // With its order count 2 taken into account, frame 1 is the nearest picture before 4 and moves
  // ahead of frame 0.
  EXPECT_EQ(Names(lists_[0]), (Names_{"1", "0", "2"}));
  // P lists keep inferred frames in PicNum order.
  BuildRefPicLists(dpb_, Slice(kSliceP, kFrame, 3, 4, 3), lists_);
  EXPECT_EQ(Names(lists_[0]), (Names_{"2", "1", "0"}));
}

TEST_F(RefListsTest, MissingActiveEntries) {
  Init(true);
  Store({kFrame, 0, 0, true, true});
  Store({kFrame, 1, 2});
  // Three active entries but only two pictures: the last one stays empty, which is an error unless
  // nonConformingStart allows the placeholder.
  RefListSlice slice = Slice(kSliceP, kFrame, 2, 4, 3);
  EXPECT_EQ(ErrorText([&] { BuildRefPicLists(dpb_, slice, lists_); }),
            "500 RefPicList0[ num_ref_idx_l0_active_minus1 ] is equal to 'no reference picture'\n");
  slice.nonConformingStart = true;
  BuildRefPicLists(dpb_, slice, lists_);
  EXPECT_EQ(Names(lists_[0]), (Names_{"1", "0", "-"}));

  // List 0 needs two entries and gets them, so the error has to name list 1, which needs three.
  RefListSlice b = Slice(kSliceB, kFrame, 2, 4, 2, 3);
  EXPECT_EQ(ErrorText([&] { BuildRefPicLists(dpb_, b, lists_); }),
            "500 RefPicList1[ num_ref_idx_l1_active_minus1 ] is equal to 'no reference picture'\n");
}

TEST_F(RefListsTest, ShortTermReorderingMovesPicturesToTheFront) {
  Init(true);
  Store({kFrame, 0, 0, true, true});
  Store({kFrame, 1, 2});
  Store({kFrame, 2, 4});
  AddCommand(0, 0, 2);  // CurrPicNum 3 - 3: frame 0
  BuildRefPicLists(dpb_, Slice(kSliceP, kFrame, 3, 6, 3), lists_);
  EXPECT_EQ(Names(lists_[0]), (Names_{"0", "2", "1"}));  // frame 0 appears once
  AddCommand(0, 1, 0);                                   // prediction 0 + 1: frame 1
  // Each build starts again from the initial order 2, 1, 0 and runs both commands: frame 0 goes to
  // index 0, then frame 1 to index 1.
  BuildRefPicLists(dpb_, Slice(kSliceP, kFrame, 3, 6, 3), lists_);
  EXPECT_EQ(Names(lists_[0]), (Names_{"0", "1", "2"}));
}

TEST_F(RefListsTest, ReorderingWrapsPicNumbers) {
  Init(true);
  Store({kFrame, 14, 0, true, true});
  Store({kFrame, 15, 2});
  Store({kFrame, 0, 4});
  AddCommand(0, 0, 1);  // 1 - 2 = -1 + 16 = 15 > CurrPicNum: picNum -1, frame 15
  BuildRefPicLists(dpb_, Slice(kSliceP, kFrame, 1, 6, 3), lists_);
  EXPECT_EQ(Names(lists_[0]), (Names_{"15", "0", "14"}));
  AddCommand(0, 0, 0);  // 15 - 1 = 14: picNum 14 - 16 = -2, frame 14
  BuildRefPicLists(dpb_, Slice(kSliceP, kFrame, 1, 6, 3), lists_);
  EXPECT_EQ(Names(lists_[0]), (Names_{"15", "14", "0"}));
}

TEST_F(RefListsTest, LongTermReorderingAndMissingPictures) {
  Init(true);
  Store({kFrame, 0, 0, true, true});
  Store({kFrame, 1, 2}, {Mmco(3, 0, 1)});  // frame 0: long-term 1
  Store({kFrame, 2, 4});
  AddCommand(0, 2, 1);
  BuildRefPicLists(dpb_, Slice(kSliceP, kFrame, 3, 6, 3), lists_);
  EXPECT_EQ(Names(lists_[0]), (Names_{"0L", "2", "1"}));

  for (RefPicListReordering& r : reordering_) r = RefPicListReordering{};
  // The reset also removed the end marker, which AddCommand needs to find its place.
  reordering_[0].reordering_of_pic_nums_idc[0] = 3;
  AddCommand(0, 2, 5);  // no such long-term picture
  AddCommand(0, 0, 7);  // picNum 3 - 8: no such short-term picture
  BuildRefPicLists(dpb_, Slice(kSliceP, kFrame, 3, 6, 3), lists_);
  // Each command without a picture still uses up an entry and pushes the initial list back. The
  // build succeeds because the last active entry is frame 2.
  EXPECT_EQ(Names(lists_[0]), (Names_{"-", "-", "2"}));
}

TEST_F(RefListsTest, FieldReorderingCountsFieldsOfBothParities) {
  Init(false);
  StorePair(0, 0, true);
  StorePair(1, 4);
  // Top field of frame 2: CurrPicNum 5; frame 1 fields are 3 (top) and 2, frame 0's 1 and 0.
  AddCommand(0, 0, 2);
  // 5 - (2 + 1) = 2 is the bottom field of frame 1, which moves ahead of 1t; the other fields keep
  // their order.
  BuildRefPicLists(dpb_, Slice(kSliceP, kTopField, 2, 8, 4), lists_);
  EXPECT_EQ(Names(lists_[0]), (Names_{"1b", "1t", "0t", "0b"}));
}

TEST_F(RefListsTest, InvalidReorderingCommand) {
  Init(true);
  Store({kFrame, 0, 0, true, true});
  // AddCommand stores the 4 unchecked, so the rejection must come from the list builder.
  AddCommand(0, 4, 0);
  EXPECT_EQ(ErrorText([&] { BuildRefPicLists(dpb_, Slice(kSliceP, kFrame, 1, 2, 1), lists_); }),
            "500 Invalid remapping_of_pic_nums_idc command\n");
}

TEST_F(RefListsTest, MbaffListsHoldTheFieldsOfEachFrame) {
  Init(false);
  Store({kFrame, 0, 0, true, true});
  Store({kFrame, 1, 4});
  // At order count 2, list 0 is frame 0, frame 1 and list 1 is cut to frame 1. The field lists
  // follow these final lists, hence four entries against two.
  BuildRefPicLists(dpb_, Slice(kSliceB, kFrame, 2, 2, 2, 1), lists_);
  EXPECT_EQ(Names(lists_[2]), (Names_{"0t", "0b", "1t", "1b"}));
  EXPECT_EQ(Names(lists_[4]), (Names_{"0b", "0t", "1b", "1t"}));
  EXPECT_EQ(Names(lists_[3]), (Names_{"1t", "1b"}));
  EXPECT_EQ(Names(lists_[5]), (Names_{"1b", "1t"}));
  // The entry is the frame's own field object, not a copy, so addresses can be compared.
  EXPECT_EQ(lists_[2][1], lists_[0][0]->bottomField);

  SliceRefIds ids;
  StoreListIdentifiers(lists_, ids);
  EXPECT_EQ(ids.lists[0][1], lists_[0][1]->id);
  // A field's identifier is derived from its frame's identifier and the parity, and FrameIdOf must
  // still tell the two frames apart.
  EXPECT_EQ(ids.lists[4][0], FieldIdOf(lists_[0][0]->id, kBottomField));
  EXPECT_NE(FrameIdOf(ids.lists[0][0]), FrameIdOf(ids.lists[0][1]));
}

TEST_F(RefListsTest, IntraSlicesHaveNoLists) {
  Init(true);
  Store({kFrame, 0, 0, true, true});
  // A leftover entry shows that the build empties the lists even when it has nothing to put in
  // them.
  lists_[0].push_back(dpb_.noReferencePicture());
  BuildRefPicLists(dpb_, Slice(kSliceI, kFrame, 1, 2, 0), lists_);
  for (const auto& l : lists_) EXPECT_TRUE(l.empty());
}

}  // namespace
}  // namespace kelo
