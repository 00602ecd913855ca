// The tip window, the graph drawing, the error message and the image utilities of KeloUtils.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QTimer>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kelo_utils.h"

namespace kelo {
namespace {

// Inputs here are small enough for the expected pixels, counts and samples to be worked out by
// hand. The tip tests read the text back from the QLabel that TIPS_Create puts below the owner
// widget. The graph tests paint into a QImage through GraphOf and probe single pixels, and the
// picture tests take their planes from OwnedView. The transform and pre-loop-filter checks work on
// flat arrays of 769 ints, with luma from 0 and Cb from 256, both with a row stride of 16, and the
// 8x8 flag of the coefficients at 768.
TEST(KeloUtilsTips, SecondShowAtTheSamePointKeepsTheText) {
  QWidget owner;
  TipHandle* tips = TIPS_GetHandle();
  ASSERT_EQ(TIPS_Create(tips, &owner), 1);
  auto* label = owner.findChild<QLabel*>("keloTip");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), "TestTest");
  TIPS_Show(tips, L"12(3,4),slice 0\r\nP_L0_16x16", 5, 5);
  EXPECT_EQ(label->text(), "12(3,4),slice 0\nP_L0_16x16");
  TIPS_Show(tips, L"other", 5, 5);
  EXPECT_EQ(label->text(), "12(3,4),slice 0\nP_L0_16x16");
  TIPS_Show(tips, L"other", 6, 5);
  EXPECT_EQ(label->text(), "other");
  EXPECT_TRUE(label->isVisible());
  TIPS_Hide(tips);
  EXPECT_FALSE(label->isVisible());
  TIPS_Release(&tips);
  EXPECT_EQ(tips, nullptr);
}

// Short lines stay one line each; a line wider than the 150-pixel maximum wraps at it.
TEST(KeloUtilsTips, OnlyLinesWiderThanTheMaximumWrap) {
  QWidget owner;
  TipHandle* tips = TIPS_GetHandle();
  ASSERT_EQ(TIPS_Create(tips, &owner), 1);
  auto* label = owner.findChild<QLabel*>("keloTip");
  const int lineHeight = label->fontMetrics().lineSpacing();
  TIPS_Show(tips, L"396(21,17),slice 0\r\nB_Bi_8x16", 5, 5);
  EXPECT_LT(label->height(), 3 * lineHeight) << "two short lines stay two";
  EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance("396(21,17),slice 0"));
  EXPECT_LE(label->width(), 150);
  // The point differs from the call before, because a second show at the same point would keep the
  // old text.
  TIPS_Show(tips, L"a rather long line of words that cannot fit into one hundred and fifty", 7, 5);
  EXPECT_EQ(label->width(), 150);
  EXPECT_GE(label->height(), 2 * lineHeight);
  TIPS_Release(&tips);
}

// The graph area is 256 pixels wide (30 to 286) and 128 high (70 to 198), so entry i of a curve
// lies at x = 30 + i. The colour has red in its low byte: 0x0000FF comes out as qRgb(255, 0, 0).
QImage GraphOf(int mode, const int* data, int n) {
  QImage image(320, 230, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  EXPECT_EQ(KeloDrawGraph(&painter, 30, 70, 286, 198, 0x0000FF, mode, data, n), 1);
  return image;
}

TEST(KeloUtilsGraph, CurveUsesTheLowEightBitsOfEachValue) {
  std::vector<int> hist(256, 0);
  for (int i = 100; i < 110; ++i) hist[i] = 300;  // drawn at 300 mod 256 = 44
  const QImage image = GraphOf(0, hist.data(), 256);
  const QRgb red = qRgb(255, 0, 0);
  EXPECT_EQ(image.pixel(30 + 104, 198 - 44), red);
  EXPECT_EQ(image.pixel(30, 120), red);   // the y axis
  EXPECT_EQ(image.pixel(200, 198), red);  // the x axis
  // One row above the curve stays white, so the height is exactly 44; a value clamped or scaled
  // instead of masked would miss one of these pixels.
  EXPECT_EQ(image.pixel(30 + 104, 198 - 45), qRgb(255, 255, 255));
}

TEST(KeloUtilsGraph, OtherModesDrawTheAxesOnly) {
  std::vector<int> hist(256, 100);
  const QImage image = GraphOf(2, hist.data(), 256);
  EXPECT_EQ(image.pixel(30, 100), qRgb(255, 0, 0));
  // A curve of the value 100 would pass through this pixel, as 198 - 100 = 98.
  EXPECT_EQ(image.pixel(100, 98), qRgb(255, 255, 255));
}

TEST(KeloUtilsGraph, BarsShowThePictureBitsOfAllButTheLastRecord) {
  // Each record is nine ints with the picture bits at index 5. A bar gets one pixel per 1000 bits,
  // and bars start three pixels apart, so x = 31, 34 and 37 probe records 0, 1 and 2.
  int records[3][9] = {};
  records[0][5] = 50000;  // 50 pixels high
  records[1][5] = 20000;
  records[2][5] = 90000;  // not drawn
  const QImage image = GraphOf(1, &records[0][0], 3);
  EXPECT_EQ(image.pixel(31, 198 - 49), qRgb(255, 0, 0));
  EXPECT_EQ(image.pixel(34, 198 - 19), qRgb(255, 0, 0));
  EXPECT_EQ(image.pixel(34, 198 - 21), qRgb(255, 255, 255));
  EXPECT_EQ(image.pixel(37, 198 - 5), qRgb(255, 255, 255));
}

TEST(KeloUtilsMessage, WarningShowsTheSystemTextOfTheFailedCall) {
  QString shown, caption;
  // WarningMsg blocks while its box is open, so the closing step is queued first and runs in the
  // box's own event loop. Without it the test would hang.
  QTimer::singleShot(0, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      shown = box->text();
      caption = box->windowTitle();
      box->accept();
    }
  });
  // The failed fopen leaves ENOENT in errno, which WarningMsg reads; a call placed between the two
  // could overwrite it.
  EXPECT_EQ(std::fopen("/nonexistent/kelo/file", "rb"), nullptr);
  WarningMsg(nullptr, "Failed to open");
  EXPECT_EQ(shown, QString(std::strerror(ENOENT)));
  EXPECT_EQ(caption, "Failed to open");
}

