// EBML variable-length integers and the CRC-32 of PSI sections.
#include "containers/ebml.h"

#include <gtest/gtest.h>

#include "containers/container_helpers.h"
#include "containers/psi_section.h"

namespace kelo::test {
namespace {

struct EbmlCase {
  Bytes bytes;
  int maxLength;
  bool keepMarker;
  EbmlStatus status;
  uint64_t value;
  int length;
  bool unknownSize;
};

TEST(Ebml, NumbersOfEveryLength) {
  const EbmlCase cases[] = {
      {{0xEC}, 4, true, EbmlStatus::kOk, 0xEC, 1, false},  // one-byte ID keeps its marker
      {{0x1A, 0x45, 0xDF, 0xA3}, 4, true, EbmlStatus::kOk, 0x1A45DFA3, 4, false},
      {{0x81}, 8, false, EbmlStatus::kOk, 1, 1, false},  // sizes drop the marker
      {{0x40, 0x02}, 8, false, EbmlStatus::kOk, 2, 2, false},
      {{0x01, 0, 0, 0, 0, 0, 0x01, 0x00}, 8, false, EbmlStatus::kOk, 256, 8, false},
      {{0xFF}, 8, false, EbmlStatus::kOk, 127, 1, true},  // all value bits set: unknown size
      {{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       8,
       false,
       EbmlStatus::kOk,
       0x00FFFFFFFFFFFFFF,
       8,
       true},
      {{0x08, 0, 0, 0, 1}, 4, true, EbmlStatus::kCorrupt, 0, 5, false},  // 5 bytes, IDs hold 4
      {{0x00, 0x81}, 8, false, EbmlStatus::kCorrupt, 0, 9, false},       // no marker at all
      {{0x40}, 8, false, EbmlStatus::kTruncated, 0, 2, false},           // cut inside
      {{}, 8, false, EbmlStatus::kEnd, 0, 0, false},
  };
  for (const EbmlCase& c : cases) {
    EbmlNumber n;
    EbmlStatus status = ParseEbml(c.bytes.data(), c.bytes.size(), c.maxLength, c.keepMarker, &n);
    EXPECT_EQ(status, c.status) << "first byte " << (c.bytes.empty() ? -1 : c.bytes[0]);
    if (status != EbmlStatus::kOk) continue;
    EXPECT_EQ(n.value, c.value);
    EXPECT_EQ(n.length, c.length);
    EXPECT_EQ(n.unknownSize, c.unknownSize);
  }
}

TEST(MpegCrc32, CheckValueAndWholeSections) {
  const std::string check = "123456789";
  EXPECT_EQ(MpegCrc32(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0x0376E6E7u);
  // The PAT of the TS fixture (at 0xBC + 5), CRC included, gives 0.
  Bytes ts = ReadFileBytes(DataPath("plain.ts"));
  const uint8_t* pat = ts.data() + 0xBC + 5;
  size_t length = (((pat[1] & 0x0F) << 8) | pat[2]) + 3;
  EXPECT_EQ(MpegCrc32(pat, length), 0u);
  Bytes damaged(pat, pat + length);
  damaged[5] ^= 0x02;
  EXPECT_NE(MpegCrc32(damaged.data(), damaged.size()), 0u);
}

}  // namespace
}  // namespace kelo::test
