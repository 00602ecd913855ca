#include "ui/text/pixel_info_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "engine/accessors.h"
#include "engine/reference_yuv.h"
#include "tests/text/info_text_helpers.h"

namespace kelo {
namespace {

// The numbers of the rows of one table ("Y", "U" or "V") of a Pixel Info text, in order.
std::vector<int> TableValues(const std::string& text, const std::string& name) {
  const std::string heading = "====================== " + name + " Data ======================\r\n";
  size_t at = text.find(heading);
  std::vector<int> values;
  if (at == std::string::npos) return values;
  std::istringstream in(text.substr(at + heading.size()));
  std::string line;
  while (std::getline(in, line) && (line.rfind("+", 0) == 0 || line.rfind("|", 0) == 0)) {
    if (line[0] != '|') continue;
    for (char& c : line)
      if (c == '|' || c == ',') c = ' ';
    std::istringstream numbers(line);
    int v = 0;
    while (numbers >> v) values.push_back(v);
  }
  return values;
}

std::string Text(const std::string& stream, int picture, int mbX, int mbY, int stage,
                 bool referenceOpen = false, int fieldSel = 0) {
  FixtureSession f(stream);
  EXPECT_TRUE(f.StepTo(picture));
  return PixelInfoText(&f.session, {fieldSel, mbX, mbY}, stage, referenceOpen);
}

// Checked against the Pixel Info layout: the heading line, the 8x8 transform line, the table
// heading, a border of 32 dashes per group of 8 values of width 4, rows of "%3d," values.
TEST(PixelInfoText, FinalStageOfAn8x8TransformMacroblock) {
  const std::string text = Text("high_ipb.264", 1, 1, 1, kStageFinal);
  const std::string border = "+" + std::string(32, '-') + "+" + std::string(32, '-') + "+\r\n";
  EXPECT_EQ(text.substr(0, 200),
            ("Frame: 1, MB Position: 1, 1\r\n"
             "Luma Coef is using 8x8 IDCT transform.\r\n"
             "\r\n====================== Y Data ======================\r\n" +
             border + "| 56, 56, 55, 55, 52, 51, 49, 49,| 48, 49, 51, 49, 52, 53, 54, 53,|\r\n")
                .substr(0, 200));
  // Borders before rows 0 and 8 and after the last row; chroma in groups of 4 values.
  EXPECT_NE(text.find("| 47, 47, 45, 44, 46, 50, 59, 62,| 63, 62, 63, 63, 61, 60, 57, 56,|\r\n" +
                      border + "\r\n====================== U Data ======================\r\n" +
                      "+----------------+----------------+\r\n"),
            std::string::npos);
}

// A 10-bit picture shows its true sample values, in the wide columns.
TEST(PixelInfoText, TenBitSamplesAreShownAsTheyAre) {
  const std::string stream = "../wide/cavlc_intra.264";
  FixtureSession f(stream);
  ASSERT_TRUE(f.StepTo(1));
  int block[769];
  ASSERT_EQ(EngineGetMbSamples(&f.session, 16 * 5, 16 * 4, kStageFinal, 0, block), 1);
  const std::string text = PixelInfoText(&f.session, {0, 5, 4}, kStageFinal, false);
  const std::vector<int> y = TableValues(text, "Y");
  ASSERT_EQ(y.size(), 256u);
  EXPECT_TRUE(std::equal(y.begin(), y.end(), block));
  EXPECT_GT(*std::max_element(y.begin(), y.end()), 255);
  EXPECT_LE(*std::max_element(y.begin(), y.end()), 1023);
  EXPECT_NE(text.find("+" + std::string(24, '-') + "+"), std::string::npos);  // chroma groups
  EXPECT_EQ(TableValues(text, "U").size(), 64u);
  const PictureView view = EngineGetView(&f.session, kStageFinal, 0);
  ASSERT_NE(view.wideLuma, nullptr);
  EXPECT_EQ(view.bitDepthLuma, 10);
  // The display copy is the true sample shifted down by two bits.
  EXPECT_EQ(block[0], view.wideLuma[16 * 4 * view.stride + 16 * 5]);
  EXPECT_EQ(view.luma[16 * 4 * view.stride + 16 * 5], block[0] >> 2);
}

TEST(PixelInfoText, FinalStageEqualsTheDecodedPicture) {
  TempDir dir;
  const std::string yuv = dir.path + "/out.yuv";
  int status = -1;
  RunCli("yuv " + FixturePath("high_ipb.264") + " -o " + yuv, &status);
  ASSERT_EQ(status, 0);
  const std::string frames = ReadTextFile(yuv);
  const int frameSize = 64 * 64 * 3 / 2;
  ASSERT_EQ(frames.size(), 5u * frameSize);
  FixtureSession f("high_ipb.264");
  for (int picture = 1; picture <= 5; ++picture) {
    ASSERT_TRUE(f.StepTo(picture));
    const std::string text = PixelInfoText(&f.session, {0, 2, 1}, kStageFinal, false);
    const std::vector<int> y = TableValues(text, "Y");
    const std::vector<int> u = TableValues(text, "U");
    ASSERT_EQ(y.size(), 256u);
    ASSERT_EQ(u.size(), 64u);
    const char* frame = frames.data() + (picture - 1) * frameSize;
    for (int i = 0; i < 256; ++i)
      ASSERT_EQ(y[i], static_cast<uint8_t>(frame[(16 + i / 16) * 64 + 32 + i % 16]))
          << picture << " " << i;
    for (int i = 0; i < 64; ++i)
      ASSERT_EQ(u[i], static_cast<uint8_t>(frame[64 * 64 + (8 + i / 8) * 32 + 16 + i % 8])) << i;
  }
}

struct StageCase {
  int stage;
  const char* rowStart;  // the first table row of MB(0, 0) of picture 1
  int dashes;            // per 4x4 group of luma
};

class PixelInfoStages : public ::testing::TestWithParam<StageCase> {};

TEST_P(PixelInfoStages, ValuesHaveTheWidthOfTheStage) {
  const std::string text = Text("high_ipb.264", 1, 0, 0, GetParam().stage);
  const std::string head =
      "Frame: 1, MB Position: 0, 0\r\n\r\n====================== Y Data ======================\r\n";
  ASSERT_EQ(text.substr(0, head.size()), head);
  std::string border;
  for (int g = 0; g < 4; ++g) border += "+" + std::string(GetParam().dashes, '-');
  border += "+\r\n";
  EXPECT_EQ(text.substr(head.size(), border.size()), border);
  const std::string row =
      text.substr(head.size() + border.size(), std::string(GetParam().rowStart).size());
  EXPECT_EQ(row, GetParam().rowStart);
}

// MB(0, 0) is Intra 4x4 DC without neighbours: predicted 128, and 128 + the residual row
// -56, -54, -50, -48 is the pre-loop-filter row; the loop filter changes it.
INSTANTIATE_TEST_SUITE_P(Stages, PixelInfoStages,
                         ::testing::Values(StageCase{kStageFinal, "| 72, 74, 76, 78,|", 16},
                                           StageCase{kStagePreLoopFilter, "| 72, 74, 78, 80,|", 16},
                                           StageCase{kStagePredicted, "|128,128,128,128,|", 16},
                                           StageCase{kStageResidual, "|  -56,  -54,  -50,  -48,|",
                                                     24},
                                           StageCase{kStageCoef, "|", 24}));

TEST(PixelInfoText, NotAvailableStages) {
  // Without a reference file the reference stages show the instruction.
  EXPECT_EQ(Text("high_ipb.264", 1, 0, 0, kStageReference),
            "Orig ref yuv file is not opened, please open it first\r\n");
  EXPECT_EQ(Text("high_ipb.264", 1, 0, 0, kStageDifference),
            "Orig ref yuv file is not opened, please open it first\r\n");
  EXPECT_EQ(Text("high_ipb.264", 1, 9, 0, kStageFinal), "Data not available\r\n");
  EXPECT_EQ(Text("high_ipb.264", 1, 0, 0, kStageFinal, false, 2), "Data not available\r\n");
  EXPECT_EQ(Text("baseline_nodeblock.264", 1, 0, 0, kStagePreLoopFilter),
            "Deblocking Filter is disabled for this macroblock\r\n");
  // The final stage of an unfiltered macroblock is shown.
  EXPECT_EQ(Text("baseline_nodeblock.264", 1, 0, 0, kStageFinal).substr(0, 29),
            "Frame: 1, MB Position: 0, 0\r\n");
}

// The decoded output as the reference: stage 5 shows the decoded samples, stage 6 the
// difference (d - 128) >> 3 = 0 everywhere; a field record has no reference stages.
TEST(PixelInfoText, ReferenceStagesWithTheDecodedOutputAsReference) {
  TempDir dir;
  const std::string yuv = dir.path + "/out.yuv";
  int status = -1;
  RunCli("yuv " + FixturePath("high_ipb.264") + " -o " + yuv, &status);
  ASSERT_EQ(status, 0);
  FixtureSession f("high_ipb.264");
  ASSERT_EQ(EngineOpenReferenceYuv(&f.session, yuv.c_str()), 1);
  ASSERT_TRUE(f.StepTo(3));
  const MbSelection mb{0, 1, 2};
  const std::string reference = PixelInfoText(&f.session, mb, kStageReference, true);
  const std::string final = PixelInfoText(&f.session, mb, kStageFinal, true);
  EXPECT_EQ(reference.substr(0, 29), "Frame: 3, MB Position: 1, 2\r\n");
  EXPECT_EQ(TableValues(reference, "Y"), TableValues(final, "Y"));
  EXPECT_EQ(TableValues(reference, "V"), TableValues(final, "V"));
  const std::vector<int> difference =
      TableValues(PixelInfoText(&f.session, mb, kStageDifference, true), "Y");
  EXPECT_EQ(difference, std::vector<int>(256, 0));
  EXPECT_EQ(PixelInfoText(&f.session, {2, 1, 1}, kStageReference, true), "Data not available\r\n");
}

TEST(PixelInfoText, ChromaOf422HasSixteenRows) {
  const std::string text = Text("high422.264", 1, 0, 0, kStageFinal);
  EXPECT_EQ(TableValues(text, "Y").size(), 256u);
  EXPECT_EQ(TableValues(text, "U").size(), 8u * 16u);
  EXPECT_EQ(TableValues(text, "V").size(), 8u * 16u);
  EXPECT_LT(text.size(), kPixelInfoCapacity);
}

}  // namespace
}  // namespace kelo
