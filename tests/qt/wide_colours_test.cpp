// The window shows a 10-bit 4:2:2 picture in the colours of the reference decoder's RGB
// conversion: every picture of the fixture on the frame surface against ffmpeg's rgb24 frames.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#include "kelo_utils.h"
#include "support/external_tools.h"
#include "ui/qt/commands.h"
#include "window_helpers.h"

namespace kelo {
namespace {

using testing_window::DataPath;
using testing_window::WindowFixture;

class WideColoursTest : public ::testing::Test, public WindowFixture {};

// The PSNR of the frame surface's RGB against one rgb24 frame, over the three channels.
double RgbPsnr(const QImage& shown, const uint8_t* rgb) {
  double squares = 0;
  for (int y = 0; y < shown.height(); ++y) {
    for (int x = 0; x < shown.width(); ++x) {
      const QRgb pixel = shown.pixel(x, y);
      const uint8_t* want = rgb + 3 * (static_cast<size_t>(y) * shown.width() + x);
      const int d[3] = {qRed(pixel) - want[0], qGreen(pixel) - want[1], qBlue(pixel) - want[2]};
      for (int e : d) squares += e * e;
    }
  }
  const double mse = squares / (3.0 * shown.width() * shown.height());
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Both convert with the BT.601 studio-range matrix and take each chroma sample for the two
// luma samples it covers, but the window shifts the 10-bit samples down to 8 bits before its
// 20-bit fixed-point conversion, while ffmpeg converts from the 10-bit samples and rounds in
// its own way: about 47 dB over R, G and B. The bound of 42 dB is below that and above the
// faults it guards against (measured on this fixture): a BT.709 matrix 25 dB, full-range
// samples 25 dB, the chroma of a 4:2:0 picture (every second chroma row) 37 dB, Cb and Cr
// swapped 5 dB.
TEST_F(WideColoursTest, A422PictureMatchesTheReferenceRgbConversion) {
  KELO_REQUIRE_TOOLS("ffmpeg");
  const std::string stream = DataPath("wide/cabac_422_intra.264");
  const std::string rgbPath = TempPath("reference.rgb");
  ASSERT_TRUE(RunTool("ffmpeg -nostdin -v error -i '" + stream +
                      "' -pix_fmt rgb24 -f rawvideo -y '" + rgbPath + "'"));
  std::ifstream in(rgbPath, std::ios::binary);
  const std::vector<uint8_t> rgb{std::istreambuf_iterator<char>(in), {}};
  constexpr int kWidth = 176, kHeight = 144, kPictures = 3;
  const size_t frameBytes = 3u * kWidth * kHeight;
  ASSERT_EQ(rgb.size(), kPictures * frameBytes);

  ASSERT_TRUE(window().OpenStream(stream, 0));
  window().action(kCmdMbRect)->trigger();  // no selection frame over the picture
  for (int picture = 0; picture < kPictures; ++picture) {
    if (picture > 0) StepCommand(kCmdStepForward);
    ASSERT_EQ(window().state().currentPicture, picture + 1);
    const QImage shown =
        DISP_GetSurface(window().display(), kDispFrame)->copy(0, 0, kWidth, kHeight);
    const double psnr = RgbPsnr(shown, rgb.data() + picture * frameBytes);
    EXPECT_GE(psnr, 42.0) << "picture " << picture + 1;
  }
}

}  // namespace
}  // namespace kelo
