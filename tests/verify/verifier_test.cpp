// The conformance verifier: the level table against the standard's, the buffer model against an
// independent computation and against access units made to break each of its rules, and whole
// streams rewritten to break the level and profile rules, each reported at its access unit.
#include "verify/verifier.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "verify/hrd_model.h"
#include "verify/level_table.h"

namespace kelo {
namespace {

const std::string kData = std::string(KELO_TEST_DATA) + "/verify/";

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

VerifyReport Verify(const std::string& path) {
  StreamVerifier verifier;
  verifier.Scan(path, 0);
  AnalysisSession session;
  if (session.Open(path, 0, "/dev/null")) CheckDecodedPictures(session, verifier);
  return verifier.Finish();
}

std::string Describe(const VerifyReport& report) {
  std::string text;
  for (const Violation& v : report.violations)
    text +=
        std::to_string(v.accessUnit + 1) + " " + v.clause + ": " + v.rule + ": " + v.values + "\n";
  return text;
}

TEST(LevelTable, EqualsTheStandardsTable) {
  std::ifstream in(kData + "levels.tsv");
  std::string line;
  std::getline(in, line);  // source
  std::getline(in, line);  // column names
  int count = 0;
  const LevelLimits* table = LevelTable(&count);
  int row = 0;
  auto number = [](const std::string& cell) { return cell == "-" ? 0 : std::stoi(cell); };
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream fields(line);
    for (std::string cell; std::getline(fields, cell, '\t');) cells.push_back(cell);
    ASSERT_EQ(cells.size(), 12u) << line;
    ASSERT_LT(row, count);
    const LevelLimits& l = table[row++];
    EXPECT_EQ(cells[0], l.name);
    EXPECT_EQ(number(cells[1]), l.levelIdc) << l.name;
    EXPECT_EQ(number(cells[3]), l.levelIdcHigh) << l.name;
    EXPECT_EQ(cells[2] == "1", l.needsSet3) << l.name;
    const int limits[] = {l.maxMbps, l.maxFs,   l.maxDpbMbs, l.maxBr,
                          l.maxCpb,  l.maxVmvR, l.minCr,     l.maxMvsPer2Mb};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(number(cells[4 + i]), limits[i]) << l.name << " " << i;
  }
  EXPECT_EQ(row, count);
}

TEST(LevelTable, FindsLevelsByProfileFamily) {
  EXPECT_STREQ(FindLevel(66, 11, true)->name, "1b");
  EXPECT_STREQ(FindLevel(77, 11, false)->name, "1.1");
  EXPECT_STREQ(FindLevel(100, 9, false)->name, "1b");
  EXPECT_STREQ(FindLevel(100, 11, true)->name, "1.1");
  EXPECT_EQ(FindLevel(66, 9, false), nullptr);
  EXPECT_EQ(FindLevel(100, 14, false), nullptr);
  EXPECT_EQ(BitRateFactorsOf(100).nal, 1500);
  EXPECT_EQ(BitRateFactorsOf(77).vcl, 1000);
}

// Streams x264 wrote to conform: no rule broken.
class Conforming : public testing::TestWithParam<const char*> {};

TEST_P(Conforming, VerifiesWithoutViolation) {
  const VerifyReport report = Verify(kData + GetParam());
  EXPECT_TRUE(report.conforms()) << Describe(report);
  EXPECT_GT(report.accessUnits, 0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Conforming,
                         testing::Values("hrd_cbr.264", "hrd_vbr.264", "main_b.264",
                                         "interlaced.264", "p4x4.264"));

// The constant-rate buffer fills at BitRate from time 0 and is drained at each removal: the
// bits before removal n are Min( BitRate * tr( n ), all bits ) minus those removed before.
TEST(CpbModel, ConstantRateFullnessEqualsTheArrivedBits) {
  const AccessUnitScan scan = ScanAccessUnits(kData + "hrd_cbr.264", 0);
  ASSERT_FALSE(scan.units.empty());
  const SeqParamSet& sps = *scan.units[0].sps;
  const std::vector<CpbSchedule> schedules = SchedulesOf(sps, 0, 0);
  ASSERT_EQ(schedules.size(), 1u);
  const CpbSchedule& s = schedules[0];
  ASSERT_TRUE(s.cbr);
  ASSERT_FALSE(s.inferred);
  const double tick = double(sps.vui.num_units_in_tick) / sps.vui.time_scale;
  std::vector<Violation> violations;
  const CpbTrace trace = RunCpbModel(scan.units, s, tick, 2 * tick, violations);
  EXPECT_TRUE(violations.empty());
  ASSERT_EQ(trace.points.size(), scan.units.size());
  double total = 0;
  for (const AccessUnit& au : scan.units) total += 8.0 * au.streamBytes;
  double removed = 0, periodStart = 0;
  for (size_t n = 0; n < scan.units.size(); ++n) {
    const AccessUnit& au = scan.units[n];
    double removal;
    if (n == 0) {
      removal = au.sei.nalInitialDelay[0] / 90000.0;
    } else {
      ASSERT_TRUE(au.sei.present & 2);
      removal = periodStart + tick * au.sei.cpb_removal_delay;
    }
    if (au.sei.present & 1) periodStart = removal;
    const double fullness = std::min(s.bitRate * removal, total) - removed;
    EXPECT_NEAR(trace.points[n].removal, removal, 1e-9) << n;
    EXPECT_NEAR(trace.points[n].fullnessBefore, fullness, 0.5) << n;
    EXPECT_LE(trace.points[n].fullnessBefore, s.cpbSize) << n;
    removed += 8.0 * au.streamBytes;
  }
}

// Hand-made access units that break one rule of the buffer model each.
struct ModelCase {
  const char* name;
  bool cbr;
  double initialDelay;  // of the first buffering period, 90 kHz
  double secondDelay;   // of the buffering period at unit 15 (0: none)
  int bigUnit;          // an access unit of 200,000 bits (-1: none)
  int missingTiming;    // an access unit without picture timing (-1: none)
  const char* clause;   // "" when no rule breaks
  int unit;             // where it breaks
};

class CpbRules : public testing::TestWithParam<ModelCase> {};

TEST_P(CpbRules, BreakAtTheRightAccessUnit) {
  const ModelCase& c = GetParam();
  // 30 units of 40,000 bits at 25 per second over 1 Mbit/s into a 400,000-bit buffer, a
  // second buffering period from unit 15.
  auto sps = std::make_shared<SeqParamSet>();
  std::vector<AccessUnit> units(30);
  for (int n = 0; n < 30; ++n) {
    AccessUnit& au = units[n];
    au.index = n;
    au.sps = sps;
    au.streamBytes = (n == c.bigUnit ? 300000 : 40000) / 8;
    au.sei.present = n == c.missingTiming ? 0 : 2;
    au.sei.cpb_removal_delay = 2 * (n <= 15 || c.secondDelay == 0 ? n : n - 15);
  }
  units[0].sei.present |= 1;
  units[0].sei.nalCpbCount = 1;
  units[0].sei.nalInitialDelay[0] = static_cast<int>(c.initialDelay);
  if (c.secondDelay > 0) {
    units[15].sei.present |= 1;
    units[15].sei.nalCpbCount = 1;
    units[15].sei.nalInitialDelay[0] = static_cast<int>(c.secondDelay);
  }
  CpbSchedule s;
  s.bitRate = 1e6;
  s.cpbSize = 4e5;
  s.cbr = c.cbr;
  std::vector<Violation> violations;
  RunCpbModel(units, s, 0.02, 0.04, violations);
  if (c.clause[0] == 0) {
    EXPECT_TRUE(violations.empty()) << violations[0].clause << " " << violations[0].values;
    return;
  }
  ASSERT_FALSE(violations.empty());
  EXPECT_EQ(violations[0].clause, c.clause) << violations[0].values;
  EXPECT_EQ(violations[0].accessUnit, c.unit) << violations[0].values;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CpbRules,
    testing::Values(
        // 0.2 s of initial delay: 200,000 bits wait, half the buffer.
        ModelCase{"vbrHolds", false, 18000, 0, -1, -1, "", 0},
        ModelCase{"cbrHolds", true, 18000, 0, -1, -1, "", 0},
        // A 300,000-bit picture may start to arrive only 0.2 s before its removal.
        ModelCase{"underflow", false, 18000, 0, 3, -1, "C.3 item 3", 3},
        // 0.5 s of delay at 1 Mbit/s is 500,000 bits: more than the buffer holds.
        ModelCase{"overflow", true, 45000, 0, -1, -1, "C.3 item 2", 0},
        // The second period's delay must match when its first bit can arrive (C-16 for CBR,
        // at most Ceil for VBR).
        ModelCase{"cbrDelayMismatch", true, 18000, 9000, -1, -1, "C.3 (C-15, C-16)", 15},
        ModelCase{"vbrDelayTooLarge", false, 18000, 30000, -1, -1, "C.3 (C-15, C-16)", 15},
        ModelCase{"missingTiming", false, 18000, 0, -1, 4, "C.1.2", 4}),
    [](const testing::TestParamInfo<ModelCase>& info) { return info.param.name; });

// A stream with one header byte rewritten (offset from the first SPS's profile_idc: 0 the
// profile, 1 the constraint flags, 2 level_idc), or joined to itself.
struct StreamCase {
  const char* name;
  const char* fixture;
  int byteOffset;  // -1: no rewrite
  uint8_t value;
  bool joined;
  const char* clause;
  const char* ruleHas;  // a word of the rule
  int decoding;         // decoding number of the first violation of that clause
};

class BrokenStreams : public testing::TestWithParam<StreamCase> {};

TEST_P(BrokenStreams, ReportTheRuleAtItsPicture) {
  const StreamCase& c = GetParam();
  std::vector<uint8_t> bytes = ReadFile(kData + c.fixture);
  ASSERT_FALSE(bytes.empty());
  if (c.byteOffset >= 0) {
    size_t sps = 0;
    for (size_t i = 0; i + 3 < bytes.size(); ++i) {
      if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && (bytes[i + 3] & 0x1F) == 7) {
        sps = i + 4;
        break;
      }
    }
    ASSERT_GT(sps, 0u);
    bytes[sps + c.byteOffset] = c.value;
  }
  if (c.joined) {
    const std::vector<uint8_t> copy = bytes;
    bytes.insert(bytes.end(), copy.begin(), copy.end());
  }
  TempDir dir;
  const std::string path = dir.path + "/broken.264";
  WriteFile(path, bytes);
  const VerifyReport report = Verify(path);
  EXPECT_FALSE(report.conforms());
  const auto it =
      std::find_if(report.violations.begin(), report.violations.end(), [&](const Violation& v) {
        return v.clause == c.clause && v.rule.find(c.ruleHas) != std::string::npos;
      });
  ASSERT_NE(it, report.violations.end()) << Describe(report);
  EXPECT_EQ(it->accessUnit + 1, c.decoding) << Describe(report);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenStreams,
    testing::Values(
        // CIF (396 macroblocks) at level 1 (MaxFS 99).
        StreamCase{"frameSize", "p4x4.264", 2, 10, false, "A.3.2 c)", "MaxFS", 1},
        // Three reference frames of CIF need more than level 1's 396-macroblock buffer.
        StreamCase{"dpbFrames", "p4x4.264", 2, 10, false, "A.3.2 f)", "max_dec_frame_buffering", 1},
        // 200 kbit/s CBR at level 1: above 1500 * 64 bit/s; 25 QCIF pictures a second above
        // its 1485 macroblocks a second.
        StreamCase{"bitRate", "hrd_cbr.264", 2, 10, false, "A.3.3 h)", "NAL HRD", 1},
        StreamCase{"macroblockRate", "hrd_cbr.264", 2, 10, false, "A.3.2 a)", "MaxMBPS", 2},
        // B slices and CABAC in a stream that says Baseline, or claims Extended compatibility.
        StreamCase{"baselineCabac", "main_b.264", 0, 66, false, "A.2.1", "CABAC", 1},
        StreamCase{"baselineB", "main_b.264", 0, 66, false, "A.2.1", "B slices", 3},
        StreamCase{"extendedCabac", "main_b.264", 1, 0x20, false, "A.2.3", "CABAC", 1},
        // Interlaced coding at level 4.2, which is progressive only.
        StreamCase{"frameMbsOnly", "interlaced.264", 2, 42, false, "A.3.3 d)", "frame_mbs_only", 1},
        // 4x4 partitions at level 3.1 (16 vectors per two macroblocks).
        StreamCase{"vectorsPerTwoMbs", "p4x4.264", 2, 31, false, "A.3.2 i)", "MaxMvsPer2Mb", 2},
        // The same stream twice: the second part's removal times start again.
        StreamCase{"joined", "hrd_cbr.264", -1, 0, true, "C.1.2", "increase", 31}),
    [](const testing::TestParamInfo<StreamCase>& info) { return info.param.name; });

// The command: a verdict line and exit status 0 for a conforming stream, 3 otherwise; the JSON
// form carries the buffer's fullness of every picture.
TEST(VerifyCommand, ExitStatusAndJson) {
  TempDir dir;
  const std::string out = dir.path + "/out.txt";
  const std::string cli = KELO_CLI_PATH;
  auto run = [&](const std::string& args) {
    const int status = std::system((cli + " verify " + args + " > " + out + " 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  ASSERT_EQ(run(kData + "hrd_cbr.264"), 0);
  std::vector<uint8_t> text = ReadFile(out);
  EXPECT_NE(std::string(text.begin(), text.end()).find("verdict: conforms (30 access units"),
            std::string::npos);
  std::vector<uint8_t> bytes = ReadFile(kData + "p4x4.264");
  for (size_t i = 0; i + 4 < bytes.size(); ++i)
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && (bytes[i + 3] & 0x1F) == 7) {
      bytes[i + 6] = 10;  // level 1
      break;
    }
  const std::string broken = dir.path + "/level1.264";
  WriteFile(broken, bytes);
  ASSERT_EQ(run(broken + " --json"), 3);
  text = ReadFile(out);
  const std::string json(text.begin(), text.end());
  EXPECT_NE(json.find("\"conforms\":false"), std::string::npos) << json;
  EXPECT_NE(json.find("\"clause\":\"A.3.2 c)\""), std::string::npos) << json;
  ASSERT_EQ(run(kData + "hrd_cbr.264 --json"), 0);
  text = ReadFile(out);
  EXPECT_NE(std::string(text.begin(), text.end()).find("\"fullnessBefore\""), std::string::npos);
  EXPECT_EQ(run(""), 2);
}

}  // namespace
}  // namespace kelo
