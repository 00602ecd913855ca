// The reference YUV file of a session: the original frame and difference stages of the views
// and macroblock samples, and the PSNR, on the decoded output of a committed 64x48 stream.
#include "engine/reference_yuv.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/accessors.h"
#include "engine/session.h"
#include "tests/support/temp_dir.h"

namespace kelo {
namespace {

const std::string kStream = std::string(KELO_TEST_DATA) + "/sei/hrd_pic_struct.264";
constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr int kFrameSize = kWidth * kHeight * 3 / 2;

// Files of this process: ctest runs every test as a process of its own, in parallel.
std::string TempFile(const std::string& suffix) {
  return ProgramTempDir() + "/reference_yuv_" + std::to_string(getpid()) + suffix;
}

std::string SyntaxPath() {
  return TempFile("_sei.txt");
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

class ReferenceYuvTest : public testing::Test {
 protected:
  // The decoded output of every picture, as the YUV output writes it.
  static void SetUpTestSuite() {
    decodedPath_ = TempFile("_decoded.yuv");
    AnalysisSession s;
    ASSERT_EQ(s.Open(kStream, 0, SyntaxPath().c_str()), 1);
    ASSERT_EQ(s.OpenYuvOutput(decodedPath_.c_str()), 1);
    while (s.NextPicture() == 0) {
    }
    s.OpenYuvOutput(nullptr);
  }

  // Opens the stream, steps to its first picture and opens `reference`.
  void OpenWithReference(const std::vector<uint8_t>& reference) {
    const std::string path = TempFile("_ref.yuv");
    WriteFile(path, reference);
    ASSERT_EQ(session_.Open(kStream, 0, SyntaxPath().c_str()), 1);
    ASSERT_EQ(session_.NextPicture(), 0);
    ASSERT_EQ(EngineOpenReferenceYuv(&session_, path.c_str()), 1);
  }

  static std::string decodedPath_;
  AnalysisSession session_;
  int block_[769] = {};
};

std::string ReferenceYuvTest::decodedPath_;

TEST_F(ReferenceYuvTest, DecodedOutputAsReferenceIsIdentical) {
  const std::vector<uint8_t> decoded = ReadFile(decodedPath_);
  ASSERT_EQ(decoded.size(), 10u * kFrameSize);
  OpenWithReference(decoded);
  for (int picture = 1; picture <= 10; ++picture) {
    const PictureView reference = EngineGetView(&session_, kViewReference, 0);
    const PictureView final = EngineGetView(&session_, kStageFinal, 0);
    EXPECT_EQ(reference.numbers, picture);
    EXPECT_TRUE(std::isinf(CalcPsnr(reference, final))) << "picture " << picture;
    const PictureView difference = EngineGetView(&session_, kViewDifference, 0);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) ASSERT_EQ(difference.luma[y * difference.stride + x], 128);
    for (int y = 0; y < kHeight / 2; ++y)
      for (int x = 0; x < kWidth / 2; ++x)
        ASSERT_EQ(difference.chroma[1][y * difference.chromaStride + x], 128);
    ASSERT_EQ(EngineGetMbSamples(&session_, 16, 16, kStageDifference, 0, block_), 1);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(block_[i], 0);
    if (picture < 10) {
      ASSERT_EQ(session_.NextPicture(), 0);
    }
  }
}

TEST_F(ReferenceYuvTest, OneChangedSampleGivesTheHandComputedPsnrAndWraps) {
  std::vector<uint8_t> reference = ReadFile(decodedPath_);
  ASSERT_EQ(reference.size(), 10u * kFrameSize);
  const int decoded = reference[0];
  ASSERT_LT(decoded, 240);
  reference[0] = static_cast<uint8_t>(decoded + 16);  // luma (0, 0) of picture 1
  OpenWithReference(reference);
  // One difference of 16 over 64 * 48 + 2 * 32 * 24 = 4608 samples: mse = 256 / 4608 = 1 / 18,
  // PSNR = 10 log10(255^2 * 18) = 60.6835 dB.
  const float psnr = CalcPsnr(EngineGetView(&session_, kViewReference, 0),
                              EngineGetView(&session_, kStageFinal, 0));
  EXPECT_NEAR(psnr, 60.6835f, 1e-3f);
  // (16 * 8 + 128) mod 256 = 0 in the difference picture; the macroblock stage shows -16.
  EXPECT_EQ(EngineGetView(&session_, kViewDifference, 0).luma[0], 0);
  ASSERT_EQ(EngineGetMbSamples(&session_, 0, 0, kStageDifference, 0, block_), 1);
  EXPECT_EQ(block_[0], -16);
  EXPECT_EQ(block_[1], 0);
  ASSERT_EQ(EngineGetMbSamples(&session_, 0, 0, kStageReference, 0, block_), 1);
  EXPECT_EQ(block_[0], decoded + 16);
}

TEST_F(ReferenceYuvTest, PictureNReadsTheFrameAtItsOffset) {
  // Frame n of the reference holds the sample value n everywhere.
  std::vector<uint8_t> reference(3u * kFrameSize);
  for (int n = 0; n < 3; ++n)
    std::fill(reference.begin() + n * kFrameSize, reference.begin() + (n + 1) * kFrameSize,
              static_cast<uint8_t>(n + 1));
  OpenWithReference(reference);
  ASSERT_EQ(session_.NextPicture(), 0);
  ASSERT_EQ(session_.NextPicture(), 0);
  ASSERT_EQ(EngineGetCurrentNumber(&session_), 3);
  ASSERT_EQ(EngineGetMbSamples(&session_, 32, 16, kStageReference, 0, block_), 1);
  EXPECT_EQ(block_[0], 3);
  EXPECT_EQ(block_[256], 3);  // Cb
  // Past the end of the file the frame is not there: zeros, and no error.
  ASSERT_EQ(session_.NextPicture(), 0);
  ASSERT_EQ(EngineGetMbSamples(&session_, 0, 0, kStageReference, 0, block_), 1);
  EXPECT_EQ(block_[0], 0);
}

const std::string kWideStream = std::string(KELO_TEST_DATA) + "/wide/cavlc_intra.264";
constexpr int kWideSamples = 176 * 144 * 3 / 2;  // of one picture

// The reference file of the 10-bit stream: its decoded pictures with the first luma sample
// raised by 16, whose decoded value is returned in `decoded`.
std::string WideReferenceFile(int* decoded) {
  const std::string decodedPath = TempFile("_wide_decoded.yuv");
  {
    AnalysisSession s;
    EXPECT_EQ(s.Open(kWideStream, 0, SyntaxPath().c_str()), 1);
    EXPECT_EQ(s.OpenYuvOutput(decodedPath.c_str()), 1);
    while (s.NextPicture() == 0) {
    }
    s.OpenYuvOutput(nullptr);
  }
  std::vector<uint8_t> reference = ReadFile(decodedPath);
  EXPECT_EQ(reference.size(), 3u * 2 * kWideSamples);
  const int value = reference[0] | reference[1] << 8;
  EXPECT_LT(value, 1000);
  reference[0] = static_cast<uint8_t>((value + 16) & 0xFF);
  reference[1] = static_cast<uint8_t>((value + 16) >> 8);
  const std::string path = TempFile("_wide_ref.yuv");
  WriteFile(path, reference);
  *decoded = value;
  return path;
}

// A 10-bit stream: the reference file has the YUV output's layout of 16-bit little-endian
// samples, the PSNR the peak 1023, and the difference its offset 512 without wrapping.
TEST(WideReferenceYuv, OneChangedSampleGivesThePsnrOfTenBitSamples) {
  int decoded = 0;
  const std::string path = WideReferenceFile(&decoded);
  AnalysisSession session;
  ASSERT_EQ(session.Open(kWideStream, 0, SyntaxPath().c_str()), 1);
  ASSERT_EQ(session.NextPicture(), 0);
  ASSERT_EQ(EngineOpenReferenceYuv(&session, path.c_str()), 1);
  const PictureView final = EngineGetView(&session, kStageFinal, 0);
  const PictureView original = EngineGetView(&session, kViewReference, 0);
  ASSERT_NE(original.wideLuma, nullptr);
  EXPECT_EQ(original.wideLuma[0], decoded + 16);
  EXPECT_EQ(original.luma[0], (decoded + 16) >> 2);  // its display copy
  // mse = 16^2 / kWideSamples: PSNR = 20 log10(1023) + 10 log10(kWideSamples / 256).
  const double expected = 20 * std::log10(1023.0) + 10 * std::log10(kWideSamples / 256.0);
  EXPECT_NEAR(CalcPsnr(original, final), expected, 1e-3);
  const PictureView difference = EngineGetView(&session, kViewDifference, 0);
  EXPECT_EQ(difference.wideLuma[0], 16 * 8 + 512);
  EXPECT_EQ(difference.wideLuma[1], 512);
  int block[769];
  ASSERT_EQ(EngineGetMbSamples(&session, 0, 0, kStageDifference, 0, block), 1);
  EXPECT_EQ(block[0], 16);
  EXPECT_EQ(block[1], 0);
}

// The display window maps a range of 10-bit values to the whole 8-bit range.
TEST(WideReferenceYuv, DisplayWindowMapsItsRangeToTheDisplay) {
  AnalysisSession session;
  ASSERT_EQ(session.Open(kWideStream, 0, SyntaxPath().c_str()), 1);
  ASSERT_EQ(session.NextPicture(), 0);
  const PictureView shifted = EngineGetView(&session, kStageFinal, 0);
  const int v = shifted.wideLuma[0];
  EXPECT_EQ(shifted.luma[0], v >> 2);
  EngineSetDisplayWindow(&session, v - 10, v + 10);
  const PictureView windowed = EngineGetView(&session, kStageFinal, 0);
  EXPECT_EQ(windowed.luma[0], 128);  // (10 * 255 + 10) / 20
  EXPECT_EQ(windowed.wideLuma[0], v);
  int below = 0, above = 0;
  for (int x = 0; x < windowed.width; ++x) {
    below += windowed.wideLuma[x] <= v - 10 && windowed.luma[x] == 0;
    above += windowed.wideLuma[x] >= v + 10 && windowed.luma[x] == 255;
  }
  int outside = 0;
  for (int x = 0; x < windowed.width; ++x)
    outside += windowed.wideLuma[x] <= v - 10 || windowed.wideLuma[x] >= v + 10;
  EXPECT_EQ(below + above, outside);
  EngineSetDisplayWindow(&session, 0, 0);
  EXPECT_EQ(EngineGetView(&session, kStageFinal, 0).luma[0], v >> 2);
}

// The views of the reference file follow the window too: the frames held are shown again with
// a new window, and the difference (offset 512) can be stretched around its middle.
TEST(WideReferenceYuv, ReferenceViewsFollowTheDisplayWindow) {
  int decoded = 0;
  const std::string path = WideReferenceFile(&decoded);
  AnalysisSession session;
  ASSERT_EQ(session.Open(kWideStream, 0, SyntaxPath().c_str()), 1);
  ASSERT_EQ(session.NextPicture(), 0);
  ASSERT_EQ(EngineOpenReferenceYuv(&session, path.c_str()), 1);
  EXPECT_EQ(EngineGetView(&session, kViewReference, 0).luma[0], (decoded + 16) >> 2);
  EXPECT_EQ(EngineGetView(&session, kViewDifference, 0).luma[0], (16 * 8 + 512) >> 2);
  EngineSetDisplayWindow(&session, decoded, decoded + 32);
  EXPECT_EQ(EngineGetView(&session, kViewReference, 0).luma[0], 128);  // (16 * 255 + 16) / 32
  EngineSetDisplayWindow(&session, 512 - 128, 512 + 128);
  const PictureView difference = EngineGetView(&session, kViewDifference, 0);
  EXPECT_EQ(difference.luma[0], 255);  // 640: the top of the window
  EXPECT_EQ(difference.luma[1], 128);  // 512: no difference, (128 * 255 + 128) / 256
  EngineSetDisplayWindow(&session, 0, 0);
  EXPECT_EQ(EngineGetView(&session, kViewReference, 0).luma[0], (decoded + 16) >> 2);
}

TEST_F(ReferenceYuvTest, WithoutReferenceTheStagesAreNotAvailable) {
  ASSERT_EQ(session_.Open(kStream, 0, SyntaxPath().c_str()), 1);
  ASSERT_EQ(session_.NextPicture(), 0);
  EXPECT_EQ(EngineOpenReferenceYuv(&session_, "/nonexistent/reference.yuv"), 0);
  EXPECT_EQ(EngineGetMbSamples(&session_, 0, 0, kStageReference, 0, block_), 0);
  EXPECT_EQ(EngineGetMbSamples(&session_, 0, 0, kStageDifference, 0, block_), 0);
  // The view stages stay the Final view.
  EXPECT_EQ(EngineGetView(&session_, kViewReference, 0).luma,
            EngineGetView(&session_, kStageFinal, 0).luma);
  EXPECT_EQ(EngineOpenReferenceYuv(&session_, nullptr), 0);
}

}  // namespace
}  // namespace kelo
