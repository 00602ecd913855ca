/*
 * Checks the macroblock dump as text built in memory, as a file written through the dump object or
 * the command-line tool, and as JSON. The in-memory text of a session standing on the same picture
 * is the reference for the streamed pieces and the files, and the picture statistics are the
 * reference for the bit counts in the JSON. A session has to be stepped to its picture before a
 * dump is asked for, and pictures are taken in rising output order.
 */
#include "ui/text/mb_dump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "engine/accessors.h"
#include "tests/text/info_text_helpers.h"
#include "ui/text/mb_dump_json.h"
#include "ui/text/mb_info_text.h"

namespace kelo {
namespace {

// The lines of a text starting with a prefix.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  // Only the line feed is removed, so a line that ended in CR LF keeps its CR, which is why the
  // headings expected below end in one.
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  return lines;
}

// The dumps reach their sink a macroblock at a time (a frame line, then one piece per
// macroblock), so that a huge picture's dump is never held whole.
TEST(MbDump, DumpsAreHandedOverMacroblockByMacroblock) {
  FixtureSession f("high_ipb.264");
  ASSERT_TRUE(f.StepTo(3));
  int widthMbs = 0, heightMbs = 0;
  ViewSizeInMbs(&f.session, 0, &widthMbs, &heightMbs);
  for (const MbDumpKind kind : {MbDumpKind::kPredInfo, MbDumpKind::kResidual, MbDumpKind::kCoef}) {
    std::vector<std::string> pieces;
    WriteMbDumpPicture(&f.session, 0, kind, 3,
                       [&](std::string_view piece) { pieces.emplace_back(piece); });
    // The 64x64 stream has 4 x 4 macroblocks: one frame line and 16 pieces make 17.
    EXPECT_EQ(static_cast<int>(pieces.size()), 1 + widthMbs * heightMbs);
    std::string joined;
    for (const std::string& piece : pieces) joined += piece;
    EXPECT_EQ(joined, MbDumpPictureText(&f.session, 0, kind, 3));
  }
  int lines = 0;
  WriteMbInfoJsonLines(&f.session, 0, [&](std::string_view line) {
    ++lines;
    // One line feed per call ties each call to one line, so the calls can be counted as
    // macroblocks.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
  });
  EXPECT_EQ(lines, widthMbs * heightMbs);
}

TEST(MbDump, PredInfoOfEveryMacroblockColumnByColumn) {
  FixtureSession f("high_ipb.264");
  ASSERT_TRUE(f.StepTo(3));
  const std::string text = MbDumpPictureText(&f.session, 0, MbDumpKind::kPredInfo, 3);
  const std::string frameLine = "\n+++++++++++++++++ Frame=3 +++++++++++++++++\r\n";
  ASSERT_EQ(text.substr(0, frameLine.size()), frameLine);
  const std::vector<std::string> headings = LinesStartingWith(text, "==== MB ");
  ASSERT_EQ(headings.size(), 16u);
  EXPECT_EQ(headings[0], "==== MB 0(0, 0) ====\r");
  // Columns are walked from top to bottom: address 4 = 0 + 4 * 1 comes second, and address 1
  // follows only after 12, the foot of column 0.
  EXPECT_EQ(headings[1], "==== MB 4(0, 1) ====\r");
  EXPECT_EQ(headings[3], "==== MB 12(0, 3) ====\r");
  EXPECT_EQ(headings[4], "==== MB 1(1, 0) ====\r");
  EXPECT_EQ(headings[15], "==== MB 15(3, 3) ====\r");
  // The texts follow each other unchanged.
  EXPECT_EQ(text.substr(frameLine.size(), PredInfoText(&f.session, {0, 0, 0}).size()),
            PredInfoText(&f.session, {0, 0, 0}));
}

TEST(MbDump, ResidualAndCoefKindsUseTheirStages) {
  FixtureSession f("high_ipb.264");
  ASSERT_TRUE(f.StepTo(1));
  for (const MbDumpKind kind : {MbDumpKind::kResidual, MbDumpKind::kCoef}) {
    const std::string text = MbDumpPictureText(&f.session, 0, kind, 1);
    const std::vector<std::string> headings = LinesStartingWith(text, "Frame: 1, MB Position: ");
    ASSERT_EQ(headings.size(), 16u);
    // The position is column first, so the second heading is one row down in column 0, the same
    // order as in the prediction dump.
    EXPECT_EQ(headings[1], "Frame: 1, MB Position: 0, 1\r");
    // Signed values of width 5: groups of four are bordered by 24 dashes.
    EXPECT_NE(text.find("+------------------------+"), std::string::npos);
  }
  const std::string residual = MbDumpPictureText(&f.session, 0, MbDumpKind::kResidual, 1);
  // A row of values present in one dump and absent from the other shows that the two kinds read
  // different data.
  EXPECT_NE(residual.find("|  -56,  -54,  -50,  -48,|"), std::string::npos);
  EXPECT_EQ(
      MbDumpPictureText(&f.session, 0, MbDumpKind::kCoef, 1).find("|  -56,  -54,  -50,  -48,|"),
      std::string::npos);
}

TEST(MbDump, FileCollectsThePicturesAndIsTruncatedWhenOpened) {
  TempDir dir;
  const std::string path = dir.path + "/dump.txt";
  FixtureSession f("high_ipb.264");
  MbInfoDump dump;
  EXPECT_FALSE(dump.Open(dir.path, MbDumpKind::kPredInfo));  // a folder cannot be written
  EXPECT_FALSE(dump.isOpen());
  ASSERT_TRUE(dump.Open(path, MbDumpKind::kPredInfo));
  ASSERT_TRUE(f.StepTo(1));
  dump.AppendPicture(&f.session, 0, 1);
  ASSERT_TRUE(f.StepTo(2));
  dump.AppendPicture(&f.session, 0, 2);
  // Taken while the session still stands on picture 2. Close comes before the read so that the
  // finished file is compared.
  const std::string second = MbDumpPictureText(&f.session, 0, MbDumpKind::kPredInfo, 2);
  dump.Close();
  const std::string content = ReadTextFile(path);
  EXPECT_EQ(LinesStartingWith(content, "+++++++++++++++++ Frame=").size(), 2u);
  EXPECT_EQ(content.substr(content.size() - second.size()), second);
  // Opening and closing with no picture appended must leave an empty file, which shows that the
  // old content is dropped.
  ASSERT_TRUE(dump.Open(path, MbDumpKind::kCoef));
  dump.Close();
  EXPECT_EQ(ReadTextFile(path), "");
}

TEST(MbDump, JsonObjectOfAP8x8Macroblock) {
  FixtureSession f("high_ipb.264");
  ASSERT_TRUE(f.StepTo(3));
  const std::string json = MbInfoJson(&f.session, 0, 0, 1);
  // A search pinned to position 0 compares the beginning of the object and leaves the rest open.
  // cbp 19 = 010011b is chroma 1 and luma 3.
  EXPECT_EQ(
      json.rfind(
          "{\"picture\":3,\"fieldSel\":0,\"mbX\":0,\"mbY\":1,\"address\":4,\"available\":true,"
          "\"sliceNum\":0,\"sliceType\":0,\"fieldBits\":0,\"cbp\":19,\"rawMbType\":4,"
          "\"mbType\":8,\"numMbPart\":4,\"mbPartWidth\":8,\"mbPartHeight\":8,"
          "\"mbPartPredMode\":[-1,-1],\"cbpChroma\":-1,\"cbpLuma\":-1,\"bits\":76,"
          "\"bitPosition\":14626,\"containerPosition\":null,\"qp\":30,\"qpCb\":28,\"qpCr\":28,"
          "\"lfDisableIdc\":0,"
          "\"intra\":null,\"inter\":{\"mv\":[0,0,0,0,5,0,5,0,",
          0),
      0u);
  EXPECT_NE(json.find("\"quadrants\":[{\"numSubMbPart\":1,\"rawSubMbType\":0,\"subMbPredMode\":2,"
                      "\"subMbPartWidth\":8,\"subMbPartHeight\":8},"),
            std::string::npos);
  EXPECT_NE(json.find(",\"transform8x8\":0,\"filterOffsetA\":0,\"filterOffsetB\":0}}"),
            std::string::npos);
  // Columns run from 0 to 3, so column 4 has no macroblock: the address is -1 and the object ends
  // after the available field.
  EXPECT_EQ(
      MbInfoJson(&f.session, 0, 4, 0),
      "{\"picture\":3,\"fieldSel\":0,\"mbX\":4,\"mbY\":0,\"address\":-1,\"available\":false}");
}

// Sums the "bits" values of JSON lines.
long long BitsOf(const std::string& lines) {
  long long sum = 0;
  // The closing quote in the key keeps bitPosition out of the sum. The key is 7 characters long,
  // and stoll stops at the comma after the number.
  for (size_t at = lines.find("\"bits\":"); at != std::string::npos;
       at = lines.find("\"bits\":", at + 1))
    sum += std::stoll(lines.substr(at + 7));
  return sum;
}

TEST(MbDump, CommandWritesTheDumpOrItsJsonLines) {
  TempDir dir;
  int status = -1;
  RunCli("mbinfo " + FixturePath("high_ipb.264") + " --kind pred -o " + dir.path + "/pred.txt",
         &status);
  ASSERT_EQ(status, 0);
  FixtureSession f("high_ipb.264");
  std::string expected;
  std::vector<long long> mbBits;
  // The reference text and the bit sums are gathered in one pass over the five pictures in output
  // order, as the tool writes all of them when no --picture is given.
  for (int picture = 1; picture <= 5; ++picture) {
    ASSERT_TRUE(f.StepTo(picture));
    expected += MbDumpPictureText(&f.session, 0, MbDumpKind::kPredInfo, picture);
    const PictureStats st = EngineGetPictureStats(&f.session, 0);
    mbBits.push_back(st.intraBits + st.pBits + st.bBits);
  }
  EXPECT_EQ(ReadTextFile(dir.path + "/pred.txt"), expected);

  for (int picture = 1; picture <= 5; ++picture) {
    const std::string json = RunCli("mbinfo " + FixturePath("high_ipb.264") + " --json --picture " +
                                        std::to_string(picture) + " -o -",
                                    &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(std::count(json.begin(), json.end(), '\n'), 16);
    EXPECT_EQ(LinesStartingWith(json, "{\"picture\":" + std::to_string(picture) + ",").size(), 16u);
    EXPECT_EQ(BitsOf(json), mbBits[picture - 1]) << picture;
  }
  // Exit status 2 answers a request with neither --kind nor --json, an unknown kind, and picture
  // 0, since pictures are numbered from 1.
  RunCli("mbinfo " + FixturePath("high_ipb.264") + " -o - 2>/dev/null", &status);
  EXPECT_EQ(status, 2);
  RunCli("mbinfo " + FixturePath("high_ipb.264") + " --kind dct -o - 2>/dev/null", &status);
  EXPECT_EQ(status, 2);
  RunCli("mbinfo " + FixturePath("high_ipb.264") + " --kind pred --picture 0 -o - 2>/dev/null",
         &status);
  EXPECT_EQ(status, 2);
}

// field_pictures.264: a frame combined from two field pictures is written as its fields.
TEST(MbDump, CombinedFrameIsDumpedAsItsTwoFields) {
  int status = -1;
  const std::string json =
      RunCli("mbinfo " + FixturePath("field_pictures.264") + " --json --picture 1 -o -", &status);
  ASSERT_EQ(status, 0);
  // Each field has 45 x 15 = 675 macroblocks, so the frame gives 1350 lines.
  const size_t fieldMbs = 45 * 15;
  EXPECT_EQ(LinesStartingWith(json, "{\"picture\":1,\"fieldSel\":2,").size(), fieldMbs);
  EXPECT_EQ(LinesStartingWith(json, "{\"picture\":1,\"fieldSel\":3,").size(), fieldMbs);
  EXPECT_EQ(json.find("\"available\":false"), std::string::npos);
  EXPECT_LT(json.find("\"fieldSel\":2"), json.find("\"fieldSel\":3"));
  FixtureSession f("field_pictures.264");
  ASSERT_TRUE(f.StepTo(1));
  // The statistics are asked for per field and added, since the JSON holds the lines of both.
  long long bits = 0;
  for (const int fieldSel : {2, 3}) {
    const PictureStats st = EngineGetPictureStats(&f.session, fieldSel);
    bits += st.intraBits + st.pBits + st.bBits;
  }
  EXPECT_EQ(BitsOf(json), bits);
}

}  // namespace
}  // namespace kelo
