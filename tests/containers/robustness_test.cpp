// Damaged containers: every reader ends cleanly (the sanitizers watch every read) on
// truncated files and on files with flipped bits.
#include <gtest/gtest.h>

#include <random>

#include "containers/container_helpers.h"

namespace kelo::test {
namespace {

struct DamageCase {
  const char* file;
  ContainerKind kind;
};

class DamagedContainerTest : public ::testing::TestWithParam<DamageCase> {};

std::string CaseName(const ::testing::TestParamInfo<DamageCase>& info) {
  std::string name = info.param.file;
  std::replace(name.begin(), name.end(), '.', '_');
  return name;
}

// What a conversion of a damaged file may do: finish, and write no more than the input
// could hold (each byte at most one empty unit, each sample of the tables at most the file).
void ExpectSaneConversion(const Bytes& input, ContainerKind kind) {
  Conversion c = ConvertInMemory(input, kind);
  EXPECT_TRUE(c.ok);
  EXPECT_LE(c.annexb.size(), 4 * input.size() * input.size() + 64);
}

TEST_P(DamagedContainerTest, TruncatedAtHundredPointsEndsCleanly) {
  const Bytes whole = ReadFileBytes(DataPath(GetParam().file));
  ASSERT_FALSE(whole.empty());
  for (int i = 1; i <= 100; ++i) {
    size_t cut = std::max<size_t>(1, whole.size() * i / 101);
    ExpectSaneConversion(Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)),
                         GetParam().kind);
  }
  Conversion empty = ConvertBytes({}, GetParam().kind);
  EXPECT_TRUE(empty.ok);
  EXPECT_TRUE(empty.annexb.empty());
}

TEST_P(DamagedContainerTest, TwoHundredBitFlippedVariantsEndCleanly) {
  const Bytes whole = ReadFileBytes(DataPath(GetParam().file));
  std::mt19937 random(20261218);
  for (int variant = 0; variant < 200; ++variant) {
    Bytes damaged = whole;
    int flips = 1 + static_cast<int>(random() % 8);
    for (int f = 0; f < flips; ++f) {
      // Half of the flips land in the first 512 bytes, where the headers and tables are.
      size_t limit = (f % 2 == 0) ? std::min<size_t>(512, damaged.size()) : damaged.size();
      damaged[random() % limit] ^= static_cast<uint8_t>(1u << (random() % 8));
    }
    ExpectSaneConversion(damaged, GetParam().kind);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DamagedContainerTest,
                         ::testing::Values(DamageCase{"plain.mp4", ContainerKind::kMp4},
                                           DamageCase{"plain.ts", ContainerKind::kTransportStream},
                                           DamageCase{"plain.flv", ContainerKind::kFlv},
                                           DamageCase{"plain.mkv", ContainerKind::kMatroska}),
                         CaseName);

// A cut inside the media data keeps what came before it (the MP4 fixture has its moov last,
// so a cut there loses the tables).
TEST(DamagedContainer, TruncatedFileKeepsWhatWasExtracted) {
  for (DamageCase d : {DamageCase{"plain.ts", ContainerKind::kTransportStream},
                       DamageCase{"plain.flv", ContainerKind::kFlv},
                       DamageCase{"plain.mkv", ContainerKind::kMatroska}}) {
    const Bytes whole = ReadFileBytes(DataPath(d.file));
    Conversion full = ConvertInMemory(whole, d.kind);
    Bytes firstHalf(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2));
    Conversion half = ConvertInMemory(firstHalf, d.kind);
    EXPECT_GT(half.annexb.size(), 0u) << d.file;
    EXPECT_LT(half.annexb.size(), full.annexb.size()) << d.file;
    EXPECT_TRUE(std::equal(half.annexb.begin(), half.annexb.end(), full.annexb.begin())) << d.file;
  }
}

// Sizes far beyond the file are bounded by it before anything is allocated.
TEST(DamagedContainer, HugeDeclaredSizesAllocateNothingBeyondTheFile) {
  Bytes mp4 = Concat({Box("ftyp", ByteWriter().Text("isom").U32(0).bytes),
                      ByteWriter().U32(1).Text("moov").U64(0xFFFFFFFFFFFFull).bytes});
  Bytes flv = ByteWriter()
                  .Text("FLV")
                  .U8(1)
                  .U8(1)
                  .U32(9)
                  .U32(0)
                  .U8(9)
                  .U24(0xFFFFFF)
                  .U24(0)
                  .U8(0)
                  .U24(0)
                  .U8(0x17)
                  .U8(1)
                  .bytes;
  Bytes mkv = ByteWriter()
                  .U32(0x18538067)
                  .U8(0x01)
                  .U32(0x00FFFFFF)
                  .U24(0xFFFFF0)
                  .U8(0xA3)
                  .U8(0x08)
                  .U32(0x0FFFFFFF)
                  .bytes;
  for (auto [bytes, kind] :
       {std::pair{mp4, ContainerKind::kMp4}, std::pair{flv, ContainerKind::kFlv},
        std::pair{mkv, ContainerKind::kMatroska}}) {
    Conversion c = ConvertInMemory(bytes, kind);
    EXPECT_TRUE(c.ok);
    EXPECT_TRUE(c.annexb.empty());
  }
}

}  // namespace
}  // namespace kelo::test
