#include "syntax/bit_reader.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelo {
namespace {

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
  EXPECT_EQ(ReadUe(r.reader), 6u);
  EXPECT_EQ(r.reader.bitOffset, 6);
}

TEST(BitReader, SignedMapping) {
  // codeNum 0..4 as ue: 1, 010, 011, 00100, 00101
  Rbsp r({0xA6, 0x42, 0x80, 0x80});
  const int expected[] = {0, 1, -1, 2, -2};
  for (int e : expected) EXPECT_EQ(ReadSe(r.reader), e);
}

TEST(BitReader, FixedAndSignedBits) {
  Rbsp r({0xFF, 0x80});
  EXPECT_EQ(ReadSignedBits(r.reader, 4), -1);
  EXPECT_EQ(ReadBits(r.reader, 4), 15u);
}

TEST(BitReader, MoreRbspDataStopBit) {
  Rbsp a({0x80});
  EXPECT_FALSE(MoreRbspData(a.reader));
  Rbsp b({0xC0});
  EXPECT_TRUE(MoreRbspData(b.reader));
}

TEST(BitReader, PayloadLengthDropsTrailingZeros) {
  Rbsp r({0x12, 0x80, 0x00, 0x00});
  EXPECT_EQ(r.reader.payloadLength, 2);
}

}  // namespace
}  // namespace kelo
