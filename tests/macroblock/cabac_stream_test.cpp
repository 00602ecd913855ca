// The CABAC readers on real encoder output: single-macroblock intra pictures made with
// x264 in several profiles and chroma formats. Each slice is parsed with the readers and a
// small macroblock parser (every neighbour outside the macroblock is unavailable); the
// engine must meet end_of_slice_flag at the rbsp_stop_one_bit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "macroblock/cabac_contexts.h"
#include "macroblock/cabac_residual.h"
#include "macroblock/cabac_syntax.h"
#include "syntax/nal_unit.h"
#include "syntax/parameter_sets.h"
#include "syntax/slice_header.h"

namespace kelo {
namespace {

struct StreamCase {
  const char* name;
  const char* pixFmt;     // of the source and of x264's --input-csp / --output-csp
  const char* x264Options;
};

class NoActivation final : public ActivationListener {
 public:
  void FinishPicture() override {}
  void SequenceActivated(const SeqParamSet&, const ActiveFormat&, bool) override {}
};

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The NAL units of an Annex B stream (without start codes).
std::vector<std::vector<uint8_t>> SplitNalUnits(const std::vector<uint8_t>& s) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 2 < s.size(); ++i)
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) starts.push_back(i + 3);
  std::vector<std::vector<uint8_t>> units;
  for (size_t k = 0; k < starts.size(); ++k) {
    size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : s.size();
    while (end > starts[k] && s[end - 1] == 0) --end;
    units.emplace_back(s.begin() + static_cast<long>(starts[k]), s.begin() + static_cast<long>(end));
  }
  return units;
}

// x264 output for 12 pictures of 16x16 samples, or empty when the tools are missing.
std::vector<uint8_t> EncodeStream(const StreamCase& c) {
  char dir[] = "/tmp/kelo_cabac_XXXXXX";
  if (mkdtemp(dir) == nullptr) return {};
  const std::string d = dir;
  const std::string command =
      "ffmpeg -v error -y -f lavfi -i testsrc2=size=16x16:rate=25 -frames:v 12 -pix_fmt " +
      std::string(c.pixFmt) + " " + d + "/src.yuv && x264 --quiet --input-res 16x16 --fps 25 --keyint 1 " +
      "--input-csp " + (std::string(c.pixFmt) == "yuv420p" ? "i420" : std::string(c.pixFmt) == "yuv422p" ? "i422" : "i444") +
      " " + c.x264Options + " -o " + d + "/out.264 " + d + "/src.yuv >/dev/null 2>&1";
  std::vector<uint8_t> stream;
  if (std::system(command.c_str()) == 0) stream = ReadFile(d + "/out.264");
  std::system(("rm -rf " + d).c_str());
  return stream;
}

// Position of the 4x4 luma (or 4:4:4 chroma) block luma4x4BlkIdx in 4x4 units.
int BlockX(int blk) { return (blk >> 2 & 1) * 2 + (blk & 1); }
int BlockY(int blk) { return (blk >> 3) * 2 + (blk >> 1 & 1); }
int BlockAt(int x, int y) { return ((y >> 1) * 2 + (x >> 1)) * 4 + (y & 1) * 2 + (x & 1); }

// One intra macroblock without neighbours (first and only macroblock of its slice).
class SingleIntraMacroblock {
 public:
  SingleIntraMacroblock(CabacDecoder& d, int chromaArrayType, bool transform8x8Mode)
      : d_(d), chromaArrayType_(chromaArrayType), transform8x8Mode_(transform8x8Mode) {}

