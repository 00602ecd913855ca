#include "syntax/nal_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/limits.h"
#include "syntax/bit_reader.h"
#include "syntax/rtp_reader.h"
#include "tests/support/external_tools.h"
#include "tests/support/temp_dir.h"

namespace kelo {
namespace {

using Bytes = std::vector<uint8_t>;

// A file in the test's temporary directory, removed at the end of the test.
class TempFile {
 public:
  explicit TempFile(const Bytes& contents) {
    std::string pattern = ProgramTempDir() + "/nal_reader_XXXXXX";
    const int fd = mkstemp(pattern.data());
    path_ = pattern;
    if (fd < 0) {
      ADD_FAILURE() << "cannot create " << pattern;
      return;
    }
    size_t done = 0;
    while (done < contents.size()) {
      const ssize_t n = write(fd, contents.data() + done, contents.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(fd);
    EXPECT_EQ(done, contents.size());
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct RecordingReporter final : Reporter {
  std::vector<std::pair<int, std::string>> warnings;
  void warning(int code, std::string_view text) override { warnings.emplace_back(code, text); }
};

// What a test expects of one ReadNalUnit call.
struct Unit {
  int64_t start;  // Tell() before the call
  int length;     // result
  int type;
  int64_t bytesBeforeHeader;
};

// Reads every unit of the file, checking Tell() before each call; stops at the end.
std::vector<Unit> ReadAll(NalReader& reader, NalUnit& nal) {
  std::vector<Unit> units;
  for (int guard = 0; guard < 100000 && !reader.AtEof(); ++guard) {
    const int64_t start = reader.Tell();
    const int length = reader.ReadNalUnit(nal);
    if (length == 0 && reader.AtEof()) break;
    units.push_back({start, length, length ? nal.nalUnitType : -1, nal.bytesBeforeHeader});
  }
  return units;
}

void ExpectUnits(const std::vector<Unit>& got, const std::vector<Unit>& expected) {
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].start, expected[i].start) << "unit " << i;
    EXPECT_EQ(got[i].length, expected[i].length) << "unit " << i;
    EXPECT_EQ(got[i].type, expected[i].type) << "unit " << i;
    if (expected[i].length) {
      EXPECT_EQ(got[i].bytesBeforeHeader, expected[i].bytesBeforeHeader) << "unit " << i;
    }
  }
}

struct Opened {
  RecordingReporter reporter;
  TempFile file;
  std::unique_ptr<NalReader> reader;
  NalUnit nal;
  Opened(const Bytes& contents, int kind) : file(contents) {
    reader = NalReader::Open(file.path(), kind, reporter);
  }
};

std::vector<std::string> Texts(const RecordingReporter& r) {
  std::vector<std::string> texts;
  for (const auto& [code, text] : r.warnings) {
    EXPECT_EQ(code, 2) << text;
    texts.push_back(text);
  }
  return texts;
}

// ---- Annex B ----

TEST(AnnexBReader, UnitsPositionsAndStartCodes) {
  // clang-format off
  const Bytes stream = {
      0x00, 0x00, 0x00, 0x01, 0x67, 0x42, 0x00, 0x1E,  // 0: SPS, 4-byte start code
      0x00, 0x00, 0x01, 0x68, 0xCE,                    // 8: PPS, 3-byte start code
      0x00,                                            // 13: a trailing zero of the PPS
      0x00, 0x00, 0x00, 0x01, 0x65, 0x88,              // 14: IDR slice
      0x00, 0x00, 0x00, 0x01, 0x0B,                    // 20: end of stream, 1 byte
      0x00, 0x00};                                     // trailing zeros at the end of the file
  // clang-format on
  Opened o(stream, NalReader::kAnnexB);
  const std::vector<Unit> units = ReadAll(*o.reader, o.nal);
  ExpectUnits(units, {{0, 4, 7, 4}, {8, 2, 8, 3}, {14, 2, 5, 4}, {20, 1, 11, 4}});
  EXPECT_TRUE(o.reader->AtEof());
  EXPECT_EQ(o.reader->Tell(), static_cast<int64_t>(stream.size()));
  EXPECT_TRUE(o.reporter.warnings.empty());
}

TEST(AnnexBReader, StartCodeKindAndHeaderFields) {
  Opened o({0x00, 0x00, 0x01, 0x25, 0xB8, 0x00, 0x00, 0x00, 0x01, 0x41, 0x9A}, NalReader::kAnnexB);
  ASSERT_EQ(o.reader->ReadNalUnit(o.nal), 2);
  EXPECT_EQ(o.nal.startCodeLength, 3);
  EXPECT_EQ(o.nal.nalRefIdc, 1);
  EXPECT_EQ(o.nal.nalUnitType, 5);
  EXPECT_EQ(o.nal.lostPackets, 0);
  ASSERT_EQ(o.reader->ReadNalUnit(o.nal), 2);
  EXPECT_EQ(o.nal.startCodeLength, 4);
  EXPECT_EQ(o.nal.nalRefIdc, 2);
  EXPECT_EQ(o.nal.nalUnitType, 1);
  EXPECT_EQ(o.nal.buffer[1], 0x9A);
}

TEST(AnnexBReader, LeadingZerosAcceptedForTheFirstUnit) {
  Opened o({0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x09, 0xF0}, NalReader::kAnnexB);
  ASSERT_EQ(o.reader->ReadNalUnit(o.nal), 2);
  EXPECT_EQ(o.nal.startCodeLength, 4);
  EXPECT_EQ(o.nal.bytesBeforeHeader, 6);  // two leading zeros and 00 00 00 01
  EXPECT_TRUE(o.reporter.warnings.empty());
}

// Bytes without a start code are skipped with one warning; the unit behind them keeps its
// true position because bytesBeforeHeader covers the skipped bytes.
TEST(AnnexBReader, BytesWithoutStartCodeAreSkippedWithOneWarning) {
  Opened o({0xFF, 0x12, 0x00, 0x07, 0x00, 0x00, 0x01, 0x09, 0xF0}, NalReader::kAnnexB);
  ASSERT_EQ(o.reader->ReadNalUnit(o.nal), 2);
  EXPECT_EQ(o.nal.nalUnitType, 9);
  EXPECT_EQ(o.nal.bytesBeforeHeader, 7);
  EXPECT_EQ(Texts(o.reporter), std::vector<std::string>{"No Start Code at the begin of the NALU."});
}

TEST(AnnexBReader, DroppedUnitsWarnAndReadingGoesOn) {
  // clang-format off
  const Bytes stream = {
      0x00, 0x00, 0x00, 0x01, 0x65, 0x11, 0x00, 0x00, 0x02, 0x22,  // 0: 00 00 02 inside
      0x00, 0x00, 0x01, 0xE5, 0x11,                                // 10: forbidden bit
      0x00, 0x00, 0x01,                                            // 15: empty unit
      0x00, 0x00, 0x01, 0x68, 0xCE, 0x00, 0x00, 0x03};             // 18: final 00 00 03
  // clang-format on
  Opened o(stream, NalReader::kAnnexB);
  const std::vector<Unit> units = ReadAll(*o.reader, o.nal);
  ExpectUnits(units, {{0, 0, -1, 0}, {10, 0, -1, 0}, {15, 0, -1, 0}, {18, 4, 8, 3}});
  EXPECT_EQ(Texts(o.reporter),
            (std::vector<std::string>{"Invalid startcode emulation prevention found.",
                                      "Found NALU with forbidden_bit set", "Empty NALU skipped."}));
}

TEST(AnnexBReader, EmulationPositionsAndBitReaderAttach) {
  // SEI-like unit: 06 | 00 00 03 01 | 00 00 03 00 80
  Opened o({0x00, 0x00, 0x00, 0x01, 0x06, 0x00, 0x00, 0x03, 0x01, 0x00, 0x00, 0x03, 0x00, 0x80},
           NalReader::kAnnexB);
  const int64_t start = o.reader->Tell();
  ASSERT_EQ(o.reader->ReadNalUnit(o.nal), 8);
  EXPECT_EQ(o.nal.emulationList, (std::vector<int>{2, 5}));
  BitReader r;
  r.Attach(o.nal.buffer + 1, o.nal.length - 1, start + o.nal.bytesBeforeHeader + 1,
           &o.nal.emulationList);
  EXPECT_EQ(r.fileStart, 5);
  EXPECT_EQ(r.length, 7);
  EXPECT_EQ(ReadBits(r, 24), 0x000001u);
  EXPECT_EQ(ReadBits(r, 32), 0x00000080u);
}

TEST(AnnexBReader, OnlyZerosAndEmptyFiles) {
  Opened zeros({0x00, 0x00, 0x00}, NalReader::kAnnexB);
  EXPECT_EQ(zeros.reader->ReadNalUnit(zeros.nal), 0);
  EXPECT_TRUE(zeros.reader->AtEof());
  EXPECT_EQ(Texts(zeros.reporter),
            std::vector<std::string>{"Error while getting the NALU in file format Annex B\n"});
  Opened empty({}, NalReader::kAnnexB);
  EXPECT_EQ(empty.reader->ReadNalUnit(empty.nal), 0);
  EXPECT_TRUE(empty.reader->AtEof());
  EXPECT_TRUE(empty.reporter.warnings.empty());
}

TEST(AnnexBReader, RandomBytesEndWithoutFault) {
  std::mt19937 rng(7);
  Bytes noise(300000);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(rng() % 3 == 0 ? 0 : rng());
  Opened o(noise, NalReader::kAnnexB);
  int64_t last = -1;
  for (int i = 0; i < 1000000 && !o.reader->AtEof(); ++i) {
    EXPECT_GT(o.reader->Tell(), last);  // every call consumes input
    last = o.reader->Tell();
    o.reader->ReadNalUnit(o.nal);
  }
  EXPECT_TRUE(o.reader->AtEof());
}

TEST(AnnexBReader, OpenFailureRaises500) {
  RecordingReporter reporter;
  try {
    NalReader::Open("/nonexistent/in.264", NalReader::kAnnexB, reporter);
    FAIL() << "no error";
  } catch (const StreamError& e) {
    EXPECT_EQ(e.code, 500);
    EXPECT_EQ(e.text, "Cannot open Annex B ByteStream file '/nonexistent/in.264'\n");
  }
  try {
    NalReader::Open(ProgramTempDir(), NalReader::kRtp, reporter);  // a directory
    FAIL() << "no error";
  } catch (const StreamError& e) {
    EXPECT_EQ(e.code, 500);
    EXPECT_EQ(e.text, "Failed to open RTP file '" + ProgramTempDir() + "'\n");
  }
}

// Seeking back to a position Tell() reported gives the same unit again, also for a first
// unit with leading zeros; skipping one byte of a start code resynchronises.
TEST(AnnexBReader, SeekReproducesUnitsAndResynchronises) {
  const Bytes stream = {0x00, 0x00, 0x00, 0x00, 0x01, 0x67, 0x42,  // 0: one leading zero
                        0x00, 0x00, 0x00, 0x01, 0x68, 0xCE,        // 7
                        0x00, 0x00, 0x01, 0x65, 0x88,              // 13
                        0x00, 0x00, 0x01, 0x41, 0x9A};             // 18
  Opened o(stream, NalReader::kAnnexB);
  const std::vector<Unit> first = ReadAll(*o.reader, o.nal);
  ExpectUnits(first, {{0, 2, 7, 5}, {7, 2, 8, 4}, {13, 2, 5, 3}, {18, 2, 1, 3}});
  for (const Unit& u : first) {
    o.reader->Seek(u.start);
    EXPECT_EQ(o.reader->Tell(), u.start);
    EXPECT_EQ(o.reader->ReadNalUnit(o.nal), u.length);
    EXPECT_EQ(o.nal.nalUnitType, u.type);
    EXPECT_EQ(o.nal.bytesBeforeHeader, u.bytesBeforeHeader);
  }
  EXPECT_TRUE(o.reporter.warnings.empty());
  o.reader->Seek(8);  // inside 00 00 00 01: 00 00 01 remains
  ASSERT_EQ(o.reader->ReadNalUnit(o.nal), 2);
  EXPECT_EQ(o.nal.nalUnitType, 8);
  EXPECT_EQ(o.nal.startCodeLength, 3);
  o.reader->Seek(14);  // inside 00 00 01: that unit is lost, the next one is read
  ASSERT_EQ(o.reader->ReadNalUnit(o.nal), 2);
  EXPECT_EQ(o.nal.nalUnitType, 1);
  EXPECT_EQ(o.nal.bytesBeforeHeader, 21 - 14);
  EXPECT_EQ(Texts(o.reporter), std::vector<std::string>{"No Start Code at the begin of the NALU."});
}

// Positions beyond 2 GB: a sparse file with one unit behind 2^31 + 10 bytes of nothing.
TEST(AnnexBReader, PositionsBeyondTwoGigabytes) {
  TempFile file({});
  const int64_t at = (int64_t{1} << 31) + 10;
  const Bytes unit = {0x00, 0x00, 0x01, 0x09, 0xF0, 0x00, 0x00, 0x01, 0x0B};
  {
    std::FILE* f = std::fopen(file.path().c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fseeko(f, static_cast<off_t>(at), SEEK_SET), 0);
    ASSERT_EQ(std::fwrite(unit.data(), 1, unit.size(), f), unit.size());
    std::fclose(f);
  }
  RecordingReporter reporter;
  auto reader = NalReader::Open(file.path(), NalReader::kAnnexB, reporter);
  NalUnit nal;
  reader->Seek(at);
  EXPECT_EQ(reader->Tell(), at);
  ASSERT_EQ(reader->ReadNalUnit(nal), 2);
  EXPECT_EQ(nal.nalUnitType, 9);
  EXPECT_EQ(reader->Tell(), at + 5);
  ASSERT_EQ(reader->ReadNalUnit(nal), 1);
  EXPECT_EQ(nal.nalUnitType, 11);
  EXPECT_TRUE(reader->AtEof());
  EXPECT_EQ(reader->Tell(), at + static_cast<int64_t>(unit.size()));
}

// Trailing zeros go with the unit before; after a seek into them they are leading zeros.
TEST(AnnexBReader, SeekIntoTrailingZeros) {
  Opened o({0x00, 0x00, 0x01, 0x09, 0xF0, 0x00, 0x00, 0x00,  // AUD, three trailing zeros
            0x00, 0x00, 0x00, 0x01, 0x0B},                   // 8: end of stream
           NalReader::kAnnexB);
  ASSERT_EQ(o.reader->ReadNalUnit(o.nal), 2);
  EXPECT_EQ(o.reader->Tell(), 8);
  o.reader->Seek(6);
  ASSERT_EQ(o.reader->ReadNalUnit(o.nal), 1);
  EXPECT_EQ(o.nal.nalUnitType, 11);
  EXPECT_EQ(o.nal.startCodeLength, 4);
  EXPECT_EQ(o.nal.bytesBeforeHeader, 6);
  EXPECT_TRUE(o.reporter.warnings.empty());
}

// A stream of units of many sizes (up to several read blocks, start codes across block
// boundaries) read back exactly.
TEST(AnnexBReader, LargeStreamRoundTrip) {
  std::mt19937 rng(99);
  Bytes stream;
  struct Built {
    int64_t start;
    Bytes rbsp;
    std::vector<int> emulation;
    int64_t before;
  };
  std::vector<Built> built;
  const int sizes[] = {1, 2, 5, 1000, 70000, (1 << 20) - 3, (1 << 20) + 1, 3000000, 17, 400000};
  for (int round = 0; round < 3; ++round) {
    for (int size : sizes) {
      Built b;
      b.start = static_cast<int64_t>(stream.size());
      const bool four = rng() % 2;
      if (four) stream.push_back(0);
      stream.insert(stream.end(), {0x00, 0x00, 0x01});
      b.before = four ? 4 : 3;
      b.rbsp.push_back(static_cast<uint8_t>(0x40 | (1 + rng() % 12)));
      stream.push_back(b.rbsp[0]);
      int zeros = 0;
      for (int i = 1; i < size; ++i) {
        const uint8_t v = static_cast<uint8_t>(rng() % 4 == 0   ? 0
                                               : rng() % 5 == 0 ? rng() % 4
                                                                : rng());
        if (zeros == 2 && v <= 3) {
          stream.push_back(0x03);
          b.emulation.push_back(static_cast<int>(b.rbsp.size()) - 1);
          zeros = 0;
        }
        stream.push_back(v);
        b.rbsp.push_back(v);
        zeros = v == 0 ? zeros + 1 : 0;
      }
      // The unit must not end in zero bytes: those would be trailing zeros of the stream.
      stream.push_back(0x80);
      b.rbsp.push_back(0x80);
      built.push_back(std::move(b));
    }
  }
  Opened o(stream, NalReader::kAnnexB);
  for (const Built& b : built) {
    ASSERT_EQ(o.reader->Tell(), b.start);
    ASSERT_EQ(o.reader->ReadNalUnit(o.nal), static_cast<int>(b.rbsp.size()));
    ASSERT_EQ(o.nal.bytesBeforeHeader, b.before);
    ASSERT_TRUE(std::equal(b.rbsp.begin(), b.rbsp.end(), o.nal.buffer));
    ASSERT_EQ(o.nal.emulationList, b.emulation);
  }
  EXPECT_EQ(o.reader->ReadNalUnit(o.nal), 0);
  EXPECT_TRUE(o.reader->AtEof());
  // Seeking back far behind the data held in memory reads the same units again.
  for (size_t i : {size_t{3}, size_t{0}, built.size() - 1}) {
    o.reader->Seek(built[i].start);
    EXPECT_FALSE(o.reader->AtEof());
    ASSERT_EQ(o.reader->ReadNalUnit(o.nal), static_cast<int>(built[i].rbsp.size()));
    ASSERT_TRUE(std::equal(built[i].rbsp.begin(), built[i].rbsp.end(), o.nal.buffer));
  }
  EXPECT_TRUE(o.reporter.warnings.empty());
}

// Units up to the capacity (counted with the start code) are read; a larger one is skipped
// with a warning and the reading goes on behind it.
TEST(AnnexBReader, OversizedUnitIsSkipped) {
  Bytes stream = {0x00, 0x00, 0x00, 0x01};
  stream.resize(kLimits.maxNalUnitBytes, 0x41);  // exactly the capacity with its start code
  const int64_t second = static_cast<int64_t>(stream.size());
  stream.insert(stream.end(), {0x00, 0x00, 0x01});
  stream.resize(second + 3 + kLimits.maxNalUnitBytes - 2, 0x41);  // one byte over
  const int64_t third = static_cast<int64_t>(stream.size());
  stream.insert(stream.end(), {0x00, 0x00, 0x00, 0x01, 0x09, 0xF0, 0x00, 0x00, 0x01});
  stream.resize(stream.size() + kLimits.maxNalUnitBytes, 0x41);  // over, and ends with the file
  Opened o(stream, NalReader::kAnnexB);
  EXPECT_EQ(o.reader->ReadNalUnit(o.nal), kLimits.maxNalUnitBytes - 4);
  EXPECT_EQ(o.reader->Tell(), second);
  EXPECT_EQ(o.reader->ReadNalUnit(o.nal), 0);
  EXPECT_FALSE(o.reader->AtEof());
  EXPECT_EQ(o.reader->Tell(), third);
  EXPECT_EQ(o.reader->ReadNalUnit(o.nal), 2);
  EXPECT_EQ(o.nal.nalUnitType, 9);
  EXPECT_EQ(o.nal.bytesBeforeHeader, 4);
  EXPECT_EQ(o.reader->ReadNalUnit(o.nal), 0);
  EXPECT_TRUE(o.reader->AtEof());
  ASSERT_EQ(o.reporter.warnings.size(), 2u);
  EXPECT_EQ(o.reporter.warnings[0].first, 2);
  EXPECT_NE(o.reporter.warnings[0].second.find("8000001"), std::string::npos);
  EXPECT_NE(o.reporter.warnings[1].second.find("8000003"), std::string::npos);
}

// ---- Against a stream of the encoder and the reference tool ----

// Encodes a few pictures in several slices each (some emulation prevention bytes occur).
std::string EncodeStream(const std::string& name) {
  const std::string path = ProgramTempDir() + "/" + std::to_string(getpid()) + "_" + name;
  const std::string command =
      "ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc=size=320x240:rate=25 "
      "-frames:v 8 -c:v libx264 -preset ultrafast -qp 4 -x264-params slices=3 -y '" +
      path + "'";
  return RunTool(command) ? path : std::string();
}

Bytes ReadFile(const std::string& path) {
  Bytes data;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0)
      data.insert(data.end(), block, block + n);
    std::fclose(f);
  }
  return data;
}

// nal_unit_type of every unit of the packets, as the reference tool's header trace prints them
// (the extradata section in front of the first packet repeats parameter sets and is left out).
std::vector<int> ReferenceUnitTypes(const std::string& stream) {
  const std::string trace = stream + ".trace";
  const std::string command = "ffmpeg -nostdin -hide_banner -i '" + stream +
                              "' -c copy -bsf:v trace_headers -f null - 2>'" + trace + "'";
  std::vector<int> types;
  if (!RunTool(command)) return types;
  const Bytes text = ReadFile(trace);
  std::remove(trace.c_str());
  bool inPackets = false;
  size_t lineStart = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\n' && text[i] != '\r') continue;
    const std::string line(text.begin() + lineStart, text.begin() + i);
    lineStart = i + 1;
    if (line.find("] Packet: ") != std::string::npos) inPackets = true;
    const size_t equals = line.rfind('=');
    if (inPackets && line.find(" nal_unit_type ") != std::string::npos &&
        equals != std::string::npos)
      types.push_back(std::atoi(line.c_str() + equals + 1));
  }
  return types;
}

