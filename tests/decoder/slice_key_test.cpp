// The first-slice test (7.4.1.2.4): which differences from the previous slice start a picture.
#include <gtest/gtest.h>

#include <functional>

#include "decoder/decoder_state.h"

namespace kelo {
namespace {

// A non-IDR reference slice that the tests copy and alter, so that a verdict of StartsNewPicture
// can be traced to the field that was changed. Its nal_ref_idc is 2 so that one case can move it
// to another non-zero value and one to 0.
SliceHeader BaseSlice() {
  SliceHeader h;
  h.record.pic_parameter_set_id = 1;
  h.record.frame_num = 4;
  h.derived.nal_ref_idc = 2;
  h.record.pic_order_cnt_lsb = 8;
  return h;
}

// One altered field and the expected verdict. The change is applied to the later slice only, and
// pocType decides which order count fields are compared.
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
  EXPECT_EQ(StartsNewPicture(&previous, next, c.pocType), c.newPicture) << c.what;
}

// A change of nal_ref_idc counts only when one of the two values is 0: 2 to 1 stays in the
// picture, 2 to 0 starts a new one. Order count fields count only under their own type, so the
// same lsb change gives true for type 0 and false for type 2. Tests are named by index because the
// descriptions contain spaces and brackets, which test names may not.
INSTANTIATE_TEST_SUITE_P(
    Fields, SliceKeyTest,
    testing::Values(KeyCase{"same slice values", 0, [](SliceHeader&) {}, false},
                    KeyCase{"pic_parameter_set_id", 0,
                            [](SliceHeader& h) { h.record.pic_parameter_set_id = 2; }, true},
                    KeyCase{"frame_num", 0, [](SliceHeader& h) { h.record.frame_num = 5; }, true},
                    KeyCase{"field_pic_flag", 0,
                            [](SliceHeader& h) { h.record.field_pic_flag = 1; }, true},
                    KeyCase{"both non-zero nal_ref_idc", 0,
                            [](SliceHeader& h) { h.derived.nal_ref_idc = 1; }, false},
                    KeyCase{"nal_ref_idc becomes 0", 0,
                            [](SliceHeader& h) { h.derived.nal_ref_idc = 0; }, true},
                    KeyCase{"IDR-ness", 0, [](SliceHeader& h) { h.derived.IdrPicFlag = 1; }, true},
                    KeyCase{"pic_order_cnt_lsb (type 0)", 0,
                            [](SliceHeader& h) { h.record.pic_order_cnt_lsb = 10; }, true},
                    KeyCase{"pic_order_cnt_lsb (type 2)", 2,
                            [](SliceHeader& h) { h.record.pic_order_cnt_lsb = 10; }, false},
                    KeyCase{"delta_pic_order_cnt_bottom (type 0)", 0,
                            [](SliceHeader& h) { h.record.delta_pic_order_cnt_bottom = 1; }, true},
                    KeyCase{"delta_pic_order_cnt[1] (type 1)", 1,
                            [](SliceHeader& h) { h.record.delta_pic_order_cnt[1] = 3; }, true},
                    KeyCase{"delta_pic_order_cnt[0] (type 0)", 0,
                            [](SliceHeader& h) { h.record.delta_pic_order_cnt[0] = 3; }, false}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::to_string(info.index); });

TEST(SliceKey, FieldsOfOneFrameAndIdrPictures) {
  SliceHeader top = BaseSlice();
  top.record.field_pic_flag = 1;
  // Both slices are field slices with the same frame_num, so parity alone separates them: the
  // second field of a frame is a picture of its own here.
  SliceHeader bottom = top;
  bottom.record.bottom_field_flag = 1;
  EXPECT_TRUE(StartsNewPicture(&top, bottom, 0));
  EXPECT_FALSE(StartsNewPicture(&top, top, 0));

  SliceHeader idr = BaseSlice();
  idr.derived.IdrPicFlag = 1;
  // Two IDR pictures in a row can agree in every other compared field; a different idr_pic_id is
  // then what separates them.
  SliceHeader nextIdr = idr;
  nextIdr.record.idr_pic_id = 1;
  EXPECT_TRUE(StartsNewPicture(&idr, nextIdr, 0));
  EXPECT_FALSE(StartsNewPicture(&idr, idr, 0));
}

TEST(SliceKey, NoPreviousSliceStartsAPicture) {
  // The first slice of a stream has no predecessor, passed as a null pointer, so this case must be
  // settled before any field is read.
  EXPECT_TRUE(StartsNewPicture(nullptr, BaseSlice(), 0));
}

}  // namespace
}  // namespace kelo
