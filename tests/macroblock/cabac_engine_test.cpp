// The arithmetic decoding engine against the informative encoder of 9.3.4: random bins
// with random contexts, bypass and terminate bins, I_PCM re-initialisation, bit positions.
#include "macroblock/cabac_engine.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "macroblock/cabac_contexts.h"
#include "macroblock/cabac_test_encoder.h"

namespace kelo {
namespace {

enum class BinKind { kDecision, kBypass, kTerminate };

struct Bin {
  BinKind kind;
  int ctxIdx;
  int value;
};

// Bins with a skewed value per context, so that contexts move through many states.
std::vector<Bin> RandomBins(std::mt19937& rng, int count) {
  std::vector<Bin> bins;
  std::uniform_int_distribution<int> ctx(0, kCabacContextCount - 1);
  std::uniform_int_distribution<int> percent(0, 99);
  for (int i = 0; i < count; ++i) {
    const int kind = percent(rng);
    if (kind < 15) {
      bins.push_back({BinKind::kBypass, 0, percent(rng) & 1});
    } else if (kind < 17) {
      bins.push_back({BinKind::kTerminate, kCabacTerminateCtxIdx, 0});
    } else {
      int c = ctx(rng) % 64;  // few contexts, each used often
      if (c == kCabacTerminateCtxIdx) c = 0;
      bins.push_back({BinKind::kDecision, c, percent(rng) < (c % 2 ? 85 : 20) ? 1 : 0});
    }
  }
  return bins;
}

void Encode(CabacTestEncoder& e, const std::vector<Bin>& bins) {
  for (const Bin& b : bins) {
    if (b.kind == BinKind::kDecision)
      e.EncodeDecision(b.ctxIdx, b.value);
    else if (b.kind == BinKind::kBypass)
      e.EncodeBypass(b.value);
    else
      e.EncodeTerminate(b.value);
  }
}

int DecodeOne(CabacDecoder& d, const Bin& b) {
  if (b.kind == BinKind::kDecision) return CabacDecodeBin(d, b.ctxIdx);
  if (b.kind == BinKind::kBypass) return CabacDecodeBypass(d);
  return CabacDecodeTerminate(d);
}

CabacDecoder InitialisedDecoder(int sliceType, int idc, int qp) {
  CabacDecoder d;
  CabacInitContexts(d, sliceType, idc, qp);
  return d;
}

class CabacEngineRoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(CabacEngineRoundTrip, DecodesWhatTheEncoderWrote) {
  std::mt19937 rng(GetParam());
  const int qp = static_cast<int>(rng() % 52);
  CabacDecoder d = InitialisedDecoder(GetParam() % 3, GetParam() % 3, qp);
  CabacTestEncoder e(d.contexts);
  const std::vector<Bin> bins = RandomBins(rng, 20000);
  Encode(e, bins);
  const std::vector<uint8_t> data = e.Finish();

  PaddedReader in(data);
  CabacStartSliceData(d, in.reader);
  for (size_t i = 0; i < bins.size(); ++i)
    ASSERT_EQ(DecodeOne(d, bins[i]), bins[i].value) << "bin " << i;
  EXPECT_EQ(CabacDecodeTerminate(d), 1);  // end_of_slice_flag
  // The read position is right behind the rbsp_stop_one_bit, and the contexts agree.
  const int stopBit = 8 * static_cast<int>(data.size()) - 1 - __builtin_ctz(data.back());
  EXPECT_EQ(CabacBitPosition(d), stopBit + 1);
  EXPECT_TRUE(std::equal(d.contexts, d.contexts + kCabacContextCount, e.contexts()));
}

INSTANTIATE_TEST_SUITE_P(Seeds, CabacEngineRoundTrip, ::testing::Values(1, 2, 3, 4, 5, 6));

TEST(CabacEngine, PcmSamplesFollowTheLastConsumedByteAndDecodingResumes) {
  std::mt19937 rng(7);
  CabacDecoder d = InitialisedDecoder(2, 0, 30);
  CabacTestEncoder e(d.contexts);
  const std::vector<Bin> before = RandomBins(rng, 500);
  const std::vector<Bin> after = RandomBins(rng, 500);
  std::vector<uint8_t> samples(384);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 7 + 1);
  Encode(e, before);
  e.EncodeTerminate(1);  // the I_PCM bin
  const int pcmStartBit = (e.bitCount() + 7) / 8 * 8;
  e.WritePcmSamples(samples);
  Encode(e, after);
  const std::vector<uint8_t> data = e.Finish();