TEST(AnnexBReader, UnitTypesMatchTheReferenceTool) {
  KELO_REQUIRE_TOOLS("ffmpeg");
  const std::string path = EncodeStream("nal_reader_types.264");
  ASSERT_FALSE(path.empty());
  const std::vector<int> expected = ReferenceUnitTypes(path);
  ASSERT_GT(expected.size(), 20u);
  RecordingReporter reporter;
  auto reader = NalReader::Open(path, NalReader::kAnnexB, reporter);
  NalUnit nal;
  std::vector<int> types;
  size_t emulationBytes = 0;
  while (!reader->AtEof()) {
    if (reader->ReadNalUnit(nal) > 0) {
      types.push_back(nal.nalUnitType);
      emulationBytes += nal.emulationList.size();
    }
  }
  std::remove(path.c_str());
  EXPECT_EQ(types, expected);
  EXPECT_GT(emulationBytes, 0u);
  EXPECT_TRUE(reporter.warnings.empty());
}

// ---- RTP ----

// One dump record: length, time, RTP header (version 2, sequence number), payload.
void AddRecord(Bytes& dump, uint16_t sequence, const Bytes& payload, uint8_t firstByte = 0x80) {
  const uint32_t length = static_cast<uint32_t>(12 + payload.size());
  for (int i = 0; i < 4; ++i) dump.push_back(static_cast<uint8_t>(length >> (8 * i)));
  dump.insert(dump.end(), {0x10, 0x20, 0x30, 0x40});  // time, ignored
  dump.insert(dump.end(), {firstByte, 0x60, static_cast<uint8_t>(sequence >> 8),
                           static_cast<uint8_t>(sequence), 0, 0, 0x0B, 0xB8,  // timestamp
                           0x12, 0x34, 0x56, 0x78});                          // SSRC
  dump.insert(dump.end(), payload.begin(), payload.end());
}

