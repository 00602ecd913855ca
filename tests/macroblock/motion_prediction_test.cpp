// Motion vector prediction, the P_Skip vector and spatial direct prediction from hand-worked
// neighbours: a picture of 3 x 2 macroblocks in which the neighbours A (left), B (above),
// C (above right) and D (above left) of the current macroblock carry one motion per list.
// Temporal direct prediction from a hand-worked co-located block and reference lists.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "macroblock/direct.h"
#include "macroblock/mb_state.h"
#include "macroblock/mv_pred.h"
#include "macroblock/neighbours.h"
#include "records/decoded_picture.h"

namespace kelo {
namespace {

constexpr int kWidthInMbs = 3;
constexpr int kHeightInMbs = 2;

struct Motion {
  bool inSlice = false;  // false: the macroblock belongs to another slice
  bool intra = false;
  int refIdx[2] = {-1, -1};
  MotionVector mv[2];
};
constexpr Motion Inter(int refIdx, int x, int y) {
  return {true, false, {refIdx, -1}, {{int16_t(x), int16_t(y)}, {}}};
}
constexpr Motion Bi(int refIdx0, int x0, int y0, int refIdx1, int x1, int y1) {
  return {
      true, false, {refIdx0, refIdx1}, {{int16_t(x0), int16_t(y0)}, {int16_t(x1), int16_t(y1)}}};
}
constexpr Motion kIntra{true, true, {-1, -1}, {}};
constexpr Motion kOtherSlice{};

// The picture, its macroblock records and the layer that reads them, with the current
// macroblock at (mbX, mbY) and its neighbours A, B, C and D.
struct Neighbourhood {
  Neighbourhood(int mbX, int mbY, const Motion (&n)[4]) {
    const PictureFormat format{kWidthInMbs, kHeightInMbs, 1, true};
    picture = CreatePicture(kFrame, format, true);
    records.resize(kWidthInMbs * kHeightInMbs);
    for (int addr = 0; addr < kWidthInMbs * kHeightInMbs; ++addr) {
      records[addr].addr = addr;
      records[addr].sliceNum = 1;
    }
    const int dx[4] = {-1, 0, 1, -1};
    const int dy[4] = {0, -1, -1, -1};
    for (int i = 0; i < 4; ++i) {
      const int x = mbX + dx[i];
      const int y = mbY + dy[i];
      if (x < 0 || x >= kWidthInMbs || y < 0 || !n[i].inSlice) continue;
      MbRecord& r = records[y * kWidthInMbs + x];
      r.sliceNum = 0;
      r.mbType = n[i].intra ? kMbIntra4x4 : kMb16x16;
      if (!n[i].intra) SetMotion(*picture, x, y, n[i]);
    }
    MbRecord& current = records[mbY * kWidthInMbs + mbX];
    current.sliceNum = 0;
    current.mbType = kMb16x16;
    const MbGrid grid{records.data(), kWidthInMbs, kWidthInMbs * kHeightInMbs, false};
    SetNeighbourAddresses(current, grid);
    state.mbX = mbX;
    state.mbY = mbY;
    state.blockX = 4 * mbX;
    state.blockY = 4 * mbY;
    layer.slice = &slice;
    layer.state = &state;
    layer.pic.grid = grid;
    layer.pic.records = records.data();
    layer.pic.picture = picture.get();
  }

  static void SetMotion(DecodedPicture& p, int mbX, int mbY, const Motion& m) {
    BlockMotion* blocks = p.mbMotion(mbX, mbY);
    for (int by = 0; by < 4; ++by) {
      for (int bx = 0; bx < 4; ++bx) {
        BlockMotion& b = blocks[by * p.blocksPerRow + bx];
        for (int list = 0; list < 2; ++list) {
          b.refIdx[list] = static_cast<int8_t>(m.refIdx[list]);
          b.mv[list] = m.refIdx[list] >= 0 ? m.mv[list] : MotionVector{};
        }
      }
    }
  }

  MbRecord& mb() { return records[state.mbY * kWidthInMbs + state.mbX]; }