  PaddedReader in(data);
  CabacStartSliceData(d, in.reader);
  for (const Bin& b : before) ASSERT_EQ(DecodeOne(d, b), b.value);
  ASSERT_EQ(CabacDecodeTerminate(d), 1);
  ASSERT_EQ(CabacReadPcmByte(d), samples[0]);
  EXPECT_EQ(8 * (in.reader.arithmeticPosition - 1), pcmStartBit);
  for (size_t i = 1; i < samples.size(); ++i) ASSERT_EQ(CabacReadPcmByte(d), samples[i]) << i;
  CabacStart(d, in.reader);
  EXPECT_EQ(CabacBitPosition(d), pcmStartBit + 8 * 384 + 9);
  for (const Bin& b : after) ASSERT_EQ(DecodeOne(d, b), b.value);
  EXPECT_EQ(CabacDecodeTerminate(d), 1);
}

TEST(CabacEngine, StartsAtTheByteBoundaryNineBitsIn) {
  // Slice data of a single byte after a 13-bit header: the engine starts at byte 2 and
  // reads three bytes, two of them past the end.
  const std::vector<uint8_t> data = {0xAA, 0xFF, 0x80};
  PaddedReader in(data);
  in.reader.bitOffset = 13;
  CabacDecoder d;
  CabacStartSliceData(d, in.reader);
  EXPECT_EQ(in.reader.arithmeticPosition, 5);
  EXPECT_EQ(CabacBitPosition(d), 2 * 8 + 9);
  EXPECT_EQ(d.engine.range, 510u);
  EXPECT_EQ(d.engine.value >> d.engine.bitsLeft,
            0x100u);  // codIOffset = the first 9 bits, 1000 0000 0
}

TEST(CabacEngine, BytesPastTheEndReadAsZeros) {
  // The same three bytes, once with garbage behind them and once inside a longer buffer of
  // zeros: every bin and position agrees, far beyond the end of the data.
  const std::vector<uint8_t> data = {0x5C, 0x31, 0xE7};
  std::vector<uint8_t> longer = data;
  longer.resize(4000, 0);
  PaddedReader garbage(data, 0xFF);
  PaddedReader zeros(longer);
  CabacDecoder a = InitialisedDecoder(1, 2, 40);
  CabacDecoder b = a;
  CabacStartSliceData(a, garbage.reader);
  CabacStartSliceData(b, zeros.reader);
  for (int i = 0; i < 3000; ++i) {
    const int ctx = i % 40;
    ASSERT_EQ(CabacDecodeBin(a, ctx), CabacDecodeBin(b, ctx));
    ASSERT_EQ(CabacDecodeBypass(a), CabacDecodeBypass(b));
    ASSERT_EQ(CabacBitPosition(a), CabacBitPosition(b));
  }
  EXPECT_GT(garbage.reader.arithmeticPosition, 400);
}

TEST(CabacEngine, PcmAtTheEndOfTheDataRepeatsTheLastSample) {
  const std::vector<uint8_t> data = {0x12, 0x34, 0x56, 0x78};
  PaddedReader in(data);
  CabacDecoder d;
  CabacStart(d, in.reader);              // holds bytes 0..2, bitsLeft 15
  EXPECT_EQ(CabacReadPcmByte(d), 0x56);  // one whole byte handed back
  EXPECT_EQ(CabacReadPcmByte(d), 0x78);
  EXPECT_EQ(CabacReadPcmByte(d), 0x78);
  EXPECT_EQ(in.reader.arithmeticPosition, 4);
}

TEST(CabacEngine, TablesHoldTheStandardsValues) {
  // Table 9-44 corners and Table 9-45 entries, on the packed state pStateIdx << 1 | valMPS.
  EXPECT_EQ(kRangeTabLps[0][0], 128);
  EXPECT_EQ(kRangeTabLps[0][3], 240);
  EXPECT_EQ(kRangeTabLps[31][2], 41);
  EXPECT_EQ(kRangeTabLps[62][3], 9);
  EXPECT_EQ(kRangeTabLps[63][1], 2);
  EXPECT_EQ(kCabacNextState[128 | 0 << 1 | 1], 0 << 1 | 0);  // LPS in state 0 flips valMPS
  EXPECT_EQ(kCabacNextState[128 | 0 << 1 | 0], 0 << 1 | 1);
  EXPECT_EQ(kCabacNextState[128 | 40 << 1 | 1], 29 << 1 | 1);
  EXPECT_EQ(kCabacNextState[62 << 1 | 0], 62 << 1 | 0);
  EXPECT_EQ(kCabacNextState[12 << 1 | 1], 13 << 1 | 1);
  EXPECT_EQ(kCabacNextState[63 << 1 | 0], 63 << 1 | 0);
}

}  // namespace
}  // namespace kelo