TEST(RtpReader, PacketsSequenceGapsAndPositions) {
  Bytes dump;
  AddRecord(dump, 10, {0x67, 0x42, 0x00, 0x1E});
  AddRecord(dump, 13, {0x65, 0x00, 0x00, 0x03, 0x01});  // two packets lost before it
  AddRecord(dump, 14, {0x41, 0x9A});
  AddRecord(dump, 0, {0x41, 0x9B});  // 0 - 14 - 1 in 16 bits
  Opened o(dump, NalReader::kRtp);
  const int64_t starts[] = {0, 24, 49, 71};
  const int lengths[] = {4, 4, 2, 2};
  const uint16_t lost[] = {0, 2, 0, 65521};
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(o.reader->Tell(), starts[i]);
    ASSERT_EQ(o.reader->ReadNalUnit(o.nal), lengths[i]) << i;
    EXPECT_EQ(o.nal.lostPackets, lost[i]) << i;
    EXPECT_EQ(o.nal.bytesBeforeHeader, 20);
    EXPECT_EQ(o.nal.startCodeLength, 0);
  }
  EXPECT_EQ(o.nal.emulationList, std::vector<int>{});
  EXPECT_EQ(o.reader->ReadNalUnit(o.nal), 0);
  EXPECT_TRUE(o.reader->AtEof());
  EXPECT_TRUE(o.reporter.warnings.empty());
  o.reader->Seek(starts[1]);  // after a seek the first packet counts no losses
  ASSERT_EQ(o.reader->ReadNalUnit(o.nal), 4);
  EXPECT_EQ(o.nal.lostPackets, 0);
  EXPECT_EQ(o.nal.emulationList, std::vector<int>{2});
}

