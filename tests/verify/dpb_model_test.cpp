// The DPB checks of the verifier: pictures in decoding order made to break each rule (the
// fullness against the DPB size with the output times, the output order model's order and its
// free frame buffers, the output times against the order counts, max_num_reorder_frames), each
// reported at its picture with its clause, and the marking the rules depend on (sliding window,
// operations 1 and 5, field pairs sharing a buffer) holding pictures that conform; whole
// streams of x264 with HRD timing verify clean.
#include "verify/dpb_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/external_tools.h"
#include "support/stream_writer.h"
#include "support/temp_dir.h"
#include "syntax/header_walk.h"
#include "syntax/nal_reader.h"
#include "verify/verifier.h"

namespace kelo {
namespace {

// One picture of a case: order count, reference, IDR, times (-1 none), structure, frame_num,
// one marking operation (0 none, 1 with difference_of_pic_nums_minus1, 5), and the pictures
// (decoding indices; -1 "no reference picture") it predicts from.
struct Pic {
  int poc;
  bool ref;
  bool idr = false;
  double tr = -1, to = -1;
  int structure = 0;
  int frameNum = -1;  // -1: counts the reference pictures before
  int mmco = 0;
  int difference = 0;
  std::vector<int> refs = {};
};

struct DpbCase {
  const char* name;
  int dpbSize;
  int maxRefFrames;
  int maxReorder;  // -1 absent
  std::vector<Pic> pictures;
  const char* clause;  // "" when the pictures conform
  int picture;         // decoding index of the first violation
};

std::vector<DpbPicture> Pictures(const DpbCase& c) {
  std::vector<DpbPicture> out;
  unsigned frameNum = 0;
  bool openField = false;  // the picture before is a first field
  for (size_t i = 0; i < c.pictures.size(); ++i) {
    const Pic& s = c.pictures[i];
    DpbPicture p;
    p.accessUnit = static_cast<int>(i);
    p.position = static_cast<int64_t>(100 * i);
    p.structure = s.structure;
    p.idr = s.idr;
    p.reference = s.ref;
    if (s.idr) frameNum = 0;
    p.frameNum = s.frameNum >= 0 ? static_cast<unsigned>(s.frameNum) : frameNum;
    // A first field leaves the frame number to its second field.
    const bool firstField = s.structure != 0 && !openField;
    openField = firstField;
    if (s.ref && !firstField) frameNum = (p.frameNum + 1) % 16;
    p.poc = s.poc;
    p.maxFrameNum = 16;
    p.maxNumRefFrames = c.maxRefFrames;
    p.frameSizeMbs = 99;
    p.dpbSize = c.dpbSize;
    p.dpbSizeFromVui = true;
    p.maxNumReorderFrames = c.maxReorder;
    p.removalTime = s.tr;
    p.outputTime = s.to;
    for (const int r : s.refs)
      p.references.push_back(r < 0 ? UsedReference{-1, 0, true} : UsedReference{r, 0, false});
    if (s.mmco != 0) {
      p.marking.adaptive_ref_pic_marking_mode_flag = 1;
      p.marking.operationCount = 2;
      p.marking.operations[0].memory_management_control_operation = s.mmco;
      p.marking.operations[0].difference_of_pic_nums_minus1 = s.difference;
    }
    out.push_back(p);
  }
  return out;
}

class DpbRules : public testing::TestWithParam<DpbCase> {};

TEST_P(DpbRules, BreakAtTheRightPicture) {
  const DpbCase& c = GetParam();
  std::vector<Violation> violations;
  CheckDpb(Pictures(c), violations);
  std::string text;
  for (const Violation& v : violations)
    text += std::to_string(v.accessUnit) + " " + v.clause + ": " + v.values + "\n";
  if (c.clause[0] == 0) {
    EXPECT_TRUE(violations.empty()) << text;
    return;
  }
  const auto first = std::find_if(violations.begin(), violations.end(),
                                  [&](const Violation& v) { return v.clause == c.clause; });
  ASSERT_NE(first, violations.end()) << text;
  EXPECT_EQ(first->accessUnit, c.picture) << text;
  EXPECT_EQ(first->position, 100 * c.picture) << text;
}

// Decoding order I0 P6 B2 B4 (display 0 2 4 6), 25 pictures a second, output one frame
// interval after decoding; and the same output 0.3 s late.
const std::vector<Pic> kIpbb = {{0, true, true, 0.00, 0.04},
                                {6, true, false, 0.04, 0.16},
                                {2, false, false, 0.08, 0.08},
                                {4, false, false, 0.12, 0.12}};
const std::vector<Pic> kIpbbLate = {{0, true, true, 0.00, 0.30},
                                    {6, true, false, 0.04, 0.42},
                                    {2, false, false, 0.08, 0.34},
                                    {4, false, false, 0.12, 0.38}};

INSTANTIATE_TEST_SUITE_P(
    Cases, DpbRules,
    testing::Values(
        DpbCase{"reorderingHolds", 2, 1, 1, kIpbb, "", 0},
        // Output 0.3 s late, the I picture is still waiting when the P picture is stored: two
        // frames in a buffer of one (the output order model bumps the I picture out instead).
        DpbCase{"fullnessAboveTheSize", 1, 1, -1, kIpbbLate, "C.3 item 5", 1},
        // Output at decoding for non-reference pictures needs no buffer: one frame suffices.
        DpbCase{"immediateOutputFits",
                1,
                1,
                -1,
                {{0, true, true, 0.00, 0.00},
                 {2, false, false, 0.04, 0.04},
                 {4, true, false, 0.08, 0.08}},
                "",
                0},
        // A B picture after the P picture it precedes in output: one reordered frame.
        DpbCase{"reorderAboveTheLimit", 2, 1, 0, kIpbb, "E.2.1", 2},
        // Output times that put order count 0 after order count 6.
        DpbCase{"outputTimesAgainstOrder",
                2,
                1,
                -1,
                {{0, true, true, 0.00, 0.30}, {6, true, false, 0.04, 0.20}},
                "C.2.2 (C-12)",
                0},
        // One frame buffer: the second reference picture bumps the first (order count 8) out
        // before order count 4 arrives.
        DpbCase{
            "bumpingOutOfOrder", 1, 1, -1, {{0, true, true}, {8, true}, {4, true}}, "C.4.5.3", 2},
        // Two reference frames kept in one frame buffer: no buffer is free for the second.
        DpbCase{"noFreeBuffer", 1, 2, -1, {{0, true, true}, {8, true}}, "C.4.5.1", 1},
        // Three reference frames allowed in two buffers: operation 1 frees a frame (difference
        // 0: the frame before; 2: the IDR frame) where the sliding window would keep it.
        DpbCase{"operation1FreesABuffer",
                2,
                3,
                -1,
                {{0, true, true},
                 {2, true},
                 {4, true, false, -1, -1, 0, -1, 1, 0},
                 {6, true, false, -1, -1, 0, -1, 1, 2}},
                "",
                0},
        DpbCase{"withoutOperation1",
                2,
                3,
                -1,
                {{0, true, true}, {2, true}, {4, true}, {6, true}},
                "C.4.5.1",
                2},
        // Operation 5 starts the order counts again: order count 2 after 16 is in order.
        DpbCase{"operation5RestartsTheOrder",
                2,
                1,
                -1,
                {{0, true, true}, {8, true}, {16, true, false, -1, -1, 0, -1, 5}, {2, true}},
                "",
                0},
        // The two fields of a frame share one frame buffer.
        DpbCase{"fieldPairsShareABuffer",
                1,
                1,
                -1,
                {{0, true, true, -1, -1, 1},
                 {1, true, false, -1, -1, 2},
                 {4, true, false, -1, -1, 1},
                 {5, true, false, -1, -1, 2}},
                "",
                0},
        // Without the pairing each field would take a buffer of its own.
        DpbCase{"fieldsOfTwoFramesDoNotPair",
                1,
                2,
                -1,
                {{0, true, true, -1, -1, 1}, {5, true, false, -1, -1, 2, 3}},
                "C.4.5.1",
                1},
        // Predicting from the reference pictures in the DPB: the frame before, a field of the
        // same frame, both fields of a frame.
        DpbCase{"referencesInTheDpb",
                2,
                2,
                -1,
                {{0, true, true, -1, -1, 1},
                 {1, true, false, -1, -1, 2, -1, 0, 0, {0}},
                 {4, true, false, -1, -1, 0, -1, 0, 0, {0, 1}},
                 {8, true, false, -1, -1, 0, -1, 0, 0, {2, 1}}},
                "",
                0},
        // A frame the sliding window (one reference frame) or operation 1 (difference 0: the
        // frame before) marked unused is predicted from.
        DpbCase{"referenceLeftBySlidingWindow",
                2,
                1,
                -1,
                {{0, true, true},
                 {2, true, false, -1, -1, 0, -1, 0, 0, {0}},
                 {4, true, false, -1, -1, 0, -1, 0, 0, {0}}},
                "C.3 item 6",
                2},
        DpbCase{"referenceLeftByOperation1",
                3,
                3,
                -1,
                {{0, true, true},
                 {2, true, false, -1, -1, 0, -1, 1, 0, {0}},
                 {4, true, false, -1, -1, 0, -1, 0, 0, {0}}},
                "C.3 item 6",
                2},
        DpbCase{"noReferencePicture",
                2,
                1,
                -1,
                {{0, true, true}, {2, true, false, -1, -1, 0, -1, 0, 0, {-1}}},
                "C.3 item 6",
                1}),
    [](const testing::TestParamInfo<DpbCase>& info) { return info.param.name; });

// x264 streams with NAL HRD timing, B-pyramids and fields: the DPB holds what they need.
TEST(DpbStreams, X264WithHrdTimingConforms) {
  KELO_REQUIRE_TOOLS("ffmpeg", "x264");
  TempDir dir;
  const std::string yuv = dir.path + "/src.yuv";
  ASSERT_TRUE(
      RunTool("ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=176x144:rate=25 "
              "-frames:v 40 -pix_fmt yuv420p -f rawvideo -y '" +
              yuv + "' </dev/null >/dev/null 2>&1"));
  for (const char* options :
       {"--bframes 3 --b-pyramid normal --keyint 20",
        "--bframes 2 --b-pyramid strict --ref 4 --keyint 30", "--bframes 3 --tff --keyint 25"}) {
    const std::string stream = dir.path + "/hrd.264";
    ASSERT_TRUE(RunTool("x264 --threads 1 --quiet --no-progress --input-res 176x144 --fps 25 " +
                        std::string(options) +
                        " --nal-hrd vbr --vbv-maxrate 600 --vbv-bufsize 600 -o '" + stream + "' '" +
                        yuv + "' >/dev/null 2>&1"));
    StreamVerifier verifier;
    verifier.Scan(stream, 0);
    AnalysisSession session;
    ASSERT_TRUE(session.Open(stream, 0, "/dev/null"));
    CheckDecodedPictures(session, verifier);
    const VerifyReport report = verifier.Finish();
    EXPECT_EQ(report.accessUnits, 40);
    std::string text;
    for (const Violation& v : report.violations) text += v.clause + ": " + v.values + "\n";
    EXPECT_TRUE(report.conforms()) << options << "\n" << text;
    for (const std::string& note : report.notes)
      EXPECT_EQ(note.find("dpb_output_delay"), std::string::npos) << options;
  }
}

// The stream of `path` with the ue(v) element `field` of its first SPS set to `value`: the SPS
// is written again bit by bit around the element (its RBSP bit offset from the header walk's
// field log), with the emulation prevention bytes it then needs.
std::vector<uint8_t> WithSpsElement(const std::string& path, const std::string& field,
                                    uint32_t value) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
  SilentReporter reporter;
  auto reader = NalReader::Open(path, NalReader::kAnnexB, reporter);
  HeaderWalker walker(*reader, true);
  HeaderWalkUnit unit;
  while (walker.Next(unit)) {
    if (unit.nal->nalUnitType != 7) continue;
    const NalUnit& nal = *unit.nal;
    const auto entry =
        std::find_if(walker.fields().entries().begin(), walker.fields().entries().end(),
                     [&](const FieldEntry& e) { return e.Label() == field; });
    if (entry == walker.fields().entries().end()) return {};
    const uint8_t* rbsp = nal.buffer + 1;
    const int rbspBits = 8 * (nal.length - 1);
    int stopBit = rbspBits - 1;  // rbsp_stop_one_bit
    auto bit = [&](int i) { return (rbsp[i / 8] >> (7 - i % 8)) & 1; };
    while (stopBit > 0 && bit(stopBit) == 0) --stopBit;
    test::RbspWriter w;
    for (int i = 0; i < entry->bitOffset; ++i) w.Bits(static_cast<uint32_t>(bit(i)), 1);
    w.Ue(value);
    for (int i = entry->bitOffset + entry->bitLength; i < stopBit; ++i)
      w.Bits(static_cast<uint32_t>(bit(i)), 1);
    w.TrailingBits();
    std::vector<uint8_t> written;
    test::AppendNalUnit(written, nal.nalRefIdc, 7, w.bytes());
    const size_t begin = static_cast<size_t>(unit.headerPosition);
    const size_t end = begin + static_cast<size_t>(nal.length) + nal.emulationList.size();
    std::vector<uint8_t> out(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(begin));
    out.insert(out.end(), written.begin() + 4, written.end());
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(end), bytes.end());
    return out;
  }
  return {};
}

