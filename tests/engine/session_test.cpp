/*
 * Checks how a session opens a stream: what Open returns, and which error messages, NAL events,
 * parsed headers and syntax text have come out by then. The fixture installs its callbacks before
 * a test calls Open, and they append to vectors that the test then inspects. Inputs are the sample
 * as it is, or bytes cut, generated or rewritten in memory and saved to a temporary folder first.
 * The last test goes through the engine's free functions instead of the fixture.
 */
#include "engine/session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_api.h"
#include "tests/support/temp_dir.h"

namespace kelo {
namespace {

using Bytes = std::vector<uint8_t>;

const std::string kSample = std::string(KELO_TEST_DATA) + "/../../samples/sample_cif.264";
// The sample begins with 00 00 00 01 and its SPS (24 bytes with the header and two
// emulation prevention bytes), then 00 00 00 01 and its PPS, then 00 00 01 and an SEI.
constexpr size_t kSpsStart = 4;
constexpr size_t kSpsLength = 24;
// Start code, SPS, start code and a 6-byte PPS: 38 bytes, so a prefix of this length ends just
// before the SEI's start code.
constexpr size_t kParameterSetsEnd = 4 + 24 + 4 + 6;

// A file that cannot be opened gives an empty result, which is why callers check the size before
// they cut pieces out of it.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string ReadText(const std::string& path) {
  const Bytes b = ReadFile(path);
  return std::string(b.begin(), b.end());
}

struct Message {
  uint32_t code;
  std::string text;
};

// A session on a file of a temporary folder, recording what its callbacks receive.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path.empty());
    session_.SetErrorCallback([this](uint32_t code, const std::string& text) {
      messages_.push_back({code, text});
    });
    session_.SetNalCallback([this](const NalEvent& e) { events_.push_back(e); });
  }

  // The stream is a temporary, so the file is flushed and closed before the path is returned. A
  // second call in the same test replaces the first input.
  std::string Write(const Bytes& bytes) {
    const std::string path = dir_.path + "/input.264";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  int Open(const std::string& path, int kind = 0) {
    return session_.Open(path, kind, syntaxPath().c_str());
  }
  std::string syntaxPath() const { return dir_.path + "/sei.txt"; }
  bool HasFatal(int code) const {
    for (const Message& m : messages_)
      if (m.code == (0xF0000000u | static_cast<uint32_t>(code))) return true;
    return false;
  }

  TempDir dir_;
  AnalysisSession session_;
  std::vector<Message> messages_;
  std::vector<NalEvent> events_;
};

TEST_F(SessionTest, MissingFileIsReportedWithItsPath) {
  const std::string path = dir_.path + "/missing.264";
  const std::pair<int, std::string> cases[] = {
      {0, "Cannot open Annex B ByteStream file '" + path + "'\n"},
      {1, "Failed to open RTP file '" + path + "'\n"},
  };
  for (const auto& [kind, text] : cases) {
    messages_.clear();
    EXPECT_EQ(Open(path, kind), 0);
    ASSERT_EQ(messages_.size(), 1u);
    // 0xF0000000 marks the message as fatal; the low part is 500 (0x1F4).
    EXPECT_EQ(messages_[0].code, 0xF00001F4u);
    EXPECT_EQ(messages_[0].text, text);
  }
}

TEST_F(SessionTest, StreamWithoutSliceFailsAfterTheFirstSectionLine) {
  const Bytes sample = ReadFile(kSample);
  ASSERT_GT(sample.size(), kParameterSetsEnd);
  // No bytes at all, then both parameter sets with nothing after them.
  const Bytes inputs[] = {Bytes{}, Bytes(sample.begin(), sample.begin() + kParameterSetsEnd)};
  for (const Bytes& input : inputs) {
    messages_.clear();
    EXPECT_EQ(Open(Write(input)), 0);
    for (const Message& m : messages_) ADD_FAILURE() << m.code << " " << m.text;
    // Read while the session still exists, so the line must already be in the file when Open
    // returns. The exact match also shows that the second Open starts the file afresh.
    EXPECT_EQ(ReadText(syntaxPath()), "0 Before First Picture\n");
  }
}

TEST_F(SessionTest, OpenStopsAtTheFirstSlice) {
  EXPECT_EQ(Open(kSample), 1);
  EXPECT_EQ(session_.status(), 2);
  EXPECT_TRUE(messages_.empty());
  // SPS, PPS, SEI, then the IDR slice of picture 1 (after the event that numbers it).
  ASSERT_GE(events_.size(), 4u);
  EXPECT_EQ(events_.back().nalUnitType, 5);
  EXPECT_EQ(events_.back().pictureNumber, 1);
  EXPECT_EQ(events_[0].nalUnitType, 7);
  EXPECT_EQ(events_[0].newPicture, 1);
}