  void Parse() {
    const int mbType = CabacReadMbTypeI(d_, 0);
    ASSERT_NE(mbType, 25) << "I_PCM is not expected here";
    int cbp;
    const bool intra16x16 = mbType != 0;
    bool transform8x8 = false;
    if (!intra16x16) {
      transform8x8 = transform8x8Mode_ && CabacReadTransformSize8x8Flag(d_, 0);
      for (int i = 0; i < (transform8x8 ? 4 : 16); ++i) {
        const int mode = CabacReadIntraPredMode(d_);
        ASSERT_GE(mode, -1);
        ASSERT_LE(mode, 7);
      }
    }
    if (chromaArrayType_ == 1 || chromaArrayType_ == 2) {
      ASSERT_LE(CabacReadIntraChromaPredMode(d_, 0), 3);
    }
    if (intra16x16) {
      cbp = (mbType >= 13 ? 15 : 0) | ((mbType - 1) / 4 % 3) << 4;
    } else {
      cbp = CabacReadCodedBlockPattern(d_, CbpNeighbourTerms{}, chromaArrayType_);
    }
    if (cbp != 0 || intra16x16) {
      const int delta = CabacReadMbQpDelta(d_, false);
      ASSERT_GE(delta, -26);
      ASSERT_LE(delta, 25);
    }
    ReadLuma(0, intra16x16, transform8x8, cbp & 15);
    if (chromaArrayType_ == 3) {
      ReadLuma(1, intra16x16, transform8x8, cbp & 15);
      ReadLuma(2, intra16x16, transform8x8, cbp & 15);
    } else if (chromaArrayType_ != 0) {
      ReadChroma(cbp >> 4);
    }
  }

 private:
  // condTermFlag of a neighbour block: outside the macroblock it is unavailable (1 for an
  // intra macroblock); inside, its coded_block_flag when its 8x8 block is coded, else 0.
  int LumaTerm(int x, int y, int cbpLuma, const int cbf[16]) const {
    if (x < 0 || y < 0) return 1;
    const int blk = BlockAt(x, y);
    return (cbpLuma >> (blk >> 2) & 1) ? cbf[blk] : 0;
  }

  void ReadLuma(int plane, bool intra16x16, bool transform8x8, int cbpLuma) {
    static constexpr int kDc[3] = {kCatLumaDc, kCatCbDc, kCatCrDc};
    static constexpr int kAc[3] = {kCatLumaAc, kCatCbAc, kCatCrAc};
    static constexpr int k4x4[3] = {kCatLuma4x4, kCatCb4x4, kCatCr4x4};
    static constexpr int k8x8[3] = {kCatLuma8x8, kCatCb8x8, kCatCr8x8};
    int16_t coeff[64];
    if (intra16x16) DecodeCabacResidualBlock(d_, kDc[plane], 3, false, 0, 15, 16, coeff);
    int cbf[16] = {};
    for (int blk8 = 0; blk8 < 4; ++blk8) {
      if (!(cbpLuma >> blk8 & 1)) continue;
      if (transform8x8) {
        // With 4:4:4 the 8x8 blocks have a coded_block_flag; its neighbours are 8x8 blocks.
        int inc = kCodedBlockFlagInferred;
        if (chromaArrayType_ == 3) {
          const int x = BlockX(blk8 * 4) - 1, y = BlockY(blk8 * 4) - 1;
          inc = LumaTerm(x, BlockY(blk8 * 4), cbpLuma, cbf) + 2 * LumaTerm(BlockX(blk8 * 4), y, cbpLuma, cbf);
        }
        const int count = DecodeCabacResidualBlock(d_, k8x8[plane], inc, false, 0, 63, 64, coeff);
        for (int i = 0; i < 4; ++i) cbf[blk8 * 4 + i] = chromaArrayType_ == 3 ? count > 0 : 1;
        continue;
      }
      for (int blk = blk8 * 4; blk < blk8 * 4 + 4; ++blk) {
        const int x = BlockX(blk), y = BlockY(blk);
        const int inc = LumaTerm(x - 1, y, cbpLuma, cbf) + 2 * LumaTerm(x, y - 1, cbpLuma, cbf);
        const int count = intra16x16 ? DecodeCabacResidualBlock(d_, kAc[plane], inc, false, 0, 14, 15, coeff)
                                     : DecodeCabacResidualBlock(d_, k4x4[plane], inc, false, 0, 15, 16, coeff);
        cbf[blk] = count > 0;
      }
    }
  }

