// Syntax element readers against bin strings and context indices transcribed from Tables
// 9-34 and 9-36 to 9-39: every case is encoded with the test encoder on random context
// states and decoded; value, context states afterwards and the end of the data must agree.
#include "macroblock/cabac_syntax.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "macroblock/cabac_test_encoder.h"

namespace kelo {
namespace {

constexpr int kBypass = kBinBypass;
constexpr int kTerm = kCabacTerminateCtxIdx;

// One table row: read must return value and consume exactly bins, a list of context index and bin
// value pairs. name doubles as the test name, so it must be unique in its suite and hold only
// letters, digits and underscores.
struct SyntaxCase {
  std::string name;
  std::function<int(CabacDecoder&)> read;
  int value;
  BinList bins;
};

class CabacSyntaxTest : public ::testing::TestWithParam<SyntaxCase> {};

// Encodes the expected bins and lets the reader under test decode them. A reader that gets the
// right value through a wrong context is caught by the comparison of all adapted states at the
// end.
TEST_P(CabacSyntaxTest, DecodesTheBinStringWithItsContexts) {
  const SyntaxCase& c = GetParam();
  std::mt19937 rng(static_cast<unsigned>(std::hash<std::string>()(c.name)));
  CabacDecoder d;
  // 0 to 125 covers pStateIdx 0 to 62 with either valMPS; pStateIdx 63 is left out because it is
  // reserved for the terminate bin.
  for (CabacContext& context : d.contexts) context = static_cast<CabacContext>(rng() % 126);
  // Has to run before any decoding, since the reader adapts d.contexts and both sides must start
  // from the same states.
  const EncodedBins encoded = EncodeBins(d.contexts, c.bins);

  PaddedReader in(encoded.data);
  CabacStartSliceData(d, in.reader);
  EXPECT_EQ(c.read(d), c.value);
  // After an I_PCM bin the encoder has written one sample byte and restarted its engine, so the
  // byte is taken first and the decoder restarted behind it, before the closing terminate bin.
  if (encoded.pcm) {
    EXPECT_EQ(CabacReadPcmByte(d), 0x5A);
    CabacStart(d, in.reader);
  }
  // This is the end_of_slice_flag that EncodeBins() appends.
  EXPECT_EQ(CabacDecodeTerminate(d), 1) << "the reader did not consume exactly its bins";
  EXPECT_TRUE(
      std::equal(d.contexts, d.contexts + kCabacContextCount, encoded.contextsAfter.begin()))
      << "the reader used other contexts";
}

// Wrappers with the neighbour-dependent inputs of each case.
auto MbTypeI(int inc) {
  // The increment is captured by value, because the lambda is stored in the case and called after
  // this function has returned.
  return [inc](CabacDecoder& d) { return CabacReadMbTypeI(d, inc); };
}
auto MbTypeB(int inc) {
  return [inc](CabacDecoder& d) { return CabacReadMbTypeB(d, inc); };
}
int MbTypeP(CabacDecoder& d) {
  return CabacReadMbTypeP(d);
}
int SubP(CabacDecoder& d) {
  return CabacReadSubMbTypeP(d);
}
int SubB(CabacDecoder& d) {
  return CabacReadSubMbTypeB(d);
}
// sum is the summed mvd magnitude of the two neighbours and picks only the first bin's context;
// component picks the context set, from 40 for horizontal and from 47 for vertical.
auto Mvd(int component, int sum) {
  return [component, sum](CabacDecoder& d) { return CabacReadMvd(d, component, sum); };
}
// prev says whether the preceding macroblock had a nonzero mb_qp_delta, and moves the first bin
// from context 60 to 61.
auto QpDelta(bool prev) {
  return [prev](CabacDecoder& d) { return CabacReadMbQpDelta(d, prev); };
}
// terms covers neighbours outside the macroblock; later bins also depend on earlier ones. In the
// 4:4:4 case with all terms 1, bin 0 has increment 3. As it decodes to 1, bins 1 and 2 drop to 2
// and 1; bin 3 sees blocks 1 and 2 uncoded and is back at 3.
auto Cbp(CbpNeighbourTerms terms, int chromaArrayType) {
  return [terms, chromaArrayType](CabacDecoder& d) {
    return CabacReadCodedBlockPattern(d, terms, chromaArrayType);
  };
}

// I slice mb_type contexts (offset 3, ctxIdxInc 1): bin 0 at 4, I_PCM bin, then 6, 7, and
// 8/9 or 9/10 depending on b3.
const std::vector<int> kIBins = {4, kTerm, 6, 7, 8, 9, 10};
// Without coded chroma the second chroma bin is missing, so context 8 drops out. 101001 reads as
// 16x16, not PCM, luma 15, no chroma, prediction mode 01: mb_type 1 + 1 + 12 = 14.
const std::vector<int> kIBinsNoChroma = {4, kTerm, 6, 7, 9, 10};
// Suffix of I types in P slices (offset 17) and B slices (offset 32).
const std::vector<int> kPSuffix = {17, kTerm, 18, 19, 19, 20, 20};
// Both prediction mode bins share one context in the suffix, here 20.
const std::vector<int> kPSuffixNoChroma = {17, kTerm, 18, 19, 20, 20};
// Same layout as the P suffix, moved up by 15.
const std::vector<int> kBSuffix = {32, kTerm, 33, 34, 34, 35, 35};
// B slice mb_type with ctxIdxInc 2.
const std::vector<int> kBLong = {29, 30, 31, 32, 32, 32, 32};
// When the second bin is 0, the third one uses 32 instead of 31.
const std::vector<int> kBShort = {29, 30, 32};

INSTANTIATE_TEST_SUITE_P(
    MbType, CabacSyntaxTest,
    ::testing::Values(
        SyntaxCase{"I_NxN", MbTypeI(1), 0, Bins("0", kIBins)},
        SyntaxCase{"I_16x16_0_0_0", MbTypeI(1), 1, Bins("100000", kIBinsNoChroma)},
        SyntaxCase{"I_16x16_1_0_1", MbTypeI(1), 14, Bins("101001", kIBinsNoChroma)},
        SyntaxCase{"I_16x16_2_2_0", MbTypeI(1), 11, Bins("1001110", kIBins)},
        SyntaxCase{"I_16x16_0_1_1", MbTypeI(1), 17, Bins("1011000", kIBins)},
        SyntaxCase{"I_16x16_3_2_1", MbTypeI(1), 24, Bins("1011111", kIBins)},
        SyntaxCase{"I_PCM", MbTypeI(0), 25, Bins("11", {3, kTerm})},
        SyntaxCase{"SI", [](CabacDecoder& d) { return CabacReadMbTypeSI(d, 1, 2); }, 0,
                   Bins("0", {1})},
        SyntaxCase{"SI_I_NxN", [](CabacDecoder& d) { return CabacReadMbTypeSI(d, 1, 2); }, 1,
                   Bins("10", {1, 5})},
        SyntaxCase{"P_L0_16x16", MbTypeP, 0, Bins("000", {14, 15, 16})},
        SyntaxCase{"P_L0_L0_16x8", MbTypeP, 1, Bins("011", {14, 15, 17})},
        SyntaxCase{"P_L0_L0_8x16", MbTypeP, 2, Bins("010", {14, 15, 17})},
        SyntaxCase{"P_8x8", MbTypeP, 3, Bins("001", {14, 15, 16})},
        SyntaxCase{"P_I_NxN", MbTypeP, 5, Bins("1", {14}) + Bins("0", kPSuffix)},
        SyntaxCase{"P_I_16x16_0_0_1", MbTypeP, 18,
                   Bins("1", {14}) + Bins("101000", kPSuffixNoChroma)},
        SyntaxCase{"P_I_16x16_0_2_0", MbTypeP, 14, Bins("1", {14}) + Bins("1001100", kPSuffix)},
        SyntaxCase{"P_I_PCM", MbTypeP, 30, Bins("1", {14}) + Bins("11", kPSuffix)},
        SyntaxCase{"B_Direct_16x16", MbTypeB(2), 0, Bins("0", {29})},
        SyntaxCase{"B_L0_16x16", MbTypeB(2), 1, Bins("100", kBShort)},
        SyntaxCase{"B_L1_16x16", MbTypeB(2), 2, Bins("101", kBShort)},
        SyntaxCase{"B_Bi_16x16", MbTypeB(2), 3, Bins("110000", kBLong)},
        SyntaxCase{"B_L1_L0_16x8", MbTypeB(2), 10, Bins("110111", kBLong)},
        SyntaxCase{"B_L1_L0_8x16", MbTypeB(2), 11, Bins("111110", kBLong)},
        SyntaxCase{"B_L0_Bi_16x8", MbTypeB(2), 12, Bins("1110000", kBLong)},
        SyntaxCase{"B_Bi_L1_8x16", MbTypeB(2), 19, Bins("1110111", kBLong)},
        SyntaxCase{"B_Bi_Bi_8x16", MbTypeB(2), 21, Bins("1111001", kBLong)},
        SyntaxCase{"B_8x8", MbTypeB(2), 22, Bins("111111", kBLong)},
        SyntaxCase{"B_Direct_ctx0", MbTypeB(0), 0, Bins("0", {27})},
        SyntaxCase{"B_I_NxN", MbTypeB(1), 23,
                   Bins("111101", {28, 30, 31, 32, 32, 32}) + Bins("0", kBSuffix)},
        SyntaxCase{"B_I_16x16_1_1_0", MbTypeB(1), 29,
                   Bins("111101", {28, 30, 31, 32, 32, 32}) + Bins("1001001", kBSuffix)},
        SyntaxCase{"B_I_PCM", MbTypeB(1), 48,
                   Bins("111101", {28, 30, 31, 32, 32, 32}) + Bins("11", kBSuffix)}),
    [](const ::testing::TestParamInfo<SyntaxCase>& info) { return info.param.name; });

// In the B codes 110xx covers 3 to 6 and 1110xx 7 to 10, while 1111x needs one bin less for 11 and
// 12. The third bin uses context 38 after a second bin of 1 and 39 after 0.
INSTANTIATE_TEST_SUITE_P(
    SubMbType, CabacSyntaxTest,
    ::testing::Values(SyntaxCase{"P_L0_8x8", SubP, 0, Bins("1", {21})},
                      SyntaxCase{"P_L0_8x4", SubP, 1, Bins("00", {21, 22})},
                      SyntaxCase{"P_L0_4x8", SubP, 2, Bins("011", {21, 22, 23})},
                      SyntaxCase{"P_L0_4x4", SubP, 3, Bins("010", {21, 22, 23})},
                      SyntaxCase{"B_Direct_8x8", SubB, 0, Bins("0", {36})},
                      SyntaxCase{"B_L0_8x8", SubB, 1, Bins("100", {36, 37, 39})},
                      SyntaxCase{"B_L1_8x8", SubB, 2, Bins("101", {36, 37, 39})},
                      SyntaxCase{"B_Bi_8x8", SubB, 3, Bins("11000", {36, 37, 38, 39, 39})},
                      SyntaxCase{"B_L1_8x4", SubB, 6, Bins("11011", {36, 37, 38, 39, 39})},
                      SyntaxCase{"B_L1_4x8", SubB, 7, Bins("111000", {36, 37, 38, 39, 39, 39})},
                      SyntaxCase{"B_L0_4x4", SubB, 10, Bins("111011", {36, 37, 38, 39, 39, 39})},
                      SyntaxCase{"B_L1_4x4", SubB, 11, Bins("11110", {36, 37, 38, 39, 39})},
                      SyntaxCase{"B_Bi_4x4", SubB, 12, Bins("11111", {36, 37, 38, 39, 39})}),
    [](const ::testing::TestParamInfo<SyntaxCase>& info) { return info.param.name; });

// ref_idx is unary: the first bin uses 54 plus the increment, the second 58, the rest 59. For mvd
// the sums 2, 3, 32 and 33 sit on both sides of the limits between increments 0, 1 and 2. A
// magnitude below 9 ends its prefix with a 0 bin; from 9 on, nine ones are followed by the bypass
// suffix. The sign bin is missing when the value is 0.
INSTANTIATE_TEST_SUITE_P(
    Motion, CabacSyntaxTest,
    ::testing::Values(SyntaxCase{"RefIdx0", [](CabacDecoder& d) { return CabacReadRefIdx(d, 3); },
                                 0, Bins("0", {57})},
                      SyntaxCase{"RefIdx1", [](CabacDecoder& d) { return CabacReadRefIdx(d, 3); },
                                 1, Bins("10", {57, 58})},
                      SyntaxCase{"RefIdx3", [](CabacDecoder& d) { return CabacReadRefIdx(d, 0); },
                                 3, Bins("1110", {54, 58, 59, 59})},
                      SyntaxCase{"MvdZeroSum2", Mvd(0, 2), 0, Bins("0", {40})},
                      SyntaxCase{"MvdZeroSum3", Mvd(0, 3), 0, Bins("0", {41})},
                      SyntaxCase{"MvdZeroSum32", Mvd(0, 32), 0, Bins("0", {41})},
                      SyntaxCase{"MvdZeroSum33", Mvd(1, 33), 0, Bins("0", {49})},
                      SyntaxCase{"MvdPlus1", Mvd(0, 5), 1,
                                 Bins("10", {41, 43}) + Bins("0", {kBypass})},
                      SyntaxCase{"MvdMinus3", Mvd(0, 5), -3,
                                 Bins("1110", {41, 43, 44, 45}) + Bins("1", {kBypass})},
                      // |mvd| = uCoff: nine prefix ones, Exp-Golomb suffix 0 (bins 0 000), sign.
                      SyntaxCase{"MvdPlus9", Mvd(0, 0), 9,
                                 Bins("111111111", {40, 43, 44, 45, 46, 46, 46, 46, 46}) +
                                     Bins("00000", {kBypass, kBypass, kBypass, kBypass, kBypass})},
                      // -20: suffix 11 = 8 + 3 with k growing to 4: 1 0 0011, then sign 1.
                      SyntaxCase{"MvdMinus20Vertical", Mvd(1, 40), -20,
                                 Bins("111111111", {49, 50, 51, 52, 53, 53, 53, 53, 53}) +
                                     Bins("1000111", std::vector<int>(7, kBypass))}),
    [](const ::testing::TestParamInfo<SyntaxCase>& info) { return info.param.name; });

// mb_qp_delta is unary over a mapped number that alternates in sign: 1, 2, 3 and 4 ones stand for
// 1, -1, 2 and -2. intra_chroma_pred_mode stops at 3, so 111 has no closing 0. In EndOfSlice0 the
// terminate bin of 0 leaves the engine running, and the test then finds the real end behind it.
INSTANTIATE_TEST_SUITE_P(
    Other, CabacSyntaxTest,
    ::testing::Values(
        SyntaxCase{"QpDelta0", QpDelta(true), 0, Bins("0", {61})},
        SyntaxCase{"QpDeltaPlus1", QpDelta(true), 1, Bins("10", {61, 62})},
        SyntaxCase{"QpDeltaMinus1", QpDelta(true), -1, Bins("110", {61, 62, 63})},
        SyntaxCase{"QpDeltaPlus2", QpDelta(true), 2, Bins("1110", {61, 62, 63, 63})},
        SyntaxCase{"QpDeltaMinus2AfterZero", QpDelta(false), -2,
                   Bins("11110", {60, 62, 63, 63, 63})},
        SyntaxCase{"ChromaPred0",
                   [](CabacDecoder& d) { return CabacReadIntraChromaPredMode(d, 2); }, 0,
                   Bins("0", {66})},
        SyntaxCase{"ChromaPred2",
                   [](CabacDecoder& d) { return CabacReadIntraChromaPredMode(d, 2); }, 2,
                   Bins("110", {66, 67, 67})},
        SyntaxCase{"ChromaPred3",
                   [](CabacDecoder& d) { return CabacReadIntraChromaPredMode(d, 0); }, 3,
                   Bins("111", {64, 67, 67})},
        SyntaxCase{"PredictedIntraMode", CabacReadIntraPredMode, -1, Bins("1", {68})},
        // rem_intra_pred_mode 6 = 110: FL bins least significant first.
        SyntaxCase{"RemIntraMode6", CabacReadIntraPredMode, 6, Bins("0011", {68, 69, 69, 69})},
        SyntaxCase{"RemIntraMode1", CabacReadIntraPredMode, 1, Bins("0100", {68, 69, 69, 69})},
        // Luma bins 0 1 1 0: increments 1 (A outside), 3 (A = block 0 uncoded, B outside),
        // 2 (B = block 0 uncoded), 0 (A, B coded); chroma 2 with increments 1 and 4 + 3.
        SyntaxCase{"CodedBlockPattern", Cbp({{1, 0}, {0, 1}, {1, 1}, {0, 1}}, 1), 6 | 2 << 4,
                   Bins("011011", {74, 76, 75, 73, 78, 84})},
        SyntaxCase{"CodedBlockPatternChroma0", Cbp({{0, 0}, {0, 0}, {0, 0}, {1, 1}}, 2), 15,
                   Bins("11110", {73, 73, 73, 73, 79})},
        SyntaxCase{"CodedBlockPattern444", Cbp({{1, 1}, {1, 1}, {1, 1}, {1, 1}}, 3), 1,
                   Bins("1000", {76, 75, 74, 76})},
        SyntaxCase{"Transform8x8",
                   [](CabacDecoder& d) { return int(CabacReadTransformSize8x8Flag(d, 1)); }, 1,
                   Bins("1", {400})},
        SyntaxCase{"SkipP", [](CabacDecoder& d) { return int(CabacReadMbSkipFlag(d, false, 2)); },
                   1, Bins("1", {13})},
        SyntaxCase{"SkipB", [](CabacDecoder& d) { return int(CabacReadMbSkipFlag(d, true, 0)); }, 0,
                   Bins("0", {24})},
        SyntaxCase{"FieldFlag",
                   [](CabacDecoder& d) { return int(CabacReadMbFieldDecodingFlag(d, 1)); }, 1,
                   Bins("1", {71})},
        SyntaxCase{"EndOfSlice0", [](CabacDecoder& d) { return int(CabacReadEndOfSliceFlag(d)); },
                   0, Bins("0", {kTerm})}),
    [](const ::testing::TestParamInfo<SyntaxCase>& info) { return info.param.name; });

TEST(CabacSyntax, LongUnaryCodesStopAtTheirLimit) {
  // A run of 1 bins (from garbage data) ends at the readers' caps instead of running on.
  std::vector<uint8_t> ones(64, 0xFF);
  PaddedReader in(ones);
  CabacDecoder d;
  for (CabacContext& context : d.contexts) context = 62 << 1 | 1;  // valMPS 1, very likely
  CabacStartSliceData(d, in.reader);
  EXPECT_LE(CabacReadRefIdx(d, 0), kCabacMaxRefIdx);
  // Two bins make one step of magnitude, so n ones give (n + 1) / 2, which n / 2 + 1 bounds: 3
  // ones give 2 against 2, 4 ones give 2 against 3.
  EXPECT_LE(std::abs(CabacReadMbQpDelta(d, false)), kCabacMaxMbQpDeltaBins / 2 + 1);
}

}  // namespace
}  // namespace kelo
