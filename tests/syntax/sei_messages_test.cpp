// SEI NAL units built message by message: the SyntaxFile lines, the SeiSummary, the effects
// on the decoder, the warnings and the fatal pic_struct error.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "syntax/rbsp_builder.h"
#include "syntax/sei.h"
#include "tests/support/temp_dir.h"

namespace kelo {
namespace {

using test::RbspBuilder;

// Stands in for the decoder and only records the calls. ActivateSequence does not activate
// anything in the fixture's ParameterSets, so a test that needs an active SPS must set one up
// itself.
struct RecordingEffects final : SeiEffects {
  std::vector<int> activated;
  // -1 means that no recovery point arrived; a received count is never negative, and 0 is a valid
  // one.
  int recoveryFrameCnt = -1;
  std::vector<ToneMapping> toneMappings;
  void ActivateSequence(int spsId) override { activated.push_back(spsId); }
  void RecoveryPointReceived(int count) override { recoveryFrameCnt = count; }
  void ToneMappingReceived(ToneMapping&& t) override { toneMappings.push_back(std::move(t)); }
};

// Copies each text into a std::string, since a string_view need not outlive the call.
struct RecordingReporter final : Reporter {
  std::vector<std::pair<int, std::string>> warnings;
  void warning(int code, std::string_view text) override { warnings.emplace_back(code, text); }
};

// Does nothing; StoreSps and ActivateSps need a listener to call.
struct NoActivation final : ActivationListener {
  void FinishPicture() override {}
  void SequenceActivated(const SeqParamSet&, const ActiveFormat&, bool) override {}
};

// A 32x32 SPS with a VUI: a NAL HRD with two schedules (initial delays of 10 bits, removal
// delay 8 bits, output delay 6 bits, no time offset) and pic_struct_present_flag.
SeqParamSet HrdSps() {
  SeqParamSet s;
  s.valid = 1;
  s.profile_idc = 66;
  s.pic_width_in_mbs_minus1 = 1;
  s.pic_height_in_map_units_minus1 = 1;
  s.frame_mbs_only_flag = 1;
  s.pic_order_cnt_type = 2;
  s.vui_parameters_present_flag = 1;
  s.vui.nal_hrd_parameters_present_flag = 1;
  s.vui.nal_hrd.cpb_cnt_minus1 = 1;
  // These fields hold the width minus 1, so 9, 7 and 5 mean 10, 8 and 6 bits. The tests write
  // their delays with U(10, ...), U(8, ...) and U(6, ...), and both sides must change together.
  s.vui.nal_hrd.initial_cpb_removal_delay_length_minus1 = 9;
  s.vui.nal_hrd.cpb_removal_delay_length_minus1 = 7;
  s.vui.nal_hrd.dpb_output_delay_length_minus1 = 5;
  s.vui.pic_struct_present_flag = 1;
  return s;
}

// One SEI message: payloadType and payloadSize bytes (0xFF runs for values above 254), then
// the payload.
void AppendMessage(std::vector<uint8_t>& rbsp, int type, const std::vector<uint8_t>& payload) {
  // The type comes first, then the size. A byte below 255 ends each number, so 255 itself is
  // written as 0xFF 0x00 and 1000 as three 0xFF bytes and 235.
  for (int v : {type, static_cast<int>(payload.size())}) {
    for (; v >= 255; v -= 255) rbsp.push_back(0xFF);
    rbsp.push_back(static_cast<uint8_t>(v));
  }
  rbsp.insert(rbsp.end(), payload.begin(), payload.end());
}

// Runs one SEI unit through ParseSeiNalUnit and keeps everything it produces: the syntax lines are
// returned by Parse, while the summary, effects and warnings stay in the members for the test to
// inspect.
class SeiMessages : public testing::Test {
 protected:
  // Parses the RBSP (the trailing 0x80 appended) and returns the lines written.
  std::vector<std::string> Parse(std::vector<uint8_t> rbsp) {
    rbsp.push_back(0x80);
    // Counts the trailing 0x80 but not the padding, which is there for the reader and is no part
    // of the unit.
    const int length = static_cast<int>(rbsp.size());
    rbsp.resize(rbsp.size() + kBitReaderPadding, 0);
    // The test's name is part of the path, so tests running at the same time do not write to one
    // file.
    const std::string path = ProgramTempDir() + "/sei_messages_" +
                             testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
    {
      // The enclosing block ends the life of the SyntaxFile before the path is opened for reading
      // below. Without it the lines could still be unwritten.
      SyntaxFile file;
      EXPECT_TRUE(file.Open(path));
      ParseSeiNalUnit(rbsp.data(), length, {&file, &summary, &sets, &effects, &reporter});
    }
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Storing fills slot 0 only; activating also makes the SPS the current one, which picture timing
  // needs in order to know the widths of its delays.
  void StoreHrdSps(bool activate) {
    NoActivation listener;
    sets.StoreSps(HrdSps(), listener);
    if (activate) sets.ActivateSps(0, false, listener);
  }

  // googletest creates a new fixture for each test, so these start fresh. Within one test they
  // carry over from one Parse call to the next.
  SeiSummary summary;
  ParameterSets sets;
  RecordingEffects effects;
  RecordingReporter reporter;
};

TEST_F(SeiMessages, BufferingPeriodAndPictureTimingInOneUnit) {
  // Activated here because the recorded ActivateSequence call has no effect on sets, and the
  // picture timing message behind the buffering period needs an active SPS.
  StoreHrdSps(true);
  std::vector<uint8_t> rbsp;
  // One bit for the id and four delays of 10 bits make 41 bits; with the trailing bits that fills
  // 6 bytes, the payloadSize in the expected lines.
  AppendMessage(rbsp, 0,
                RbspBuilder()
                    .Ue(0)       // seq_parameter_set_id
                    .U(10, 900)  // initial_cpb_removal_delay[0]
                    .U(10, 100)  // initial_cpb_removal_delay_offset[0]
                    .U(10, 901)  // [1]
                    .U(10, 101)
                    .Finish());
  // 8 + 6 + 4 + 1 = 19 bits, which Finish rounds up to 3 bytes.
  AppendMessage(rbsp, 1,
                RbspBuilder()
                    .U(8, 6)  // cpb_removal_delay
                    .U(6, 2)  // dpb_output_delay
                    .U(4, 0)  // pic_struct 0: one clock timestamp
                    .Flag(0)  // clock_timestamp_flag[0]
                    .Finish());
  // The first number of a line is its nesting depth. The SPS id is right-aligned to two columns,
  // hence the double space before 0, and trailing spaces count in the comparison.
  const std::vector<std::string> expected = {
      "1 sei_message",
      "2 buffering_period(payloadSize=6)",
      "3  0 <- seq_parameter_set_id",
      "3 if( NalHrdBpPresentFlag ) ",
      "4 for( SchedSelIdx = 0; SchedSelIdx <= cpb_cnt_minus1; SchedSelIdx++ )",
      "5 900 <- initial_cpb_removal_delay[0]",
      "5 100 <- initial_cpb_removal_delay_offset[0]",
      "5 901 <- initial_cpb_removal_delay[1]",
      "5 101 <- initial_cpb_removal_delay_offset[1]",
      "2 pic_timing(payloadSize=3)",
      "3 if( CpbDpbDelaysPresentFlag )",
      "4 6 <- cpb_removal_delay",
      "4 2 <- dpb_output_delay",
      "3 if( pic_struct_present_flag )",
      "4 0 <- pic_struct",
      "4 for( i = 0; i < NumClockTS/*1*/ ; i++ )",
      "5 0 <- clock_timestamp_flag[0]",
  };
  EXPECT_EQ(Parse(rbsp), expected);
  EXPECT_EQ(effects.activated, std::vector<int>{0});
  // Payload types 0 and 1 give 1 << 0 | 1 << 1 = 3. Type 2 alone gives 4 in
  // PayloadRunningPastItsEndReadsZeros.
  EXPECT_EQ(summary.present, 3);
  EXPECT_EQ(summary.nalCpbCount, 2);
  EXPECT_EQ(summary.nalInitialDelay[1], 901);
  EXPECT_EQ(summary.nalInitialDelayOffset[0], 100);
  EXPECT_EQ(summary.cpbDpbDelaysPresent, 1);
  EXPECT_EQ(summary.cpb_removal_delay, 6);
  EXPECT_EQ(summary.dpb_output_delay, 2);
  EXPECT_EQ(summary.numClockTs, 1);
  EXPECT_TRUE(reporter.warnings.empty());
}

TEST_F(SeiMessages, FullClockTimestampPacksItsWords) {
  StoreHrdSps(true);
  std::vector<uint8_t> rbsp;
  // With full_timestamp_flag 1 the seconds, minutes and hours follow directly, without presence
  // flags of their own. nuit_field_based_flag and discontinuity_flag are 0 and add nothing to the
  // expected word.
  AppendMessage(rbsp, 1,
                RbspBuilder()
                    .U(8, 0)
                    .U(6, 0)
                    .U(4, 0)   // pic_struct 0
                    .Flag(1)   // clock_timestamp_flag
                    .U(2, 1)   // ct_type
                    .Flag(0)   // nuit_field_based_flag
                    .U(5, 4)   // counting_type
                    .Flag(1)   // full_timestamp_flag
                    .Flag(0)   // discontinuity_flag
                    .Flag(1)   // cnt_dropped_flag
                    .U(8, 7)   // n_frames
                    .U(6, 30)  // seconds_value
                    .U(6, 15)  // minutes_value
                    .U(5, 2)   // hours_value
                    .Finish());
  const std::vector<std::string> lines = Parse(rbsp);
  // Stops the test before the fixed indices below could run past the end of a shorter result.
  ASSERT_GE(lines.size(), 20u);
  EXPECT_EQ(lines[9], "5 if( clock_timestamp_flag[ i ] )");
  EXPECT_EQ(lines[17], "6 if( full_timestamp_flag )");
  EXPECT_EQ(lines[18], "7 30 <- seconds_value /* 0..59 */");
  EXPECT_EQ(lines.back(), "7 2 <- hours_value /* 0..23 */");
  // ct_type 1 | counting_type 4 << 3 | full 1 << 8 | dropped 1 << 10 | n_frames 7 << 11 |
  // seconds 30 << 19 | minutes 15 << 25.
  EXPECT_EQ(summary.clock[0].timeWord1,
            1 | 4 << 3 | 1 << 8 | 1 << 10 | 7 << 11 | 30 << 19 | 15 << 25);
  // The minutes occupy bits 25 to 30 of timeWord1, which leaves no room there for five bits of
  // hours, so they open the second word.
  EXPECT_EQ(summary.clock[0].timeWord2, 2 | 1 << 7);  // hours 2, clock_timestamp_flag
  // HrdSps sets no time offset length, so the payload carries no time_offset element.
  EXPECT_EQ(summary.clock[0].timeOffsetPresent, 0);
}

TEST_F(SeiMessages, PictureTimingWithoutActiveSpsStops) {
  // Stored but not active: an SPS that merely exists in its slot must not be used for picture
  // timing.
  StoreHrdSps(false);
  std::vector<uint8_t> rbsp;
  // The byte values do not matter, since parsing stops before the first element and the summary
  // stays untouched.
  AppendMessage(rbsp, 1, {0x12, 0x34, 0x56});
  EXPECT_EQ(Parse(rbsp), (std::vector<std::string>{"1 sei_message", "2 pic_timing(payloadSize=3)",
                                                   "3 No active SPS, parsing stopped"}));
  EXPECT_EQ(summary.present, 0);
}

TEST_F(SeiMessages, ReservedPicStructIsFatal) {
  StoreHrdSps(true);
  std::vector<uint8_t> rbsp;
  // The delays are written at the widths of HrdSps, so the 9 lands exactly in the four bits of
  // pic_struct. The standard defines the values 0 to 8, and without a known one the number of
  // timestamps is open.
  AppendMessage(rbsp, 1, RbspBuilder().U(8, 0).U(6, 0).U(4, 9).Finish());
  try {
    Parse(rbsp);
    // Runs only if Parse returned normally. The exception otherwise leaves Parse before it reads
    // the file back, so no lines can be checked here.
    FAIL() << "pic_struct 9 was accepted";
  } catch (const StreamError& e) {
    EXPECT_EQ(e.code, 500);
    EXPECT_EQ(e.text, "reserved picture_structure used (can't determine NumClockTs)\n");
  }
}

// No SPS is stored, so id 32 fails the range check and id 3 passes it but finds an empty slot.
// Both messages end with a warning, and the recovery point after them must still be parsed.
TEST_F(SeiMessages, BufferingPeriodWarningsEndOnlyTheirMessage) {
  std::vector<uint8_t> rbsp;
  AppendMessage(rbsp, 0, RbspBuilder().Ue(32).Finish());  // id above 31
  AppendMessage(rbsp, 0, RbspBuilder().Ue(3).Finish());   // an empty SPS slot
  AppendMessage(rbsp, 6, RbspBuilder().Ue(4).Flag(1).Flag(0).U(2, 1).Finish());
  const std::vector<std::string> lines = Parse(rbsp);
  // One sei_message line for the unit, two lines for each buffering period and five for the
  // recovery point; the indices below depend on this.
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[2], "3 32 <- seq_parameter_set_id");
  EXPECT_EQ(lines[4], "3  3 <- seq_parameter_set_id");
  EXPECT_EQ(lines[6], "3 4 <- recovery_frame_cnt");
  EXPECT_EQ(lines[9], "3 1 <- changing_slice_group_idc");
  const std::vector<std::pair<int, std::string>> expected = {
      {100, "wrong seq_parameter_set_id in Buffering Periiod SEI"},
      {100, "Buffering Periiod SEI is trying to activate an invalid SPS"}};
  EXPECT_EQ(reporter.warnings, expected);
  EXPECT_TRUE(effects.activated.empty());
  // The rejected buffering periods leave no mark, and the recovery point is reported through the
  // effects without setting a bit here.
  EXPECT_EQ(summary.present, 0);
  EXPECT_EQ(effects.recoveryFrameCnt, 4);
}

TEST_F(SeiMessages, FillerWritesOneLinePerByte) {
  std::vector<uint8_t> rbsp;
  AppendMessage(rbsp, 3, {0xFF, 0xFF, 0xFF});
  EXPECT_EQ(Parse(rbsp),
            (std::vector<std::string>{
                "1 sei_message", "2 filler_payload(payloadSize=3)",
                "3 for( k = 0; k < payloadSize; k++)", "4 255 <- ff_byte /* equal to 0xFF */",
                "4 255 <- ff_byte /* equal to 0xFF */", "4 255 <- ff_byte /* equal to 0xFF */"}));
}

TEST_F(SeiMessages, PayloadSizeBeyondTheUnitReadsOnlyTheBytesPresent) {
  // payloadSize 3 * 255 + 235 = 1000, but only two bytes and the trailing 0x80 follow.
  const std::vector<std::string> lines = Parse({3, 0xFF, 0xFF, 0xFF, 235, 0xFF, 0xFF});
  // The header keeps the announced 1000, but just three bytes are listed. The last one, 128, is
  // the 0x80 appended by Parse: it lies inside the unit and is taken as payload, while the padding
  // behind it is not.
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "1 sei_message", "2 filler_payload(payloadSize=1000)",
                "3 for( k = 0; k < payloadSize; k++)", "4 255 <- ff_byte /* equal to 0xFF */",
                "4 255 <- ff_byte /* equal to 0xFF */", "4 128 <- ff_byte /* equal to 0xFF */"}));
}

TEST_F(SeiMessages, UnregisteredUserDataShowsUuidAndBytes) {
  std::vector<uint8_t> payload = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                  0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  // Four bytes after the 16 of the UUID give payloadSize 20, and the loop line starts at 16. The
  // zero, the line feed and 0xE9 are shown as a blank; a raw line feed would split its line in
  // two.
  payload.insert(payload.end(), {'x', 0x00, '\n', 0xE9});  // a zero, a line feed, a high byte
  std::vector<uint8_t> rbsp;
  AppendMessage(rbsp, 5, payload);
  EXPECT_EQ(Parse(rbsp),
            (std::vector<std::string>{
                "1 sei_message", "2 user_data_unregistered(payloadSize=20)",
                "3 0x00112233445566778899aabbccddeeff <- uuid_iso_iec_11578",
                "3 for( i = 16; i < payloadSize; i++ )", "4 120('x') <- user_data_payload_byte",
                "4 0(' ') <- user_data_payload_byte", "4 10(' ') <- user_data_payload_byte",
                "4 233(' ') <- user_data_payload_byte"}));
}

TEST_F(SeiMessages, RegisteredUserDataWithCountryExtension) {
  std::vector<uint8_t> rbsp;
  // Country code 0xFF announces an extension byte, here 1, so the payload loop begins at the third
  // byte. Its values are right-aligned to three columns.
  AppendMessage(rbsp, 4, {0xFF, 0x01, 0x07, 0x2A});
  EXPECT_EQ(Parse(rbsp), (std::vector<std::string>{
                             "1 sei_message", "2 user_data_registered_itu_t_t35(payloadSize=4)",
                             "3 255 <- itu_t_t35_country_code",
                             "3 if( itu_t_t35_country_code != 0xFF ) {...} else ",
                             "4 1 <- itu_t_t35_country_code_extension_byte", "3 do {",
                             "4   7 <- itu_t_t35_payload_byte", "4  42 <- itu_t_t35_payload_byte",
                             "3 } while(i < payloadSize)"}));
}

