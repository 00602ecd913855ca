// The display surfaces of KeloUtils against hand-computed pixels: the fixed-point conversion,
// component flags, tints, repeats, the white fill, chroma geometry, the rectangle, line and
// stock colour rules.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "kelo_utils.h"

namespace kelo {
namespace {

// A planar picture built in the test, seen through a PictureView.
struct TestPicture {
  // These vectors own the samples and the view only points into them, so the picture must outlive
  // each call that reads the view. A copied TestPicture would carry a view that still points at
  // the vectors of the one it was copied from.
  std::vector<Sample> luma, cb, cr;
  PictureView view;
  TestPicture(int width, int height, int chromaWidth, int chromaHeight, Sample y, Sample u,
              Sample v)
      : luma(static_cast<size_t>(width) * height, y),
        cb(static_cast<size_t>(chromaWidth) * chromaHeight, u),
        cr(static_cast<size_t>(chromaWidth) * chromaHeight, v) {
    view.width = width;
    view.height = height;
    // Rows have no padding, which is why the tests can index a sample as y * width + x.
    view.stride = width;
    view.luma = luma.data();
    // With a chroma width of 0 both chroma vectors are empty and the view's chroma fields stay as
    // PictureView sets them. This is how the tests make a 4:0:0 picture.
    if (chromaWidth > 0) {
      view.chromaWidth = chromaWidth;
      view.chromaHeight = chromaHeight;
      view.chromaStride = chromaWidth;
      view.chroma[0] = cb.data();
      view.chroma[1] = cr.data();
    }
  }
};

// A display bound to a hidden widget with video surfaces of the given size.
class Display {
 public:
  Display(int width, int height) : handle_(DISP_GetHandle()) {
    DISP_Init(handle_, &window_);
    // EXPECT rather than ASSERT, because a fatal assertion returns from its function and cannot be
    // used in a constructor. The test goes on after a failure here.
    EXPECT_EQ(DISP_InitVideo(handle_, 0, 0, width, height), 1);
  }
  // The body of the destructor runs before the members are destroyed, so the handle is released
  // while the widget it is bound to still exists.
  ~Display() { DISP_ReleaseHandle(&handle_); }
  DispHandle* get() const { return handle_; }
  uint32_t Frame(int x, int y) const { return Pixel(kDispFrame, x, y); }
  uint32_t Composition(int x, int y) const { return Pixel(kDispComposition, x, y); }

