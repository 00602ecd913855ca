// The macroblock query language: a table of good and bad expressions (with the column of the
// fault), evaluation over hand-made values, and the find command's matches against a count made
// here from the mbinfo JSON of the same stream.
#include "ui/text/mb_query.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "support/temp_dir.h"

namespace kelo {
namespace {

// Columns count from 1, which leaves 0 free for success. A fault at the end of the text lies one
// past its last character ("qp >" has 4, so 5), and a bad token is named by its first character,
// as I17x17 at 9.
struct ParseCase {
  const char* text;
  int errorColumn;  // 0: parses
};

class QueryParse : public testing::TestWithParam<ParseCase> {};

TEST_P(QueryParse, AcceptsOrNamesTheColumn) {
  const ParseCase& c = GetParam();
  MbQueryError error;
  const std::optional<MbQuery> query = MbQuery::Parse(c.text, &error);
  if (c.errorColumn == 0) {
    EXPECT_TRUE(query.has_value()) << c.text << ": column " << error.column << " " << error.message;
  } else {
    ASSERT_FALSE(query.has_value()) << c.text;
    EXPECT_EQ(error.column, c.errorColumn) << c.text << ": " << error.message;
    EXPECT_FALSE(error.message.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, QueryParse,
    testing::Values(ParseCase{"qp > 40 && type == I16x16 || bits > 2000", 0},
                    ParseCase{"!(skip) && (mv0.x >= -16 || mv1.y != 0)", 0},
                    ParseCase{"slice_type == B && ref1 > 0", 0}, ParseCase{"concealed", 0},
                    ParseCase{"  bs_max==4&&transform8x8", 0}, ParseCase{"x < 3 && y <= 2", 0},
                    ParseCase{"qp >", 5},        // the value is missing at the end
                    ParseCase{"qq > 3", 1},      // unknown field
                    ParseCase{"qp > 3 &", 8},    // a lone '&'
                    ParseCase{"(qp > 3", 8},     // ')' missing
                    ParseCase{"qp > 3)", 7},     // ')' too many
                    ParseCase{"qp > 3 > 2", 8},  // comparisons do not chain
                    ParseCase{"type == I17x17", 9}, ParseCase{"", 1},
                    ParseCase{"bits > 99999999999", 8}, ParseCase{"qp # 3", 4}));

TEST(QueryEvaluate, FollowsPrecedenceAndNegation) {
  MbValues v;
  v.value[static_cast<int>(MbField::kQp)] = 42;
  v.value[static_cast<int>(MbField::kType)] = 14;  // I16x16
  v.value[static_cast<int>(MbField::kBits)] = 100;
  // Text that does not parse also returns false, which the EXPECT_FALSE calls below would take for
  // a pass; the check inside the lambda reports it.
  auto matches = [&](const char* text) {
    MbQueryError error;
    const std::optional<MbQuery> q = MbQuery::Parse(text, &error);
    EXPECT_TRUE(q.has_value()) << text;
    return q && q->Matches(v);
  };
  EXPECT_TRUE(matches("qp > 40 && type == I16x16"));
  EXPECT_FALSE(matches("qp > 40 && type == P16x16"));
  EXPECT_TRUE(matches("bits > 2000 || qp == 42"));
  // With qp 42 and bits 100 this is (false && true) || true. Grouping the || first would give
  // false, as the next line shows with parentheses.
  EXPECT_TRUE(matches("type == P16x16 && bits > 0 || qp >= 42"));  // && binds tighter
  EXPECT_FALSE(matches("type == P16x16 && (bits > 0 || qp >= 42)"));
  // skip is not assigned above, so this rests on the value an MbValues starts with.
  EXPECT_TRUE(matches("!skip && !(qp < 10)"));
  EXPECT_TRUE(matches("-1 < qp"));
  MbQueryError error;
  // The text names fields four times but just two different ones, so repeats must be merged.
  EXPECT_EQ(MbQuery::Parse("bits > 1 || qp > 1 && bits > 2 || qp", &error)->fields().size(), 2u);
}

// std::system gives a wait status, from which the exit code has to be extracted. A command ended
// by a signal gives -1, which no exit code equals.
int RunCli(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The type names of the language from mbinfo's rawMbType, mbType and sliceType.
std::string TypeFromMbInfo(int sliceType, int mbType, int rawMbType) {
  switch (mbType) {
    case 9:
      return "I4x4";
    case 13:
      return "I8x8";
    case 10:
      return "I16x16";
    case 14:
      return "IPCM";
    case 12:
      return "SI";
    default:
      break;
  }
  const char* parts[] = {"16x16", "16x8", "8x16"};
  const std::string prefix = sliceType == 1 ? "B" : "P";
  // Has to precede the table lookup, where mbType 0 would index parts[-1]. In B slices 0 covers
  // two names, told apart by raw type 23.
  if (mbType == 0) return sliceType == 1 ? (rawMbType == 23 ? "B_Skip" : "B_Direct") : "P_Skip";
  // 1 to 3 pick from parts, so sliceType 1 with mbType 2 gives B16x8; 8 is handled apart because
  // it lies outside the table.
  return prefix + (mbType == 8 ? std::string("8x8") : std::string(parts[mbType - 1]));
}

// The quotes and colon in the needle keep "bits" from matching inside a longer key. A missing key
// gives INT32_MIN, which fails the > tests of the caller.
int Key(const std::string& line, const char* key) {
  const std::string needle = std::string("\"") + key + "\":";
  const size_t at = line.find(needle);
  return at == std::string::npos ? INT32_MIN : std::atoi(line.c_str() + at + needle.size());
}

TEST(FindCommand, MatchesEqualACountOfTheMbInfoJson) {
  TempDir dir;
  const std::string cli = KELO_CLI_PATH;
  const std::string stream = std::string(KELO_TEST_DATA) + "/streams/cabac_b_pyramid.264";
  const std::string mbinfo = dir.path + "/mbinfo.json", found = dir.path + "/found.json";
  ASSERT_EQ(RunCli(cli + " mbinfo " + stream + " --json -o " + mbinfo), 0);
  const std::string expression = "qp > 30 && type == B16x16 || bits > 200 || type == P8x8";
  // The single quotes keep the shell from taking >, && and || as its own operators.
  ASSERT_EQ(RunCli(cli + " find " + stream + " '" + expression + "' --json -o " + found), 0);
  int expected = 0, macroblocks = 0;
  std::ifstream in(mbinfo);
  for (std::string line; std::getline(in, line);) {
    if (line.find("\"available\":false") != std::string::npos) continue;
    ++macroblocks;
    const std::string type =
        TypeFromMbInfo(Key(line, "sliceType"), Key(line, "mbType"), Key(line, "rawMbType"));
    const int qp = Key(line, "qp"), bits = Key(line, "bits");
    if ((qp > 30 && type == "B16x16") || bits > 200 || type == "P8x8") ++expected;
  }
  ASSERT_GT(macroblocks, 0);
  // Without a macroblock that matches, the final comparison could pass as 0 == 0 and prove
  // nothing.
  ASSERT_GT(expected, 0);
  int matches = 0;
  std::ifstream results(found);
  for (std::string line; std::getline(results, line);) ++matches;
  EXPECT_EQ(matches, expected);
  EXPECT_EQ(RunCli(cli + " find " + stream + " 'qp >' 2>/dev/null"), 2);
}

}  // namespace
}  // namespace kelo
