// Every SPS, PPS and slice header element the parsers log equals what the reference trace
// printed for the fixtures of tests/data/headers (made by make.sh there).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/errors.h"
#include "syntax/field_log.h"
#include "syntax/nal_reader.h"
#include "syntax/nal_unit.h"
#include "syntax/parameter_sets.h"
#include "syntax/pps.h"
#include "syntax/slice_header.h"
#include "syntax/sps.h"

namespace kelo {
namespace {

// One NAL unit of the expected list: its kind line and its "name = value" lines.
struct ExpectedUnit {
  std::string kind;
  std::vector<std::string> fields;
};

// Splits the file at lines starting with "# ", whose remainder becomes the unit's kind. Blank
// lines and anything before the first such line are ignored. A file that cannot be opened gives an
// empty list, which the test rejects.
std::vector<ExpectedUnit> ReadExpected(const std::string& path) {
  std::vector<ExpectedUnit> units;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("# ", 0) == 0) {
      units.push_back({line.substr(2), {}});
    } else if (!units.empty() && !line.empty()) {
      units.back().fields.push_back(line);
    }
  }
  return units;
}

// Formats the log entries like the lines of the .fields file; the comparison is on text, so
// spacing matters.
std::vector<std::string> Lines(const FieldLog& log) {
  std::vector<std::string> lines;
  for (const FieldEntry& e : log.entries())
    lines.push_back(e.Label() + " = " + std::to_string(e.value));
  return lines;
}

std::string Join(const std::vector<std::string>& lines) {
  std::ostringstream out;
  for (const std::string& line : lines) out << "  " << line << "\n";
  return out.str();
}

// Satisfies the listener that storing and activating parameter sets calls for, and does nothing,
// as no pictures are decoded here.
class NoDecoder : public ActivationListener {
 public:
  void FinishPicture() override {}
  void SequenceActivated(const SeqParamSet&, const ActiveFormat&, bool) override {}
};

class HeaderFields : public testing::TestWithParam<const char*> {};

TEST_P(HeaderFields, EqualTheReferenceTrace) {
  const std::string base = std::string(KELO_TEST_DATA) + "/headers/" + GetParam();
  const std::vector<ExpectedUnit> expected = ReadExpected(base + ".fields");
  ASSERT_FALSE(expected.empty()) << base << ".fields";

  SilentReporter reporter;
  std::unique_ptr<NalReader> reader = NalReader::Open(base + ".264", NalReader::kAnnexB, reporter);
  NalUnit nal;
  ParameterSets sets;
  NoDecoder decoder;
  SliceHeader header;
  FieldLog log;
  size_t unit = 0;
  while (!reader->AtEof()) {
    // A zero length means a dropped unit or the end of input; neither uses up an expected entry.
    if (reader->ReadNalUnit(nal) == 0) continue;
    const int type = nal.nalUnitType;
    // Keeps non-IDR slices (1), IDR slices (5), SPS (7) and PPS (8). Other types are passed over
    // without advancing unit, so the reference must not list them.
    if (type != 1 && type != 5 && type != 7 && type != 8) continue;
    BitReader r;
    // Skips the one-byte NAL header, hence the length less one.
    r.Attach(nal.buffer + 1, nal.length - 1, 0, &nal.emulationList);
    // The log is shared by all units, so it must be emptied or the earlier fields would be
    // compared again.
    log.Clear();
    std::string kind;
    if (type == 7) {
      kind = "SPS";
      SeqParamSet sps;
      ParseSps(r, sps, &log);
      // Stored after parsing, so that the PPS and slice parsers, which take sets, can find it for
      // later units.
      sets.StoreSps(sps, decoder);
    } else if (type == 8) {
      kind = "PPS";
      PicParamSet pps;
      ParsePps(r, sets, pps, &log);
      sets.StorePps(std::move(pps), decoder);
    } else {
      kind = "slice";
      ReadSliceHeaderStart(r, sets, header, &log);
      // Continues from where ReadSliceHeaderStart left r and header, so the two calls must stay in
      // this order.
      ReadSliceHeaderRest(r, sets, type, nal.nalRefIdc, header, &log);
      // Comes after the header is read because the PPS id and the flag are taken from it.
      sets.ActivatePps(header.record.pic_parameter_set_id,
                       header.record.marking.no_output_of_prior_pics_flag, decoder);
    }
    // Has to stop the test, since expected[unit] is indexed right below.
    ASSERT_LT(unit, expected.size()) << "more units than the reference lists";
    EXPECT_EQ(kind, expected[unit].kind) << "unit " << unit;
    const std::vector<std::string> got = Lines(log);
    // Compares whole lists, so a missing, extra or reordered field fails as well as a wrong value.
    EXPECT_EQ(got, expected[unit].fields) << "unit " << unit << " (" << kind << ")\nlogged:\n"
                                          << Join(got) << "reference:\n"
                                          << Join(expected[unit].fields);
    ++unit;
  }
  // Catches a stream that ends before all the listed units were seen.
  EXPECT_EQ(unit, expected.size());
}

// x264 streams, and header-only cuts of conformance streams with slice groups (map types 1
// to 3), SP slices, and field pictures with MBAFF frames and scaling lists.
INSTANTIATE_TEST_SUITE_P(Streams, HeaderFields,
                         testing::Values("baseline", "main_b_weighted", "high_mbaff_cqm",
                                         "high444_lossless", "high_400", "conformance_fmo",
                                         "conformance_sp", "conformance_paff_mbaff_cqm"));

}  // namespace
}  // namespace kelo