 private:
  // The mask drops the alpha byte of the QRgb value, so expected colours are written as 0xRRGGBB.
  // The surface must exist: after DISP_CloseVideo the frame surface is null and this would
  // dereference it.
  uint32_t Pixel(int surface, int x, int y) const {
    return DISP_GetSurface(handle_, surface)->pixel(x, y) & 0xFFFFFFu;
  }
  QWidget window_;
  DispHandle* handle_;
};

// One flat colour and the pixel it must give. The flags are bits: 4 shows luma, 2 Cb and 1 Cr, so
// 7 shows the full picture. A tint of 0 or more is passed as a mask byte, where 0xFF leaves the
// samples untinted.
struct ConversionCase {
  const char* name;
  Sample y, cb, cr;
  int flags;
  int tint;  // -1 no mask
  uint32_t rgb;
};

class ConversionTest : public testing::TestWithParam<ConversionCase> {};

TEST_P(ConversionTest, OnePixelFollowsTheFixedPointFormula) {
  const ConversionCase& c = GetParam();
  // A 16x16 picture is a single macroblock, so one mask byte covers it. All its samples are equal,
  // so the position of the pixel checked below does not matter.
  TestPicture picture(16, 16, 8, 8, c.y, c.cb, c.cr);
  Display display(16, 16);
  // A tint of -1 becomes 0xFF here but is not used, since the call then gets a null mask. The
  // NoTint case passes a real 0xFF byte, so both ways of asking for no tint are covered.
  const uint8_t mask = static_cast<uint8_t>(c.tint);
  DISP_ShowFrame(display.get(), &picture.view, c.flags, c.tint >= 0 ? &mask : nullptr, 1, 1);
  EXPECT_EQ(display.Frame(5, 9), c.rgb);
}

// Expected values computed by hand from R = y' + 1436 r', G = y' - 352 b' - 731 r',
// B = y' + 1815 b' (20 fraction bits), y' = 1225732 (Y - 16), b', r' = 1170 (C - 128).
INSTANTIATE_TEST_SUITE_P(
    KeloUtils, ConversionTest,
    testing::Values(ConversionCase{"MidGrey", 126, 128, 128, 7, -1, 0x808080},
                    ConversionCase{"Black", 16, 128, 128, 7, -1, 0x000000},
                    ConversionCase{"White", 235, 128, 128, 7, -1, 0xFFFFFF},
                    ConversionCase{"SaturatedRed", 81, 90, 240, 7, -1, 0xFF0000},
                    ConversionCase{"SaturatedGreen", 145, 54, 34, 7, -1, 0x00FF00},
                    ConversionCase{"LumaOnlyIsGrey", 81, 90, 240, 4, -1, 0x4B4B4B},
                    ConversionCase{"CrOnlyOverBlack", 81, 90, 240, 1, -1, 0xB30000},
                    ConversionCase{"CbOnlyOverBlack", 81, 90, 240, 2, -1, 0x000E00},
                    ConversionCase{"TintRed", 126, 128, 128, 7, 0, 0xBF8080},
                    ConversionCase{"TintGreen", 126, 128, 128, 7, 1, 0x80BF80},
                    ConversionCase{"TintBlue", 126, 128, 128, 7, 2, 0x8080BF},
                    ConversionCase{"TintInvertRedBlue", 126, 128, 128, 7, 3, 0x7F807F},
                    ConversionCase{"NoTint", 126, 128, 128, 7, 0xFF, 0x808080}),
    [](const testing::TestParamInfo<ConversionCase>& info) { return info.param.name; });

// The formula above, sample by sample.
uint32_t ExpectedPixel(int y, int cb, int cr, int flags) {
  // A component that is switched off adds zero, the same as luma 16 or chroma 128. Chroma alone is
  // therefore shown over black.
  const int luma = (flags & kDispLuma) ? 1225732 * (y - 16) : 0;
  const int b = (flags & kDispCb) ? 1170 * (cb - 128) : 0;
  const int r = (flags & kDispCr) ? 1170 * (cr - 128) : 0;
  // The shift drops the 20 fraction bits without rounding, and the clamp catches sums outside the
  // byte range. Luma 81 gives 1225732 * 65 = 79672580, which shifts to 75 (0x4B); a negative sum
  // ends as 0.
  const auto channel = [](int sum) { return static_cast<uint32_t>(std::clamp(sum >> 20, 0, 255)); };
  return channel(luma + 1436 * r) << 16 | channel(luma - 352 * b - 731 * r) << 8 |
         channel(luma + 1815 * b);
}

// Every sample of pictures of varied values, in widths that are no multiple of the converted
// blocks, in each chroma layout, with every component flag and at an offset in an image:
// the surface holds the formula's pixel.
TEST(KeloUtilsDisplay, EverySampleFollowsTheFormulaInEachLayout) {
  struct Layout {
    int chromaShiftX, chromaShiftY;  // -1: no chroma
  };
  for (const Layout layout : {Layout{1, 1}, Layout{1, 0}, Layout{0, 0}, Layout{-1, -1}}) {
    for (const int width : {1, 31, 77}) {
      const int height = 5;
      const bool chroma = layout.chromaShiftX >= 0;
      // Rounded up, so that an odd last column still has a chroma sample: width 77 at half
      // resolution gives 39, and width 1 gives 1. The height of 5 becomes 3 in the same way.
      const int chromaWidth =
          chroma ? (width + (1 << layout.chromaShiftX) - 1) >> layout.chromaShiftX : 0;
      const int chromaHeight =
          chroma ? (height + (1 << layout.chromaShiftY) - 1) >> layout.chromaShiftY : 0;
      TestPicture picture(width, height, chromaWidth, chromaHeight, 0, 0, 0);
      // The fixed seed is set again for each picture, so a failure repeats with the same samples.
      // The unsigned arithmetic wraps by definition, and the shift takes the high bits, which vary
      // better than the low ones in this kind of generator.
      uint32_t seed = 12345;
      const auto next = [&] {
        return static_cast<Sample>((seed = seed * 1103515245 + 12345) >> 23);
      };
      for (Sample& v : picture.luma) v = next();
      for (Sample& v : picture.cb) v = next();
      for (Sample& v : picture.cr) v = next();
      for (const int flags : {7, 4, 3, 1}) {
        // A new display for each flag value, so no pixel of an earlier conversion can satisfy a
        // check.
        Display display(width, height);
        DISP_ShowFrame(display.get(), &picture.view, flags, nullptr, 1, 1);
        // The image is larger by exactly the offset (3, 2), so the converted picture ends at its
        // last column and row. DISP_ConvertView takes no component flags, so its result is
        // compared only for flags 7.
        QImage image(width + 3, height + 2, QImage::Format_RGB32);
        if (flags == 7) DISP_ConvertView(&picture.view, &image, 3, 2);
        for (int y = 0; y < height; ++y)
          for (int x = 0; x < width; ++x) {
            // Index of the chroma sample that covers (x, y). In 4:2:0 at width 77, the last pixel
            // (76, 4) gives 2 * 39 + 38 = 116, the last of 117 samples. Without chroma the index
            // is -1 and the neutral value 128 is used instead.
            const int c =
                chroma ? (y >> layout.chromaShiftY) * chromaWidth + (x >> layout.chromaShiftX) : -1;
            const uint32_t expected =
                ExpectedPixel(picture.luma[y * width + x], c >= 0 ? picture.cb[c] : 128,
                              c >= 0 ? picture.cr[c] : 128, flags);
            ASSERT_EQ(display.Frame(x, y), expected)
                << width << " " << flags << " " << x << "," << y;
            if (flags == 7) {
              ASSERT_EQ(image.pixel(x + 3, y + 2) & 0xFFFFFFu, expected);
            }
          }
      }
    }
  }
}

// Mask bytes run row by row, so at two macroblocks per row, pixel (16, 0) takes byte 1 (red) and
// pixel (0, 16) byte 2 (green). The pixels (15, 15) and (31, 31) belong to the untinted
// macroblocks 0 and 3.
TEST(KeloUtilsDisplay, MaskByteOfEachMacroblockTintsOnlyItsSamples) {
  TestPicture picture(32, 32, 16, 16, 126, 128, 128);
  const uint8_t mask[4] = {0xFF, 0, 1, 0xFF};  // two macroblocks per row
  Display display(32, 32);
  DISP_ShowFrame(display.get(), &picture.view, 7, mask, 1, 1);
  EXPECT_EQ(display.Frame(15, 15), 0x808080u);
  EXPECT_EQ(display.Frame(16, 0), 0xBF8080u);
  EXPECT_EQ(display.Frame(0, 16), 0x80BF80u);
  EXPECT_EQ(display.Frame(31, 31), 0x808080u);
}

TEST(KeloUtilsDisplay, RepeatsWriteEachSampleTwiceInBothDirections) {
  TestPicture picture(8, 4, 4, 2, 16, 128, 128);
  picture.luma[1] = 235;  // sample (1, 0) white
  Display display(16, 8);
  DISP_ShowFrame(display.get(), &picture.view, 7, nullptr, 2, 2);
  for (int x : {2, 3})
    for (int y : {0, 1}) EXPECT_EQ(display.Frame(x, y), 0xFFFFFFu) << x << "," << y;
  // The three neighbours come from samples (0, 0), (2, 0) and (1, 1), which are black, so the
  // white block is exactly two pixels wide and high.
  EXPECT_EQ(display.Frame(1, 1), 0u);
  EXPECT_EQ(display.Frame(4, 0), 0u);
  EXPECT_EQ(display.Frame(2, 2), 0u);
}

TEST(KeloUtilsDisplay, RowsBelowThePictureBecomeWhiteUnlessTheRepeatFillsThem) {
  TestPicture field(16, 144, 8, 72, 16, 128, 128);
  Display display(16, 288);
  DISP_ShowFrame(display.get(), &field.view, 7, nullptr, 1, 2);
  EXPECT_EQ(display.Frame(0, 287), 0u);
  // The same display is used again on purpose: the call above left rows 144 to 287 black, so they
  // turn white only if this call writes them.
  DISP_ShowFrame(display.get(), &field.view, 7, nullptr, 1, 1);
  EXPECT_EQ(display.Frame(0, 143), 0u);
  EXPECT_EQ(display.Frame(0, 144), 0xFFFFFFu);
  EXPECT_EQ(display.Frame(15, 287), 0xFFFFFFu);
}

// Regression: chroma was read as 4:2:0 whatever the view, and 4:0:0 views had none at all.
TEST(KeloUtilsDisplay, ChromaIsReadWithTheViewsOwnGeometry) {
  TestPicture full(4, 4, 4, 4, 126, 128, 128);  // 4:4:4
  full.cr[1] = 240;                             // only column 1 of row 0 is red
  Display display(4, 4);
  DISP_ShowFrame(display.get(), &full.view, 7, nullptr, 1, 1);
  EXPECT_EQ(display.Frame(0, 0), 0x808080u);
  // Cr 240 over luma 126 drives red past 255, where it is clamped, and lowers green to 37 (0x25);
  // blue does not depend on Cr. With halved coordinates this pixel would read cr[0] and stay grey.
  EXPECT_EQ(display.Frame(1, 0), 0xFF2580u);
  EXPECT_EQ(display.Frame(1, 1), 0x808080u);

  TestPicture tall(4, 4, 2, 4, 126, 128, 128);  // 4:2:2: half width, full height
  tall.cr[2] = 240;                             // row 1, columns 0 and 1
  DISP_ShowFrame(display.get(), &tall.view, 7, nullptr, 1, 1);
  EXPECT_EQ(display.Frame(0, 0), 0x808080u);
  // Row 1 has its own chroma row here, so the index is 1 * 2 + 0 = 2. Halving the row as in 4:2:0
  // would read cr[0] and give grey.
  EXPECT_EQ(display.Frame(1, 1), 0xFF2580u);
  EXPECT_EQ(display.Frame(2, 1), 0x808080u);

  TestPicture grey(4, 4, 0, 0, 81, 0, 0);  // 4:0:0
  DISP_ShowFrame(display.get(), &grey.view, 7, nullptr, 1, 1);
  EXPECT_EQ(display.Frame(3, 3), 0x4B4B4Bu);
}

TEST(KeloUtilsDisplay, RectangleLeavesItsCornersAndClampsItsRightEdge) {
  Display display(32, 32);
  // The far edges lie at x + width and y + height, so this outline touches columns and rows 0 and
  // 16. The colour is plain 0xRRGGBB, unlike that of DISP_DrawLine.
  DISP_DrawRect(display.get(), 0, 0, 16, 16, 0x123456);
  for (int i = 1; i < 16; ++i) {
    EXPECT_EQ(display.Composition(0, i), 0x123456u);
    EXPECT_EQ(display.Composition(16, i), 0x123456u);
    EXPECT_EQ(display.Composition(i, 0), 0x123456u);
    EXPECT_EQ(display.Composition(i, 16), 0x123456u);
  }
  for (int corner : {0, 16}) {
    EXPECT_EQ(display.Composition(corner, 0), 0xFFFFFFu);
    EXPECT_EQ(display.Composition(corner, 16), 0xFFFFFFu);
  }
  // The right edge would fall at 24 + 16 = 40, outside the 32 columns, and is drawn in column 31
  // instead.
  DISP_DrawRect(display.get(), 24, 20, 16, 8, 0x00FF00);
  EXPECT_EQ(display.Composition(31, 21), 0x00FF00u);
  EXPECT_EQ(display.Composition(31, 27), 0x00FF00u);
  // Pixels far outside the surface are not written anywhere.
  DISP_DrawRect(display.get(), -40, -40, 100, 100, 0x0000FF);
  DISP_DrawPixel(display.get(), 500, 500, 0x0000FF);
  EXPECT_EQ(display.Composition(10, 10), 0xFFFFFFu);
}

TEST(KeloUtilsDisplay, LineTakesAColourReferenceExcludesItsEndAndMarksItsStart) {
  Display display(8, 4);
  DISP_DrawLine(display.get(), 0, 1, 4, 1, 0x0000FF, 1);  // colour reference red
  EXPECT_EQ(display.Composition(0, 1), 0x00FFFFu);        // reference 0xFFFF00 is cyan
  // A colour reference keeps red in its low byte, so 0x0000FF reads back from the surface as
  // 0xFF0000.
  for (int x = 1; x < 4; ++x) EXPECT_EQ(display.Composition(x, 1), 0xFF0000u);
  EXPECT_EQ(display.Composition(4, 1), 0xFFFFFFu);
}

TEST(KeloUtilsDisplay, UpdateVideoAndPresentCopyTheSurfaces) {
  TestPicture picture(8, 8, 4, 4, 16, 128, 128);
  Display display(8, 8);
  DISP_ShowFrame(display.get(), &picture.view, 7, nullptr, 1, 1);
  DISP_UpdateVideo(display.get());
  EXPECT_EQ(display.Composition(7, 7), 0u);
  // A null rectangle fills the whole composition. The white replaces the black copied before, and
  // the next DISP_UpdateVideo copies the frame surface over it again.
  DISP_FillRect(display.get(), 0xFFFFFFFFu, nullptr);
  EXPECT_EQ(display.Composition(3, 3), 0xFFFFFFu);
  DISP_UpdateVideo(display.get());
  const DispRect part{2, 2, 6, 5};
  EXPECT_EQ(DISP_UpdateRect(display.get(), &part), 1);
  const QImage* primary = DISP_GetSurface(display.get(), kDispPrimary);
  ASSERT_NE(primary, nullptr);
  // The right and bottom of a DispRect are exclusive: 6 - 2 = 4 columns and 5 - 2 = 3 rows.
  EXPECT_EQ(primary->size(), QSize(4, 3));
  DISP_CloseVideo(display.get());
  EXPECT_EQ(DISP_GetSurface(display.get(), kDispFrame), nullptr);
  EXPECT_EQ(DISP_GetW(display.get()), 0);
}

TEST(KeloUtilsDisplay, CallsWithoutHandleOrSurfacesDoNothing) {
  TestPicture picture(8, 8, 4, 4, 16, 128, 128);
  EXPECT_EQ(DISP_ShowFrame(nullptr, &picture.view, 7, nullptr, 1, 1), 0);
  DispHandle* handle = DISP_GetHandle();
  // Without a widget the handle stays uninitialised, so the DISP_InitVideo call that follows must
  // fail even though its size is valid.
  EXPECT_EQ(DISP_Init(handle, nullptr), 0);
  EXPECT_EQ(DISP_InitVideo(handle, 0, 0, 8, 8), 0);  // not initialised
  QWidget window;
  EXPECT_EQ(DISP_Init(handle, &window), 1);
  // The handle is bound to a widget from here on, so these two calls are refused for their
  // arguments alone: a zero width and a negative position. No surfaces exist afterwards, which is
  // the state the calls below need.
  EXPECT_EQ(DISP_InitVideo(handle, 0, 0, 0, 8), 0);
  EXPECT_EQ(DISP_InitVideo(handle, -1, 0, 8, 8), 0);
  EXPECT_EQ(DISP_UpdateRect(handle, nullptr), 0);
  DISP_DrawRect(handle, 0, 0, 4, 4, 0);
  DISP_TextOut(handle, 0, 0, 0, 10, L"12");
  // Release takes the address of the handle so that it can reset the caller's pointer to null.
  DISP_ReleaseHandle(&handle);
  EXPECT_EQ(handle, nullptr);
}

TEST(KeloUtilsDisplay, StockColoursOfTheTableAndComputedOnes) {
  const std::pair<int, uint32_t> cases[] = {{0, 0x00FF00},  {1, 0x0000FF},  {2, 0xFF00FF},
                                            {8, 0x004080},  {9, 0x285209},  {10, 0x0A321D},
                                            {12, 0x183848}, {16, 0x204080}, {-1, 0xFF0012}};
  for (const auto& [index, colour] : cases) EXPECT_EQ(DISP_GetStockColor(index), colour) << index;
}

}  // namespace
}  // namespace kelo