// The units of an encoded stream, wrapped one per packet with some packets left out, read
// back the same from the dump, with the gaps as lostPackets.
TEST(RtpReader, DumpOfAnEncodedStreamGivesTheSameUnits) {
  KELO_REQUIRE_TOOLS("ffmpeg");
  const std::string path = EncodeStream("nal_reader_rtp.264");
  ASSERT_FALSE(path.empty());
  SilentReporter silent;
  const Bytes file = ReadFile(path);
  std::vector<Bytes> units;  // raw units, emulation prevention bytes included
  {
    auto annexB = NalReader::Open(path, NalReader::kAnnexB, silent);
    NalUnit nal;
    while (!annexB->AtEof()) {
      const int64_t start = annexB->Tell();
      if (annexB->ReadNalUnit(nal) == 0) continue;
      const int64_t header = start + nal.bytesBeforeHeader;
      const size_t size = static_cast<size_t>(annexB->Tell() - header);
      units.emplace_back(file.begin() + header, file.begin() + header + static_cast<int64_t>(size));
      while (!units.back().empty() && units.back().back() == 0) units.back().pop_back();
    }
  }
  std::remove(path.c_str());
  ASSERT_GT(units.size(), 20u);
  const std::vector<size_t> dropped = {3, 4, 10};
  Bytes dump;
  for (size_t i = 0; i < units.size(); ++i) {
    if (std::find(dropped.begin(), dropped.end(), i) == dropped.end())
      AddRecord(dump, static_cast<uint16_t>(i), units[i]);
  }
  Opened rtp(dump, NalReader::kRtp);
  for (size_t i = 0; i < units.size(); ++i) {
    if (std::find(dropped.begin(), dropped.end(), i) != dropped.end()) continue;
    NalUnit expected;
    LoadNalUnit(units[i].data(), static_cast<int>(units[i].size()), expected);
    ASSERT_EQ(rtp.reader->ReadNalUnit(rtp.nal), expected.length) << "unit " << i;
    EXPECT_TRUE(std::equal(expected.buffer, expected.buffer + expected.length, rtp.nal.buffer));
    EXPECT_EQ(rtp.nal.emulationList, expected.emulationList);
    EXPECT_EQ(rtp.nal.lostPackets, i == 5 ? 2 : i == 11 ? 1 : 0) << "unit " << i;
  }
  EXPECT_EQ(rtp.reader->ReadNalUnit(rtp.nal), 0);
  EXPECT_TRUE(rtp.reader->AtEof());
  EXPECT_TRUE(rtp.reporter.warnings.empty());
}