TEST_F(SessionTest, HeaderCallbackNamesEachParsedHeaderAndItsId) {
  std::vector<std::pair<HeaderKind, int>> headers;
  session_.SetHeaderCallback([&](HeaderKind kind, int id) { headers.emplace_back(kind, id); });
  EXPECT_EQ(Open(kSample), 1);
  // Compared in order. The list is short because Open stops at the first slice; an SEI has no id
  // and reports -1.
  const std::vector<std::pair<HeaderKind, int>> expected = {
      {kHeaderSps, 0}, {kHeaderPps, 0}, {kHeaderSei, -1}};
  EXPECT_EQ(headers, expected);
}

TEST_F(SessionTest, TruncatedStreamStillOpens) {
  const Bytes sample = ReadFile(kSample);
  EXPECT_EQ(Open(Write(Bytes(sample.begin(), sample.begin() + 2000))), 1);
}

TEST_F(SessionTest, RandomBytesDoNotOpen) {
  // The fixed seed gives the same noise on each run.
  std::mt19937 random(7);
  Bytes noise(64 * 1024);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
  EXPECT_EQ(Open(Write(noise)), 0);
  for (const Message& m : messages_) EXPECT_FALSE(m.text.empty());
}

// Rewrites the SPS of the sample with seq_parameter_set_id 32 (ue(v) 00000100001 instead of
// the single bit 1 after the 24 bits of profile, flags and level). Everything behind it shifts
// along, its emulation prevention bytes included, so the rest of the set is garbage: only the
// first error matters here.
Bytes SampleWithBadSpsId() {
  const Bytes sample = ReadFile(kSample);
  std::string bits;
  for (size_t i = kSpsStart + 1; i < kSpsStart + kSpsLength; ++i)
    for (int b = 7; b >= 0; --b) bits += ((sample[i] >> b) & 1) ? '1' : '0';
  // A single 1 bit is ue(v) 0, the sample's own id. EXPECT is used because ASSERT needs a function
  // returning void.
  EXPECT_EQ(bits[24], '1');
  // Five zeros, then 100001 (33), minus 1 gives 32, one above the largest valid id. The 184 bits
  // become 194 and are padded to 200, or 25 bytes.
  bits.replace(24, 1, "00000100001");
  while (bits.size() % 8 != 0) bits += '0';
  Bytes sps = {sample[kSpsStart]};
  int zeros = 0;
  for (size_t i = 0; i < bits.size(); i += 8) {
    const auto byte = static_cast<uint8_t>(std::stoi(bits.substr(i, 8), nullptr, 2));
    // Without the inserted 3, the shifted bits could form a start code and split the set: 00 00 01
    // is written as 00 00 03 01.
    if (zeros == 2 && byte <= 3) {  // emulation prevention
      sps.push_back(3);
      zeros = 0;
    }
    sps.push_back(byte);
    zeros = byte == 0 ? zeros + 1 : 0;
  }
  Bytes out(sample.begin(), sample.begin() + kSpsStart);
  out.insert(out.end(), sps.begin(), sps.end());
  out.insert(out.end(), sample.begin() + kSpsStart + kSpsLength, sample.end());
  return out;
}

TEST_F(SessionTest, CorruptedSpsIsReportedAndOpenGoesOn) {
  // The result is ignored, since the garbage behind the id may lead to either outcome.
  Open(Write(SampleWithBadSpsId()));
  ASSERT_FALSE(messages_.empty());
  EXPECT_EQ(messages_[0].code, 0xF00000C8u);
  EXPECT_EQ(messages_[0].text, "Invalid seq_parameter_set_id in SPS\n");
}

TEST(EngineApi, ResetOpenClose) {
  AnalysisSession* session = EngineReset();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(EngineOpen(session, kSample.c_str(), 0, "/dev/null"), 1);
  // Close takes the pointer's address so that it can null the caller's copy.
  EXPECT_EQ(EngineClose(&session), 0);
  EXPECT_EQ(session, nullptr);
  EXPECT_EQ(EngineClose(&session), 0);  // a null session is left alone
  EXPECT_EQ(EngineClose(nullptr), 0);
}

}  // namespace
}  // namespace kelo
