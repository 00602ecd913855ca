// CABAC residual blocks: hand-written bin lists pin the absolute context indices of every
// block group; random blocks of all 14 categories round-trip through the test encoder.
#include "macroblock/cabac_residual.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "macroblock/block_levels_dense.h"
#include "macroblock/cabac_contexts.h"
#include "macroblock/cabac_test_encoder.h"

namespace kelo {
namespace {

constexpr int kBypass = kBinBypass;

// One hand-written block: the bins in decoding order, each with the context index it must use, and
// the result that DecodeCabacResidualBlock must give for them.
struct BlockCase {
  std::string name;
  int cat;
  // Added to the flag's base index, as in 85 + 4 + 3 = 92 for LumaAcField, or
  // kCodedBlockFlagInferred when the bins hold no coded_block_flag.
  int cbfInc;
  bool field;
  int maxNumCoeff;
  BinList bins;
  // May be shorter than maxNumCoeff: the test pads it with zeros, so {-1} with 15 coefficients
  // stands for -1 and 14 zeros.
  std::vector<int> levels;  // expected coeffLevel[0 ..]
  // Number of nonzero levels, the return value of the decoder.
  int count;
};

class CabacBlockTest : public ::testing::TestWithParam<BlockCase> {};

TEST_P(CabacBlockTest, DecodesTheBinsWithTheirContexts) {
  const BlockCase& c = GetParam();
  std::mt19937 rng(static_cast<unsigned>(std::hash<std::string>()(c.name)));
  CabacDecoder d;
  // Packed states 0..125 are pStateIdx 0..62 with either valMPS. States 126 and 127 are left out:
  // they are pStateIdx 63, which does not adapt. Varied states make a bin read with the wrong
  // context likely to show.
  for (CabacContext& context : d.contexts) context = static_cast<CabacContext>(rng() % 126);
  // The encoder has to start from the states the decoder will start from, so this comes before
  // decoding adapts d.contexts.
  const EncodedBins encoded = EncodeBins(d.contexts, c.bins);
  // The decoder goes on reading through in.reader after the start call, so the reader has to live
  // as long as d is used.
  PaddedReader in(encoded.data);
  CabacStartSliceData(d, in.reader);
  BlockLevels levels;
  EXPECT_EQ(DecodeCabacResidualBlock(d, c.cat, c.cbfInc, c.field, 0, c.maxNumCoeff - 1,
                                     c.maxNumCoeff, levels),
            c.count);
  std::vector<int> expected = c.levels;
  expected.resize(c.maxNumCoeff, 0);
  EXPECT_EQ(DenseLevels(levels, c.maxNumCoeff), expected);
  EXPECT_EQ(CabacDecodeTerminate(d), 1) << "the block did not consume exactly its bins";
  // Catches a bin that came out with the right value through a wrong context: the adaptation then
  // lands on another index than in the encoder.
  EXPECT_TRUE(
      std::equal(d.contexts, d.contexts + kCabacContextCount, encoded.contextsAfter.begin()))
      << "the block used other contexts";
}

std::vector<int> Repeat(int ctx, int n) {
  // Parentheses matter here: braces would make a list of the two values n and ctx.
  return std::vector<int>(n, ctx);
}
// Consecutive indices, for contexts that advance with the scan position: Range(849, 15) is
// 849..863.
std::vector<int> Range(int first, int n) {
  std::vector<int> v;
  for (int i = 0; i < n; ++i) v.push_back(first + i);
  return v;
}

// Digits pair with context indices in order, and spaces only group them. A list runs: flag, then
// per position a significance bin and, if that is 1, a last bin, then the levels from the highest
// position down, each followed by its bypass sign. A magnitude m below 15 is m - 1 ones and a
// zero. In LumaAcField, 1 at 92 is the flag, 1 at 292 and 1 at 353 make position 0 the only
// coefficient, 0 at 238 gives magnitude 1, and sign 1 makes it -1.
INSTANTIATE_TEST_SUITE_P(
    Blocks, CabacBlockTest,
    ::testing::Values(
        // Luma DC without coefficients: coded_block_flag 0 at ctxIdx 85.
        BlockCase{"LumaDcNotCoded", kCatLumaDc, 0, false, 16, Bins("0", {85}), {}, 0},
        // Luma AC, field: flag at 85 + 4 + 3, sig 277 + 15, last 338 + 15, level 227 + 10 + 1.
        BlockCase{"LumaAcField",
                  kCatLumaAc,
                  3,
                  true,
                  15,
                  Bins("11 1 0", {92, 292, 353, 238}) + Bins("1", {kBypass}),
                  {-1},
                  1},
        // Luma 8x8 frame without a flag: sig 402, last 417, level 426 + 1.
        BlockCase{"Luma8x8",
                  kCatLuma8x8,
                  kCodedBlockFlagInferred,
                  false,
                  64,
                  Bins("110", {402, 417, 427}) + Bins("0", {kBypass}),
                  {1},
                  1},
        // Chroma DC 4:2:2: sig 149 + Min(i / 2, 2), last 210 + 2; level 15 = 14 prefix ones
        // (257 + 1, then 257 + 5) and the Exp-Golomb suffix 0.
        BlockCase{"ChromaDc422Escape",
                  kCatChromaDc,
                  1,
                  false,
                  8,
                  Bins("1", {98}) + Bins("000001 1", {149, 149, 150, 150, 151, 151, 212}) +
                      Bins("1", {258}) + Bins("1111111111111", Repeat(262, 13)) +
                      Bins("00", {kBypass, kBypass}),
                  {0, 0, 0, 0, 0, 15},
                  1},
        // Chroma DC 4:2:2, five levels of 3: the increment of the later bins stops at 3
        // (ctxIdx 265) instead of 4.
        BlockCase{"ChromaDc422Gt1Limit",
                  kCatChromaDc,
                  0,
                  false,
                  8,
                  Bins("1", {97}) +
                      Bins("10 10 10 10 11", {149, 210, 149, 210, 150, 211, 150, 211, 151, 212}) +
                      Bins("110", {258, 262, 262}) + Bins("0", {kBypass}) +
                      Bins("110", {257, 263, 263}) + Bins("0", {kBypass}) +
                      Bins("110", {257, 264, 264}) + Bins("0", {kBypass}) +
                      Bins("110", {257, 265, 265}) + Bins("0", {kBypass}) +
                      Bins("110", {257, 265, 265}) + Bins("0", {kBypass}),
                  {3, 3, 3, 3, 3},
                  5},
        // Cb 8x8 frame: flag 1012 + 4 + 1, sig 660, last 690, level 708 + 1.
        BlockCase{"Cb8x8",
                  kCatCb8x8,
                  1,
                  false,
                  64,
                  Bins("1 0 1 1 0", {1017, 660, 661, 691, 709}) + Bins("0", {kBypass}),
                  {0, 1},
                  1},
        // Cr 8x8 field: the last two positions; sig 733 + Table 9-43 (field), last 757 + 8,
        // levels -2 then +1 (numDecodAbsLevelGt1 1: increment 0).
        BlockCase{"Cr8x8FieldTail", kCatCr8x8, 2, true, 64,
                  Bins("1", {1022}) +
                      Bins(std::string(62, '0'),
                           {733, 734, 734, 735, 735, 736, 736, 737, 738, 739, 740, 740, 740,
                            741, 737, 738, 739, 742, 743, 743, 741, 744, 745, 744, 742, 742,
                            743, 743, 741, 744, 745, 744, 742, 742, 743, 743, 741, 744, 745,
                            744, 742, 742, 743, 743, 741, 746, 746, 742, 742, 743, 743, 741,
                            746, 746, 742, 742, 743, 743, 747, 747, 747, 747}) +
                      Bins("10", {747, 765}) + Bins("10", {767, 771}) + Bins("1", {kBypass}) +
                      Bins("0", {766}) + Bins("0", {kBypass}),
                  [] {
                    std::vector<int> v(64, 0);
                    // Position 62 is significant but not last, so 63 must hold a coefficient and
                    // has no bins in the map. Levels come in reverse, which is why the bins for -2
                    // stand before those for 1.
                    v[62] = 1;
                    v[63] = -2;
                    return v;
                  }(),
                  2},
        // Cr 4x4 field: flag 472 + 8, only the last position (inferred), sig 820 + 29 + i,
        // level 982 + 20 + 1.
        BlockCase{"Cr4x4FieldLast",
                  kCatCr4x4,
                  0,
                  true,
                  16,
                  Bins("1", {480}) + Bins(std::string(15, '0'), Range(849, 15)) +
                      Bins("0", {1003}) + Bins("1", {kBypass}),
                  {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1},
                  1},
        // Cb Intra16x16 DC frame: flag 460 + 0 + 1, sig 484, last 572, level 952 + 1.
        BlockCase{"CbDc",
                  kCatCbDc,
                  1,
                  false,
                  16,
                  Bins("1 1 1 0", {461, 484, 572, 953}) + Bins("0", {kBypass}),
                  {1},
                  1}),
    [](const ::testing::TestParamInfo<BlockCase>& info) { return info.param.name; });

// Length of the scan for a category. AC blocks have 15 because their DC coefficient is coded in a
// block of its own; chroma DC depends on the chroma format; the default serves the DC and 4x4
// categories of luma, Cb and Cr.
int MaxNumCoeff(int cat, bool chroma422) {
  switch (cat) {
    case kCatLumaAc:
    case kCatChromaAc:
    case kCatCbAc:
    case kCatCrAc:
      return 15;
    case kCatChromaDc:
      return chroma422 ? 8 : 4;
    case kCatLuma8x8:
    case kCatCb8x8:
    case kCatCr8x8:
      return 64;
    default:
      return 16;
  }
}

// Sparse random levels: mostly small, some beyond the Exp-Golomb escape, a few large ones.
std::vector<int> RandomLevels(std::mt19937& rng, int n) {
  std::vector<int> levels(n, 0);
  // Drawn once per block, so blocks range from empty (density 0) to nearly full (99).
  const int density = static_cast<int>(rng() % 100);
  for (int& level : levels) {
    if (static_cast<int>(rng() % 100) >= density) continue;
    // Of 20 kinds, 12 give magnitude 1, five give 2..15, two give 15..3014 and one gives
    // 32768..2129919. The Exp-Golomb suffix starts at 15.
    const int kind = static_cast<int>(rng() % 20);
    // Levels beyond 16 bits too: those of streams above 8 bits reach 2^(7 + bitDepth).
    int magnitude = kind < 12   ? 1
                    : kind < 17 ? 2 + static_cast<int>(rng() % 14)
                    : kind < 19 ? 15 + static_cast<int>(rng() % 3000)
                                : 32768 + static_cast<int>(rng() % (1 << 21));
    // The magnitude is at least 1, so a chosen position never ends up zero.
    level = rng() & 1 ? -magnitude : magnitude;
  }
  // One block in eight is emptied whatever its density, to exercise a coded_block_flag of 0.
  if (rng() % 8 == 0) levels.assign(n, 0);
  return levels;
}

class CabacBlockRoundTrip : public ::testing::TestWithParam<int> {};

// All 300 blocks share one stream and one set of contexts, so adaptation carries from block to
// block and across categories, as in a slice.
TEST_P(CabacBlockRoundTrip, DecodesRandomBlocksOfEveryCategory) {
  const int seed = GetParam();
  std::mt19937 rng(seed);
  CabacDecoder d;
  for (CabacContext& context : d.contexts) context = static_cast<CabacContext>(rng() % 126);
  CabacTestEncoder e(d.contexts);
  // The stream does not carry these parameters, so they are kept to decode each block with the
  // values it was encoded with.
  struct Block {
    int cat, cbfInc, maxNumCoeff;
    bool field;
    std::vector<int> levels;
  };
  std::vector<Block> blocks;
  for (int i = 0; i < 300; ++i) {
    Block b;
    b.cat = static_cast<int>(rng() % 14);
    b.field = (rng() & 1) != 0;
    // Odd seeds use the 8 chroma DC coefficients of 4:2:2, even seeds use 4; the seeds below
    // include both.
    b.maxNumCoeff = MaxNumCoeff(b.cat, (seed & 1) != 0);
    const bool is8x8 = b.maxNumCoeff == 64;
    // Only 8x8 blocks may go without the flag, and about half of them do; the rest get an
    // increment of 0..3.
    b.cbfInc = is8x8 && rng() % 2 ? kCodedBlockFlagInferred : static_cast<int>(rng() % 4);
    b.levels = RandomLevels(rng, b.maxNumCoeff);
    // Without a flag an empty block cannot be expressed: if no earlier position is marked last,
    // the final one is taken as significant.
    if (b.cbfInc == kCodedBlockFlagInferred &&
        std::all_of(b.levels.begin(), b.levels.end(), [](int v) { return v == 0; }))
      b.levels[rng() % 64] = 1;  // an 8x8 block without a flag has coefficients
    EncodeResidualBlock(e, b.cat, b.cbfInc, b.field, 0, b.maxNumCoeff - 1, b.maxNumCoeff,
                        b.levels.data());
    blocks.push_back(b);
  }
  const std::vector<uint8_t> data = e.Finish();

  PaddedReader in(data);
  CabacStartSliceData(d, in.reader);
  for (size_t i = 0; i < blocks.size(); ++i) {
    const Block& b = blocks[i];
    BlockLevels levels;
    const int count = DecodeCabacResidualBlock(d, b.cat, b.cbfInc, b.field, 0, b.maxNumCoeff - 1,
                                               b.maxNumCoeff, levels);
    // Stops at the first mismatch, since a decoder out of step would make the later blocks fail
    // too.
    ASSERT_EQ(DenseLevels(levels, b.maxNumCoeff), b.levels) << "block " << i << " cat " << b.cat;
    ASSERT_EQ(count, std::count_if(b.levels.begin(), b.levels.end(), [](int v) { return v != 0; }));
  }
  EXPECT_EQ(CabacDecodeTerminate(d), 1);
  EXPECT_TRUE(std::equal(d.contexts, d.contexts + kCabacContextCount, e.contexts()));
}

INSTANTIATE_TEST_SUITE_P(Seeds, CabacBlockRoundTrip, ::testing::Values(11, 12, 13, 14));

TEST(CabacResidual, StartAndEndIdxLimitTheScan) {
  // A 4x4 block read over scan positions 3..9 only.
  std::mt19937 rng(5);
  CabacDecoder d;
  for (CabacContext& context : d.contexts) context = static_cast<CabacContext>(rng() % 126);
  CabacTestEncoder e(d.contexts);
  std::vector<int> levels(16, 0);
  // The coefficients sit on both ends of the range. Position 9 is the end index, so its
  // significance is inferred once 3..8 are read without a last bin of 1.
  levels[3] = 5;
  levels[9] = -1;
  EncodeResidualBlock(e, kCatLuma4x4, 1, false, 3, 9, 16, levels.data());
  const std::vector<uint8_t> data = e.Finish();
  PaddedReader in(data);
  CabacStartSliceData(d, in.reader);
  BlockLevels decoded;
  EXPECT_EQ(DecodeCabacResidualBlock(d, kCatLuma4x4, 1, false, 3, 9, 16, decoded), 2);
  // The decoded indices count from the start of the block, not from the start index: the levels
  // must land at 3 and 9.
  EXPECT_EQ(DenseLevels(decoded, 16), levels);
  EXPECT_EQ(CabacDecodeTerminate(d), 1);
}

TEST(CabacResidual, RandomDataStaysInsideTheBlockAndTheBuffer) {
  // Garbage slice data: every category decodes to levels inside its block, and the engine
  // runs on past the end of the data without leaving the buffer.
  std::mt19937 rng(9);
  std::vector<uint8_t> bytes(64);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
  PaddedReader in(bytes);
  CabacDecoder d;
  CabacInitContexts(d, 1, 1, 30);
  CabacStartSliceData(d, in.reader);
  // Category, chroma format, increment and field flag follow i with periods 14, 3, 4 and 5, so
  // their combinations repeat after 420 rounds, well within 2000.
  for (int i = 0; i < 2000; ++i) {
    const int cat = i % 14;
    const int maxNumCoeff = MaxNumCoeff(cat, i % 3 == 0);
    BlockLevels levels;
    const int inc = maxNumCoeff == 64 && i % 2 ? kCodedBlockFlagInferred : i % 4;
    // Garbage has no expected levels, so only the bounds are checked.
    const int count =
        DecodeCabacResidualBlock(d, cat, inc, i % 5 == 0, 0, maxNumCoeff - 1, maxNumCoeff, levels);
    ASSERT_LE(count, maxNumCoeff);
    // The result is dropped on purpose: DenseLevels itself reports an index past the block, a
    // repeated position or a zero level as a failure.
    DenseLevels(levels, maxNumCoeff);  // every level inside the block
  }
  // Shows that the run did go past the 64 bytes, where the engine reads zeros.
  EXPECT_GT(in.reader.arithmeticPosition, static_cast<int>(bytes.size()));
}

}  // namespace
}  // namespace kelo