struct MalformedCase {
  const char* name;
  Bytes tail;  // appended after one good record
};

class RtpMalformed : public testing::TestWithParam<MalformedCase> {};

TEST_P(RtpMalformed, WarnsAndEndsTheInput) {
  Bytes dump;
  AddRecord(dump, 1, {0x09, 0xF0});
  const Bytes& tail = GetParam().tail;
  dump.insert(dump.end(), tail.begin(), tail.end());
  AddRecord(dump, 2, {0x09, 0xF0});  // never reached
  Opened o(dump, NalReader::kRtp);
  EXPECT_EQ(o.reader->ReadNalUnit(o.nal), 2);
  EXPECT_EQ(o.reader->ReadNalUnit(o.nal), 0);
  EXPECT_TRUE(o.reader->AtEof());
  EXPECT_EQ(o.reader->ReadNalUnit(o.nal), 0);
  EXPECT_EQ(Texts(o.reporter),
            std::vector<std::string>{"Error while getting the NALU in file format RTP\n"});
}

Bytes Record(uint16_t sequence, const Bytes& payload, uint8_t firstByte) {
  Bytes r;
  AddRecord(r, sequence, payload, firstByte);
  return r;
}

INSTANTIATE_TEST_SUITE_P(
    Records, RtpMalformed,
    testing::Values(
        MalformedCase{"BadVersion", Record(2, {0x09, 0xF0}, 0x40)},
        MalformedCase{"PaddingSet", Record(2, {0x09, 0xF0}, 0xA0)},
        MalformedCase{"CsrcCount", Record(2, {0x09, 0xF0}, 0x81)},
        MalformedCase{"ShorterThanTheRtpHeader", {0x0B, 0, 0, 0, 1, 2, 3, 4, 0x80}},
        MalformedCase{"NegativeLength", {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}},
        // Announces 0x7FFFFFFF bytes (above the packet capacity): skipping it runs into the end.
        MalformedCase{"HugeLengthPastTheEnd", {0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3, 4}}),
    [](const testing::TestParamInfo<MalformedCase>& info) { return std::string(info.param.name); });

