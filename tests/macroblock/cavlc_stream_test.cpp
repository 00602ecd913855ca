// CAVLC residual blocks on real encoder output: single-macroblock pictures made with x264
// (CAVLC) in several profiles and chroma formats, parsed with a small macroblock parser
// whose neighbours outside the macroblock are unavailable. Each slice must end at its
// rbsp_stop_one_bit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "macroblock/cavlc.h"
#include "macroblock/cavlc_cabac_streams.h"
#include "tests/support/external_tools.h"

namespace kelo {
namespace {

// te(v) of ref_idx (9.1): one inverted bit when the range is 0..1.
int ReadRefIdx(BitReader& r, int numRefIdxActiveMinus1) {
  // Callers skip the call when only one reference is active, since nothing is coded then.
  return numRefIdxActiveMinus1 == 1 ? !ReadFlag(r) : static_cast<int>(ReadUe(r));
}

// Reads one macroblock in syntax order and drops most values, keeping those that decide what
// follows, such as mb_type, the coded block pattern and the TotalCoeff counts. An element read
// with the wrong length shifts everything after it, which the test notices at the stop bit.
class CavlcSingleMacroblock {
 public:
  CavlcSingleMacroblock(BitReader& r, const SliceInfo& s) : r_(r), s_(s) {}

  void Parse() {
    const int sliceType = s_.header.derived.sliceType;
    const bool bSlice = sliceType == kSliceB;
    if (sliceType != kSliceI && ReadUe(r_) > 0) return;  // mb_skip_run
    const int mbType = static_cast<int>(ReadUe(r_));
    // Intra types are numbered after the inter ones: mb_type 6 of a P slice is intra type 1, the
    // first Intra_16x16 type.
    const int firstIntra = sliceType == kSliceI ? 0 : bSlice ? 23 : 5;
    if (mbType >= firstIntra) return ParseIntra(mbType - firstIntra);
    ParseInter(bSlice, mbType);
  }

 private:
  void ParseIntra(int mbType) {
    ASSERT_LT(mbType, 25) << "I_PCM is not expected here";
    const bool intra16x16 = mbType != 0;
    bool transform8x8 = false;
    if (!intra16x16) {
      // The flag is in the stream only if the PPS allows it, and it decides between 4 and 16
      // prediction modes.
      transform8x8 = s_.pps.transform_8x8_mode_flag && ReadFlag(r_);
      for (int i = 0; i < (transform8x8 ? 4 : 16); ++i) ReadIntraPredMode(r_);
    }
    const int chromaArrayType = s_.format.ChromaArrayType;
    // 4:4:4 chroma is predicted like luma and has no intra_chroma_pred_mode.
    if (chromaArrayType == 1 || chromaArrayType == 2) {
      ASSERT_LE(ReadUe(r_), 3u);
    }
    // Intra_16x16 carries its pattern in mb_type: type 18 has luma 15 and chroma 17 / 4 % 3 = 1,
    // so cbp is 31.
    const int cbp = intra16x16 ? (mbType >= 13 ? 15 : 0) | ((mbType - 1) / 4 % 3) << 4
                               : ReadCbpIntra(r_, chromaArrayType);
    ReadQpDeltaAndResidual(cbp, intra16x16);
  }

