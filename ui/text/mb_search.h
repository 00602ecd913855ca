// The macroblock search: macroblocks of the current picture by type, by value (bits or QP) or
// by group; counted, located, or the one with the largest or smallest value. Matches are
// marked in the viewer's macroblock mask.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/session.h"
#include "ui/text/mb_query.h"

namespace kelo {

enum class MbSearchCategory : int { kByType = 0, kByValue = 1, kByGroup = 2 };

enum class MbSearchOperator : int {
  kNumberOf = 0,
  kLocateIt = 1,
  kMax = 2,
  kMin = 3,
  kLessThan = 4,
  kLargerThan = 5,
};

inline constexpr uint8_t kMbMaskNone = 0xFF;
inline constexpr uint8_t kMbMaskFound = 3;

// The search settings as the viewer keeps them.
struct MbSearch {
  int searchPicture = -1;  // the current picture at the last search
  MbSearchCategory category = MbSearchCategory::kByType;
  int valueIndex = 0;
  MbSearchOperator op = MbSearchOperator::kNumberOf;
  int number = 0;  // the typed value, for "by value"
  bool markOut = false;
};

const char* MbSearchCategoryName(MbSearchCategory category);
const char* MbSearchOperatorName(MbSearchOperator op);
// The value list of a category: the 56 macroblock type names, the two values or the groups.
std::vector<std::string> MbSearchValueNames(MbSearchCategory category);
// The operators a category offers.
std::vector<MbSearchOperator> MbSearchOperators(MbSearchCategory category);
// The number field's value: at most 20 characters read as a decimal integer (0 otherwise),
// held to the range of int.
int ParseMbSearchNumber(const std::string& field);

struct MbSearchResult {
  std::string text;
  // "Locate_it": the macroblock found, which the viewer selects as by a click.
  std::optional<int> foundMbX, foundMbY;
};

// Runs the search on the current picture's record of fieldSel. `mask` (one byte per
// macroblock in raster order) is cleared to kMbMaskNone and matches are marked with
// kMbMaskFound; search.searchPicture becomes currentPicture.
MbSearchResult RunMbSearch(const AnalysisSession* s, int fieldSel, int currentPicture,
                           MbSearch& search, std::vector<uint8_t>& mask);

// The "Expression" mode: `mask` is cleared as above and every macroblock of the record whose
// values match the query is marked; returns the number of matches.
int RunMbQuery(const AnalysisSession* s, int fieldSel, const MbQuery& query,
               std::vector<uint8_t>& mask);

}  // namespace kelo