TEST(RtpReader, TruncatedRecordsWarnAndEnd) {
  for (size_t cut : {2u, 6u, 20u}) {  // in the length, the time value, the packet
    Bytes dump;
    AddRecord(dump, 1, {0x09, 0xF0});
    Bytes second;
    AddRecord(second, 2, {0x65, 0x88, 0x84, 0x00, 0x10, 0x20});
    dump.insert(dump.end(), second.begin(), second.begin() + cut);
    Opened o(dump, NalReader::kRtp);
    EXPECT_EQ(o.reader->ReadNalUnit(o.nal), 2);
    EXPECT_EQ(o.reader->ReadNalUnit(o.nal), 0) << cut;
    EXPECT_TRUE(o.reader->AtEof()) << cut;
    EXPECT_EQ(Texts(o.reporter),
              std::vector<std::string>{"Error while getting the NALU in file format RTP\n"})
        << cut;
  }
}

TEST(RtpReader, OversizedPacketIsSkipped) {
  Bytes dump;
  AddRecord(dump, 1, Bytes(kLimits.maxRtpPacketBytes - 12, 0x41));  // the largest packet accepted
  AddRecord(dump, 2, Bytes(kLimits.maxRtpPacketBytes - 11, 0x41));  // one byte too many
  AddRecord(dump, 3, {0x09, 0xF0});
  Opened o(dump, NalReader::kRtp);
  EXPECT_EQ(o.reader->ReadNalUnit(o.nal), kLimits.maxRtpPacketBytes - 12);
  EXPECT_EQ(o.reader->ReadNalUnit(o.nal), 0);
  EXPECT_FALSE(o.reader->AtEof());
  EXPECT_EQ(o.reader->ReadNalUnit(o.nal), 2);
  EXPECT_EQ(o.nal.lostPackets, 1);  // the skipped packet counts as lost
  ASSERT_EQ(o.reporter.warnings.size(), 1u);
  EXPECT_NE(o.reporter.warnings[0].second.find("65509"), std::string::npos);
}

