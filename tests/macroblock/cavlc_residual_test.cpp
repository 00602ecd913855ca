// CAVLC residual blocks decoded from code words of the standard's tables (Tables 9-5, 9-7 to
// 9-10). Bit strings are written with blanks between the syntax elements.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/errors.h"
#include "macroblock/block_levels_dense.h"
#include "macroblock/cavlc.h"
#include "syntax/bit_reader.h"

namespace kelo {
namespace {

// Packs "0101 1..." (blanks ignored) into bytes followed by the reader's zero padding.
struct BitString {
  std::vector<uint8_t> bytes;
  int bitCount = 0;

  explicit BitString(const std::string& bits) {
    for (char c : bits) {
      if (c == ' ') continue;
      if (bitCount % 8 == 0) bytes.push_back(0);
      if (c == '1') bytes.back() |= static_cast<uint8_t>(0x80 >> (bitCount % 8));
      ++bitCount;
    }
    const size_t length = bytes.size();
    bytes.resize(length + kBitReaderPadding, 0);
    reader.Attach(bytes.data(), static_cast<int>(length), 0, nullptr);
  }
  BitReader reader;
};

struct BlockCase {
  const char* name;
  int nC;
  int maxNumCoeff;
  std::string bits;
  std::vector<int> levels;  // coeffLevel[0 ..] (the rest are zero)
  int totalCoeff;
};

class CavlcBlockTest : public ::testing::TestWithParam<BlockCase> {};

TEST_P(CavlcBlockTest, DecodesLevelsAndConsumesTheCodeWords) {
  const BlockCase& c = GetParam();
  BitString s(c.bits);
  BlockLevels levels;
  const int total =
      ReadCavlcResidualBlock(s.reader, c.nC, 0, c.maxNumCoeff - 1, c.maxNumCoeff, levels);
  EXPECT_EQ(total, c.totalCoeff);
  EXPECT_EQ(levels.count, c.totalCoeff);
  std::vector<int> expected = c.levels;
  expected.resize(c.maxNumCoeff, 0);
  EXPECT_EQ(DenseLevels(levels, c.maxNumCoeff), expected);
  EXPECT_EQ(s.reader.bitOffset, s.bitCount);
}

// Block 0 3 -1 0 0 -1 1 0 1 (zig-zag order): TotalCoeff 5, TrailingOnes 3, signs + + -,
// levels -1 (suffixLength 0: prefix 1) and 3 (suffixLength 1: prefix 2, suffix 0),
// total_zeros 4 (tzVlcIndex 5), runs 1, 0, 2, 0 with zerosLeft 4, 3, 3, 1.
constexpr const char* kBlockRest = " 001  01  001 0  110  10 11 01 1";
const std::vector<int> kBlockLevels = {0, 3, -1, 0, 0, -1, 1, 0, 1};

INSTANTIATE_TEST_SUITE_P(
    Blocks, CavlcBlockTest,
    ::testing::Values(
        BlockCase{"Nc0", 0, 16, std::string("0000100") + kBlockRest, kBlockLevels, 5},
        BlockCase{"Nc3", 3, 16, "00110 001  01  001 0  110  10 11 01 1", kBlockLevels, 5},
        BlockCase{"Nc7", 7, 16, "1010 001  01  001 0  110  10 11 01 1", kBlockLevels, 5},
        BlockCase{"Nc8", 8, 16, "010011 001  01  001 0  110  10 11 01 1", kBlockLevels, 5},
        BlockCase{"EmptyNc0", 0, 16, "1", {}, 0}, BlockCase{"EmptyNc8", 8, 16, "000011", {}, 0},
        // TotalCoeff 3 with three trailing ones reads no level; total_zeros 0, no run.
        BlockCase{"ThreeTrailingOnes", 0, 16, "00011 010 0101", {1, -1, 1}, 3},
        // TotalCoeff 16 (nC >= 8, TrailingOnes 0): suffixLength starts at 1, the first level
        // (+2) is coded as levelCode 0, the others as levelCode 2; no total_zeros, no runs.
        BlockCase{"FullBlock", 8, 16,
                  "111100 10 010 010 010 010 010 010 010 010 010 010 010 010 010 010 010",
                  std::vector<int>(16, 2), 16},
        // suffixLength 0 -> 1 -> 2 (|4| > 3) -> 3 (|-7| > 6): levels 4, -7, 1.
        BlockCase{"SuffixLengthGrows", 0, 16, "000000111 00001 0001 01 1 000 0101", {1, -7, 4}, 3},
        // level_prefix 14 with suffixLength 0: 4-bit suffix.
        BlockCase{"Prefix14", 0, 16, "000101 000000000000001 1111 1", {-16}, 1},
        // level_prefix 15 with suffixLength 0: 12-bit escape, levelCode 15 + 15 + s + 2.
        BlockCase{"Prefix15", 0, 16, "000101 0000000000000001 000000000000 1", {17}, 1},
        BlockCase{"Prefix15Max", 0, 16, "000101 0000000000000001 111111111111 1", {-2064}, 1},
        // level_prefix 16: 13-bit suffix, levelCode += (1 << 13) - 4096.
        BlockCase{"Prefix16", 0, 16, "000101 00000000000000001 0000000000000 1", {2065}, 1},
        // level_prefix 20 (streams of 14 bits): 17-bit suffix, levels beyond 16 bits.
        BlockCase{
            "Prefix20", 0, 16, "000101 000000000000000000001 10001110100011110 1", {100000}, 1},
        BlockCase{"Prefix20Negative",
                  0,
                  16,
                  "000101 000000000000000000001 00011001010111111 1",
                  {-70000},
                  1},
        // Intra16x16 AC block (15 coefficients): total_zeros 14 puts the level last.
        BlockCase{
            "AcBlock", 0, 15, "01 1 000000010", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1}, 1},
        // Chroma DC 2x2: TotalCoeff 2, TrailingOnes 1 (-1), level +2, total_zeros 1, run 1.
        BlockCase{"ChromaDc420", kNcChromaDc420, 4, "000110 1 1 01 0", {2, 0, -1}, 2},
        // Chroma DC 2x4: one trailing one at the last position (total_zeros 7).
        BlockCase{"ChromaDc422", kNcChromaDc422, 8, "01 0 00000", {0, 0, 0, 0, 0, 0, 0, 1}, 1}),
    [](const ::testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

TEST(CavlcResidual, PlacesCoefficientsWithinStartIdxAndEndIdx) {
  // Scan range 2..5 of a 16-coefficient block: one trailing one (+1), total_zeros 3.
  BitString s("01 0 0011");
  BlockLevels levels;
  EXPECT_EQ(ReadCavlcResidualBlock(s.reader, 0, 2, 5, 16, levels), 1);
  std::vector<int> expected(16, 0);
  expected[5] = 1;
  EXPECT_EQ(DenseLevels(levels, 16), expected);
  // total_zeros 4 would put the coefficient behind endIdx.
  BitString beyond("01 0 0010");
  EXPECT_THROW(ReadCavlcResidualBlock(beyond.reader, 0, 2, 5, 16, levels), StreamError);
}

struct ErrorCase {
  const char* name;
  int nC;
  int maxNumCoeff;
  const char* bits;
  int code;
  const char* text;
};

class CavlcErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(CavlcErrorTest, RaisesTheStreamError) {
  const ErrorCase& c = GetParam();
  BitString s(c.bits);
  BlockLevels levels;
  try {
    ReadCavlcResidualBlock(s.reader, c.nC, 0, c.maxNumCoeff - 1, c.maxNumCoeff, levels);
    FAIL() << "no error";
  } catch (const StreamError& e) {
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.text, c.text);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Errors, CavlcErrorTest,
    ::testing::Values(
        ErrorCase{"NoCoeffToken", 0, 16, "0000000000000000 1", 1,
                  "Failed to find NumCoeff/TrailingOnes ChromaDC\n"},
        ErrorCase{"NoCoeffTokenChromaDc422", kNcChromaDc422, 8, "0000000000000 1", 1,
                  "Failed to find NumCoeff/TrailingOnes ChromaDC\n"},
        // 000010 (TotalCoeff 1, TrailingOnes 2) is no code word of the 6-bit table.
        ErrorCase{"InvalidFixedLengthToken", 8, 16, "000010 11", 1,
                  "Failed to find NumCoeff/TrailingOnes ChromaDC\n"},
        // TotalCoeff 16 in a block of 15 coefficients.
        ErrorCase{"TooManyCoefficients", 8, 15, "111100 10", 1,
                  "Failed to find NumCoeff/TrailingOnes ChromaDC\n"},
        ErrorCase{"NoTotalZeros", 0, 16, "01 0 000000000 1", 200, "failed to find Total Zeros\n"},
        // total_zeros 15 leaves no room for the coefficient in a block of 15.
        ErrorCase{"TotalZerosBeyondBlock", 0, 15, "01 0 000000001", 200,
                  "failed to find Total Zeros\n"},
        // zerosLeft 7: 00000000000 is no run_before code word ...
        ErrorCase{"NoRunBefore", 0, 16, "001 00 0011 00000000000 1", 200, "failed to find Run\n\n"},
        // ... and 00000000001 (run_before 14) is longer than zerosLeft.
        ErrorCase{"RunBeyondZerosLeft", 0, 16, "001 00 0011 00000000001", 200,
                  "failed to find Run\n\n"},
        ErrorCase{"LevelPrefixTooLong", 0, 16, "000101 00000000000000000000000000 1", 200,
                  "level_prefix out of range\n"},
        ErrorCase{"InvalidNc", -3, 16, "1", 600, "invalid block type\n"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

TEST(CavlcResidual, ReadsZerosPastTheEndAndStaysInTheBuffer) {
  // Chroma DC 2x4: coeff_token "01", sign "0", then the data ends; total_zeros is read from
  // the zero bits behind the end (00000 = 7).
  BitString s("010");
  BlockLevels levels;
  EXPECT_EQ(ReadCavlcResidualBlock(s.reader, kNcChromaDc422, 0, 7, 8, levels), 1);
  EXPECT_EQ(DenseLevels(levels, 8)[7], 1);
}

TEST(CavlcResidual, EmptyReaderIsAnError) {
  BitReader r;
  BlockLevels levels;
  EXPECT_THROW(ReadCavlcResidualBlock(r, 0, 0, 15, 16, levels), StreamError);
}

struct NcCase {
  bool availableA;
  int nA;
  bool availableB;
  int nB;
  int nC;
};

TEST(CavlcNc, CombinesTheAvailableNeighbours) {
  const NcCase cases[] = {
      {true, 3, true, 4, 4},                            // (3 + 4 + 1) >> 1
      {true, 3, true, 6, 5},   {true, 16, true, 0, 8},  // I_PCM beside a skipped macroblock
      {true, 7, false, 99, 7},                          // left only (top picture row)
      {false, 99, true, 2, 2},                          // upper only (left picture edge)
      {false, 5, false, 5, 0},                          // neither (first macroblock of a slice)
  };
  for (const NcCase& c : cases)
    EXPECT_EQ(NcFromNeighbours(c.availableA, c.nA, c.availableB, c.nB), c.nC)
        << c.nA << " " << c.nB;
}

TEST(CavlcResidual, RandomDataDecodesOrFailsWithinTheBlock) {
  // Garbage of every nC class and block size either decodes to at most maxNumCoeff levels
  // inside the block or raises a stream error.
  std::mt19937 rng(3);
  const int ncs[] = {0, 2, 4, 8, kNcChromaDc420, kNcChromaDc422};
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> bytes(1 + rng() % 12 + kBitReaderPadding, 0);
    for (size_t i = 0; i + kBitReaderPadding < bytes.size(); ++i)
      bytes[i] = static_cast<uint8_t>(rng());
    BitReader r;
    r.Attach(bytes.data(), static_cast<int>(bytes.size() - kBitReaderPadding), 0, nullptr);
    const int nC = ncs[round % 6];
    const int maxNumCoeff = nC == kNcChromaDc420 ? 4 : nC == kNcChromaDc422 ? 8 : 15 + round % 2;
    BlockLevels levels;
    try {
      const int total = ReadCavlcResidualBlock(r, nC, 0, maxNumCoeff - 1, maxNumCoeff, levels);
      EXPECT_LE(total, maxNumCoeff);
      const std::vector<int> dense = DenseLevels(levels, maxNumCoeff);
      EXPECT_EQ(maxNumCoeff - std::count(dense.begin(), dense.end(), 0), total);
    } catch (const StreamError& e) {
      EXPECT_TRUE(e.code == 1 || e.code == 200) << e.text;
    }
  }
}

}  // namespace
}  // namespace kelo
