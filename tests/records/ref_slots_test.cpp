// The slots by which the blocks of a picture name the pictures they refer to: one per identity,
// slot 0 for none, and a bound on how many a picture may hold.
#include <gtest/gtest.h>

#include "base/errors.h"
#include "records/decoded_picture.h"

namespace kelo {
namespace {

TEST(RefSlots, OneSlotPerIdentityAndSlotZeroForNone) {
  DecodedPicture p;
  EXPECT_EQ(p.RefSlotFor(kNoRefPicId), 0);
  const uint8_t field = p.RefSlotFor(FieldIdOf(8, kTopField));
  const uint8_t frame = p.RefSlotFor(8);  // the frame of that field is another picture
  EXPECT_NE(field, 0);
  EXPECT_NE(frame, 0);
  EXPECT_NE(field, frame);
  EXPECT_EQ(p.RefSlotFor(8), frame);
  BlockMotion b;
  b.refSlot[1] = field;
  EXPECT_EQ(p.refPicIdOf(b, 0), kNoRefPicId);
  EXPECT_EQ(p.refPicIdOf(b, 1), FieldIdOf(8, kTopField));
}

TEST(RefSlots, APictureReferringToTooManyPicturesIsRefused) {
  DecodedPicture p;
  for (RefPicId serial = 1; serial < 256; ++serial) EXPECT_EQ(p.RefSlotFor(serial << 2), serial);
  EXPECT_EQ(p.RefSlotFor(255 << 2), 255);  // identities it holds keep their slot
  try {
    p.RefSlotFor(256 << 2);
    ADD_FAILURE() << "a 256th identity was given a slot";
  } catch (const StreamError& e) {
    EXPECT_EQ(e.code, kRangeCode);
  }
  EXPECT_EQ(p.refPicIds.size(), DecodedPicture::kMaxRefSlots);
}

}  // namespace
}  // namespace kelo