// ---- Bytes in memory ----

struct MemoryCase {
  const char* name;
  int kind;
  Bytes (*make)();
};

// Annex B units on both sides of the 1 MB read blocks, with leading garbage, an empty unit,
// a forbidden bit and emulation prevention.
Bytes AnnexBAcrossBlocks() {
  Bytes stream = {0x12, 0x34};  // no start code at the begin
  std::mt19937 rng(5);
  for (const int size : {3, (1 << 20) - 7, 1, 0, 2000, (1 << 20) + 9, 40}) {
    stream.insert(stream.end(), {0x00, 0x00, 0x00, 0x01});
    if (size == 0) continue;                    // an empty unit
    stream.push_back(size == 1 ? 0xE5 : 0x41);  // forbidden bit on the one-byte unit
    for (int i = 1; i < size; ++i) {
      stream.push_back(i % 97 == 0 ? 0x03 : static_cast<uint8_t>(1 + rng() % 255));
      if (i % 97 == 96) stream.insert(stream.end(), {0x00, 0x00});
    }
  }
  return stream;
}

// RTP packets with a sequence gap and a record cut short at the end.
Bytes RtpWithGapAndCut() {
  Bytes dump;
  AddRecord(dump, 1, {0x67, 0x42, 0x00});
  AddRecord(dump, 2, {0x68, 0xCE});
  AddRecord(dump, 5, Bytes(70000 / 2, 0x41));
  AddRecord(dump, 6, {0x65, 0x88, 0x00, 0x00, 0x03, 0x01});
  dump.insert(dump.end(), {0x30, 0x00, 0x00});
  return dump;
}

