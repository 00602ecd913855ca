// The accessors of the current picture on a decoded CAVLC stream with P and B pictures.
#include "engine/accessors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/names.h"
#include "engine/session.h"

namespace kelo {
namespace {

// Steps a session through one fixture stream and checks what the accessors return, mostly against
// each other: sample stages that must add up, macroblock records against picture totals, and
// references against the reference list. Each test has its own session, opened in the fixture but
// with no current picture. A step that returns 0 must therefore come before anything is read.
const std::string kStream = std::string(KELO_TEST_DATA) + "/engine/cavlc_b_qcif.264";
// 176x144 luma samples in 16x16 macroblocks: 176 / 16 = 11 columns, 144 / 16 = 9 rows.
constexpr int kMbs = 11 * 9;

class AccessorsTest : public ::testing::Test {
 protected:
  // Open reports success as 1, while NextPicture reports it as 0. A failed assertion here keeps
  // the test body from running.
  void SetUp() override { ASSERT_EQ(session_.Open(kStream, 0, "/dev/null"), 1); }
  // Steps until the current picture's first slice has the given type.
  bool StepToSliceType(int sliceType) {
    // Steps before it looks, so the picture current at the call is never the one found; the bound
    // ends the search if the type doesn't occur.
    for (int i = 0; i < 30; ++i) {
      if (session_.NextPicture() != 0) return false;
      const SliceHeaderRecord* h = EngineGetSliceHeader(&session_, 0, 0);
      if (h != nullptr && h->slice_type % 5 == sliceType) return true;
    }
    return false;
  }
  AnalysisSession session_;
};

TEST_F(AccessorsTest, NothingIsAvailableBeforeTheFirstStep) {
  const AnalysisSession none;
  // One session is open but not stepped, the other was never opened. The cast gives both list
  // elements one type, which the loop needs.
  for (const AnalysisSession* s : {static_cast<const AnalysisSession*>(&session_), &none}) {
    EXPECT_EQ(EngineGetSliceCount(s, 0), -1);
    EXPECT_EQ(EngineGetCurrentNumber(s), -1);
    EXPECT_EQ(EngineGetView(s, kStageFinal, 0).luma, nullptr);
    EXPECT_EQ(EngineGetMbInfo(s, 0, 0, 7, 0).mbX, -1);
    EXPECT_EQ(EngineMbAddress(s, 0, 0, 0), -1);
    EXPECT_EQ(EngineGetPictureStats(s, 0).intraCount, 0);
    int block[769];
    EXPECT_EQ(EngineGetMbSamples(s, 0, 0, kStageFinal, 0, block), 0);
  }
}

TEST_F(AccessorsTest, ViewsOfAFrame) {
  ASSERT_EQ(session_.NextPicture(), 0);
  for (int stage = kStageFinal; stage <= kStageResidual; ++stage) {
    const PictureView v = EngineGetView(&session_, stage, 0);
    EXPECT_EQ(v.width, 176);
    EXPECT_EQ(v.height, 144);
    EXPECT_EQ(v.chromaWidth, 88);
    EXPECT_EQ(v.chromaHeight, 72);
    EXPECT_EQ(v.formatCode, 0);
    EXPECT_EQ(v.viewFlags, 1);
    EXPECT_STREQ(EnginePictureTypeName(v.viewFlags), "Frame");
    EXPECT_EQ(v.numbers >> 16, session_.current()->decodingNumber);
  }
  EXPECT_EQ(EngineGetView(&session_, kStageFinal, 2).luma, nullptr);  // a frame has no fields
}

// Before the loop filter every sample is the prediction plus the residual the coefficients
// give, so the Predicted, Residual and Pre-LoopFilter stages must agree everywhere.
TEST_F(AccessorsTest, PredictionPlusResidualIsThePreLoopFilterPicture) {
  // I, P, then B. The session isn't rewound between them, so each search goes on from the picture
  // the last one found.
  for (const int sliceType : {2, 0, 1}) {
    SCOPED_TRACE(EngineSliceTypeName(sliceType));
    ASSERT_TRUE(StepToSliceType(sliceType));
    int pred[769], residual[769], preFilter[769];
    for (int y = 0; y < 144; y += 16) {
      for (int x = 0; x < 176; x += 16) {
        ASSERT_EQ(EngineGetMbSamples(&session_, x, y, kStagePredicted, 0, pred), 1);
        ASSERT_EQ(EngineGetMbSamples(&session_, x, y, kStageResidual, 0, residual), 1);
        ASSERT_EQ(EngineGetMbSamples(&session_, x, y, kStagePreLoopFilter, 0, preFilter), 1);
        for (int i = 0; i < 768; ++i) {
          // Each plane has 256 entries in rows of 16, but 4:2:0 chroma fills only the top left
          // 8x8. Entry 309 is row 3, column 5 of the second plane and counts; entry 264 is column
          // 8 and doesn't.
          const bool used = i < 256 || ((i % 256) / 16 < 8 && i % 16 < 8);
          if (!used) continue;
          ASSERT_EQ(std::clamp(pred[i] + residual[i], 0, 255), preFilter[i])
              << "macroblock " << x / 16 << "," << y / 16 << " sample " << i;
        }
      }
    }
  }
}

TEST_F(AccessorsTest, StatisticsCountEveryMacroblock) {
  for (int step = 0; step < 12; ++step) {
    ASSERT_EQ(session_.NextPicture(), 0);
    const PictureStats st = EngineGetPictureStats(&session_, 0);
    EXPECT_EQ(st.intraCount + st.pCount + st.bCount, kMbs);
    int bits = 0;
    // Raster order: i = 25 is column 3, row 2.
    for (int i = 0; i < kMbs; ++i) bits += EngineGetMbInfo(&session_, i % 11, i / 11, 4, 0).bits;
    EXPECT_EQ(st.intraBits + st.pBits + st.bBits, bits);
    EXPECT_GT(st.pictureBits, bits);  // the slice headers come on top
    EXPECT_EQ(st.pictureBits % 8, 0);
    EXPECT_EQ(st.address, EngineGetView(&session_, 0, 0).position.sliceOffset());
  }
}

TEST_F(AccessorsTest, SkippedMacroblocksReferToTheFirstListEntry) {
  ASSERT_TRUE(StepToSliceType(0));
  int list[33];
  bool seen = false;
  for (int i = 0; i < kMbs; ++i) {
    const MbInfo mb = EngineGetMbInfo(&session_, i % 11, i / 11, 7, 0);
    if (mb.mbType != 0) continue;
    seen = true;
    EXPECT_STREQ(EngineMbTypeName(mb.sliceType, mb.rawMbType, mb.mbType), "(5)P_Skip");
    EXPECT_EQ(mb.numMbPart, 1);
    ASSERT_GE(EngineGetMbRefList(&session_, 0, 0, i % 11, i / 11, list), 0);
    for (int b = 0; b < 16; ++b) {
      EXPECT_EQ(mb.ref[0][b / 4][b % 4].refIdx, 0);
      // The entry at index 1 is the one refIdx 0 refers to, with its picture order count above the
      // low 16 bits.
      EXPECT_EQ(mb.ref[0][b / 4][b % 4].poc, list[1] >> 16);
    }
  }
  // Without a skipped macroblock the loop would pass having checked nothing.
  EXPECT_TRUE(seen);
}

TEST_F(AccessorsTest, MacroblockAddressesAndStrengths) {
  ASSERT_EQ(session_.NextPicture(), 0);
  EXPECT_EQ(EngineMbAddress(&session_, 3, 2, 0), 3 + 2 * 11);
  // Column 11 is just outside; unchecked, 11 + 0 * 11 would be the address of column 0 in row 1.
  EXPECT_EQ(EngineMbAddress(&session_, 11, 0, 0), -1);
  const MbStrengthsInfo s = EngineGetMbStrengths(&session_, 1, 1, 0);
  EXPECT_EQ(s.outputNumber, EngineGetCurrentNumber(&session_));
  // An intra picture: every macroblock edge inside the picture is filtered with strength 4.
  EXPECT_EQ(*std::max_element(s.strengths, s.strengths + 128), 4);
}

}  // namespace
}  // namespace kelo