  void ReadChroma(int cbpChroma) {
    const int numC8x8 = chromaArrayType_ == 2 ? 2 : 1;
    int16_t coeff[16];
    if (cbpChroma & 3)
      for (int c = 0; c < 2; ++c) DecodeCabacResidualBlock(d_, kCatChromaDc, 3, false, 0, 4 * numC8x8 - 1, 4 * numC8x8, coeff);
    if (!(cbpChroma & 2)) return;
    for (int c = 0; c < 2; ++c) {
      int cbf[8] = {};  // chroma4x4BlkIdx: two columns, 2 or 4 rows
      for (int blk = 0; blk < 4 * numC8x8; ++blk) {
        const int x = blk & 1, y = blk >> 1;
        const int a = x == 0 ? 1 : cbf[blk - 1];
        const int b = y == 0 ? 1 : cbf[blk - 2];
        cbf[blk] = DecodeCabacResidualBlock(d_, kCatChromaAc, a + 2 * b, false, 0, 14, 15, coeff) > 0;
      }
    }
  }

  CabacDecoder& d_;
  int chromaArrayType_;
  bool transform8x8Mode_;
};

class CabacStreamTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(CabacStreamTest, SliceDataEndsAtTheStopBit) {
  const std::vector<uint8_t> stream = EncodeStream(GetParam());
  if (stream.empty()) GTEST_SKIP() << "ffmpeg or x264 not available";
  ParameterSets sets;
  NoActivation listener;
  NalUnit nal;
  int slices = 0;
  for (const std::vector<uint8_t>& unit : SplitNalUnits(stream)) {
    ASSERT_GT(LoadNalUnit(unit.data(), static_cast<int>(unit.size()), nal), 0);
    BitReader r;
    r.Attach(nal.buffer + 1, nal.length - 1, 0, &nal.emulationList);
    if (nal.nalUnitType == 7) {
      SeqParamSet sps;
      ParseSps(r, sps, nullptr);
      sets.StoreSps(sps, listener);
    } else if (nal.nalUnitType == 8) {
      PicParamSet pps;
      ParsePps(r, sets, pps, nullptr);
      sets.StorePps(std::move(pps), listener);
    } else if (nal.nalUnitType == 5) {
      SliceHeader h;
      ReadSliceHeaderStart(r, sets, h, nullptr);
      ReadSliceHeaderRest(r, sets, nal.nalUnitType, nal.nalRefIdc, h, nullptr);
      sets.ActivatePps(h.record.pic_parameter_set_id, false, listener);
      const PicParamSet& pps = *sets.activePps();
      ASSERT_EQ(pps.entropy_coding_mode_flag, 1);
      CabacDecoder d;
      CabacInitContexts(d, h.slice.sliceType, h.slice.cabac_init_idc, h.slice.qp);
      CabacStartSliceData(d, r);
      SingleIntraMacroblock mb(d, sets.activeFormat().ChromaArrayType, pps.transform_8x8_mode_flag != 0);
      mb.Parse();
      ASSERT_TRUE(CabacReadEndOfSliceFlag(d)) << "slice " << slices;
      // The last bit the engine read is the rbsp_stop_one_bit, in the last byte of the
      // payload (the encoder may set one more bit behind it, as x264 does).
      const int end = CabacBitPosition(d);
      EXPECT_EQ((end + 7) / 8, r.payloadLength) << "slice " << slices;
      EXPECT_EQ(r.buffer[(end - 1) / 8] >> (7 - (end - 1) % 8) & 1, 1) << "slice " << slices;
      ++slices;
    }
  }
  EXPECT_EQ(slices, 12);
}

INSTANTIATE_TEST_SUITE_P(
    X264, CabacStreamTest,
    ::testing::Values(StreamCase{"Main420Qp20", "yuv420p", "--profile main --qp 20"},
                      StreamCase{"Main420Qp38", "yuv420p", "--profile main --qp 38"},
                      StreamCase{"High420Transform8x8", "yuv420p", "--profile high --qp 16"},
                      StreamCase{"High420Qp2", "yuv420p", "--profile high --qp 2"},
                      StreamCase{"High422", "yuv422p", "--profile high422 --output-csp i422 --qp 14"},
                      StreamCase{"High444", "yuv444p", "--profile high444 --output-csp i444 --qp 14"},
                      StreamCase{"High444NoTransform8x8", "yuv444p",
                                 "--profile high444 --output-csp i444 --no-8x8dct --qp 8"}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelo
