// The A/B Compare panel: a stream against itself, against its own YUV output with one sample
// changed in one picture (the first divergence goes to that picture and macroblock, the map
// frames that macroblock only), and against a copy that starts at its second IDR picture (the
// pairs line up by POC, not by display number).
#include "ui/qt/compare_panel.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "kelo_utils.h"
#include "ui/qt/panels.h"
#include "window_helpers.h"

namespace kelo {
namespace {

using testing_window::DataPath;
using testing_window::WindowFixture;

// 176x144 (11x9 macroblocks), 12 pictures; the second IDR picture is picture 9, its SPS
// starts with the start code at byte 8893.
const std::string kStream = DataPath("streams/p_multiref.264");
constexpr int kWidthMbs = 11;
constexpr int64_t kSecondIdrStart = 8893;
// Y, Cb and Cr at their middle value, converted.
const QRgb kNeutralGrey = qRgb(130, 130, 130);

std::vector<char> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class ComparePanelTest : public ::testing::Test, public WindowFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(window().OpenStream(kStream, 0));
    ShowPanelOf(&panel());
  }
  ComparePanel& panel() { return *window().comparePanel(); }
  long Differing() {
    return std::count_if(panel().differences().begin(), panel().differences().end(),
                         [](uint64_t d) { return d != 0; });
  }
};

TEST_F(ComparePanelTest, StreamAgainstItselfIsIdentical) {
  ASSERT_TRUE(panel().OpenStreamB(kStream, 0));
  EXPECT_EQ(panel().pictureB(), 1);
  EXPECT_EQ(panel().psnrText(), "Identical");
  EXPECT_EQ(panel().differences().size(), 99u);
  EXPECT_EQ(Differing(), 0);
  EXPECT_EQ(panel().image().width(), 2 * 176 + 4);
  window().GoToPicture(7);
  EXPECT_EQ(panel().pictureB(), 7);
  EXPECT_EQ(panel().psnrText(), "Identical");
  panel().FindFirstDivergence();
  EXPECT_EQ(panel().resultText(), "Identical: 12 pictures");
}

TEST_F(ComparePanelTest, YuvWithOneChangedSampleDivergesAtItsPictureAndMacroblock) {
  const std::string yuv = TempPath("a.yuv");
  ASSERT_EQ(
      std::system(
          (std::string(KELO_CLI_PATH) + " yuv " + kStream + " -o " + yuv + " 2>/dev/null").c_str()),
      0);
  std::vector<char> bytes = ReadBytes(yuv);
  const size_t frame = 176 * 144 * 3 / 2;
  ASSERT_EQ(bytes.size(), 12 * frame);
  bytes[4 * frame + 20 * 176 + 40] ^= 0x10;  // picture 5, luma (40, 20): macroblock (2, 1)
  WriteBytes(yuv, bytes);

  ASSERT_TRUE(panel().OpenYuvB(yuv, 176, 144, 0));
  EXPECT_EQ(panel().psnrText(), "Identical");
  panel().FindFirstDivergence();
  EXPECT_EQ(panel().resultText(), "First divergence: picture 5, macroblock 13 (2,1), stage final");
  EXPECT_EQ(window().state().currentPicture, 5);
  EXPECT_EQ(window().state().selX / 16, 2);
  EXPECT_EQ(window().state().selY / 16, 1);
  EXPECT_EQ(panel().pictureB(), 5);
  ASSERT_EQ(Differing(), 1);
  EXPECT_NE(panel().differences()[1 * kWidthMbs + 2], 0u);
  EXPECT_TRUE(panel().psnrText().startsWith("PSNR Y ")) << panel().psnrText().toStdString();
  EXPECT_TRUE(panel().psnrText().endsWith("1 of 99 macroblocks differ"));

  // The difference picture: equal samples neutral grey, the changed one 16 apart, eight times.
  panel().mode()->setCurrentIndex(ComparePanel::kDifference);
  ASSERT_EQ(panel().image().width(), 176);
  const QRgb changed = panel().image().pixel(40, 20);
  EXPECT_EQ(panel().image().pixel(41, 20), kNeutralGrey);
  EXPECT_TRUE(changed == qRgb(0, 0, 0) || changed == qRgb(255, 255, 255)) << std::hex << changed;
}

