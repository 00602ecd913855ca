/*
 * Pins the exact text that the engine's naming functions return, so a changed spelling, number
 * prefix or fallback fails here. The functions are called with plain integers and no session is
 * opened; each group of checks stands alone.
 */
#include "engine/names.h"

#include <gtest/gtest.h>

#include <string>

namespace kelo {
namespace {

struct MbNameCase {
  int sliceType, number, mbType;
  const char* label;
};

TEST(Names, MacroblockLabels) {
  const MbNameCase cases[] = {
      {2, 0, 9, "(0)I_NxN"},    {2, 24, 10, "(24)I_16x16_3_2_1"},
      {2, 25, 14, "(25)I_PCM"}, {2, -1, 9, "(-1)Invalid"},
      {0, 5, 0, "(5)P_Skip"},   {0, 4, 8, "(4)P_8x8ref0"},
      {1, 23, 0, "(23)B_Skip"}, {1, 0, 0, "(0)B_Direct_16x16"},
      {1, 22, 8, "(22)B_8x8"},  {1, 12, 2, "(12)B_L0_Bi_16x8"},
      {4, 0, 12, "(0)I_NxN"},   {4, 0, 0, "Intra_4x4"},
      {4, 26, 0, "(25)I_PCM"},  {2, 3, 1, "Invalid"},
  };
  // The streamed inputs tell which row failed, as the loop goes on after a mismatch.
  for (const MbNameCase& c : cases)
    EXPECT_STREQ(EngineMbTypeName(c.sliceType, c.number, c.mbType), c.label)
        << c.sliceType << " " << c.number << " " << c.mbType;
}

TEST(Names, SubMacroblockAndSliceLabels) {
  EXPECT_STREQ(EngineSubMbTypeName(0, 3), "(3)P_L0_4x4");
  EXPECT_STREQ(EngineSubMbTypeName(1, 0), "(0)B_Direct_8x8");
  EXPECT_STREQ(EngineSubMbTypeName(1, 12), "(12)B_Bi_4x4");
  EXPECT_STREQ(EngineSliceTypeName(4), "SI Slice");
  EXPECT_STREQ(EngineSliceTypeName(5), "Invalid");
  EXPECT_STREQ(EngineIntraNxNName(13), "(0)I_8x8");
}

TEST(Names, PictureGroupAndToolNames) {
  EXPECT_STREQ(EnginePictureTypeName(1 | 8), "Frame with MBAFF");
  EXPECT_STREQ(EnginePictureTypeName(1 | 4), "Frame(combined from fields)");
  EXPECT_STREQ(EnginePictureTypeName(2 | 4), "Top Field(splitted from frame)");
  EXPECT_STREQ(EnginePictureTypeName(0), "Bot Field");
  EXPECT_STREQ(EngineSliceGroupTypeName(3, 1), "Box-out counter-clockwise");
  EXPECT_STREQ(EngineSliceGroupTypeName(7, 0), "Invalid slice group");
  EXPECT_STREQ(EngineToolName(20), "Seperate Cb/Cr QP Control");
  EXPECT_STREQ(EngineToolName(32), "");
  EXPECT_EQ(EngineToolName(33), nullptr);
}

}  // namespace
}  // namespace kelo
