#include "syntax/nal_unit.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "syntax/bit_reader.h"

namespace kelo {
namespace {

using Bytes = std::vector<uint8_t>;

struct UnescapeCase {
  const char* name;
  Bytes raw;   // header byte first
  Bytes rbsp;  // expected unit after removal (header byte first); empty when invalid
  std::vector<int> emulation;
};

class LoadNalUnitTest : public testing::TestWithParam<UnescapeCase> {};

TEST_P(LoadNalUnitTest, RemovesAndRecordsEmulationPrevention) {
  const UnescapeCase& c = GetParam();
  NalUnit nal;
  const int result = LoadNalUnit(c.raw.data(), static_cast<int>(c.raw.size()), nal);
  if (c.rbsp.empty()) {
    EXPECT_EQ(result, -1);
    EXPECT_EQ(nal.length, 0);
    return;
  }
  ASSERT_EQ(result, static_cast<int>(c.rbsp.size()));
  ASSERT_EQ(nal.length, result);
  EXPECT_EQ(Bytes(nal.buffer, nal.buffer + nal.length), c.rbsp);
  EXPECT_EQ(nal.emulationList, c.emulation);
  for (int i = 0; i < kBitReaderPadding; ++i) EXPECT_EQ(nal.buffer[nal.length + i], 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadNalUnitTest,
    testing::Values(
        UnescapeCase{"Plain", {0x65, 0x88, 0x84, 0x00}, {0x65, 0x88, 0x84, 0x00}, {}},
        // 00 00 03 01: the 03 goes, the 01 that followed it is slice data byte 2.
        UnescapeCase{
            "OneEscape", {0x65, 0x00, 0x00, 0x03, 0x01, 0xAA}, {0x65, 0x00, 0x00, 0x01, 0xAA}, {2}},
        UnescapeCase{"EscapedZeros",
                     {0x06, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x80},
                     {0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80},
                     {2, 4}},
        // After a removed 03 the zero count restarts: 00 03 stays.
        UnescapeCase{"CountRestarts",
                     {0x01, 0x00, 0x00, 0x03, 0x00, 0x03, 0x02},
                     {0x01, 0x00, 0x00, 0x00, 0x03, 0x02},
                     {2}},
        UnescapeCase{"ThreeNotBehindTwoZeros",
                     {0x01, 0x00, 0x03, 0x00, 0x03},
                     {0x01, 0x00, 0x03, 0x00, 0x03},
                     {}},
        // The header byte does not count as a zero.
        UnescapeCase{"HeaderIsNotCounted", {0x00, 0x00, 0x03, 0x01}, {0x00, 0x00, 0x03, 0x01}, {}},
        // A final 03 behind two zeros ends the unit before it and is not listed.
        UnescapeCase{"FinalThree", {0x65, 0x11, 0x00, 0x00, 0x03}, {0x65, 0x11, 0x00, 0x00}, {}},
        UnescapeCase{"ZeroZeroTwo", {0x65, 0x11, 0x00, 0x00, 0x02, 0x11}, {}, {}},
        UnescapeCase{"ZeroZeroZero", {0x65, 0x00, 0x00, 0x00}, {}, {}},
        UnescapeCase{"ThreeBeforeAByteAboveThree", {0x65, 0x00, 0x00, 0x03, 0x04}, {}, {}}),
    [](const testing::TestParamInfo<UnescapeCase>& info) { return std::string(info.param.name); });

TEST(LoadNalUnit, SplitsTheHeaderByte) {
  const Bytes raw = {0xE5, 0x80};  // forbidden 1, nal_ref_idc 3, type 5
  NalUnit nal;
  LoadNalUnit(raw.data(), 2, nal);
  EXPECT_EQ(nal.forbiddenBit, 1);
  EXPECT_EQ(nal.nalRefIdc, 3);
  EXPECT_EQ(nal.nalUnitType, 5);
}

// Every removed byte is listed, far beyond the first 32, so positions behind them stay right.
TEST(LoadNalUnit, RecordsEveryEmulationByte) {
  Bytes raw = {0x65};
  for (int i = 0; i < 100; ++i) raw.insert(raw.end(), {0x00, 0x00, 0x03, 0x01, 0x7F});
  NalUnit nal;
  ASSERT_EQ(LoadNalUnit(raw.data(), static_cast<int>(raw.size()), nal), 1 + 100 * 4);
  ASSERT_EQ(nal.emulationList.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(nal.emulationList[i], 4 * i + 2);
}

// The buffer is reused: a long unit followed by a short one leaves the short one padded.
TEST(LoadNalUnit, ReusedBufferIsPaddedWithZeros) {
  NalUnit nal;
  const Bytes big(1000, 0xFF);
  LoadNalUnit(big.data(), 1000, nal);
  const Bytes small = {0x67, 0x42};
  LoadNalUnit(small.data(), 2, nal);
  EXPECT_TRUE(nal.emulationList.empty());
  for (int i = 0; i < kBitReaderPadding; ++i) EXPECT_EQ(nal.buffer[2 + i], 0);
}

TEST(FindZeroPair, MatchesAByteScan) {
  std::mt19937 rng(5);
  for (int round = 0; round < 2000; ++round) {
    Bytes data(1 + rng() % 40);
    for (uint8_t& b : data) b = rng() % 3 == 0 ? 0 : static_cast<uint8_t>(rng());
    const size_t end = rng() % (data.size() + 1);
    const size_t from = end == 0 ? 0 : rng() % end;
    size_t expected = end;
    for (size_t i = from; i + 1 < end; ++i) {
      if (data[i] == 0 && data[i + 1] == 0) {
        expected = i;
        break;
      }
    }
    ASSERT_EQ(FindZeroPair(data.data(), from, end), expected) << "round " << round;
  }
}

TEST(NalTypeName, NamesOfTheTypes) {
  const char* expected[] = {"INVALID", "SLICE", "DPA", "DPB",   "DPC", "IDR",  "SEI",
                            "SPS",     "PPS",   "AUD", "EOSEQ", "EOS", "FILL", "INVALID"};
  for (int type = 0; type <= 13; ++type) EXPECT_STREQ(NalTypeName(type), expected[type]) << type;
  EXPECT_STREQ(NalTypeName(-1), "INVALID");
  EXPECT_STREQ(NalTypeName(31), "INVALID");
}

}  // namespace
}  // namespace kelo