TEST_F(SeiMessages, UnitEndsAtZeroSizeAndAtTrailingBits) {
  // A message with payloadSize 0 ends the unit: the recovery point behind it is not read.
  std::vector<uint8_t> rbsp = {15, 0, 6, 1, 0x80};
  // The size of 0 ends the unit before any line for type 15 is written.
  EXPECT_EQ(Parse(rbsp), std::vector<std::string>{"1 sei_message"});
  // The message behind it has payload 0x80, whose first bit codes a count of 0. Had it been read,
  // this would be 0 and not -1.
  EXPECT_EQ(effects.recoveryFrameCnt, -1);
}

TEST_F(SeiMessages, PayloadRunningPastItsEndReadsZeros) {
  // pan_scan_rect of one byte: id 0, cancel flag 0, then every element past the byte is 0.
  std::vector<uint8_t> rbsp;
  // The reader must stop at the end of this payload, not of the unit. Running on into the trailing
  // 0x80 would turn the six zero bits left over into the code 0000001000000, a rectangle count of
  // 63 after the id, and many more lines.
  AppendMessage(rbsp, 2, {0b1000'0000});
  const std::vector<std::string> lines = Parse(rbsp);
  // A count element of 0 means one rectangle, so there are four offset lines and then the
  // repetition period as the last line.
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[4], "4 if( !pan_scan_rect_cancel_flag )");
  EXPECT_EQ(lines[7], "5 0 <- pan_scan_rect_left_offset[0]");
  EXPECT_EQ(lines[11], "4 0 <- pan_scan_rect_repetition_period");
  EXPECT_EQ(summary.present, 4);
}

TEST_F(SeiMessages, MarkingRepetitionLeavesNothingBehind) {
  std::vector<uint8_t> rbsp;
  // original_idr_flag 0, original_frame_num 3, adaptive marking with mmco 1 (diff 0) and 0.
  AppendMessage(rbsp, 7, RbspBuilder().Flag(0).Ue(3).Flag(1).Ue(1).Ue(0).Ue(0).Finish());
  // Only the first two elements are shown; the marking commands behind them produce no lines and
  // reach neither the effects nor the active sequence.
  EXPECT_EQ(Parse(rbsp), (std::vector<std::string>{
                             "1 sei_message", "2 dec_ref_pic_marking_repetition(payloadSize=2)",
                             "3 0 <- original_idr_flag", "3 3 <- original_frame_num"}));
  EXPECT_TRUE(effects.activated.empty());
  EXPECT_EQ(effects.recoveryFrameCnt, -1);
}

// The message adds no line of its own to the syntax file; its result is the table handed to the
// effects. Coded depth 2 gives 1 << 2 = 4 entries, and the one for input 2 is 3 * (2 - 1) / (3 -
// 1) = 1.5, cut to 1.
TEST_F(SeiMessages, ToneMappingGoesToTheDecoderOnly) {
  std::vector<uint8_t> rbsp;
  // id 1, not cancelled, period 0, coded depth 2, target depth 2, model 0 with min 1, max 3.
  AppendMessage(rbsp, 23,
                RbspBuilder().Ue(1).Flag(0).Ue(0).U(8, 2).U(8, 2).Ue(0).U(32, 1).U(32, 3).Finish());
  EXPECT_EQ(Parse(rbsp), std::vector<std::string>{"1 sei_message"});
  // Fatal on a mismatch, because the next line takes element 0.
  ASSERT_EQ(effects.toneMappings.size(), 1u);
  const ToneMapping& t = effects.toneMappings[0];
  EXPECT_EQ(t.tone_map_id, 1);
  EXPECT_EQ(t.coded_data_bit_depth, 2);
  // Linear from (1, 0) to (3, 3), clipped outside: 0 -> 0, 1 -> 0, 2 -> 1, 3 -> 3.
  EXPECT_EQ(t.table, (std::vector<uint8_t>{0, 0, 1, 3}));
}

TEST_F(SeiMessages, StereoVideoInfoShowsTheBranchTaken) {
  std::vector<uint8_t> rbsp;
  // field_views_flags 0 selects the branch with the two frame flags. The two self-contained flags
  // follow at depth 3 because they belong to both branches. Five bits and the trailing bits fit in
  // one byte.
  AppendMessage(rbsp, 21, RbspBuilder().Flag(0).Flag(1).Flag(0).Flag(1).Flag(1).Finish());
  EXPECT_EQ(Parse(rbsp),
            (std::vector<std::string>{
                "1 sei_message", "2 stereo_video_info(payloadSize=1)", "3 0 <- field_views_flags",
                "3 if(!field_views_flags)", "4 1 <- current_frame_is_left_view_flag",
                "4 0 <- next_frame_is_second_view_flag", "3 1 <- left_view_self_contained_flag",
                "3 1 <- right_view_self_contained_flag"}));
}

TEST_F(SeiMessages, ArbitraryBytesStayInsideTheUnit) {
  // Random units over an active SPS: every payload type, any size; reads are bounded (the
  // sanitizers watch) and the only failures are stream errors.
  StoreHrdSps(true);
  // The fixed seed makes each run produce the same units, so a failure can be repeated.
  std::mt19937 random(5);
  for (int round = 0; round < 300; ++round) {
    // Between 1 and 64 bytes, so a random size byte often claims more than the unit holds.
    std::vector<uint8_t> rbsp(1 + random() % 64);
    for (uint8_t& b : rbsp) b = static_cast<uint8_t>(random());
    // Set after the random fill, which would overwrite it otherwise. Over 300 rounds each type
    // from 0 to 24 opens 12 units.
    rbsp[0] = static_cast<uint8_t>(round % 25);  // payloadType
    try {
      Parse(rbsp);
    } catch (const StreamError& e) {
      // An exception of another type is not caught here and fails the test.
      EXPECT_EQ(e.code, 500) << e.text;
    }
  }
}

}  // namespace
}  // namespace kelo