TEST(KeloUtilsImage, ClipLimitsToTheRange) {
  EXPECT_EQ(iClip(0, 255, 300), 255);
  EXPECT_EQ(iClip(0, 255, -5), 0);
  EXPECT_EQ(iClip(0, 255, 77), 77);
}

// A created view of the given size, released at the end.
struct OwnedView {
  PictureView view;
  OwnedView(int width, int height, int chromaWidth, int chromaHeight) {
    view.width = width;
    view.height = height;
    view.chromaWidth = chromaWidth;
    view.chromaHeight = chromaHeight;
    // YUV_Create takes the plane sizes from the view, so the four dimensions have to be set before
    // it.
    EXPECT_EQ(YUV_Create(&view), 1);
  }
  ~OwnedView() { YUV_Release(&view); }
  Sample* luma() { return const_cast<Sample*>(view.luma); }
  Sample* chroma(int c) { return const_cast<Sample*>(view.chroma[c]); }
};

TEST(KeloUtilsImage, HistogramIsScaledToItsLargestCount) {
  OwnedView picture(16, 16, 8, 8);
  for (int i = 0; i < 64; ++i) picture.luma()[i] = 16;  // the first quarter
  // Values 32 to 223 occur once each, while 16 occurs 64 times and is the largest count: 64 * 128
  // / 64 = 128.
  for (int i = 64; i < 256; ++i) picture.luma()[i] = static_cast<Sample>(i - 32);  // once each
  int hist[256];
  std::fill(hist, hist + 256, 999);  // entries of an earlier picture are not kept
  CalcHist(&picture.view, hist);
  EXPECT_EQ(hist[16], 128);
  EXPECT_EQ(hist[32], 2);  // 1 * 128 / 64
  EXPECT_EQ(hist[0], 0);
  EXPECT_EQ(hist[255], 0);
}

TEST(KeloUtilsImage, PsnrOverAllThreePlanes) {
  OwnedView a(16, 16, 8, 8), b(16, 16, 8, 8);
  EXPECT_TRUE(std::isinf(CalcPSNR(&a.view, &b.view)));
  // 256 luma and 2 * 64 chroma samples make 384. The mean squared error is 100 / 384 = 0.26, and
  // 10 * log10(255 * 255 / 0.26) gives about 53.97. An error of 10 in a chroma sample weighs the
  // same.
  b.luma()[37] = 10;  // 100 / 384 samples
  EXPECT_NEAR(CalcPSNR(&a.view, &b.view), 53.9741f, 1e-3);
  b.luma()[37] = 0;
  b.chroma(1)[5] = 10;
  EXPECT_NEAR(CalcPSNR(&a.view, &b.view), 53.9741f, 1e-3);
  OwnedView small(8, 8, 4, 4);
  // Pictures of different sizes give 0 instead of a comparison.
  EXPECT_EQ(CalcPSNR(&a.view, &small.view), 0.0f);
}

