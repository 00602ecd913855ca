// YUV frames of a stated size and format, and the per-macroblock differences the window's
// difference map shows: a changed luma or chroma sample counts in the macroblock that covers
// it and in no other.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "ui/text/picture_compare.h"

namespace kelo {
namespace {

// Two 32x32 frames of a format: frame f holds the value 10 * f + plane everywhere.
std::string WriteFrames(const std::string& name, int formatCode, std::vector<uint8_t>* bytes) {
  const int chroma = formatCode == 3 ? 0 : formatCode == 2 ? 1024 : formatCode == 1 ? 512 : 256;
  bytes->clear();
  for (int f = 0; f < 2; ++f) {
    bytes->insert(bytes->end(), 1024, static_cast<uint8_t>(10 * f));
    for (int c = 1; c <= 2; ++c)
      bytes->insert(bytes->end(), chroma, static_cast<uint8_t>(10 * f + c));
  }
  const std::string path = ProgramTempDir() + "/" + name;
  std::FILE* out = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes->data(), 1, bytes->size(), out);
  std::fclose(out);
  return path;
}

TEST(YuvFrames, FramesOfEachFormat) {
  struct Case {
    int formatCode, chromaWidth, chromaHeight;
  };
  for (const Case c : {Case{0, 16, 16}, Case{1, 16, 32}, Case{2, 32, 32}, Case{3, 0, 0}}) {
    std::vector<uint8_t> bytes;
    YuvFrames frames;
    ASSERT_TRUE(frames.Open(WriteFrames("frames.yuv", c.formatCode, &bytes), 32, 32, c.formatCode));
    EXPECT_EQ(frames.frameCount(), 2);
    const PictureView second = frames.Frame(1);
    ASSERT_NE(second.luma, nullptr);
    EXPECT_EQ(second.chromaWidth, c.chromaWidth);
    EXPECT_EQ(second.chromaHeight, c.chromaHeight);
    EXPECT_EQ(second.luma[31 * second.stride + 31], 10);
    if (c.formatCode != 3) {
      EXPECT_EQ(second.chroma[1][(c.chromaHeight - 1) * second.chromaStride + c.chromaWidth - 1],
                12);
    } else {
      EXPECT_EQ(second.chroma[0], nullptr);
    }
    EXPECT_EQ(frames.Frame(2).luma, nullptr);  // past the end
  }
  YuvFrames odd;
  EXPECT_FALSE(odd.Open(ProgramTempDir() + "/frames.yuv", 33, 32, 0));
  EXPECT_FALSE(odd.Open(ProgramTempDir() + "/missing.yuv", 32, 32, 0));
}

TEST(MacroblockDifferences, ChangedSamplesCountInTheirMacroblock) {
  std::vector<uint8_t> bytes;
  YuvFrames a, b;
  ASSERT_TRUE(a.Open(WriteFrames("a.yuv", 0, &bytes), 32, 32, 0));
  bytes[17 * 32 + 20] += 3;             // luma (20, 17): macroblock (1, 1)
  bytes[1024 + 256 + 2 * 16 + 9] += 2;  // Cr (9, 2): macroblock (1, 0)
  const std::string path = ProgramTempDir() + "/b.yuv";
  std::FILE* out = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
  ASSERT_TRUE(b.Open(path, 32, 32, 0));
  const PictureView viewA = a.Frame(0);
  std::vector<Sample> copy(viewA.luma, viewA.luma + 1024 + 512);
  PictureView held = viewA;  // a's frame kept while b's is read
  held.luma = copy.data();
  held.chroma[0] = copy.data() + 1024;
  held.chroma[1] = copy.data() + 1280;
  EXPECT_EQ(MacroblockDifferences(held, b.Frame(0)), (std::vector<uint64_t>{0, 4, 0, 9}));
  PictureView smaller = held;
  smaller.width = 16;
  EXPECT_TRUE(MacroblockDifferences(smaller, b.Frame(0)).empty());
  const PicturePsnr psnr = ComparePictureViews(held, b.Frame(0));
  EXPECT_FALSE(psnr.identical);
  EXPECT_TRUE(std::isinf(psnr.plane[1]));
}

}  // namespace
}  // namespace kelo
