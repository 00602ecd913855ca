// Co-located blocks of direct prediction: the picture and macroblock chosen for every pair of
// picture coding structures (Tables 8-6 and 8-8), the 8x8 inference corners, the motion read,
// colZeroFlag, the vertical scaling and the mapping into RefPicList0.
#include "macroblock/colocated.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kelo {
namespace {

// How RefPicList1[0] was decoded.
enum class Kind { kFrameCoded, kMbaffCoded, kFieldsDecoded };
enum class Part { kFrame, kTop, kBottom };

struct Pictures {
  std::shared_ptr<DecodedPicture> frame, top, bottom;
  DecodedPicture& of(Part p) {
    return p == Part::kFrame ? *frame : p == Part::kTop ? *top : *bottom;
  }
};

// A 2x4-macroblock frame and its two fields (order counts 10 and 11), linked as `kind` says;
// in an MBAFF frame with colFieldMbs the right pair is coded as field macroblocks.
Pictures Build(Kind kind, bool colFieldMbs) {
  const PictureFormat format{2, 4, 1, false};
  Pictures p{CreatePicture(kFrame, format, true), CreatePicture(kTopField, format, true),
             CreatePicture(kBottomField, format, true)};
  p.top->poc = 10;
  p.bottom->poc = 11;
  p.frame->poc = 10;
  p.frame->topField = p.top.get();
  p.frame->bottomField = p.bottom.get();
  p.top->frame = p.bottom->frame = p.frame.get();
  if (kind == Kind::kFieldsDecoded) {
    p.frame->codedFrame = false;  // a complementary field pair: motion lives in the fields
    p.frame->motion.clear();
  } else {
    p.top->codedFrame = p.bottom->codedFrame = true;
    p.top->motion.clear();
    p.bottom->motion.clear();
    p.frame->mbaffFrameFlag = kind == Kind::kMbaffCoded;
    if (colFieldMbs) p.frame->mbFieldFlags[1] = p.frame->mbFieldFlags[3] = 1;  // pair 1
  }
  return p;
}

void SetBlock(DecodedPicture& p, int mbX, int mbY, int bx, int by, int list, int refIdx,
              MotionVector mv, RefPicId id) {
  BlockMotion& m = p.mbMotion(mbX, mbY)[by * p.blocksPerRow + bx];
  m.refIdx[list] = static_cast<int8_t>(refIdx);
  m.mv[list] = mv;
  m.refSlot[list] = p.RefSlotFor(id);
}

struct AddressCase {
  const char* name;
  Kind kind;
  bool colFieldMbs;
  PictureStructure structure;
  bool mbaff;
  bool direct8x8;
  int currPoc;
  bool list1IsTopField;  // else the frame
  int currMbAddr;
  bool mbField;
  int bx, by;
  // Where the co-located block must be found.
  Part part;
  int mbX, mbY, blockX, blockY;
  VertMvScale scale;
};

class ColocatedAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ColocatedAddress, FindsTheBlockOfTables86And88) {
  const AddressCase& c = GetParam();
  Pictures p = Build(c.kind, c.colFieldMbs);
  SetBlock(p.of(c.part), c.mbX, c.mbY, c.blockX, c.blockY, 0, 0, {7, -6}, 1234);
  ColocatedSlice slice;
  slice.list1First = c.list1IsTopField ? p.top.get() : p.frame.get();
  slice.structure = c.structure;
  slice.mbaff = c.mbaff;
  slice.currPoc = c.currPoc;
  slice.direct8x8Inference = c.direct8x8;
  slice.picWidthInMbs = 2;
  const ColocatedBlock col = FindColocated(slice, c.currMbAddr, c.mbField, c.bx, c.by);
  EXPECT_EQ(col.refIdxCol, 0);
  EXPECT_EQ(col.mvCol.x, 7);
  EXPECT_EQ(col.mvCol.y, -6);
  EXPECT_EQ(col.refPicCol, 1234);
  EXPECT_EQ(col.vertMvScale, c.scale);
}

using V = VertMvScale;
constexpr PictureStructure F = kFrame, T = kTopField, B = kBottomField;
constexpr Kind kFrm = Kind::kFrameCoded, kAfrm = Kind::kMbaffCoded, kFld = Kind::kFieldsDecoded;

