/*
 * Searches the macroblocks of one picture and records hits in a mask with one byte per macroblock,
 * in raster order. A list search reduces each available macroblock to an integer key that depends
 * on the category, then one operator counts, locates or takes the extreme of the keys against a
 * target. A query search evaluates a parsed expression per macroblock instead. Both clear the mask
 * first, so hits of an earlier search do not remain.
 */
#include "ui/text/mb_search.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "engine/accessors.h"
#include "engine/names.h"
#include "ui/text/bounded_text.h"
#include "ui/text/mb_dump.h"

namespace kelo {

namespace {

// Offsets into the type list of MbSearchValueNames: 26 intra names at 0 to 25, 6 P names at 26 to
// 31, 24 B names from 32 to 55. They must change together with the loops there.
constexpr int kPTypesBase = 26;
constexpr int kBTypesBase = 32;

bool IsIntraNumbered(int mbType) {
  return mbType == 9 || mbType == 10 || mbType == 13 || mbType == 14;
}

// The case numbers are positions in the kByGroup list of MbSearchValueNames, so both must keep the
// same order. Groups overlap: a P macroblock of type 8 is in groups 3 and 4.
bool InGroup(const MbInfo& m, int group) {
  const bool p = m.sliceType == 0;
  const bool b = m.sliceType == 1;
  const bool inter = m.mbType < 9;
  switch (group) {
    case 0:
      return IsIntraNumbered(m.mbType);
    case 1:
      return m.mbType == 9;
    case 2:
      return m.mbType == 10 || m.mbType == 13 || m.mbType == 14;
    case 3:
      return inter && p;
    case 4:
      return m.mbType == 8 && p;
    case 5:
      return inter && m.mbType != 8 && p;
    case 6:
      return inter && b;
    case 7:
      return m.mbType == 8 && b;
    case 8:
      return inter && m.mbType != 8 && b;
    case 9:
      // Skip is told by the raw number, which differs by slice type: 5 in P and 23 in B.
      return (p && m.rawMbType == 5) || (b && m.rawMbType == 23);
    case 10:
      return b && m.rawMbType == 0;
    default:
      return false;
  }
}

// The value compared with the target.
int KeyOf(const MbInfo& m, const MbSearch& search) {
  switch (search.category) {
    case MbSearchCategory::kByType:
      if (IsIntraNumbered(m.mbType)) return m.rawMbType;
      // Raw numbers restart at 0 for P and B, so the base separates them: raw 3 becomes 29 in a P
      // slice and 35 in a B slice. Intra types above use the raw number as the list index
      // directly.
      return m.rawMbType + (m.sliceType == 0 ? kPTypesBase : kBTypesBase);
    case MbSearchCategory::kByValue:
      return search.valueIndex == 0 ? m.bits : m.qp;
    // Yields the group's own index for members, so counting keys equal to the target counts the
    // group.
    case MbSearchCategory::kByGroup:
      return InGroup(m, search.valueIndex) ? search.valueIndex : -1;
  }
  return -1;
}

// An available macroblock of the picture with its key.
struct Candidate {
  int index, mbX, mbY;
  int key;
};

// The available macroblocks in raster order.
std::vector<Candidate> Candidates(const AnalysisSession* s, int fieldSel, int widthMbs,
                                  int heightMbs, const MbSearch& search) {
  std::vector<Candidate> all;
  all.reserve(static_cast<size_t>(widthMbs) * heightMbs);
  for (int mbY = 0; mbY < heightMbs; ++mbY) {
    for (int mbX = 0; mbX < widthMbs; ++mbX) {
      const MbInfo info =
          EngineGetMbInfo(s, mbX, mbY, kMbPartitions | kMbPositionAndCounts, fieldSel);
      // `index` is the position in the mask and stays tied to the picture's width even when
      // unavailable macroblocks are left out.
      if (info.mbX >= 0) all.push_back({mbY * widthMbs + mbX, mbX, mbY, KeyOf(info, search)});
    }
  }
  return all;
}

// Clears the mask to kMbMaskNone and makes it cover the record's macroblocks.
void ClearMask(const AnalysisSession* s, int fieldSel, std::vector<uint8_t>& mask, int* widthMbs,
               int* heightMbs) {
  // Old entries are cleared before growing, and resize fills the new ones. The mask never shrinks,
  // so it may be longer than the current view; rows are packed by the returned width, not by the
  // mask's size.
  std::fill(mask.begin(), mask.end(), kMbMaskNone);
  ViewSizeInMbs(s, fieldSel, widthMbs, heightMbs);
  if (mask.size() < static_cast<size_t>(*widthMbs) * *heightMbs)
    mask.resize(static_cast<size_t>(*widthMbs) * *heightMbs, kMbMaskNone);
}

}  // namespace

const char* MbSearchCategoryName(MbSearchCategory category) {
  switch (category) {
    case MbSearchCategory::kByType:
      return "by mb type";
    case MbSearchCategory::kByValue:
      return "by value";
    case MbSearchCategory::kByGroup:
      return "by mb group";
  }
  return "";
}

const char* MbSearchOperatorName(MbSearchOperator op) {
  static constexpr const char* kNames[] = {"Number_of", "Locate_it",       "Max",
                                           "Min",       "Nr_of_less_than", "Nr_of_larger_than"};
  const int i = static_cast<int>(op);
  return i >= 0 && i < 6 ? kNames[i] : "";
}

std::vector<std::string> MbSearchValueNames(MbSearchCategory category) {
  switch (category) {
    case MbSearchCategory::kByType: {
      std::vector<std::string> names;
      // The order of the three loops defines the keys KeyOf computes for types.
      for (int n = 0; n < 26; ++n) names.emplace_back(EngineMbTypeName(2, n, 9));
      for (int n = 0; n < 6; ++n) names.emplace_back(EngineMbTypeName(0, n, 1));
      for (int n = 0; n < 24; ++n) names.emplace_back(EngineMbTypeName(1, n, 1));
      return names;
    }
    case MbSearchCategory::kByValue:
      return {"mb bits", "mb qp"};
    case MbSearchCategory::kByGroup:
      return {"I MBs", "I_NxN MBs", "I MBs not NxN", "P MBs",   "P_NxN MBs",     "P MBs not NxN",
              "B MBs", "B_NxN MBs", "B MBs not NxN", "MB Skip", "MB Direct Mode"};
  }
  return {};
}

std::vector<MbSearchOperator> MbSearchOperators(MbSearchCategory category) {
  using Op = MbSearchOperator;
  switch (category) {
    // Type keys are list positions, so a maximum or a less-than over them would have no meaning.
    case MbSearchCategory::kByType:
      return {Op::kNumberOf, Op::kLocateIt};
    case MbSearchCategory::kByValue:
      return {Op::kNumberOf, Op::kLocateIt, Op::kMax, Op::kMin, Op::kLessThan, Op::kLargerThan};
    case MbSearchCategory::kByGroup:
      return {Op::kNumberOf};
  }
  return {};
}

int ParseMbSearchNumber(const std::string& field) {
  // strtol saturates where atoi would overflow; the int range saturates the same way.
  const long value = std::strtol(field.substr(0, 20).c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

MbSearchResult RunMbSearch(const AnalysisSession* s, int fieldSel, int currentPicture,
                           MbSearch& search, std::vector<uint8_t>& mask) {
  // `search` is also an output: it remembers which picture was searched.
  search.searchPicture = currentPicture;
  MbSearchResult result;
  int widthMbs = 0;
  int heightMbs = 0;
  ClearMask(s, fieldSel, mask, &widthMbs, &heightMbs);
  // By value the target is the typed number and valueIndex picks bits or qp; otherwise valueIndex
  // is itself the target.
  const int target =
      search.category == MbSearchCategory::kByValue ? search.number : search.valueIndex;
  const std::vector<Candidate> all = Candidates(s, fieldSel, widthMbs, heightMbs, search);
  BoundedText text(256);
  switch (search.op) {
    case MbSearchOperator::kLocateIt: {
      // Groups never match: their key is the group index or -1, and the list is by group.
      if (target < 0 || widthMbs * heightMbs == 0 || search.category == MbSearchCategory::kByGroup)
        break;
      // Takes the first match in raster order and reports it through foundMbX and foundMbY,
      // leaving the mask cleared. Without a match the text stays empty.
      for (const Candidate& c : all) {
        if (c.key != target) continue;
        text.Append("Found at MB(%d, %d), Located.", c.mbX, c.mbY);
        result.foundMbX = c.mbX;
        result.foundMbY = c.mbY;
        break;
      }
      break;
    }
    case MbSearchOperator::kMax:
    case MbSearchOperator::kMin: {
      const bool max = search.op == MbSearchOperator::kMax;
      // Start values outside the expected keys. With no candidates they survive and appear in the
      // text as -1 or 100000.
      int best = max ? -1 : 100000;
      const Candidate* found = nullptr;
      // Walks backwards with a strict comparison, so among equals the last in raster order wins:
      // for bits 300, 900, 900 the third macroblock is marked.
      for (auto c = all.rbegin(); c != all.rend(); ++c) {
        const int value = c->key;
        if (max ? value > best : value < best) {
          best = value;
          found = &*c;
        }
      }
      // `found` points into `all`, which must not change between the loop and this line.
      if (found != nullptr) mask[found->index] = kMbMaskFound;
      text.Append("%s %s: %d", max ? "max" : "min", search.valueIndex == 0 ? "mb bits" : "qp",
                  best);
      break;
    }
    case MbSearchOperator::kNumberOf:
    case MbSearchOperator::kLessThan:
    case MbSearchOperator::kLargerThan: {
      int matches = 0;
      for (const Candidate& c : all) {
        const int key = c.key;
        const bool match = search.op == MbSearchOperator::kNumberOf   ? key == target
                           : search.op == MbSearchOperator::kLessThan ? key < target
                                                                      : key > target;
        if (!match) continue;
        // Every match is marked, unlike for the maximum and minimum, which mark one macroblock.
        mask[c.index] = kMbMaskFound;
        ++matches;
      }
      text.Append("the num of this type: %d", matches);
      break;
    }
  }
  result.text = text.Take();
  return result;
}

}  // namespace kelo

namespace kelo {

// Returns the number of matches and marks each one in the mask. `query` must come from a
// successful MbQuery::Parse, as a default one has no root node to evaluate.
int RunMbQuery(const AnalysisSession* s, int fieldSel, const MbQuery& query,
               std::vector<uint8_t>& mask) {
  int widthMbs = 0;
  int heightMbs = 0;
  ClearMask(s, fieldSel, mask, &widthMbs, &heightMbs);
  int matches = 0;
  ForEachMbValues(s, fieldSel, [&](int mbX, int mbY, const MbValues& values) {
    if (!query.Matches(values)) return;
    // ClearMask and ForEachMbValues take the size from the same ViewSizeInMbs call for the same
    // fieldSel, so this index stays within the mask.
    mask[static_cast<size_t>(mbY) * widthMbs + mbX] = kMbMaskFound;
    ++matches;
  });
  return matches;
}

}  // namespace kelo