// Both views are in colour: side by side each picture as the window converts it, and the
// difference of a chroma sample tints its place.
TEST_F(ComparePanelTest, SideBySideAndDifferenceAreInColour) {
  const std::string yuv = TempPath("a.yuv");
  ASSERT_EQ(
      std::system(
          (std::string(KELO_CLI_PATH) + " yuv " + kStream + " -o " + yuv + " 2>/dev/null").c_str()),
      0);
  std::vector<char> bytes = ReadBytes(yuv);
  const size_t frame = 176 * 144 * 3 / 2;
  ASSERT_EQ(bytes.size(), 12 * frame);
  bytes[176 * 144 + 10 * 88 + 30] ^= 0x10;  // picture 1, Cb (30, 10): luma (60, 20)
  WriteBytes(yuv, bytes);
  ASSERT_TRUE(panel().OpenYuvB(yuv, 176, 144, 0));
  EXPECT_TRUE(panel().psnrText().startsWith("PSNR Y inf Cb ")) << panel().psnrText().toStdString();

  // Outside the framed macroblock (3, 1) both halves are the window's picture.
  const QImage shown = DISP_GetSurface(window().display(), kDispFrame)->copy(0, 0, 176, 144);
  const QImage a = panel().image().copy(0, 0, 176, 144);
  const QImage b = panel().image().copy(176 + 4, 0, 176, 144);
  for (const QRect outside : {QRect(0, 0, 176, 16), QRect(0, 32, 176, 112), QRect(0, 16, 48, 16)}) {
    EXPECT_EQ(a.copy(outside), shown.copy(outside));
    EXPECT_EQ(b.copy(outside), shown.copy(outside));
  }
  EXPECT_EQ(a.pixel(48, 16), qRgb(255, 40, 40));
  EXPECT_NE(b.pixel(60, 20), shown.pixel(60, 20));  // the changed Cb sample
  EXPECT_EQ(a.pixel(60, 20), shown.pixel(60, 20));

  panel().mode()->setCurrentIndex(ComparePanel::kDifference);
  EXPECT_EQ(panel().image().pixel(0, 0), kNeutralGrey);
  for (const QPoint at : {QPoint(60, 20), QPoint(61, 21)}) {
    const QRgb tinted = panel().image().pixel(at);
    EXPECT_NE(qBlue(tinted), qRed(tinted)) << at.x();  // Cb moves blue most
    EXPECT_NE(tinted, kNeutralGrey);
  }
}

TEST_F(ComparePanelTest, PicturesLineUpByPocWhenBStartsLater) {
  std::vector<char> bytes = ReadBytes(kStream);
  bytes.erase(bytes.begin(), bytes.begin() + kSecondIdrStart);
  const std::string later = TempPath("later.264");
  WriteBytes(later, bytes);
  ASSERT_TRUE(panel().OpenStreamB(later, 0));
  window().GoToPicture(10);
  EXPECT_EQ(panel().pictureB(), 0);
  EXPECT_TRUE(panel().pairText().endsWith("B has no picture to go with it"));
  panel().alignment()->setCurrentIndex(ComparePanel::kByPoc);
  EXPECT_EQ(panel().pictureB(), 2);
  EXPECT_EQ(panel().psnrText(), "Identical");
  window().GoToPicture(9);
  EXPECT_EQ(panel().pictureB(), 1);
  EXPECT_EQ(panel().psnrText(), "Identical");
  // By display number B's picture 1 goes with A's picture 1: they differ.
  window().GoToPicture(1);
  panel().alignment()->setCurrentIndex(ComparePanel::kByDisplayNumber);
  EXPECT_EQ(panel().pictureB(), 1);
  EXPECT_NE(panel().psnrText(), "Identical");
  panel().FindFirstDivergence();
  EXPECT_TRUE(panel().resultText().startsWith("First divergence: picture 1, macroblock "))
      << panel().resultText().toStdString();
}

}  // namespace
}  // namespace kelo
