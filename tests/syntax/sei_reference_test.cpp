// SEI element values of encoded streams against the reference tool's header trace: for every
// picture in decoding order, the element lines of its SyntaxFile section hold the values the
// trace prints for the SEI units in front of that picture's first slice. The expected files
// come from tests/data/sei/make_fixtures.sh.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/accessors.h"
#include "engine/session.h"
#include "tests/support/temp_dir.h"

namespace kelo {
namespace {

using Elements = std::vector<std::string>;  // "name value"

// The expected elements per picture ("picture N" opens picture N).
std::vector<Elements> ReadExpected(const std::string& path) {
  std::ifstream in(path);
  std::vector<Elements> pictures;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("picture ", 0) == 0) {
      pictures.emplace_back();
    } else if (!pictures.empty()) {
      pictures.back().push_back(line);
    }
  }
  return pictures;
}

// "name value" of an element line "d value <- name": indices and comments dropped from the
// name, the shown character of user data bytes dropped from the value.
bool ElementOf(const std::string& line, std::string& element) {
  const size_t arrow = line.find(" <- ");
  if (arrow == std::string::npos || line.size() < 2) return false;
  std::string value = line.substr(2, arrow - 2);
  value.erase(0, value.find_first_not_of(' '));
  if (value.rfind("0x", 0) != 0) value = value.substr(0, value.find('('));
  std::string name = line.substr(arrow + 4);
  name = name.substr(0, name.find_first_of("[ "));
  element = name + " " + value;
  return true;
}

// The element lines of the section at `offset`.
Elements SectionElements(const std::string& path, int64_t offset) {
  std::ifstream in(path);
  in.seekg(offset);
  Elements elements;
  std::string line;
  std::getline(in, line);  // the section's "0 ..." line
  while (std::getline(in, line) && line.rfind("0 ", 0) != 0) {
    std::string element;
    if (ElementOf(line, element)) elements.push_back(element);
  }
  return elements;
}

// The value of an element in a picture's expected list; -1 when absent.
int ExpectedValue(const Elements& elements, const std::string& name) {
  for (const std::string& e : elements)
    if (e.rfind(name + " ", 0) == 0) return std::stoi(e.substr(name.size() + 1));
  return -1;
}

class SeiReference : public testing::TestWithParam<const char*> {};

TEST_P(SeiReference, SectionsHoldTheTracedValues) {
  const std::string base = std::string(KELO_TEST_DATA) + "/sei/" + GetParam();
  const std::vector<Elements> expected = ReadExpected(base + ".expected");
  ASSERT_FALSE(expected.empty());
  const std::string syntaxPath = ProgramTempDir() + "/sei_reference_" + GetParam() + ".txt";
  AnalysisSession s;
  ASSERT_EQ(s.Open(base + ".264", 0, syntaxPath.c_str()), 1);
  s.SetOrderMode(1);
  size_t pictures = 0;
  while (s.NextPicture() == 0) {
    const PictureAnalysis& a = *s.current()->analysis;
    ASSERT_EQ(a.decodingNumber, static_cast<int>(pictures) + 1);
    ASSERT_LT(pictures, expected.size());
    const Elements& want = expected[pictures];
    EXPECT_EQ(SectionElements(syntaxPath, a.syntaxOffset), want) << "picture " << pictures + 1;
    // The picture's summary holds the latest values received up to its end.
    const int delay = ExpectedValue(want, "cpb_removal_delay");
    if (delay >= 0) {
      EXPECT_EQ(a.seiSummary.cpb_removal_delay, delay) << "picture " << pictures + 1;
    }
    ++pictures;
  }
  EXPECT_EQ(pictures, expected.size());
}

TEST(SeiSummaryAccessor, BeforeTheFirstPictureTheSessionsSummaryIsShown) {
  const std::string syntaxPath = ProgramTempDir() + "/sei_reference_summary.txt";
  AnalysisSession s;
  EXPECT_EQ(EngineGetSeiSummary(&s, 0), nullptr);
  ASSERT_EQ(s.Open(std::string(KELO_TEST_DATA) + "/sei/hrd_pic_struct.264", 0, syntaxPath.c_str()),
            1);
  const SeiSummary* summary = EngineGetSeiSummary(&s, 0);
  ASSERT_NE(summary, nullptr);
  // The first access unit's buffering period and picture timing (hrd_pic_struct.expected).
  EXPECT_EQ(summary->present, 3);
  EXPECT_EQ(summary->nalCpbCount, 1);
  EXPECT_EQ(summary->nalInitialDelay[0], 108002);
  EXPECT_EQ(summary->nalInitialDelayOffset[0], 12000);
  EXPECT_EQ(summary->dpb_output_delay, 2);
}

INSTANTIATE_TEST_SUITE_P(X264, SeiReference, testing::Values("hrd_pic_struct", "intra_refresh"));

}  // namespace
}  // namespace kelo