class MemorySource : public ::testing::TestWithParam<MemoryCase> {};

// Everything a reader reports of an input, unit by unit, then again after seeking back to
// each unit's start from the last to the first.
std::vector<std::string> Trace(NalReader& reader, RecordingReporter& reporter) {
  std::vector<std::string> trace;
  NalUnit nal;
  auto read = [&]() {
    const int64_t start = reader.Tell();
    const int length = reader.ReadNalUnit(nal);
    std::string line = std::to_string(start) + " " + std::to_string(length);
    if (length > 0) {
      line += " type " + std::to_string(nal.nalUnitType) + " before " +
              std::to_string(nal.bytesBeforeHeader) + " lost " + std::to_string(nal.lostPackets) +
              " emulation " + std::to_string(nal.emulationList.size()) + " first " +
              std::to_string(nal.buffer[0]) + " last " + std::to_string(nal.buffer[length - 1]);
    }
    trace.push_back(line);
    return start;
  };
  std::vector<int64_t> starts;
  for (int guard = 0; guard < 1000 && !reader.AtEof(); ++guard) starts.push_back(read());
  for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
    reader.Seek(*it);
    read();
  }
  reader.Seek(1 << 30);  // beyond the end: nothing more
  trace.push_back(std::to_string(reader.ReadNalUnit(nal)) + (reader.AtEof() ? " end" : ""));
  for (const auto& [code, text] : reporter.warnings)
    trace.push_back(std::to_string(code) + " " + text);
  return trace;
}

TEST_P(MemorySource, ReadsLikeTheFileOfTheSameBytes) {
  const Bytes bytes = GetParam().make();
  Opened fromFile(bytes, GetParam().kind);
  RecordingReporter reporter;
  auto fromBytes = NalReader::OpenBytes(bytes, GetParam().kind, reporter);
  const std::vector<std::string> expected = Trace(*fromFile.reader, fromFile.reporter);
  EXPECT_GT(expected.size(), bytes.empty() ? 0u : 8u);
  EXPECT_EQ(Trace(*fromBytes, reporter), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, MemorySource,
    ::testing::Values(MemoryCase{"AnnexB", NalReader::kAnnexB, AnnexBAcrossBlocks},
                      MemoryCase{"Rtp", NalReader::kRtp, RtpWithGapAndCut},
                      MemoryCase{"Empty", NalReader::kAnnexB, [] { return Bytes{}; }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelo
