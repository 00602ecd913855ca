/*
 * Checks the bit-level reading functions against hand-made codes, bounds tables and a second
 * reader. Rbsp pads and attaches a byte buffer, and the calls under test then advance the reader's
 * shared bitOffset. A refused read is expected to return 0 and leave that offset alone, so many
 * tests check both the value and the position. The last test drives the word-based reader and
 * SimpleReader through the same random operations and compares them after each step.
 */
#include "syntax/bit_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "base/errors.h"

namespace kelo {
namespace {

// Owns the bytes its reader works on. The true size is taken before the padding is added, and the
// padding goes in before Attach because resize can move the storage.
struct Rbsp {
  std::vector<uint8_t> bytes;
  BitReader reader;
  explicit Rbsp(std::vector<uint8_t> b) : bytes(std::move(b)) {
    size_t n = bytes.size();
    bytes.resize(n + kBitReaderPadding, 0);
    reader.Attach(bytes.data(), static_cast<int>(n), 0, nullptr);
  }
};

TEST(BitReader, ExpGolombCodes) {
  Rbsp r({0b10011100, 0b01000000});  // 1 | 00111 | 00100...
  EXPECT_EQ(ReadUe(r.reader), 0u);
  EXPECT_EQ(r.reader.bitOffset, 1);
  // Two zeros, the 1 and info bits 11 give 4 + 3 - 1 = 6, and the five bits move the offset from 1
  // to 6.
  EXPECT_EQ(ReadUe(r.reader), 6u);
  EXPECT_EQ(r.reader.bitOffset, 6);
}

TEST(BitReader, SignedMapping) {
  // codeNum 0..4 as ue: 1, 010, 011, 00100, 00101
  Rbsp r({0xA6, 0x42, 0x80, 0x80});
  // An odd codeNum k maps to (k + 1) / 2 and an even one to -k / 2, so 3 gives 2 and 4 gives -2.
  const int expected[] = {0, 1, -1, 2, -2};
  for (int e : expected) EXPECT_EQ(ReadSe(r.reader), e);
}

TEST(BitReader, FixedAndSignedBits) {
  Rbsp r({0xFF, 0x80});
  // Four 1 bits are 15 unsigned; with the top bit as sign they are 15 - 16 = -1. The next read
  // takes the same pattern unsigned.
  EXPECT_EQ(ReadSignedBits(r.reader, 4), -1);
  EXPECT_EQ(ReadBits(r.reader, 4), 15u);
}

TEST(BitReader, LongestCodesAcrossTheLoadedWord) {
  // 31 zeros, 1, 31 info bits of 1 (codeNum 2^32 - 2), read from bit 7 so the code needs
  // more bits than one loaded word holds.
  std::vector<uint8_t> bytes(12, 0);
  const int start = 7;
  // Sets bits 38 to 69, the marker and its 31 info bits. The value is 2^31 + (2^31 - 1) - 1 =
  // 0xFFFFFFFE.
  for (int bit = start + 31; bit < start + 63; ++bit) bytes[bit / 8] |= 0x80 >> (bit % 8);
  Rbsp r(bytes);
  r.reader.bitOffset = start;
  EXPECT_EQ(ReadUe(r.reader), 0xFFFFFFFEu);
  EXPECT_EQ(r.reader.bitOffset, start + 63);
  Rbsp full({0xFF, 0xFF, 0xFF, 0xFF, 0x80});
  // From bit 3 the 32 bits touch five bytes: 29 ones up to bit 31, the 1 at bit 32, then two
  // zeros, hence the final C.
  full.reader.bitOffset = 3;
  EXPECT_EQ(ReadBits(full.reader, 32), 0xFFFFFFFCu);
}

// A code with 31 leading zeros is still read, as the test above shows; one more zero is refused.
// Since 0 is also a valid codeNum, the unmoved offset is what tells the failure apart.
TEST(BitReader, ExpGolombWithMoreThan32LeadingZerosFails) {
  Rbsp r({0, 0, 0, 0, 0x80, 0xFF});  // 32 zeros, then 1
  EXPECT_EQ(ReadUe(r.reader), 0u);
  EXPECT_EQ(r.reader.bitOffset, 0);
}

// One bounded read: (RBSP length, start bit, bits of a u(n) read or -1 for ue(v)) and whether
// it succeeds. The RBSP is all 0xFF except where a ue code is placed.
struct BoundCase {
  const char* name;
  std::vector<uint8_t> bytes;
  int startBit;
  int n;  // -1: ue(v)
  bool succeeds;
};

class BitReaderBounds : public testing::TestWithParam<BoundCase> {};

TEST_P(BitReaderBounds, FailedReadsDoNotMove) {
  const BoundCase& c = GetParam();
  Rbsp r(c.bytes);
  // Attach drops trailing zero bytes from the length, which would shrink a case such as {0x00,
  // 0x00}; setting it again keeps the bound at the size the table states.
  r.reader.length = static_cast<int>(c.bytes.size());  // bound independent of trailing zeros
  r.reader.bitOffset = c.startBit;
  if (c.n >= 0) {
    const uint32_t v = ReadBits(r.reader, c.n);
    EXPECT_EQ(r.reader.bitOffset, c.succeeds ? c.startBit + c.n : c.startBit);
    if (!c.succeeds) {
      EXPECT_EQ(v, 0u);
    }
  } else {
    ReadUe(r.reader);
    // A ue code takes at least one bit, so any successful read must move the offset.
    EXPECT_EQ(r.reader.bitOffset != c.startBit, c.succeeds);
  }
}

// The divisions round down, which is why up to seven bits past the end pass. For example, 11 bits
// from bit 13 give 1 + 16/8 = 3 > 2 and are refused. L counts the bits from the start up to and
// including the 1 bit: with L = 10 and the 1 in byte 1, 1 + 16/8 = 3 > 2. The 33-bit case would
// satisfy the length rule (33/8 = 4 <= 5), so it is the 32-bit limit that refuses it.
INSTANTIATE_TEST_SUITE_P(
    Rules, BitReaderBounds,
    testing::Values(
        // u(n): fails when bitOffset/8 + (n + bitOffset%8)/8 > length.
        BoundCase{"WholeBuffer", {0xFF, 0xFF}, 0, 16, true},
        BoundCase{"FromTheSecondByteIntoThePadding", {0xFF, 0xFF}, 9, 16, false},
        // byte 1 + (10 + 5)/8 = 2: allowed although 7 of the 10 bits lie past the end.
        BoundCase{"SevenBitsPastTheEndAllowed", {0xFF, 0xFF}, 13, 10, true},
        BoundCase{"EightBitsPastTheEndRefused", {0xFF, 0xFF}, 13, 11, false},
        BoundCase{"AtTheEndSevenBitsAllowed", {0xFF}, 8, 7, true},
        BoundCase{"AtTheEndEightBitsRefused", {0xFF}, 8, 8, false},
        BoundCase{"ZeroBitsNeverMove", {0xFF}, 0, 0, true},
        BoundCase{"MoreThan32BitsRefused", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0, 33, false},
        // ue(v): fails when (byte of the 1 bit) + (L + 6)/8 > length.
        BoundCase{"UeOneBitInLastByte", {0x01}, 7, -1, true},
        BoundCase{"UeInfoBitPastTheEnd", {0x01}, 6, -1, true},                     // L = 2
        BoundCase{"UeEightInfoBitsPastTheEnd", {0x00, 0x01}, 7, -1, true},         // L = 9
        BoundCase{"UeNineInfoBitsPastTheEndRefused", {0x00, 0x01}, 6, -1, false},  // L = 10
        BoundCase{"UeNoOneBit", {0x00, 0x00}, 0, -1, false}),
    [](const testing::TestParamInfo<BoundCase>& info) { return std::string(info.param.name); });

TEST(BitReader, ReadFromAReaderWithoutBufferRaises) {
  BitReader r;
  try {
    ReadUe(r);
    // Without this line a call that returns normally would let the test pass.
    FAIL() << "no error";
  } catch (const StreamError& e) {
    EXPECT_EQ(e.code, 200);
    EXPECT_EQ(e.text, "buffer is empty\n");
  }
  EXPECT_THROW(ReadBits(r, 1), StreamError);
  EXPECT_THROW(MoreRbspData(r), StreamError);
}

struct MoreDataCase {
  std::vector<uint8_t> bytes;
  int bitOffset;
  bool more;
};

class MoreRbspDataTest : public testing::TestWithParam<MoreDataCase> {};

TEST_P(MoreRbspDataTest, StopBitRule) {
  Rbsp r(GetParam().bytes);
  r.reader.bitOffset = GetParam().bitOffset;
  EXPECT_EQ(MoreRbspData(r.reader), GetParam().more);
  // SliceDataEnds must be the exact opposite of MoreRbspData when asked at the same position.
  EXPECT_EQ(SliceDataEnds(r.reader), !GetParam().more);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MoreRbspDataTest,
    testing::Values(MoreDataCase{{0x80}, 0, false},         // lone stop bit
                    MoreDataCase{{0xC0}, 0, true},          // a 1 bit follows
                    MoreDataCase{{0x41}, 0, true},          // current bit 0
                    MoreDataCase{{0x41}, 7, false},         // stop bit is the last bit
                    MoreDataCase{{0x41}, 1, true},          // 1 followed by 00001
                    MoreDataCase{{0x00, 0x80}, 0, true},    // not the last byte yet
                    MoreDataCase{{0x12, 0x30}, 11, false},  // stop bit at bit 11 of 0x1230
                    MoreDataCase{{0x12, 0x30}, 10, true}));

TEST(BitReader, MoreRbspDataPastTheEndRaisesOverflow) {
  Rbsp r({0x80});
  // Bit 8 is the first bit behind the one-byte payload. The code is 200 here as for an empty
  // buffer, so the text has to tell the two errors apart.
  r.reader.bitOffset = 8;
  try {
    MoreRbspData(r.reader);
    FAIL() << "no error";
  } catch (const StreamError& e) {
    EXPECT_EQ(e.code, 200);
    EXPECT_EQ(e.text, "buffer overflow\n");
  }
}

// Four bytes are attached, but the two zero bytes at the end count neither in payloadLength nor in
// length.
TEST(BitReader, PayloadLengthDropsTrailingZeros) {
  Rbsp r({0x12, 0x80, 0x00, 0x00});
  EXPECT_EQ(r.reader.payloadLength, 2);
  EXPECT_EQ(r.reader.length, 2);
}

TEST(BitReader, IntraPredModeFlagAndRemainder) {
  Rbsp r({0b10101000});  // 1 -> -1; 0 101 -> 5; then 000 runs into the padding
  EXPECT_EQ(ReadIntraPredMode(r.reader), -1);
  EXPECT_EQ(r.reader.bitOffset, 1);
  // The 0 flag and its three-bit remainder take four bits, from offset 1 to 5, while a 1 flag
  // takes a single bit.
  EXPECT_EQ(ReadIntraPredMode(r.reader), 5);
  EXPECT_EQ(r.reader.bitOffset, 5);
}

// The two columns of each operation are permutations of the coded_block_pattern values.
TEST(BitReader, CbpColumnsArePermutations) {
  for (int chroma : {1, 3}) {
    const int count = chroma == 1 ? 48 : 16;
    for (bool intra : {true, false}) {
      std::vector<int> seen;
      for (int codeNum = 0; codeNum < count; ++codeNum) {
        // ue(v) of codeNum: M zeros, 1, M info bits with M = floor(log2(codeNum + 1)).
        const uint32_t value = static_cast<uint32_t>(codeNum) + 1;
        // codeNum 12 gives value 13 = 1101 and m = 3, so the code is 0001101, seven bits long.
        const int m = 31 - __builtin_clz(value);
        std::vector<uint8_t> bytes(8, 0);
        // Writes the m + 1 bits of value at positions m to 2m; the m leading zeros are already in
        // the cleared buffer.
        for (int i = 0; i <= m; ++i)
          if (value & (1u << (m - i))) bytes[(m + i) / 8] |= 0x80 >> ((m + i) % 8);
        Rbsp r(bytes);
        r.reader.length = 8;
        seen.push_back(intra ? ReadCbpIntra(r.reader, chroma) : ReadCbpInter(r.reader, chroma));
        EXPECT_EQ(r.reader.bitOffset, 2 * m + 1);
      }
      std::sort(seen.begin(), seen.end());
      // After sorting, a repeated or missing value would put some entry out of step with its
      // index.
      for (int i = 0; i < count; ++i) EXPECT_EQ(seen[i], i) << "chroma " << chroma;
    }
  }
}

TEST(BitReader, CbpKnownEntriesAndColumnChoice) {
  struct Case {
    uint8_t code;
    int chroma;
    bool intra;
    int cbp;
  };
  // codeNum 0 = "1", 3 = "00100", 12 = "0001101".
  const Case cases[] = {{0x80, 1, true, 47},  {0x80, 1, false, 0}, {0x80, 0, true, 15},
                        {0x80, 3, false, 0},  {0x20, 2, true, 0},  {0x20, 0, false, 4},
                        {0x1A, 1, false, 47}, {0x1A, 3, true, 4}};
  // The same code must give different patterns by column: codeNum 0 is 47 for intra with chroma 1,
  // 15 for intra with chroma 0, and 0 for inter.
  for (const Case& c : cases) {
    Rbsp r({c.code, 0x80});
    EXPECT_EQ(c.intra ? ReadCbpIntra(r.reader, c.chroma) : ReadCbpInter(r.reader, c.chroma), c.cbp)
        << int(c.code) << " chroma " << c.chroma;
  }
}

TEST(BitReader, CbpCodeOutsideTheTableRaises) {
  const std::vector<uint8_t> codeNum16 = {0x08, 0x80};  // 0000 1 0001
  Rbsp mono(codeNum16);
  // With chroma 0 the valid codeNums are 0 to 15, so 16 is the first one outside.
  EXPECT_THROW(ReadCbpIntra(mono.reader, 0), StreamError);
  Rbsp colour(codeNum16);
  EXPECT_EQ(ReadCbpIntra(colour.reader, 1), 16);  // 4:2:0 has 48 entries
  // Six zeros, the 1 and info bits 100001 (33) give 64 + 33 - 1 = 96, beyond the 48 entries.
  Rbsp codeNum96({0x03, 0x08});                   // 000000 1 100001
  try {
    ReadCbpInter(codeNum96.reader, 1);
    FAIL() << "no error";
  } catch (const StreamError& e) {
    EXPECT_EQ(e.code, 200);
  }
}

// A bit-by-bit reader written from the rules, to cross-check the word-at-a-time one.
class SimpleReader {
 public:
  // physical is how far the search for a 1 bit may go, in bytes; length is the bound that decides
  // whether a read is allowed. Bytes between the two can be nonzero.
  SimpleReader(const uint8_t* buffer, int physical, int length)
      : buffer_(buffer), physical_(physical), length_(length) {}
  int bitOffset = 0;

