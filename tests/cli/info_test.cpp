// The info command as a user runs it: listing, fields, overview, RTP input and exit statuses.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "base/errors.h"
#include "syntax/nal_reader.h"
#include "tests/support/temp_dir.h"

namespace kelo {
namespace {

// Runs the built command-line tool through a shell and compares its exit status and standard
// output with literal text, so wording and column widths are part of what is tested. The tests get
// their output from RunCli. The RTP test first repacks the sample with WriteRtpDump, then compares
// the two listings after WithoutOffsets has removed what depends on the input format. The expected
// numbers belong to the sample and the container fixture, so replacing either file means updating
// the literals.
const std::string kSample = std::string(KELO_TEST_DATA) + "/../../samples/sample_cif.264";

struct CliRun {
  // Stays -1 when the pipe cannot be opened; a normal exit gives 0 to 255, so a failed launch
  // matches no expected status.
  int status = -1;
  std::string out;
};

CliRun RunCli(const std::string& arguments) {
  CliRun run;
  // The arguments are pasted in unquoted and split by the shell, so a path containing spaces would
  // break the call.
  const std::string command = std::string(KELO_CLI_PATH) + " " + arguments + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.out.append(buffer.data(), n);
  // The output is read to its end first: closing earlier could cut off a tool that is still
  // writing. pclose returns a wait status, which has to be decoded before use.
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The listing without the offset and container position columns, which differ between Annex B
// and RTP input.
std::string WithoutOffsets(const std::string& listing) {
  std::istringstream in(listing);
  std::ostringstream out;
  std::string line;
  while (std::getline(in, line)) {
    if (const size_t place = line.find(" ["); place != std::string::npos) line.erase(place);
    std::istringstream fields(line);
    std::string index, offset, rest;
    // A field line has exactly four spaces and then a letter, as in "    profile_idc = 100". It is
    // kept whole, since it has no offset column.
    const bool field = line.size() > 4 && line.rfind("    ", 0) == 0 && std::isalpha(line[4]);
    // "     3          744     4101   3 IDR" becomes "3     4101   3 IDR". Overview lines start
    // with a word instead of a number and pass through unchanged.
    if (!field && fields >> index >> offset && std::isdigit(index[0])) {
      std::getline(fields, rest);
      out << index << rest << "\n";
    } else {
      out << line << "\n";
    }
  }
  return out.str();
}

// Wraps every NAL unit of an Annex B file in one RTP packet; `skip` leaves sequence numbers
// out to simulate lost packets.
void WriteRtpDump(const std::string& annexb, const std::string& rtp, int skipAfterUnit) {
  SilentReporter reporter;
  auto reader = NalReader::Open(annexb, NalReader::kAnnexB, reporter);
  NalUnit nal;
  std::vector<uint8_t> raw = [&] {
    std::ifstream in(annexb, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  }();
  std::ofstream out(rtp, std::ios::binary);
  uint16_t sequence = 100;
  for (int unit = 0;; ++unit) {
    const int64_t start = reader->Tell();
    // A read that yields no unit ends the loop only at the end of the file. Otherwise it is passed
    // over, but the counter still advances.
    if (reader->ReadNalUnit(nal) <= 0) {
      if (reader->AtEof()) break;
      continue;
    }
    // The raw unit (with its emulation prevention bytes) lies between its header and the
    // next start position.
    const int64_t header = start + nal.bytesBeforeHeader;
    // Zero bytes before the next start code are not part of the unit. An H.264 NAL unit never ends
    // in a zero byte, so trimming them loses no payload.
    int64_t end = reader->Tell();
    while (end > header && raw[static_cast<size_t>(end - 1)] == 0) --end;
    // Counts the 12-byte RTP header and the unit, but not the 8 bytes of length and time before
    // them: a 100-byte unit gives 112.
    const auto size = static_cast<int32_t>(12 + end - header);
    // RTP version 2 without padding, extension or contributing sources, and payload type 96. The
    // sequence number is big-endian, the timestamp 0 and the source identifier 1.
    const uint8_t rtpHeader[12] = {0x80,
                                   96,
                                   static_cast<uint8_t>(sequence >> 8),
                                   static_cast<uint8_t>(sequence),
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   1};
    // Little-endian, unlike the sequence number in the RTP header.
    const uint8_t length[4] = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                               static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)};
    const uint8_t time[4] = {0, 0, 0, 0};
    out.write(reinterpret_cast<const char*>(length), 4);
    out.write(reinterpret_cast<const char*>(time), 4);
    out.write(reinterpret_cast<const char*>(rtpHeader), 12);
    out.write(reinterpret_cast<const char*>(raw.data() + header), end - header);
    // With skipAfterUnit 4, unit 4 carries 104 and unit 5 carries 107, so 105 and 106 appear lost.
    // Passing -1 matches no unit and leaves no gap.
    sequence = static_cast<uint16_t>(sequence + (unit == skipAfterUnit ? 3 : 1));
  }
}

TEST(InfoCommand, ListsUnitsAndOverview) {
  const CliRun run = RunCli("info " + kSample);
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("     0            4       24   3 SPS\n"), std::string::npos);
  EXPECT_NE(run.out.find("     3          744     4101   3 IDR\n"), std::string::npos);
  EXPECT_NE(run.out.find("  NAL units: 33, slices: 30 (IDR 1)\n"), std::string::npos);
  EXPECT_NE(run.out.find("  size: 352x288 (22x18 macroblocks)\n"), std::string::npos);
  EXPECT_NE(run.out.find("  entropy coding: CABAC\n"), std::string::npos);
}

TEST(InfoCommand, FieldsFollowTheirUnit) {
  const CliRun run = RunCli("info --fields " + kSample);
  EXPECT_EQ(run.status, 0);
  // Searching across line breaks also proves that the fields come directly after their unit and in
  // this order.
  EXPECT_NE(run.out.find("SPS\n    profile_idc = 100\n    constraint_set0_flag = 0\n"),
            std::string::npos);
  EXPECT_NE(run.out.find("    max_num_ref_frames = 4\n"), std::string::npos);
  EXPECT_NE(run.out.find("IDR\n    first_mb_in_slice = 0\n    slice_type = 7\n"),
            std::string::npos);
}

TEST(InfoCommand, RtpDumpGivesTheSameUnits) {
  const TempDir temp;
  // With an empty path the dumps would be written to the root directory.
  ASSERT_FALSE(temp.path.empty());
  const std::string& dir = temp.path;
  WriteRtpDump(kSample, dir + "/whole.rtp", -1);
  WriteRtpDump(kSample, dir + "/gap.rtp", 4);
  const CliRun annexb = RunCli("info --fields " + kSample);
  const CliRun rtp = RunCli("info --kind rtp --fields " + dir + "/whole.rtp");
  EXPECT_EQ(rtp.status, 0);
  EXPECT_TRUE(WithoutOffsets(rtp.out) == WithoutOffsets(annexb.out));
  const CliRun gap = RunCli("info --kind rtp " + dir + "/gap.rtp");
  EXPECT_NE(gap.out.find("SLICE (lost packets: 2) [RTP packet 5, seq 107, file 0x"),
            std::string::npos);
  EXPECT_NE(gap.out.find("\nLoss events: 1\n  1: RTP packet 5, file 0x"), std::string::npos);
  EXPECT_NE(gap.out.find(": sequence number 107 where 105 was expected (2 packets lost); damaged "
                         "NAL unit 5 (SLICE at "),
            std::string::npos)
      << gap.out;
  std::filesystem::remove_all(dir);
}

TEST(InfoCommand, ContainerUnitsShowTheirPlaceAndLossesTheirDamagedUnit) {
  const std::string ts = std::string(KELO_TEST_DATA) + "/containers/plain.ts";
  const CliRun intact = RunCli("info " + ts);
  EXPECT_EQ(intact.status, 0);
  // The place agrees with 188-byte packets: packet 7 starts at byte 1316, and 0x539 is 1337, 21
  // bytes into it.
  EXPECT_NE(intact.out.find("     4          731     1330   3 IDR [TS packets 7-14, PID 256, CC "
                            "4-11, file 0x539]\n"),
            std::string::npos);
  EXPECT_EQ(intact.out.find("Loss events"), std::string::npos);

  // Packets 10 and 11 lie inside the IDR slice, which runs into the packets after them.
  const TempDir temp;
  ASSERT_FALSE(temp.path.empty());
  std::ifstream in(ts, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Removes bytes 1880 to 2255. The former packet 12, with counter 9, now stands at 1880, which is
  // 0x758, where counter 7 was due.
  bytes.erase(10 * 188, 2 * 188);
  const std::string cut = temp.path + "/cut.ts";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // tool opens it.
  std::ofstream(cut, std::ios::binary) << bytes;
  const CliRun damaged = RunCli("info " + cut);
  // Lost packets are reported in the listing and do not change the exit status.
  EXPECT_EQ(damaged.status, 0);
  EXPECT_NE(damaged.out.find("\nLoss events: 1\n  1: TS packet 10, PID 256, file 0x758: "
                             "continuity_counter 9 where 7 was expected (2 packets lost); damaged "
                             "NAL unit 4 (IDR at 731, slice from macroblock 0)\n"),
            std::string::npos)
      << damaged.out;
}

TEST(InfoCommand, ExitStatuses) {
  // An input that cannot be opened gives 1, while a wrong command line gives 2.
  EXPECT_EQ(RunCli("info /nonexistent/stream.264").status, 1);
  EXPECT_EQ(RunCli("info").status, 2);
  EXPECT_EQ(RunCli("info --bogus " + kSample).status, 2);
  EXPECT_EQ(RunCli("frobnicate").status, 2);
}

}  // namespace
}  // namespace kelo