  void ParseInter(bool bSlice, int mbType) {
    const int* numRefIdx = numRefIdxActiveMinus1_;
    std::vector<Partition> partitions;
    std::vector<SubMbShape> shapes;
    if (bSlice && mbType == 0) {
      // B_Direct_16x16: no prediction syntax.
    } else if ((!bSlice && (mbType == 3 || mbType == 4)) || (bSlice && mbType == 22)) {
      // All four sub_mb_type values come before the first reference index, hence the separate
      // loop.
      for (int i = 0; i < 4; ++i)
        shapes.push_back(SubMbTypeShape(bSlice, static_cast<int>(ReadUe(r_))));
      for (int i = 0; i < 4; ++i)
        partitions.push_back({(i & 1) * 2, (i >> 1) * 2, 2, 2, shapes[i].lists});
    } else {
      partitions = MbPartitions(bSlice, mbType);
    }
    const bool refIdxCoded = !(mbType == 4 && !bSlice);  // P_8x8ref0
    // The stream holds all list 0 indices, then those of list 1, and only then the vector
    // differences in the same list order. Merging these loops would read the elements in the wrong
    // order.
    for (int list = 0; list < 2; ++list) {
      for (const Partition& p : partitions) {
        if ((p.lists >> list & 1) && numRefIdx[list] > 0 && refIdxCoded) {
          ASSERT_LE(ReadRefIdx(r_, numRefIdx[list]), numRefIdx[list]);
        }
      }
    }
    for (int list = 0; list < 2; ++list) {
      for (size_t i = 0; i < partitions.size(); ++i) {
        if (!(partitions[i].lists >> list & 1)) continue;
        // An 8x8 quadrant has four 4x4 blocks: shape 1x2 gives 4 / 2 = 2 sub-partitions, so four
        // se(v) values, x and y for each.
        const int count = shapes.empty() ? 1 : 4 / (shapes[i].width * shapes[i].height);
        for (int k = 0; k < 2 * count; ++k) ReadSe(r_);
      }
    }
    const int cbp = ReadCbpInter(r_, s_.format.ChromaArrayType);
    // transform_size_8x8_flag is coded only if no partition is smaller than 8x8; direct prediction
    // qualifies through direct_8x8_inference_flag. The flag's value can be dropped, because CAVLC
    // codes an 8x8 transform block as four blocks of 16 coefficients, which ReadLuma reads in the
    // same way.
    bool all8x8 = true;
    if (bSlice && mbType == 0) all8x8 = s_.sps.direct_8x8_inference_flag != 0;
    for (const SubMbShape& shape : shapes)
      all8x8 = all8x8 && (shape.lists == 0 ? s_.sps.direct_8x8_inference_flag != 0
                                           : shape.width == 2 && shape.height == 2);
    if ((cbp & 15) != 0 && s_.pps.transform_8x8_mode_flag && all8x8) ReadFlag(r_);
    ReadQpDeltaAndResidual(cbp, false);
  }

  void ReadQpDeltaAndResidual(int cbp, bool intra16x16) {
    // Intra_16x16 has a DC block even when cbp is 0, so its mb_qp_delta is always coded.
    if (cbp != 0 || intra16x16) {
      const int delta = ReadSe(r_);
      ASSERT_GE(delta, -26);
      ASSERT_LE(delta, 25);
    }
    const int chromaArrayType = s_.format.ChromaArrayType;
    ReadLuma(intra16x16, cbp & 15);
    if (chromaArrayType == 3) {
      // Cb and Cr of 4:4:4 reuse the luma pattern, and each call starts with fresh counts, so nC
      // never mixes planes.
      ReadLuma(intra16x16, cbp & 15);  // Cb
      ReadLuma(intra16x16, cbp & 15);  // Cr
    } else if (chromaArrayType != 0) {
      ReadChroma(cbp >> 4, chromaArrayType);
    }
  }

  // Luma-like blocks: nC from the TotalCoeff of the blocks inside the macroblock (0 for
  // blocks of uncoded 8x8 blocks); the neighbours outside are unavailable.
  void ReadLuma(bool intra16x16, int cbpLuma) {
    BlockLevels levels;
    int totalCoeff[16] = {};
    // The DC count is not stored: the nC of later blocks comes from the AC counts alone.
    if (intra16x16) ReadCavlcResidualBlock(r_, 0, 0, 15, 16, levels);  // DC: nC of block 0
    for (int blk = 0; blk < 16; ++blk) {
      if (!(cbpLuma >> (blk >> 2) & 1)) continue;
      const int x = BlockX(blk), y = BlockY(blk);
      // Left and upper blocks precede the current one in block order, so their counts are final.
      // Block 3 at (1, 1) uses blocks 2 and 1: counts 3 and 6 give (3 + 6 + 1) >> 1 = 5.
      const int nC = NcFromNeighbours(x > 0, x > 0 ? totalCoeff[BlockAt(x - 1, y)] : 0, y > 0,
                                      y > 0 ? totalCoeff[BlockAt(x, y - 1)] : 0);
      totalCoeff[blk] = intra16x16 ? ReadCavlcResidualBlock(r_, nC, 0, 14, 15, levels)
                                   : ReadCavlcResidualBlock(r_, nC, 0, 15, 16, levels);
    }
  }