TEST(KeloUtilsImage, UpSampleInterpolatesHalfSamples) {
  OwnedView source(2, 1, 1, 1), destination(4, 2, 2, 2);
  source.luma()[0] = 0;
  source.luma()[1] = 64;
  source.chroma(0)[0] = 90;
  ASSERT_EQ(YUV_UpSample(&source.view, &destination.view), 1);
  // (11 s[m-1] + 42 s[m] + 11 s[m+1]) and (32 s[m] + 32 s[m+1]) in 64ths, both directions.
  const Sample expected[4] = {11, 32, 53, 64};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(destination.luma()[y * 4 + x], expected[x]);
  // The weights add up to 64 in both filters, so a flat plane keeps its value.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(destination.chroma(0)[i], 90);
  EXPECT_EQ(YUV_UpSample(&destination.view, &source.view), 0);  // sizes do not match
  EXPECT_EQ(YUV_UpSample(nullptr, &destination.view), 0);
}

TEST(KeloUtilsImage, DownSampleFiltersAndClipsTheOvershoot) {
  OwnedView source(8, 2, 4, 2), destination(4, 1, 2, 1);
  for (int y = 0; y < 2; ++y)
    for (int x = 4; x < 8; ++x) source.luma()[y * 8 + x] = 255;
  // Chroma is not filtered: column 2 of row 0 arrives unchanged at column 1, though its neighbours
  // are 0.
  source.chroma(1)[2] = 77;
  ASSERT_EQ(YUV_DownSample(&source.view, &destination.view), 1);
  // Unclipped the step gives -11, 16, 172, 267 (taps summing to 32763, >> 8 then >> 22).
  const Sample expected[4] = {0, 16, 172, 255};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(destination.luma()[x], expected[x]) << x;
  EXPECT_EQ(destination.chroma(1)[1], 77);
}

TEST(KeloUtilsImage, TransformCheckOfA4x4AndAn8x8Block) {
  int coefficients[769] = {};
  int expected[769] = {};
  // Rounding is (v + 32) >> 6, so 64, 32, -32 and -64 become 1, 1, 0 and -1, the same in each of
  // the four rows.
  coefficients[1] = 64;  // d01 of the block at (0, 0): rows f = 64, 32, -32, -64
  for (int r = 0; r < 4; ++r) {
    const int row[4] = {1, 1, 0, -1};
    for (int c = 0; c < 4; ++c) expected[16 * r + c] = row[c];
  }
  EXPECT_EQ(h264_tf(expected, coefficients, 0, 0, 0), 1);
  expected[16 * 3 + 3] = 0;
  EXPECT_EQ(h264_tf(expected, coefficients, 0, 0, 0), 0);
  // A block at x = 14 would reach column 17 of a plane 16 wide.
  EXPECT_EQ(h264_tf(expected, coefficients, 14, 0, 0), 0);  // outside the plane

  int dc[769] = {};
  dc[256 + 16 * 4 + 4] = 64;  // Cb block at (4, 4): 4x4 even with the 8x8 flag
  dc[768] = 1;
  int residual[769] = {};
  for (int r = 4; r < 8; ++r)
    for (int c = 4; c < 8; ++c) residual[256 + 16 * r + c] = 1;
  EXPECT_EQ(h264_tf(residual, dc, 4, 4, 1), 1);

  int luma8[769] = {};
  luma8[16 * 8 + 8] = 64;  // DC of the 8x8 block at (8, 8)
  luma8[768] = 1;
  int out[769] = {};
  // For an 8x8 luma block the residual is written to the first argument: out goes in all zero, the
  // call still returns 1, and the block then holds (64 + 32) >> 6 = 1.
  EXPECT_EQ(h264_tf(out, luma8, 8, 8, 0), 1);
  EXPECT_EQ(out[16 * 8 + 8], 1);
  EXPECT_EQ(out[16 * 15 + 15], 1);
  EXPECT_EQ(out[16 * 7 + 7], 0);
}

TEST(KeloUtilsImage, PreLoopFilterCheckClipsPredictionPlusResidual) {
  int prediction[769], residual[769] = {}, reconstruction[769];
  std::fill(prediction, prediction + 769, 250);
  std::fill(reconstruction, reconstruction + 769, 250);
  prediction[17] = 250;
  // 250 + 20 = 270 is clipped to 255, the value the reconstruction must hold.
  residual[17] = 20;
  reconstruction[17] = 255;
  EXPECT_EQ(h264_verify_pre_lf(prediction, residual, reconstruction), 1);
  reconstruction[256 + 16 * 7 + 7] = 251;  // the last Cb sample
  EXPECT_EQ(h264_verify_pre_lf(prediction, residual, reconstruction), 0);
}

}  // namespace
}  // namespace kelo