INSTANTIATE_TEST_SUITE_P(
    Structures, ColocatedAddress,
    ::testing::Values(AddressCase{"FrameOverFrame", kFrm, false, F, false, false, 0, false, 3,
                                  false, 2, 1, Part::kFrame, 1, 1, 2, 1, V::kOneToOne},
                      AddressCase{"Inference8x8Corner", kFrm, false, F, false, true, 0, false, 3,
                                  false, 2, 1, Part::kFrame, 1, 1, 3, 0, V::kOneToOne},
                      // Field of a decoded frame: the frame, rows 2 * field row + yCol / 8.
                      AddressCase{"FieldOverFrame", kFrm, false, T, false, false, 0, true, 1, false,
                                  1, 3, Part::kFrame, 1, 1, 1, 2, V::kFrmToFld},
                      AddressCase{"FieldOverField", kFld, false, B, false, false, 0, true, 2, false,
                                  3, 3, Part::kTop, 0, 1, 3, 3, V::kOneToOne},
                      // A frame over a field pair: the field nearer in order count (bottom unless
                      // the top is strictly nearer).
                      AddressCase{"FrameOverNearerTop", kFld, false, F, false, false, 9, false, 5,
                                  false, 0, 2, Part::kTop, 1, 1, 0, 1, V::kFldToFrm},
                      AddressCase{"FrameOverNearerBottom", kFld, false, F, false, false, 12, false,
                                  5, false, 0, 2, Part::kBottom, 1, 1, 0, 1, V::kFldToFrm},
                      AddressCase{"FieldOverMbaffFramePair", kAfrm, false, B, false, false, 0, true,
                                  1, false, 2, 3, Part::kFrame, 1, 1, 2, 2, V::kFrmToFld},
                      AddressCase{"FieldOverMbaffFieldPair", kAfrm, true, B, false, false, 0, true,
                                  1, false, 2, 3, Part::kFrame, 1, 1, 2, 3, V::kOneToOne},
                      AddressCase{"MbaffFrameMbOverFieldPair", kAfrm, true, F, true, false, 12,
                                  false, 2, false, 1, 3, Part::kFrame, 1, 1, 1, 1, V::kFldToFrm},
                      AddressCase{"MbaffFieldMbOverFramePair", kAfrm, false, F, true, false, 12,
                                  false, 3, true, 1, 2, Part::kFrame, 1, 1, 1, 0, V::kFrmToFld},
                      AddressCase{"MbaffFieldMbOverFieldPair", kAfrm, true, F, true, false, 12,
                                  false, 3, true, 2, 2, Part::kFrame, 1, 1, 2, 2, V::kOneToOne},
                      AddressCase{"MbaffFieldMbOverFieldOfItsParity", kFld, false, F, true, false,
                                  9, false, 3, true, 1, 1, Part::kBottom, 1, 0, 1, 1, V::kOneToOne},
                      AddressCase{"MbaffFrameMbOverNearerField", kFld, false, F, true, false, 9,
                                  false, 3, false, 2, 1, Part::kTop, 1, 0, 2, 2, V::kFldToFrm}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Colocated, ListOneMotionWhenListZeroIsUnusedAndIntraOtherwise) {
  Pictures p = Build(kFrm, false);
  SetBlock(*p.frame, 0, 0, 1, 1, 1, 2, {-3, 5}, 55);
  ColocatedSlice slice;
  slice.list1First = p.frame.get();
  slice.picWidthInMbs = 2;
  ColocatedBlock col = FindColocated(slice, 0, false, 1, 1);
  EXPECT_EQ(col.refIdxCol, 2);
  EXPECT_EQ(col.mvCol.x, -3);
  EXPECT_EQ(col.refPicCol, 55);
  col = FindColocated(slice, 0, false, 2, 1);  // intra: no list used
  EXPECT_EQ(col.refIdxCol, -1);
  EXPECT_EQ(col.mvCol.x, 0);
  EXPECT_EQ(col.mvCol.y, 0);
}

TEST(Colocated, PicturesWithoutMotionReadAsIntra) {
  // Inferred frames and the placeholder for missing references have no motion tables.
  const auto placeholder = CreatePicture(kFrame, PictureFormat{2, 4, 1, false}, false);
  ColocatedSlice slice;
  slice.list1First = placeholder.get();
  slice.picWidthInMbs = 2;
  EXPECT_EQ(FindColocated(slice, 7, false, 3, 3).refIdxCol, -1);
  slice.list1First = nullptr;
  EXPECT_EQ(FindColocated(slice, 0, false, 0, 0).refIdxCol, -1);
}

TEST(Colocated, ColZeroFlag) {
  DecodedPicture list1;
  list1.usedForReference = true;
  ColocatedSlice slice;
  slice.list1First = &list1;
  ColocatedBlock col;
  col.refIdxCol = 0;
  col.mvCol = {1, -1};
  EXPECT_TRUE(ColZeroFlag(slice, col));
  col.mvCol = {2, 0};
  EXPECT_FALSE(ColZeroFlag(slice, col));
  col.mvCol = {0, -2};
  EXPECT_FALSE(ColZeroFlag(slice, col));
  col.mvCol = {0, 0};
  col.refIdxCol = 1;
  EXPECT_FALSE(ColZeroFlag(slice, col));
  col.refIdxCol = 0;
  list1.isLongTerm = true;
  EXPECT_FALSE(ColZeroFlag(slice, col));
}

TEST(Colocated, VerticalScaling) {
  ColocatedBlock col;
  col.mvCol = {-5, -3};
  col.vertMvScale = VertMvScale::kFrmToFld;
  EXPECT_EQ(ScaledMvCol(col).y, -1);  // division truncates toward zero
  EXPECT_EQ(ScaledMvCol(col).x, -5);
  col.vertMvScale = VertMvScale::kFldToFrm;
  EXPECT_EQ(ScaledMvCol(col).y, -6);
  col.vertMvScale = VertMvScale::kOneToOne;
  EXPECT_EQ(ScaledMvCol(col).y, -3);
}

TEST(Colocated, MapColToList0) {
  // Two frames (serials 1 and 2) and the field list of a bottom field picture.
  DecodedPicture f1, f2, f1b, f1t, f2b;
  f1.id = 1 << 2;
  f2.id = 2 << 2;
  f1t.id = FieldIdOf(f1.id, kTopField);
  f1b.id = FieldIdOf(f1.id, kBottomField);
  f2b.id = FieldIdOf(f2.id, kBottomField);
  const std::vector<const DecodedPicture*> frames = {&f1, &f2};
  const std::vector<const DecodedPicture*> fields = {&f2b, &f1b, &f1t};

  ColocatedBlock col;
  col.refIdxCol = 0;
  col.refPicCol = f2.id;
  EXPECT_EQ(MapColToList0(col, frames, kFrame, false, 0), 1);
  col.vertMvScale = VertMvScale::kFrmToFld;  // field macroblock over a frame macroblock
  EXPECT_EQ(MapColToList0(col, frames, kFrame, true, 1), 2);
  col.refPicCol = f1.id;  // field picture over a frame: the field of the current parity
  EXPECT_EQ(MapColToList0(col, fields, kBottomField, false, 0), 1);

  col.vertMvScale = VertMvScale::kOneToOne;  // field macroblock over a field macroblock
  col.refPicCol = f2b.id;
  EXPECT_EQ(MapColToList0(col, frames, kFrame, true, 2), 3);  // top macroblock: other parity
  EXPECT_EQ(MapColToList0(col, frames, kFrame, true, 3), 2);  // bottom macroblock
  EXPECT_EQ(MapColToList0(col, fields, kBottomField, false, 0), 0);

  col.vertMvScale = VertMvScale::kFldToFrm;  // frame macroblock over a field
  col.refPicCol = f1t.id;
  EXPECT_EQ(MapColToList0(col, frames, kFrame, false, 0), 0);

  col.refPicCol = 7 << 2;  // not in the list
  EXPECT_EQ(MapColToList0(col, frames, kFrame, false, 0), -1);
  col.vertMvScale = VertMvScale::kOneToOne;
  EXPECT_EQ(MapColToList0(col, frames, kFrame, true, 0), -1);
}

}  // namespace
}  // namespace kelo