  void ReadChroma(int cbpChroma, int chromaArrayType) {
    const int numC8x8 = chromaArrayType == 2 ? 2 : 1;
    BlockLevels levels;
    // Chroma pattern 1 means DC only and 2 means DC and AC, so DC is read for both. Both DC blocks
    // come before any AC block.
    if (cbpChroma & 3)
      for (int c = 0; c < 2; ++c)
        ReadCavlcResidualBlock(r_, chromaArrayType == 2 ? kNcChromaDc422 : kNcChromaDc420, 0,
                               4 * numC8x8 - 1, 4 * numC8x8, levels);
    if (!(cbpChroma & 2)) return;
    for (int c = 0; c < 2; ++c) {
      int totalCoeff[8] = {};  // chroma4x4BlkIdx: two columns, 2 or 4 rows
      for (int blk = 0; blk < 4 * numC8x8; ++blk) {
        const bool left = (blk & 1) != 0, up = blk >= 2;
        // Blocks run row by row in two columns: block 5 has block 4 to its left and block 3 above.
        const int nC = NcFromNeighbours(left, left ? totalCoeff[blk - 1] : 0, up,
                                        up ? totalCoeff[blk - 2] : 0);
        totalCoeff[blk] = ReadCavlcResidualBlock(r_, nC, 0, 14, 15, levels);
      }
    }
  }

  BitReader& r_;
  const SliceInfo& s_;
  // Initialized from s_, so it must stay declared after it.
  const int numRefIdxActiveMinus1_[2] = {s_.header.record.num_ref_idx_l0_active_minus1,
                                         s_.header.record.num_ref_idx_l1_active_minus1};
};

class CavlcStreamTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(CavlcStreamTest, SliceDataEndsAtTheStopBit) {
  KELO_REQUIRE_TOOLS("ffmpeg", "x264");
  const std::vector<uint8_t> stream = EncodeX264Stream(GetParam());
  if (stream.empty()) GTEST_SKIP() << "ffmpeg or x264 not available";
  int slices = 0;
  const std::vector<int> sliceTypes = ForEachSlice(stream, [&](BitReader& r, const SliceInfo& s) {
    ASSERT_EQ(s.pps.entropy_coding_mode_flag, 0);
    CavlcSingleMacroblock mb(r, s);
    mb.Parse();
    // Only the stop bit and zero bits may remain; leftover data means that an element was misread.
    EXPECT_FALSE(MoreRbspData(r)) << "slice " << slices << " at bit " << r.bitOffset;
    ++slices;
  });
  // Every picture has to arrive as exactly one slice, so a lost slice fails here even if the
  // others parse.
  EXPECT_EQ(slices, kStreamPictures);
  if (GetParam().inter) {
    EXPECT_GT(sliceTypes[kSliceP], 0);
    EXPECT_GT(sliceTypes[kSliceB], 0);
  }
}

// With --keyint 1 every picture is intra. The inter cases use --b-adapt 0 for a fixed B-frame
// pattern, so that the check for B slices does not hang on x264's adaptive choice. Baseline has no
// CABAC and needs no --no-cabac.
INSTANTIATE_TEST_SUITE_P(
    X264, CavlcStreamTest,
    ::testing::Values(
        StreamCase{"Baseline", "yuv420p", "--keyint 1 --profile baseline --qp 20"},
        StreamCase{"BaselineQp2", "yuv420p", "--keyint 1 --profile baseline --qp 2"},
        StreamCase{"BaselineQp45", "yuv420p", "--keyint 1 --profile baseline --qp 45"},
        StreamCase{"High422", "yuv422p",
                   "--keyint 1 --profile high422 --output-csp i422 --no-cabac --qp 10"},
        StreamCase{"High444", "yuv444p",
                   "--keyint 1 --profile high444 --output-csp i444 --no-cabac --qp 10"},
        StreamCase{"MainInter", "yuv420p",
                   "--profile main --no-cabac --qp 18 --bframes 2 --b-adapt 0 --ref 3 "
                   "--partitions all",
                   true},
        StreamCase{"HighInter8x8", "yuv420p",
                   "--profile high --no-cabac --qp 8 --bframes 2 --b-adapt 0 --ref 2", true}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelo
