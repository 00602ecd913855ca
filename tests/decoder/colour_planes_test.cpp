// Plane k of reference pictures with separately coded colour planes: a decoded picture's own
// plane picture, brought up to date with its marking, and views of pictures without planes of
// their own (fields the buffer splits off a frame, the placeholder), linked like the pictures.
#include "decoder/colour_planes.h"

#include <gtest/gtest.h>

namespace kelo {
namespace {

PictureFormat Format444() {
  PictureFormat f;
  f.picWidthInMbs = 2;
  f.frameHeightInMbs = 2;
  f.chromaFormatIdc = 3;
  f.frameMbsOnlyFlag = false;
  return f;
}

// A decoded frame with its plane pictures, and its two fields as the buffer derives them.
struct FrameWithFields {
  std::shared_ptr<DecodedPicture> frame = CreatePicture(kFrame, Format444(), true);
  std::shared_ptr<DecodedPicture> top;
  std::shared_ptr<DecodedPicture> bottom;

  FrameWithFields() {
    for (int k = 0; k < 2; ++k) {
      frame->colourPlanes[k] = std::make_shared<DecodedPicture>();
      frame->colourPlanes[k]->luma = frame->chroma[k];
      frame->colourPlanes[k]->motion.assign(frame->motion.size(), BlockMotion{});
    }
    for (bool bottomField : {false, true}) {
      auto f = std::make_shared<DecodedPicture>();
      f->structure = bottomField ? kBottomField : kTopField;
      f->codedFrame = true;
      f->chromaFormatIdc = 3;
      f->luma = Plane::FieldOf(frame->luma, bottomField);
      for (int c = 0; c < 2; ++c) f->chroma[c] = Plane::FieldOf(frame->chroma[c], bottomField);
      f->frame = frame.get();
      (bottomField ? bottom : top) = f;
    }
    frame->topField = top.get();
    frame->bottomField = bottom.get();
  }
};

TEST(PlaneViews, DecodedPictureGivesItsOwnPlaneWithTheMarkingOfPlane0) {
  FrameWithFields p;
  p.frame->id = 8;
  p.frame->poc = 6;
  p.frame->isLongTerm = true;
  p.frame->longTermPicNum = 3;
  PlaneViews views;
  for (int k = 1; k <= 2; ++k) {
    const DecodedPicture* plane = views.of(p.frame.get(), k);
    ASSERT_EQ(plane, p.frame->colourPlanes[k - 1].get());
    EXPECT_EQ(plane->id, 8);
    EXPECT_EQ(plane->poc, 6);
    EXPECT_TRUE(plane->isLongTerm);
    EXPECT_EQ(plane->longTermPicNum, 3);
    EXPECT_EQ(plane->chromaFormatIdc, 0) << "a plane is a monochrome picture";
    EXPECT_EQ(plane->motion.size(), p.frame->motion.size()) << "its own motion stays";
  }
}

TEST(PlaneViews, DerivedFieldIsViewedWithItsComponentAndLinksToThePlaneOfItsFrame) {
  FrameWithFields p;
  p.bottom->poc = 5;
  PlaneViews views;
  const DecodedPicture* view = views.of(p.bottom.get(), 2);
  ASSERT_NE(view, nullptr);
  EXPECT_NE(view, p.bottom.get());
  EXPECT_EQ(view->poc, 5);
  EXPECT_EQ(view->structure, kBottomField);
  EXPECT_EQ(view->luma.row(1), p.bottom->chroma[1].row(1)) << "the Cr lines of the field";
  EXPECT_TRUE(view->chroma[0].empty());
  EXPECT_TRUE(view->motion.empty());
  EXPECT_EQ(view->frame, p.frame->colourPlanes[1].get());
  EXPECT_EQ(views.of(p.bottom.get(), 2), view) << "one view per picture";
}

TEST(PlaneViews, LinksThatLeadBackEndAtTheViewsAlreadyMade) {
  // A frame combined from two fields that have no planes of their own (grey partners of
  // unpaired fields): frame -> fields -> frame.
  FrameWithFields p;
  auto combined = CreatePicture(kFrame, Format444(), false);
  combined->topField = p.top.get();
  combined->bottomField = p.bottom.get();
  p.top->frame = p.bottom->frame = combined.get();
  PlaneViews views;
  DecodedPicture* view = views.of(combined.get(), 1);
  ASSERT_NE(view->topField, nullptr);
  EXPECT_EQ(view->topField->frame, view);
  EXPECT_EQ(view->bottomField->frame, view);
}

TEST(PlaneViews, PictureWithoutChromaLendsItsLuma) {
  PictureFormat mono = Format444();
  mono.chromaFormatIdc = 0;
  auto placeholder = CreatePicture(kFrame, mono, false);
  PlaneViews views;
  EXPECT_EQ(views.of(placeholder.get(), 1)->luma.row(0), placeholder->luma.row(0));
  EXPECT_EQ(views.of(nullptr, 1), nullptr);
}

}  // namespace
}  // namespace kelo