  uint32_t Bits(int n) {
    if (n <= 0 || n > 32) return 0;
    if (bitOffset / 8 + (n + bitOffset % 8) / 8 > length_) return 0;
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | Bit(bitOffset + i);
    bitOffset += n;
    return v;
  }
  uint32_t Ue() {
    // The search runs to the physical end, so a 1 bit behind length_ can be found; the check on L
    // below then decides whether the code is accepted.
    int bit = bitOffset;
    while (bit < physical_ * 8 && Bit(bit) == 0) ++bit;
    if (bit >= physical_ * 8) return 0;
    const int L = bit - bitOffset + 1;
    if (L > 32 || bit / 8 + (L + 6) / 8 > length_) return 0;
    uint64_t info = 0;
    for (int i = 1; i < L; ++i) info = (info << 1) | Bit(bit + i);
    // The code has L bits up to the 1 and L - 1 info bits. For 00111, L = 3 and info = 3: five
    // bits, value 4 + 3 - 1 = 6.
    bitOffset += 2 * L - 1;
    return static_cast<uint32_t>((uint64_t{1} << (L - 1)) + info - 1);
  }
  // Returns 1 before the last byte, on a 0 bit, or when another 1 follows in the last byte. It
  // returns 0 when the current 1 is the final one, the stop bit.
  int More() const {  // -1: past the end
    const int byte = bitOffset / 8;
    if (byte >= length_) return -1;
    if (byte < length_ - 1) return 1;
    if (Bit(bitOffset) == 0) return 1;
    for (int b = bitOffset + 1; b < (byte + 1) * 8; ++b)
      if (Bit(b)) return 1;
    return 0;
  }

 private:
  // Bit 0 is the most significant bit of the first byte.
  uint32_t Bit(int bit) const { return (buffer_[bit / 8] >> (7 - bit % 8)) & 1; }
  const uint8_t* buffer_;
  int physical_;
  int length_;
};

TEST(BitReader, MatchesABitByBitReaderOnRandomData) {
  // The fixed seed repeats the same data and operations on every run, so a failing round can be
  // reproduced.
  std::mt19937 rng(12345);
  for (int round = 0; round < 3000; ++round) {
    // Short buffers so the bounds are met often; mostly-zero bytes give long codes. Bytes
    // behind `length` may be nonzero (a reader over part of a larger buffer).
    const int length = 1 + static_cast<int>(rng() % 12);
    const int extra = static_cast<int>(rng() % 3);
    std::vector<uint8_t> bytes(length + extra + kBitReaderPadding, 0);
    for (int i = 0; i < length + extra; ++i) {
      const uint32_t kind = rng() % 4;
      bytes[i] = kind == 0   ? 0
                 : kind == 1 ? static_cast<uint8_t>(1u << (rng() % 8))
                             : static_cast<uint8_t>(rng());
    }
    BitReader fast;
    fast.Attach(bytes.data(), length, 0, nullptr);
    // Undoes the trimming of trailing zeros by Attach, so both readers apply the same bound.
    fast.length = length;
    SimpleReader simple(bytes.data(), length + extra, length);
    for (int step = 0; step < 40; ++step) {
      const uint32_t op = rng() % 6;
      if (op == 0) {
        // Yields 0 to 33, which includes the empty read and one width above the 32-bit limit.
        const int n = static_cast<int>(rng() % 34);
        ASSERT_EQ(ReadBits(fast, n), simple.Bits(n)) << "round " << round << " u(" << n << ")";
      } else if (op == 1) {
        ASSERT_EQ(ReadUe(fast), simple.Ue()) << "round " << round;
      } else if (op == 2) {
        const int n = 1 + static_cast<int>(rng() % 32);
        const uint32_t raw = simple.Bits(n);
        // With the top bit set, 2^n is subtracted: n = 4 and raw 15 give -1. A refused read leaves
        // raw at 0, so 0 is expected.
        const int64_t wrap = (raw >> (n - 1)) ? (int64_t{1} << n) : 0;
        const auto expected = static_cast<int32_t>(static_cast<int64_t>(raw) - wrap);
        ASSERT_EQ(ReadSignedBits(fast, n), expected) << "round " << round << " i(" << n << ")";
      } else if (op == 3) {
        const uint32_t k = simple.Ue();
        // k = 1 gives +1, and k = 2 gives 3 / 2 = 1, negated to -1.
        const int64_t magnitude = (static_cast<int64_t>(k) + 1) / 2;
        ASSERT_EQ(ReadSe(fast), static_cast<int32_t>((k & 1) ? magnitude : -magnitude));
      } else if (op == 4) {
        const int more = simple.More();
        if (more < 0) {
          ASSERT_THROW(MoreRbspData(fast), StreamError);
        } else {
          ASSERT_EQ(MoreRbspData(fast), more == 1) << "round " << round;
        }
      } else {
        // The range reaches eight bits past length, so reads also start in the byte behind the
        // end.
        const int bit = static_cast<int>(rng() % (8 * length + 8));  // moved by the caller
        fast.bitOffset = simple.bitOffset = bit;
      }
      // Once the offsets differ, later steps would compare different data, so the test stops at
      // the first mismatch.
      ASSERT_EQ(fast.bitOffset, simple.bitOffset) << "round " << round << " op " << op;
    }
  }
}

}  // namespace
}  // namespace kelo
