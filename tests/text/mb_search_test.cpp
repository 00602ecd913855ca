/*
 * Runs macroblock searches by value, type and group over decoded pictures of one fixture stream
 * and checks the result text, the located position and the mask of marked macroblocks. The
 * fixture's helper steps the session to the picture, fills in the search record and runs it, and a
 * second helper turns the mask into a list of raster positions. Session, record and mask live
 * through one test, so a later search in the same test starts from what the earlier one left. The
 * histogram test compares the counts with the engine's own picture statistics, and the last test
 * covers the lists, names and number parsing without a stream.
 */
#include "ui/text/mb_search.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "engine/accessors.h"
#include "tests/text/info_text_helpers.h"

namespace kelo {
namespace {

// high_ipb.264 picture 3 (P), by raster position:
//   qp  32 32 32 32 / 30 28 28 28 / 28 34 32 32 / 32 32 32 32
//   bits 255 81 3 0 / 76 67 63 17 / 17 133 343 269 / 17 151 293 154
//   types P_L0_16x16, P_Skip at (2, 0) and (3, 0), P_8x8ref0 first at (0, 1).
// Picture 2 (B) has qp 35 everywhere; picture 1 is all intra.
class MbSearchTest : public ::testing::Test {
 protected:
  // The session must stand on the picture before the search runs, so the step comes first. The
  // four inputs are overwritten on every call, with number going back to 0 unless given, while the
  // mask keeps its old contents until RunMbSearch rewrites it.
  MbSearchResult Search(int picture, MbSearchCategory category, int valueIndex, MbSearchOperator op,
                        int number = 0) {
    EXPECT_TRUE(f.StepTo(picture));
    search.category = category;
    search.valueIndex = valueIndex;
    search.op = op;
    search.number = number;
    return RunMbSearch(&f.session, 0, picture, search, mask);
  }
  std::vector<int> Marked() const {
    std::vector<int> marked;
    // An entry that is neither found nor none fails the test and names its position, so a stray
    // mask value cannot slip past as unmarked.
    for (size_t i = 0; i < mask.size(); ++i) {
      if (mask[i] == kMbMaskFound)
        marked.push_back(static_cast<int>(i));
      else
        EXPECT_EQ(mask[i], kMbMaskNone) << i;
    }
    return marked;
  }

  FixtureSession f{"high_ipb.264"};
  MbSearch search;
  // One entry per macroblock of the 4x4 picture, all marked at the start, so a search that forgets
  // to clear the mask shows up as false hits. Braces in place of the parentheses would make a list
  // of two elements.
  std::vector<uint8_t> mask = std::vector<uint8_t>(16, kMbMaskFound);
};

TEST_F(MbSearchTest, QpLargerThan30MarksAndCounts) {
  const MbSearchResult r =
      Search(3, MbSearchCategory::kByValue, 1, MbSearchOperator::kLargerThan, 30);
  EXPECT_EQ(r.text, "the num of this type: 11");
  // The comparison is strict: position 4 has qp 30 and is left out.
  EXPECT_EQ(Marked(), (std::vector<int>{0, 1, 2, 3, 9, 10, 11, 12, 13, 14, 15}));
  EXPECT_EQ(search.searchPicture, 3);
  EXPECT_FALSE(r.foundMbX.has_value());
}

TEST_F(MbSearchTest, BitsLessThan18) {
  EXPECT_EQ(Search(3, MbSearchCategory::kByValue, 0, MbSearchOperator::kLessThan, 18).text,
            "the num of this type: 5");
  // The three macroblocks of 17 bits lie just under the limit and are included.
  EXPECT_EQ(Marked(), (std::vector<int>{2, 3, 7, 8, 12}));
}

TEST_F(MbSearchTest, MaxAndMinMarkOneMacroblock) {
  EXPECT_EQ(Search(3, MbSearchCategory::kByValue, 0, MbSearchOperator::kMax).text,
            "max mb bits: 343");
  EXPECT_EQ(Marked(), std::vector<int>{10});
  EXPECT_EQ(Search(3, MbSearchCategory::kByValue, 0, MbSearchOperator::kMin).text,
            "min mb bits: 0");
  // Position 10 from the maximum search is gone, so marks are replaced and do not add up.
  EXPECT_EQ(Marked(), std::vector<int>{3});
}

TEST_F(MbSearchTest, AmongEqualValuesTheHighestAddressWins) {
  // Picture 2: qp 35 everywhere.
  EXPECT_EQ(Search(2, MbSearchCategory::kByValue, 1, MbSearchOperator::kMax).text, "max qp: 35");
  // A scan that kept the first of equal values would give 0 here and 5 in the next picture.
  EXPECT_EQ(Marked(), std::vector<int>{15});
  // Picture 3: qp 28 at 5, 6, 7 and 8.
  EXPECT_EQ(Search(3, MbSearchCategory::kByValue, 1, MbSearchOperator::kMin).text, "min qp: 28");
  EXPECT_EQ(Marked(), std::vector<int>{8});
}

TEST_F(MbSearchTest, LocateSelectsTheFirstInRasterOrder) {
  // P_8x8ref0 is type 26 + 4 in the value list.
  const MbSearchResult r = Search(3, MbSearchCategory::kByType, 30, MbSearchOperator::kLocateIt);
  EXPECT_EQ(r.text, "Found at MB(0, 1), Located.");
  // Column 0 of row 1 is raster position 4. Locating reports its hit through these coordinates and
  // leaves the mask without marks.
  EXPECT_EQ(r.foundMbX, 0);
  EXPECT_EQ(r.foundMbY, 1);
  EXPECT_TRUE(Marked().empty());
}

TEST_F(MbSearchTest, LocateOfATypeThatDoesNotOccurLeavesTheResultEmpty) {
  const MbSearchResult r = Search(3, MbSearchCategory::kByType, 25, MbSearchOperator::kLocateIt);
  EXPECT_EQ(r.text, "");
  EXPECT_FALSE(r.foundMbX.has_value());
  // Locating by value must miss too. The number is -1 because the default 0 does occur as a bit
  // count, at position 3.
  EXPECT_EQ(Search(3, MbSearchCategory::kByValue, 0, MbSearchOperator::kLocateIt, -1).text, "");
}

TEST_F(MbSearchTest, SkipGroupOnAnIPictureIsZero) {
  EXPECT_EQ(Search(1, MbSearchCategory::kByGroup, 9, MbSearchOperator::kNumberOf).text,
            "the num of this type: 0");
  // The mask began fully marked, so a search without hits has to clear it as well.
  EXPECT_TRUE(Marked().empty());
}

// Counting every type of the value list gives the picture's histograms.
TEST_F(MbSearchTest, TypeCountsAgreeWithThePictureStatistics) {
  for (int picture = 1; picture <= 5; ++picture) {
    ASSERT_TRUE(f.StepTo(picture));
    // Taken after the step, since the statistics are those of the session's current picture. The
    // searches below step to the same picture again.
    const PictureStats st = EngineGetPictureStats(&f.session, 0);
    for (int n = 0; n < 56; ++n) {
      // The value list joins three histograms: 0 to 25 intra, 26 to 31 P and 32 to 55 B. Entry 30,
      // for example, is pHist[4].
      const int expected = n < 26 ? st.intraHist[n] : n < 32 ? st.pHist[n - 26] : st.bHist[n - 32];
      EXPECT_EQ(Search(picture, MbSearchCategory::kByType, n, MbSearchOperator::kNumberOf).text,
                "the num of this type: " + std::to_string(expected))
          << "picture " << picture << " type " << n;
    }
    // Pairs of group index and expected count. Some groups add up several types: group 4 joins
    // P_8x8 with P_8x8ref0, and group 9 joins the skipped macroblocks of P and B.
    const int groups[][2] = {{0, st.intraCount}, {3, st.pCount},    {4, st.pHist[3] + st.pHist[4]},
                             {6, st.bCount},     {7, st.bHist[22]}, {9, st.pHist[5] + st.bHist[23]},
                             {10, st.bHist[0]}};
    for (const auto& [group, count] : groups) {
      EXPECT_EQ(
          Search(picture, MbSearchCategory::kByGroup, group, MbSearchOperator::kNumberOf).text,
          "the num of this type: " + std::to_string(count))
          << "picture " << picture << " group " << group;
    }
  }
}

TEST_F(MbSearchTest, IntraGroupsSplitNxN) {
  // Picture 1: 13 Intra 4x4, one Intra 8x8 and two Intra 16x16 macroblocks.
  EXPECT_EQ(Search(1, MbSearchCategory::kByGroup, 1, MbSearchOperator::kNumberOf).text,
            "the num of this type: 13");
  // The one Intra 8x8 macroblock counts here with the two Intra 16x16, 1 + 2 = 3, although Intra
  // 4x4 and 8x8 share the type I_NxN.
  EXPECT_EQ(Search(1, MbSearchCategory::kByGroup, 2, MbSearchOperator::kNumberOf).text,
            "the num of this type: 3");
  EXPECT_EQ(Search(1, MbSearchCategory::kByGroup, 5, MbSearchOperator::kNumberOf).text,
            "the num of this type: 0");
}

TEST(MbSearchLists, ValuesAndOperatorsOfEachCategory) {
  const std::vector<std::string> types = MbSearchValueNames(MbSearchCategory::kByType);
  ASSERT_EQ(types.size(), 56u);
  EXPECT_EQ(types[0], "(0)I_NxN");
  EXPECT_EQ(types[25], "(25)I_PCM");
  // The number in brackets is the type within its own slice kind, so it starts again at 0 at
  // entries 26 and 32.
  EXPECT_EQ(types[26], "(0)P_L0_16x16");
  EXPECT_EQ(types[32], "(0)B_Direct_16x16");
  EXPECT_EQ(types[55], "(23)B_Skip");
  EXPECT_EQ(MbSearchValueNames(MbSearchCategory::kByValue),
            (std::vector<std::string>{"mb bits", "mb qp"}));
  const std::vector<std::string> groups = MbSearchValueNames(MbSearchCategory::kByGroup);
  ASSERT_EQ(groups.size(), 11u);
  EXPECT_EQ(groups[9], "MB Skip");
  EXPECT_EQ(groups[10], "MB Direct Mode");
  EXPECT_EQ(MbSearchOperators(MbSearchCategory::kByType).size(), 2u);
  EXPECT_EQ(MbSearchOperators(MbSearchCategory::kByValue).size(), 6u);
  EXPECT_EQ(MbSearchOperators(MbSearchCategory::kByGroup),
            std::vector<MbSearchOperator>{MbSearchOperator::kNumberOf});
  EXPECT_STREQ(MbSearchOperatorName(MbSearchOperator::kLargerThan), "Nr_of_larger_than");
  EXPECT_STREQ(MbSearchCategoryName(MbSearchCategory::kByGroup), "by mb group");
  EXPECT_EQ(ParseMbSearchNumber("30"), 30);
  EXPECT_EQ(ParseMbSearchNumber("abc"), 0);
  // The nineteen zeros use up all but one of the characters read, so just the 1 counts.
  EXPECT_EQ(ParseMbSearchNumber("0000000000000000000123456"), 1);  // 20 characters read
  // Numbers beyond int are held at its limits, not overflowed.
  EXPECT_EQ(ParseMbSearchNumber("99999999999"), INT_MAX);
  EXPECT_EQ(ParseMbSearchNumber("-99999999999999999999"), INT_MIN);
}

}  // namespace
}  // namespace kelo