struct RewriteCase {
  const char* name;
  const char* field;
  uint32_t value;
  const char* clause;
  const char* ruleHas;  // a word of its rule
  int accessUnit;       // of its first violation
};

class DpbRewrites : public testing::TestWithParam<RewriteCase> {};

// x264 with a B-pyramid: decoding order I P B(reference) b b ...
TEST_P(DpbRewrites, ReportTheRuleAtThePictureThatNeedsMore) {
  KELO_REQUIRE_TOOLS("ffmpeg", "x264");
  const RewriteCase& c = GetParam();
  TempDir dir;
  const std::string yuv = dir.path + "/src.yuv";
  const std::string stream = dir.path + "/hrd.264";
  ASSERT_TRUE(
      RunTool("ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=176x144:rate=25 "
              "-frames:v 20 -pix_fmt yuv420p -f rawvideo -y '" +
              yuv + "' </dev/null >/dev/null 2>&1"));
  ASSERT_TRUE(
      RunTool("x264 --threads 1 --quiet --no-progress --input-res 176x144 --fps 25 "
              "--bframes 3 --b-pyramid normal --ref 3 --keyint 20 --nal-hrd vbr "
              "--vbv-maxrate 600 --vbv-bufsize 600 -o '" +
              stream + "' '" + yuv + "' >/dev/null 2>&1"));
  const std::vector<uint8_t> rewritten = WithSpsElement(stream, c.field, c.value);
  ASSERT_FALSE(rewritten.empty());
  const std::string broken = dir.path + "/broken.264";
  std::ofstream(broken, std::ios::binary)
      .write(reinterpret_cast<const char*>(rewritten.data()),
             static_cast<std::streamsize>(rewritten.size()));
  StreamVerifier verifier;
  verifier.Scan(broken, 0);
  AnalysisSession session;
  ASSERT_TRUE(session.Open(broken, 0, "/dev/null"));
  CheckDecodedPictures(session, verifier);
  const VerifyReport report = verifier.Finish();
  std::string text;
  for (const Violation& v : report.violations)
    text += std::to_string(v.accessUnit) + " " + v.clause + ": " + v.values + "\n";
  const auto first =
      std::find_if(report.violations.begin(), report.violations.end(), [&](const Violation& v) {
        return v.clause == c.clause && v.rule.find(c.ruleHas) != std::string::npos;
      });
  ASSERT_NE(first, report.violations.end()) << text;
  EXPECT_EQ(first->accessUnit, c.accessUnit) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DpbRewrites,
    testing::Values(
        // x264 writes max_num_ref_frames 4, max_num_reorder_frames 2, max_dec_frame_buffering
        // 4. One frame buffer cannot hold four reference frames (the SPS is refused for
        // decoding, the rule is still reported at the first access unit).
        RewriteCase{"bufferBelowReferences", "max_dec_frame_buffering", 1, "E.2.1",
                    "max_num_ref_frames", 0},
        RewriteCase{"reorderAboveBuffer", "max_num_reorder_frames", 5, "E.2.1",
                    "max_num_reorder_frames <=", 0},
        // No reordering announced: the first B picture (decoding number 3) follows the P
        // picture in output order.
        RewriteCase{"noReordering", "max_num_reorder_frames", 0, "E.2.1", "precede", 2}),
    [](const testing::TestParamInfo<RewriteCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kelo