  std::shared_ptr<DecodedPicture> picture;
  std::vector<MbRecord> records;
  MbSliceParams slice;
  MbState state;
  MbLayer layer;
};

struct MvPredCase {
  const char* name;
  int mbX, mbY;  // the current macroblock
  Motion a, b, c, d;
  // The partition: refIdx, 4x4 position, width in samples and shape; skip: the P_Skip vector.
  int refIdx;
  int bx, by, w;
  PartitionShape shape;
  bool skip;
  int expectX, expectY;
};

MotionVector Derive(const MvPredCase& c) {
  Neighbourhood n(c.mbX, c.mbY, {c.a, c.b, c.c, c.d});
  n.slice.sliceType = kMbSliceP;
  if (c.skip) return PSkipMotionVector(n.layer, n.mb());
  return PredictMotionVector(n.layer, n.mb(), 0, c.refIdx, c.bx, c.by, c.w, c.shape);
}

class MvPrediction : public testing::TestWithParam<MvPredCase> {};

TEST_P(MvPrediction, FollowsTheNeighbours) {
  const MvPredCase& c = GetParam();
  const MotionVector mv = Derive(c);
  EXPECT_EQ(mv.x, c.expectX);
  EXPECT_EQ(mv.y, c.expectY);
}

constexpr Motion kA = Inter(0, 4, 1);
constexpr Motion kB = Inter(0, -2, 7);
constexpr Motion kC = Inter(0, 10, 3);
constexpr Motion kD = Inter(0, 8, -8);
constexpr PartitionShape kOther = PartitionShape::kOther;

INSTANTIATE_TEST_SUITE_P(
    HandWorked, MvPrediction,
    testing::Values(
        // Every neighbour with the refIdx: the component-wise median of A, B and C (D unused).
        MvPredCase{"median", 1, 1, kA, kB, kC, kD, 0, 0, 0, 16, kOther, false, 4, 3},
        // Exactly one neighbour with the refIdx: its vector.
        MvPredCase{"onlyB", 1, 1, Inter(1, 4, 1), kB, Inter(2, 10, 3), kD, 0, 0, 0, 16, kOther,
                   false, -2, 7},
        // Two with the refIdx: the median of all three, A's vector included.
        MvPredCase{"twoOfThree", 1, 1, Inter(1, 20, -5), kB, kC, kD, 0, 0, 0, 16, kOther, false, 10,
                   3},
        MvPredCase{"noneMatch", 1, 1, Inter(1, 4, 1), Inter(1, -2, 7), Inter(1, 10, 3), kD, 0, 0, 0,
                   16, kOther, false, 4, 3},
        // C lies outside the picture: D replaces it (median(0, 2, 8) = 2; without D it is 0).
        MvPredCase{"dForC", 2, 1, Inter(0, 0, 0), Inter(0, 2, 2), kOtherSlice, Inter(0, 8, 8), 0, 0,
                   0, 16, kOther, false, 2, 2},
        // Top row: only A is available, so B and C take A's motion: A's vector whatever its
        // refIdx.
        MvPredCase{
            "onlyAAvailable", 1, 0, Inter(1, 4, 1), {}, {}, {}, 0, 0, 0, 16, kOther, false, 4, 1},
        // The same with B, C and D in another slice.
        MvPredCase{"otherSlice", 1, 1, Inter(1, 4, 1), kOtherSlice, kOtherSlice, kOtherSlice, 0, 0,
                   0, 16, kOther, false, 4, 1},
        // An intra neighbour is available with refIdx -1 and a zero vector: median(0, -2, 10),
        // median(0, 7, 3).
        MvPredCase{"intraA", 1, 1, kIntra, kB, kC, kD, 0, 0, 0, 16, kOther, false, 0, 3},
        // Directional predictors of 16x8 and 8x16 partitions.
        MvPredCase{"upper16x8TakesB", 1, 1, kA, kB, kC, kD, 0, 0, 0, 16, PartitionShape::k16x8Upper,
                   false, -2, 7},
        MvPredCase{"upper16x8OtherRefIdxInB", 1, 1, kA, Inter(1, -2, 7), kC, kD, 0, 0, 0, 16,
                   PartitionShape::k16x8Upper, false, 4, 3},
        MvPredCase{"lower16x8TakesA", 1, 1, kA, kB, kC, kD, 0, 0, 2, 16, PartitionShape::k16x8Lower,
                   false, 4, 1},
        MvPredCase{"left8x16TakesA", 1, 1, kA, kB, kC, kD, 0, 0, 0, 8, PartitionShape::k8x16Left,
                   false, 4, 1},
        MvPredCase{"right8x16TakesC", 1, 1, kA, kB, kC, kD, 0, 2, 0, 8, PartitionShape::k8x16Right,
                   false, 10, 3},
        // The right 8x16 partition at the picture's right edge: C (16, -1) is outside, so its
        // D (7, -1) stands in, which lies in B.
        MvPredCase{"right8x16AtTheEdge", 2, 1, kA, kB, kOtherSlice, kD, 0, 2, 0, 8,
                   PartitionShape::k8x16Right, false, -2, 7},
        // P_Skip: zero when A or B is unavailable or has refIdx 0 with a zero vector, else the
        // 16x16 prediction for refIdx 0.
        MvPredCase{"skipAtTheLeftEdge", 0, 1, {}, kB, kC, {}, 0, 0, 0, 16, kOther, true, 0, 0},
        MvPredCase{"skipTopRow", 1, 0, kA, {}, {}, {}, 0, 0, 0, 16, kOther, true, 0, 0},
        MvPredCase{"skipStillA", 1, 1, Inter(0, 0, 0), kB, kC, kD, 0, 0, 0, 16, kOther, true, 0, 0},
        MvPredCase{"skipStillB", 1, 1, kA, Inter(0, 0, 0), kC, kD, 0, 0, 0, 16, kOther, true, 0, 0},
        // A zero vector of another reference does not make the skip vector zero:
        // median(4, 0, 10), median(1, 0, 3).
        MvPredCase{"skipZeroOfAnotherRef", 1, 1, kA, Inter(1, 0, 0), kC, kD, 0, 0, 0, 16, kOther,
                   true, 4, 1},
        MvPredCase{"skipPredicted", 1, 1, kA, kB, kC, kD, 0, 0, 0, 16, kOther, true, 4, 3}),
    [](const testing::TestParamInfo<MvPredCase>& info) { return std::string(info.param.name); });

// Spatial direct of a B_Skip macroblock at (1, 1): the reference index of each list is the
// smallest non-negative one of A, B and C (D standing in for C), the vector the prediction
// for it; with colZeroFlag (RefPicList1[0] short-term, its co-located block referring with
// index 0 and moving at most one quarter sample each way) a list with index 0 gets a zero
// vector.
struct DirectCase {
  const char* name;
  Motion a, b, c, d;
  Motion colocated;  // the motion of RefPicList1[0] at the current macroblock
  bool longTermList1;
  int refIdx[2];
  int mv[2][2];
};

class SpatialDirect : public testing::TestWithParam<DirectCase> {};

TEST_P(SpatialDirect, FollowsTheNeighboursAndTheColocatedBlock) {
  const DirectCase& c = GetParam();
  Neighbourhood n(1, 1, {c.a, c.b, c.c, c.d});
  const PictureFormat format{kWidthInMbs, kHeightInMbs, 1, true};
  std::shared_ptr<DecodedPicture> list1 = CreatePicture(kFrame, format, true);
  list1->codedFrame = true;
  list1->usedForReference = true;
  list1->isLongTerm = c.longTermList1;
  Neighbourhood::SetMotion(*list1, 1, 1, c.colocated);
  const DecodedPicture* list1First = list1.get();
  const uint8_t noSlots[4] = {};  // the lists' pictures are not compared here
  n.slice.sliceType = kMbSliceB;
  n.slice.directSpatial = true;
  n.slice.direct8x8Inference = true;
  for (const uint8_t*& slots : n.slice.refSlots) slots = noSlots;
  n.slice.refPics[1] = &list1First;
  n.slice.refPicCount[0] = n.slice.refPicCount[1] = 4;
  n.slice.numRefIdxActive[0] = n.slice.numRefIdxActive[1] = 4;
  n.mb().mbType = kMbSkipOrDirect;
  DeriveDirectMacroblock(n.layer, n.mb());

  const BlockMotion* blocks = n.picture->mbMotion(1, 1);
  for (int block : {0, 3 * n.picture->blocksPerRow + 3}) {
    for (int list = 0; list < 2; ++list) {
      EXPECT_EQ(blocks[block].refIdx[list], c.refIdx[list]) << "list " << list;
      EXPECT_EQ(blocks[block].mv[list].x, c.mv[list][0]) << "list " << list;
      EXPECT_EQ(blocks[block].mv[list].y, c.mv[list][1]) << "list " << list;
    }
  }
}

// A: list 0 index 1, list 1 index 0; B: list 0 index 0 only; C: list 0 index 2, list 1
// index 1. Smallest indices 0 and 0: list 0 predicts from B alone, list 1 from A alone.
constexpr Motion kDirectA = Bi(1, 4, 1, 0, -6, 2);
constexpr Motion kDirectB = Inter(0, -2, 7);
constexpr Motion kDirectC = Bi(2, 10, 3, 1, 8, 8);
constexpr Motion kMoving = Inter(0, 20, 20);
constexpr Motion kStill = Inter(0, 1, -1);

INSTANTIATE_TEST_SUITE_P(
    HandWorked, SpatialDirect,
    testing::Values(DirectCase{"smallestIndexPerList",
                               kDirectA,
                               kDirectB,
                               kDirectC,
                               kDirectB,
                               kMoving,
                               false,
                               {0, 0},
                               {{-2, 7}, {-6, 2}}},
                    DirectCase{"colZeroZeroesBothIndexZeroLists",
                               kDirectA,
                               kDirectB,
                               kDirectC,
                               kDirectB,
                               kStill,
                               false,
                               {0, 0},
                               {{0, 0}, {0, 0}}},
                    // List 1 index 1 (A's list 1 becomes index 1): only list 0 is zeroed.
                    DirectCase{"colZeroOnlyForIndexZero",
                               Bi(1, 4, 1, 1, -6, 2),
                               kDirectB,
                               Bi(2, 10, 3, 2, 8, 8),
                               kDirectB,
                               kStill,
                               false,
                               {0, 1},
                               {{0, 0}, {-6, 2}}},
                    DirectCase{"noColZeroWithALongTermList1",
                               kDirectA,
                               kDirectB,
                               kDirectC,
                               kDirectB,
                               kStill,
                               true,
                               {0, 0},
                               {{-2, 7}, {-6, 2}}},
                    DirectCase{"noColZeroForColocatedIndexOne",
                               kDirectA,
                               kDirectB,
                               kDirectC,
                               kDirectB,
                               Inter(1, 0, 0),
                               false,
                               {0, 0},
                               {{-2, 7}, {-6, 2}}},
                    // The co-located block uses list 1 only: its list-1 motion decides.
                    DirectCase{"colocatedListOneMotion",
                               kDirectA,
                               kDirectB,
                               kDirectC,
                               kDirectB,
                               Bi(-1, 0, 0, 0, 0, 1),
                               false,
                               {0, 0},
                               {{0, 0}, {0, 0}}},
                    // No neighbour refers to any picture: index 0 in both lists, zero vectors.
                    DirectCase{"noReferenceAround",
                               kIntra,
                               kOtherSlice,
                               kOtherSlice,
                               kOtherSlice,
                               kMoving,
                               false,
                               {0, 0},
                               {{0, 0}, {0, 0}}},
                    // No neighbour uses list 1: list 1 stays unused; list 0 takes the median.
                    DirectCase{"listOneUnused",
                               Inter(0, 4, 1),
                               Inter(0, -2, 7),
                               Inter(0, 10, 3),
                               kD,
                               kMoving,
                               false,
                               {0, -1},
                               {{4, 3}, {0, 0}}}),
    [](const testing::TestParamInfo<DirectCase>& info) { return std::string(info.param.name); });

// Temporal direct (8.4.1.2.3) of a B_Skip macroblock whose co-located block refers to a picture
// of RefPicList0, worked by hand from the equations:
//   tb = Clip3(-128, 127, PicOrderCnt(CurrPic) - PicOrderCnt(pic0))
//   td = Clip3(-128, 127, PicOrderCnt(pic1) - PicOrderCnt(pic0))
//   tx = (16384 + Abs(td / 2)) / td
//   DistScaleFactor = Clip3(-1024, 1023, (tb * tx + 32) >> 6)
//   mvL0 = (DistScaleFactor * mvCol + 128) >> 8, mvL1 = mvL0 - mvCol
// and mvL0 = mvCol, mvL1 = 0 when pic0 is a long-term reference or td is 0. refIdxL0 is the
// lowest index of RefPicList0 holding the picture the co-located block referred to, refIdxL1 0.
struct TemporalCase {
  const char* name;
  int currPoc;
  std::vector<int> list0Pocs;  // RefPicList0
  bool longTermList0;          // its pictures are long-term references
  int colRef;                  // the index of the co-located block's picture; -1 intra,
                               // 9 a picture RefPicList0 does not hold
  int list1Poc;                // RefPicList1[0]
  MotionVector mvCol;
  int refIdx0;
  MotionVector mv0, mv1;
  int warnings;  // "temporal direct error: colocated block has ref that is unavailable"
};

struct CountingReporter final : Reporter {
  void warning(int, std::string_view) override { ++count; }
  int count = 0;
};

class TemporalDirect : public testing::TestWithParam<TemporalCase> {};

// A frame of 3 x 2 macroblocks; the co-located macroblock (1, 1) of RefPicList1[0], also a
// frame, has one motion in list 0.
TEST_P(TemporalDirect, ScalesTheColocatedVector) {
  const TemporalCase& c = GetParam();
  Neighbourhood n(1, 1, {kOtherSlice, kOtherSlice, kOtherSlice, kOtherSlice});
  const PictureFormat format{kWidthInMbs, kHeightInMbs, 1, true};
  std::vector<std::shared_ptr<DecodedPicture>> pictures;
  std::vector<const DecodedPicture*> list0;
  for (const int poc : c.list0Pocs) {
    pictures.push_back(CreatePicture(kFrame, format, false));
    pictures.back()->poc = poc;
    pictures.back()->id = static_cast<RefPicId>(pictures.size()) << 2;
    pictures.back()->isLongTerm = c.longTermList0;
    list0.push_back(pictures.back().get());
  }
  std::shared_ptr<DecodedPicture> list1 = CreatePicture(kFrame, format, true);
  list1->codedFrame = true;
  list1->usedForReference = true;
  list1->poc = c.list1Poc;
  if (c.colRef >= 0) {
    Neighbourhood::SetMotion(*list1, 1, 1, Inter(c.colRef, c.mvCol.x, c.mvCol.y));
    for (int by = 0; by < 4; ++by)
      for (int bx = 0; bx < 4; ++bx)
        list1->mbMotion(1, 1)[by * list1->blocksPerRow + bx].refSlot[0] =
            list1->RefSlotFor(static_cast<RefPicId>(c.colRef + 1) << 2);
  }
  const DecodedPicture* list1First = list1.get();
  // The lists as slots of the current picture.
  std::vector<uint8_t> slots[2];
  for (const DecodedPicture* p : list0) slots[0].push_back(n.picture->RefSlotFor(p->id));
  slots[1].push_back(n.picture->RefSlotFor(list1->id));
  CountingReporter reporter;
  n.layer.reporter = &reporter;
  n.slice.sliceType = kMbSliceB;
  n.slice.directSpatial = false;
  n.slice.direct8x8Inference = false;
  n.slice.currPoc = c.currPoc;
  n.slice.refSlots[0] = slots[0].data();
  n.slice.refSlots[1] = slots[1].data();
  n.slice.refPics[0] = list0.data();
  n.slice.refPics[1] = &list1First;
  n.slice.refList0 = &list0;
  n.slice.refPicCount[0] = static_cast<int>(list0.size());
  n.slice.refPicCount[1] = 1;
  n.mb().mbType = kMbSkipOrDirect;
  DeriveDirectMacroblock(n.layer, n.mb());

  const BlockMotion* blocks = n.picture->mbMotion(1, 1);
  for (int by = 0; by < 4; ++by) {
    for (int bx = 0; bx < 4; ++bx) {
      const BlockMotion& b = blocks[by * n.picture->blocksPerRow + bx];
      EXPECT_EQ(b.refIdx[0], c.refIdx0) << bx << "," << by;
      EXPECT_EQ(n.picture->refPicIdOf(b, 0), list0[c.refIdx0]->id) << bx << "," << by;
      EXPECT_EQ(b.refIdx[1], 0) << bx << "," << by;
      EXPECT_EQ(b.mv[0].x, c.mv0.x) << bx << "," << by;
      EXPECT_EQ(b.mv[0].y, c.mv0.y) << bx << "," << by;
      EXPECT_EQ(b.mv[1].x, c.mv1.x) << bx << "," << by;
      EXPECT_EQ(b.mv[1].y, c.mv1.y) << bx << "," << by;
    }
  }
  EXPECT_EQ(reporter.count, c.warnings);
}

INSTANTIATE_TEST_SUITE_P(
    HandWorked, TemporalDirect,
    testing::Values(
        // tb 4, td 8, tx 2048, DistScaleFactor 128: (16, -8) -> (8, -4) [-3.5 rounds down].
        TemporalCase{"halfWay", 4, {0}, false, 0, 8, {16, -8}, 0, {8, -4}, {-8, 4}, 0},
        // tb 2, td 6, tx 2731, DistScaleFactor 85: (9, 7) -> (3, 2).
        TemporalCase{"roundedScale", 2, {0}, false, 0, 6, {9, 7}, 0, {3, 2}, {-6, -5}, 0},
        // The same from index 1 of the list: pic0 has order count 2.
        TemporalCase{"indexOfTheColocatedReference",
                     4,
                     {6, 2, 0},
                     false,
                     1,
                     8,
                     {9, 7},
                     1,
                     {3, 2},
                     {-6, -5},
                     0},
        // RefPicList1[0] before pic0: td -8, tx -2048, DistScaleFactor -128.
        TemporalCase{"negativeScale", 4, {0}, false, 0, -8, {16, -8}, 0, {-8, 4}, {-24, 12}, 0},
        // td 300 clipped to 127 (tx 129), tb 100: DistScaleFactor 202 (86 unclipped).
        TemporalCase{"tdClipped", 100, {0}, false, 0, 300, {64, -32}, 0, {51, -25}, {-13, 7}, 0},
        // tb 300 and td 400 clipped to 127: DistScaleFactor 256, the vector itself.
        TemporalCase{"tbClipped", 300, {0}, false, 0, 400, {10, -6}, 0, {10, -6}, {0, 0}, 0},
        // tb 100, td 1: tx 16384, (tb * tx + 32) >> 6 = 25600 clipped to 1023.
        TemporalCase{"scaleClipped", 100, {0}, false, 0, 1, {4, -4}, 0, {16, -16}, {12, -12}, 0},
        TemporalCase{"longTermReference", 4, {0}, true, 0, 8, {16, -8}, 0, {16, -8}, {0, 0}, 0},
        TemporalCase{"equalOrderCounts", 4, {8}, false, 0, 8, {16, -8}, 0, {16, -8}, {0, 0}, 0},
        TemporalCase{"intraColocated", 4, {0}, false, -1, 8, {}, 0, {0, 0}, {0, 0}, 0},
        // A reference the list does not hold: index 0 instead, one warning per 4x4 block.
        TemporalCase{
            "referenceNotInTheList", 4, {0}, false, 9, 8, {16, -8}, 0, {8, -4}, {-8, 4}, 16}),
    [](const testing::TestParamInfo<TemporalCase>& info) { return std::string(info.param.name); });

// Temporal direct in a bottom field over RefPicList1[0], the bottom field of a frame decoded as
// a frame (order counts 8 and 9): the co-located macroblock is in the frame (8.4.1.2.1, frame
// rows 2 to 3 of the field's row 1), its vertical vector halves (Frm_To_Fld), and refIdxL0 names
// the field of the current parity of the frame it referred to.
TEST(TemporalDirect, FieldOverAFrame) {
  const PictureFormat fieldFormat{kWidthInMbs, 2 * kHeightInMbs, 1, false};
  Neighbourhood n(1, 1, {kOtherSlice, kOtherSlice, kOtherSlice, kOtherSlice});
  // RefPicList0 of the bottom field: f2 bottom (3), f1 bottom (1), f1 top (0).
  DecodedPicture f1t, f1b, f2b;
  f1t.id = FieldIdOf(1 << 2, kTopField);
  f1b.id = FieldIdOf(1 << 2, kBottomField);
  f2b.id = FieldIdOf(2 << 2, kBottomField);
  f1t.poc = 0;
  f1b.poc = 1;
  f2b.poc = 3;
  std::vector<const DecodedPicture*> list0 = {&f2b, &f1b, &f1t};
  std::shared_ptr<DecodedPicture> frame = CreatePicture(kFrame, fieldFormat, true);
  std::shared_ptr<DecodedPicture> top = CreatePicture(kTopField, fieldFormat, false);
  std::shared_ptr<DecodedPicture> bottom = CreatePicture(kBottomField, fieldFormat, false);
  frame->codedFrame = top->codedFrame = bottom->codedFrame = true;
  frame->usedForReference = top->usedForReference = bottom->usedForReference = true;
  frame->topField = top.get();
  frame->bottomField = bottom.get();
  top->frame = bottom->frame = frame.get();
  top->poc = 8;
  bottom->poc = 9;
  frame->poc = 8;
  // Macroblocks (1, 2) and (1, 3) of the frame: frame f1 with index 0 of the frame's list.
  for (int mbY : {2, 3}) {
    Neighbourhood::SetMotion(*frame, 1, mbY, Inter(0, 16, -12));
    for (int k = 0; k < 16; ++k)
      frame->mbMotion(1, mbY)[(k / 4) * frame->blocksPerRow + k % 4].refSlot[0] =
          frame->RefSlotFor(1 << 2);
  }
  const DecodedPicture* list1First = bottom.get();
  std::vector<uint8_t> slots[2];
  for (const DecodedPicture* p : list0) slots[0].push_back(n.picture->RefSlotFor(p->id));
  slots[1].push_back(n.picture->RefSlotFor(bottom->id));
  n.slice.refSlots[0] = slots[0].data();
  n.slice.refSlots[1] = slots[1].data();
  n.slice.sliceType = kMbSliceB;
  n.slice.structure = kBottomField;
  n.slice.direct8x8Inference = true;
  n.slice.currPoc = 5;
  n.slice.refPics[0] = list0.data();
  n.slice.refPics[1] = &list1First;
  n.slice.refList0 = &list0;
  n.slice.refPicCount[0] = 3;
  n.slice.refPicCount[1] = 1;
  n.mb().mbType = kMbSkipOrDirect;
  DeriveDirectMacroblock(n.layer, n.mb());

  // mvCol (16, -6); pic0 f1 bottom: tb 4, td 8, DistScaleFactor 128: (8, -3), mvL1 (-8, 3).
  const BlockMotion* blocks = n.picture->mbMotion(1, 1);
  for (int k = 0; k < 16; ++k) {
    const BlockMotion& b = blocks[(k / 4) * n.picture->blocksPerRow + k % 4];
    EXPECT_EQ(b.refIdx[0], 1) << k;
    EXPECT_EQ(n.picture->refPicIdOf(b, 0), f1b.id) << k;
    EXPECT_EQ(b.refIdx[1], 0) << k;
    EXPECT_EQ(b.mv[0].x, 8) << k;
    EXPECT_EQ(b.mv[0].y, -3) << k;
    EXPECT_EQ(b.mv[1].x, -8) << k;
    EXPECT_EQ(b.mv[1].y, 3) << k;
  }
}

}  // namespace
}  // namespace kelo
