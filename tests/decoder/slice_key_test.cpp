// The first-slice test (7.4.1.2.4): which differences from the previous slice start a picture.
#include <gtest/gtest.h>

#include <functional>

#include "decoder/decoder_state.h"

namespace kelo {
namespace {

SliceHeader BaseSlice() {
  SliceHeader h;
  h.record.pic_parameter_set_id = 1;
  h.decoder.frameNum = 4;
  h.decoder.nalRefIdc = 2;
  h.decoder.picOrderCntLsb = 8;
  return h;
}

struct KeyCase {
  const char* what;
  int pocType;
  std::function<void(SliceHeader&)> change;
  bool newPicture;
};

class SliceKeyTest : public testing::TestWithParam<KeyCase> {};

TEST_P(SliceKeyTest, OneDifference) {
  const KeyCase& c = GetParam();
  SliceHeader previous = BaseSlice();
  SliceHeader next = BaseSlice();
  c.change(next);
  EXPECT_EQ(StartsNewPicture(KeyOf(previous), next, c.pocType), c.newPicture) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Fields, SliceKeyTest,
    testing::Values(
        KeyCase{"same slice values", 0, [](SliceHeader&) {}, false},
        KeyCase{"pic_parameter_set_id", 0,
                [](SliceHeader& h) { h.record.pic_parameter_set_id = 2; }, true},
        KeyCase{"frame_num", 0, [](SliceHeader& h) { h.decoder.frameNum = 5; }, true},
        KeyCase{"field_pic_flag", 0, [](SliceHeader& h) { h.decoder.fieldPicFlag = 1; }, true},
        KeyCase{"both non-zero nal_ref_idc", 0, [](SliceHeader& h) { h.decoder.nalRefIdc = 1; },
                false},
        KeyCase{"nal_ref_idc becomes 0", 0, [](SliceHeader& h) { h.decoder.nalRefIdc = 0; }, true},
        KeyCase{"IDR-ness", 0, [](SliceHeader& h) { h.decoder.idrFlag = 1; }, true},
        KeyCase{"pic_order_cnt_lsb (type 0)", 0,
                [](SliceHeader& h) { h.decoder.picOrderCntLsb = 10; }, true},
        KeyCase{"pic_order_cnt_lsb (type 2)", 2,
                [](SliceHeader& h) { h.decoder.picOrderCntLsb = 10; }, false},
        KeyCase{"delta_pic_order_cnt_bottom (type 0)", 0,
                [](SliceHeader& h) { h.decoder.deltaPicOrderCntBottom = 1; }, true},
        KeyCase{"delta_pic_order_cnt[1] (type 1)", 1,
                [](SliceHeader& h) { h.decoder.deltaPicOrderCnt[1] = 3; }, true},
        KeyCase{"delta_pic_order_cnt[0] (type 0)", 0,
                [](SliceHeader& h) { h.decoder.deltaPicOrderCnt[0] = 3; }, false}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::to_string(info.index); });

TEST(SliceKey, FieldsOfOneFrameAndIdrPictures) {
  SliceHeader top = BaseSlice();
  top.decoder.fieldPicFlag = 1;
  SliceHeader bottom = top;
  bottom.decoder.bottomFieldFlag = 1;
  EXPECT_TRUE(StartsNewPicture(KeyOf(top), bottom, 0));
  EXPECT_FALSE(StartsNewPicture(KeyOf(top), top, 0));

  SliceHeader idr = BaseSlice();
  idr.decoder.idrFlag = 1;
  SliceHeader nextIdr = idr;
  nextIdr.decoder.idrPicId = 1;
  EXPECT_TRUE(StartsNewPicture(KeyOf(idr), nextIdr, 0));
  EXPECT_FALSE(StartsNewPicture(KeyOf(idr), idr, 0));
}

TEST(SliceKey, TheInitialKeyStartsAPicture) {
  EXPECT_TRUE(StartsNewPicture(PreviousSliceKey{}, BaseSlice(), 0));
}

}  // namespace
}  // namespace kelo
