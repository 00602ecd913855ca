// The CABAC readers on real encoder output: single-macroblock intra pictures made with
// x264 in several profiles and chroma formats. Each slice is parsed with the readers and a
// small macroblock parser (every neighbour outside the macroblock is unavailable); the
// engine must meet end_of_slice_flag at the rbsp_stop_one_bit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "macroblock/cabac_contexts.h"
#include "macroblock/cabac_residual.h"
#include "macroblock/cabac_syntax.h"
#include "macroblock/cavlc_cabac_streams.h"
#include "tests/support/external_tools.h"

namespace kelo {
namespace {

// The parameter-set values that decide which syntax elements are present. direct8x8Inference takes
// the place of the partition size check for direct blocks.
struct PictureFormat {
  int chromaArrayType;
  bool transform8x8Mode;
  bool direct8x8Inference;
};

// Where a macroblock stands: its coding (field macroblocks use the field significance
// contexts) and the mb_qp_delta of the macroblock before it in the slice.
struct MacroblockPlace {
  bool field = false;
  bool prevMbQpDeltaNonZero = false;
};

// A macroblock whose neighbours are all unavailable: the only one of its slice, or a field
// macroblock of the only macroblock pair of an MBAFF slice.
class SingleMacroblock {
 public:
  // Meaningful after Parse(). Stays false for a skipped macroblock or one without mb_qp_delta,
  // which is what the context choice of the following macroblock needs.
  bool qpDeltaNonZero() const { return qpDeltaNonZero_; }

  SingleMacroblock(CabacDecoder& d, const PictureFormat& format, int sliceType,
                   const int numRefIdxActiveMinus1[2], MacroblockPlace place = {})
      : d_(d), format_(format), sliceType_(sliceType), place_(place) {
    numRefIdxActiveMinus1_[0] = numRefIdxActiveMinus1[0];
    numRefIdxActiveMinus1_[1] = numRefIdxActiveMinus1[1];
  }

  // Reads one macroblock in syntax order and keeps only what later contexts depend on. The parse
  // methods return void because a failing ASSERT_ macro leaves its function with a plain return.
  void Parse() {
    const bool bSlice = sliceType_ == kSliceB;
    if (sliceType_ == kSliceI) return ParseIntra(CabacReadMbTypeI(d_, 0));
    if (CabacReadMbSkipFlag(d_, bSlice, 0)) return;
    const int mbType = bSlice ? CabacReadMbTypeB(d_, 0) : CabacReadMbTypeP(d_);
    const int firstIntra = bSlice ? 23 : 5;
    if (mbType >= firstIntra) return ParseIntra(mbType - firstIntra);
    ParseInter(bSlice, mbType);
  }

 private:
  void ParseIntra(int mbType) {
    // Set before any residual is read, since Outside() turns it into the term for unavailable
    // neighbours.
    intra_ = true;
    ASSERT_NE(mbType, 25) << "I_PCM is not expected here";
    const bool intra16x16 = mbType != 0;
    bool transform8x8 = false;
    if (!intra16x16) {
      // Read ahead of the prediction modes because it sets their number, 4 or 16. The && keeps the
      // engine from consuming a bin when the picture parameter set does not allow the flag.
      transform8x8 = format_.transform8x8Mode && CabacReadTransformSize8x8Flag(d_, 0);
      for (int i = 0; i < (transform8x8 ? 4 : 16); ++i) {
        const int mode = CabacReadIntraPredMode(d_);
        ASSERT_GE(mode, -1);
        ASSERT_LE(mode, 7);
      }
    }
    if (format_.chromaArrayType == 1 || format_.chromaArrayType == 2) {
      ASSERT_LE(CabacReadIntraChromaPredMode(d_, 0), 3);
    }
    // Intra 16x16 types carry the pattern in mb_type: type 24 gives luma 15 and chroma 23 / 4 % 3
    // = 2, so 15 | 2 << 4 = 47; type 11 gives only chroma 2, so 32.
    const int cbp =
        intra16x16 ? (mbType >= 13 ? 15 : 0) | ((mbType - 1) / 4 % 3) << 4
                   : CabacReadCodedBlockPattern(d_, CbpNeighbourTerms{}, format_.chromaArrayType);
    ReadQpDeltaAndResidual(cbp, intra16x16, transform8x8);
  }

  // Syntax order matters: all sub_mb_type values, then ref_idx of list 0 and list 1, then mvd of
  // both lists, then coded_block_pattern, the transform flag and the residual. The ref_idx and mvd
  // stages leave per-block state for the increments of later partitions.
  void ParseInter(bool bSlice, int mbType) {
    std::vector<Partition> partitions;
    bool all8x8 = true;  // noSubMbPartSizeLessThan8x8Flag
    if (bSlice && mbType == 0) {
      // partitions stays empty, so the ref_idx and mvd loops below read nothing.
      all8x8 = format_.direct8x8Inference;  // B_Direct_16x16: no prediction syntax
    } else if ((!bSlice && mbType == 3) || (bSlice && mbType == 22)) {
      SubMbShape shapes[4];
      for (SubMbShape& shape : shapes)
        shape = SubMbTypeShape(bSlice, bSlice ? CabacReadSubMbTypeB(d_) : CabacReadSubMbTypeP(d_));
      for (int i = 0; i < 4; ++i) {
        const SubMbShape& shape = shapes[i];
        // lists == 0 marks a direct sub-macroblock, which is judged by the inference flag; the
        // others must be one undivided 8x8.
        all8x8 = all8x8 && (shape.lists == 0 ? format_.direct8x8Inference
                                             : shape.width == 2 && shape.height == 2);
        // Positions count 4x4 blocks, so i = 3 starts at (2, 2). The partition index equals the
        // sub-macroblock index, which the mvd loop relies on when it picks subShapes_[i].
        partitions.push_back({(i & 1) * 2, (i >> 1) * 2, 2, 2, shape.lists});
        subShapes_[i] = shape;
      }
      subMb_ = true;
    } else {
      partitions = MbPartitions(bSlice, mbType);
    }
    // Must precede the ref_idx and mvd loops: RefIdxTerm() and AbsMvd() count a neighbour only if
    // its block uses the list.
    for (const Partition& p : partitions)
      Fill(p.x, p.y, p.width, p.height, [&](int blk) { lists_[blk] = p.lists; });
    for (int list = 0; list < 2; ++list) {
      // With one active reference ref_idx is not coded; refIdx_ keeps its 0 and adds nothing to
      // later increments.
      if (numRefIdxActiveMinus1_[list] == 0) continue;
      for (const Partition& p : partitions) {
        if (!(p.lists >> list & 1)) continue;
        // The left neighbour weighs 1 and the one above 2: left ref_idx 0 and above ref_idx 1 give
        // increment 2.
        const int inc = RefIdxTerm(list, p.x - 1, p.y) + 2 * RefIdxTerm(list, p.x, p.y - 1);
        const int refIdx = CabacReadRefIdx(d_, inc);
        ASSERT_LE(refIdx, numRefIdxActiveMinus1_[list]);
        Fill(p.x, p.y, p.width, p.height, [&](int blk) { refIdx_[list][blk] = refIdx; });
      }
    }
    for (int list = 0; list < 2; ++list) {
      for (size_t i = 0; i < partitions.size(); ++i) {
        const Partition& p = partitions[i];
        if (!(p.lists >> list & 1)) continue;
        // A sub-macroblock has one mvd per sub-partition: shape 1x2 at (2, 0) reads (2, 0) and
        // then (3, 0). Direct ones have lists 0 and were passed over above.
        const int w = subMb_ ? subShapes_[i].width : p.width;
        const int h = subMb_ ? subShapes_[i].height : p.height;
        for (int y = p.y; y < p.y + p.height; y += h)
          for (int x = p.x; x < p.x + p.width; x += w) ReadMvd(list, x, y, w, h);
      }
    }
    const int cbp = CabacReadCodedBlockPattern(d_, CbpNeighbourTerms{}, format_.chromaArrayType);
    // The flag stands last in the chain because reading it consumes a bin: it is in the stream
    // only with coded luma, the mode enabled and no block split below 8x8.
    const bool transform8x8 = (cbp & 15) != 0 && format_.transform8x8Mode && all8x8 &&
                              CabacReadTransformSize8x8Flag(d_, 0);
    ReadQpDeltaAndResidual(cbp, false, transform8x8);
  }

  template <typename F>
  void Fill(int x0, int y0, int w, int h, F set) {
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) set(BlockAt(x, y));
  }

  // condTermFlagN of ref_idx (9.3.3.1.1.6) for the neighbour block at (x, y).
  int RefIdxTerm(int list, int x, int y) const {
    if (x < 0 || y < 0) return 0;
    const int blk = BlockAt(x, y);
    return (lists_[blk] >> list & 1) && refIdx_[list][blk] > 0;
  }

  int AbsMvd(int list, int component, int x, int y) const {
    if (x < 0 || y < 0) return 0;
    const int blk = BlockAt(x, y);
    return (lists_[blk] >> list & 1) ? absMvd_[list][component][blk] : 0;
  }

  // Reads both components of one partition, horizontal first. The context depends on the summed
  // magnitudes left and above, for example 5 + 3 = 8. The result goes to the whole partition, so a
  // later neighbour finds it at whichever block it touches.
  void ReadMvd(int list, int x, int y, int w, int h) {
    for (int component = 0; component < 2; ++component) {
      const int sum = AbsMvd(list, component, x - 1, y) + AbsMvd(list, component, x, y - 1);
      const int mvd = CabacReadMvd(d_, component, sum);
      ASSERT_LE(std::abs(mvd), 8192 * 4);
      Fill(x, y, w, h, [&](int blk) { absMvd_[list][component][blk] = std::abs(mvd); });
    }
  }

  // mb_qp_delta is present when the pattern is nonzero, and also for Intra 16x16, whose luma DC
  // block is parsed even with pattern 0.
  void ReadQpDeltaAndResidual(int cbp, bool intra16x16, bool transform8x8) {
    if (cbp != 0 || intra16x16) {
      const int delta = CabacReadMbQpDelta(d_, place_.prevMbQpDeltaNonZero);
      qpDeltaNonZero_ = delta != 0;
      ASSERT_GE(delta, -26);
      ASSERT_LE(delta, 25);
    }
    ReadLuma(0, intra16x16, transform8x8, cbp & 15);
    if (format_.chromaArrayType == 3) {
      ReadLuma(1, intra16x16, transform8x8, cbp & 15);
      ReadLuma(2, intra16x16, transform8x8, cbp & 15);
    } else if (format_.chromaArrayType != 0) {
      ReadChroma(cbp >> 4);
    }
  }

  // condTermFlag of coded_block_flag: a neighbour outside the macroblock is unavailable
  // (1 for an intra macroblock, 0 for an inter one); inside, its coded_block_flag when its
  // 8x8 block is coded, else 0.
  int Outside() const { return intra_ ? 1 : 0; }
  int LumaTerm(int x, int y, int cbpLuma, const int cbf[16]) const {
    if (x < 0 || y < 0) return Outside();
    const int blk = BlockAt(x, y);
    return (cbpLuma >> (blk >> 2) & 1) ? cbf[blk] : 0;
  }

  // cbf is local, so each colour plane takes its increments from its own flags. levels is not
  // looked at; only the returned counts steer the parse.
  void ReadLuma(int plane, bool intra16x16, bool transform8x8, int cbpLuma) {
    static constexpr int kDc[3] = {kCatLumaDc, kCatCbDc, kCatCrDc};
    static constexpr int kAc[3] = {kCatLumaAc, kCatCbAc, kCatCrAc};
    static constexpr int k4x4[3] = {kCatLuma4x4, kCatCb4x4, kCatCr4x4};
    static constexpr int k8x8[3] = {kCatLuma8x8, kCatCb8x8, kCatCr8x8};
    BlockLevels levels;
    // Increment 3 is 1 + 2 * 1: both neighbours are unavailable to an intra macroblock. The result
    // is not entered in cbf, which holds the AC flags here.
    if (intra16x16) DecodeCabacResidualBlock(d_, kDc[plane], 3, place_.field, 0, 15, 16, levels);
    int cbf[16] = {};
    for (int blk8 = 0; blk8 < 4; ++blk8) {
      if (!(cbpLuma >> blk8 & 1)) continue;
      const int x = BlockX(blk8 * 4), y = BlockY(blk8 * 4);
      if (transform8x8) {
        // With 4:4:4 the 8x8 blocks have a coded_block_flag; its neighbours are 8x8 blocks.
        int inc = kCodedBlockFlagInferred;
        if (format_.chromaArrayType == 3)
          inc = LumaTerm(x - 1, y, cbpLuma, cbf) + 2 * LumaTerm(x, y - 1, cbpLuma, cbf);
        const int count =
            DecodeCabacResidualBlock(d_, k8x8[plane], inc, place_.field, 0, 63, 64, levels);
        // All four 4x4 entries get the result, so LumaTerm() can look up an 8x8 neighbour by any
        // block it covers.
        for (int i = 0; i < 4; ++i)
          cbf[blk8 * 4 + i] = format_.chromaArrayType == 3 ? count > 0 : 1;
        continue;
      }
      for (int blk = blk8 * 4; blk < blk8 * 4 + 4; ++blk) {
        const int bx = BlockX(blk), by = BlockY(blk);
        // Block 0 gets 3 in an intra macroblock and 0 in an inter one; block 3 gets cbf[2] + 2 *
        // cbf[1].
        const int inc = LumaTerm(bx - 1, by, cbpLuma, cbf) + 2 * LumaTerm(bx, by - 1, cbpLuma, cbf);
        const int count =
            intra16x16
                ? DecodeCabacResidualBlock(d_, kAc[plane], inc, place_.field, 0, 14, 15, levels)
                : DecodeCabacResidualBlock(d_, k4x4[plane], inc, place_.field, 0, 15, 16, levels);
        cbf[blk] = count > 0;
      }
    }
  }

  // cbpChroma 1 means DC only, 2 means DC and AC. The DC blocks of both components come before any
  // AC block. 4:2:0 has 4 DC coefficients per component, 4:2:2 has 8.
  void ReadChroma(int cbpChroma) {
    const int numC8x8 = format_.chromaArrayType == 2 ? 2 : 1;
    BlockLevels levels;
    const int outside = Outside();
    if (cbpChroma & 3)
      for (int c = 0; c < 2; ++c)
        DecodeCabacResidualBlock(d_, kCatChromaDc, outside * 3, place_.field, 0, 4 * numC8x8 - 1,
                                 4 * numC8x8, levels);
    if (!(cbpChroma & 2)) return;
    for (int c = 0; c < 2; ++c) {
      int cbf[8] = {};  // chroma4x4BlkIdx: two columns, 2 or 4 rows
      for (int blk = 0; blk < 4 * numC8x8; ++blk) {
        // Left and above within two columns: block 5 of 4:2:2 looks at blocks 4 and 3.
        const int a = (blk & 1) == 0 ? outside : cbf[blk - 1];
        const int b = blk < 2 ? outside : cbf[blk - 2];
        cbf[blk] = DecodeCabacResidualBlock(d_, kCatChromaAc, a + 2 * b, place_.field, 0, 14, 15,
                                            levels) > 0;
      }
    }
  }

  CabacDecoder& d_;
  PictureFormat format_;
  int sliceType_;
  MacroblockPlace place_;
  bool qpDeltaNonZero_ = false;
  int numRefIdxActiveMinus1_[2];
  bool intra_ = false;
  bool subMb_ = false;
  SubMbShape subShapes_[4] = {};
  // Per 4x4 block, bit 0 for list 0 and bit 1 for list 1; 0 for direct blocks.
  int lists_[16] = {};
  int refIdx_[2][16] = {};
  int absMvd_[2][2][16] = {};
};

class CabacStreamTest : public ::testing::TestWithParam<StreamCase> {};

// Reaching end_of_slice_flag 1 at the right bit checks the whole parse, as one wrong bin or
// context normally throws the arithmetic decoder off for the rest of the slice.
TEST_P(CabacStreamTest, SliceDataEndsAtTheStopBit) {
  KELO_REQUIRE_TOOLS("ffmpeg", "x264");
  const std::vector<uint8_t> stream = EncodeX264Stream(GetParam());
  if (stream.empty()) GTEST_SKIP() << "ffmpeg or x264 not available";
  int slices = 0;
  int fieldPairs = 0;
  const std::vector<int> sliceTypes = ForEachSlice(stream, [&](BitReader& r, const SliceInfo& s) {
    ASSERT_EQ(s.pps.entropy_coding_mode_flag, 1);
    CabacDecoder d;
    CabacInitContexts(d, s.header.derived.sliceType, s.header.record.cabac_init_idc,
                      s.header.derived.SliceQPY);
    CabacStartSliceData(d, r);
    const PictureFormat format{s.format.ChromaArrayType, s.pps.transform_8x8_mode_flag != 0,
                               s.sps.direct_8x8_inference_flag != 0};
    const int numRefIdx[2] = {s.header.record.num_ref_idx_l0_active_minus1,
                              s.header.record.num_ref_idx_l1_active_minus1};
    if (s.header.derived.MbaffFrameFlag) {
      // One macroblock pair. Only field pairs are checked: in a frame pair the top
      // macroblock would be a neighbour of the bottom one.
      if (!CabacReadMbFieldDecodingFlag(d, 0)) return;
      SingleMacroblock top(d, format, s.header.derived.sliceType, numRefIdx, {true, false});
      top.Parse();  // no end_of_slice_flag after the top macroblock of a pair
      // In a field pair the top macroblock is no spatial neighbour of the bottom one, but it
      // precedes it in decoding order, so its mb_qp_delta still selects the context.
      SingleMacroblock bottom(d, format, s.header.derived.sliceType, numRefIdx,
                              {true, top.qpDeltaNonZero()});
      bottom.Parse();
      ++fieldPairs;
    } else {
      SingleMacroblock mb(d, format, s.header.derived.sliceType, numRefIdx);
      mb.Parse();
    }
    ASSERT_TRUE(CabacReadEndOfSliceFlag(d)) << "slice " << slices;
    // The last bit the engine read is the rbsp_stop_one_bit, in the last byte of the
    // payload (the encoder may set one more bit behind it, as x264 does).
    const int end = CabacBitPosition(d);
    // For end = 13 the payload is (13 + 7) / 8 = 2 bytes, and the last bit read is bit 12, found
    // in byte 1 under shift 7 - 4 = 3.
    EXPECT_EQ((end + 7) / 8, r.payloadLength) << "slice " << slices;
    EXPECT_EQ(r.buffer[(end - 1) / 8] >> (7 - (end - 1) % 8) & 1, 1) << "slice " << slices;
    ++slices;
  });
  if (GetParam().interlaced) {
    // Slices with a frame pair return early, so this keeps the test from passing without having
    // parsed enough field pairs.
    EXPECT_GE(fieldPairs, kStreamPictures / 2);
  } else {
    EXPECT_EQ(slices, kStreamPictures);
  }
  if (GetParam().inter) {
    EXPECT_GT(sliceTypes[kSliceP], 0);
    EXPECT_GT(sliceTypes[kSliceB], 0);
  }
}

// The trailing booleans are inter and interlaced. --keyint 1 makes every picture intra, and
// --no-8x8dct forces 4x4 transforms in 4:4:4.
INSTANTIATE_TEST_SUITE_P(
    X264, CabacStreamTest,
    ::testing::Values(
        StreamCase{"Main420Qp20", "yuv420p", "--keyint 1 --profile main --qp 20"},
        StreamCase{"Main420Qp38", "yuv420p", "--keyint 1 --profile main --qp 38"},
        StreamCase{"High420Transform8x8", "yuv420p", "--keyint 1 --profile high --qp 16"},
        StreamCase{"High420Qp2", "yuv420p", "--keyint 1 --profile high --qp 2"},
        StreamCase{"High422", "yuv422p", "--keyint 1 --profile high422 --output-csp i422 --qp 14"},
        StreamCase{"High444", "yuv444p", "--keyint 1 --profile high444 --output-csp i444 --qp 14"},
        StreamCase{"High444NoTransform8x8", "yuv444p",
                   "--keyint 1 --profile high444 --output-csp i444 --no-8x8dct --qp 8"},
        StreamCase{"MainInter", "yuv420p",
                   "--profile main --qp 24 --bframes 2 --b-adapt 0 --ref 3 --partitions all", true},
        StreamCase{"HighInter", "yuv420p",
                   "--profile high --qp 12 --bframes 3 --b-adapt 0 --ref 4 --direct temporal "
                   "--partitions all",
                   true},
        StreamCase{"High444Inter", "yuv444p",
                   "--profile high444 --output-csp i444 --qp 20 --bframes 2 --b-adapt 0 --ref 2",
                   true},
        StreamCase{"MbaffFieldPairs", "yuv420p", "--keyint 1 --interlaced --profile main --qp 16",
                   false, true},
        StreamCase{"MbaffFieldPairs8x8", "yuv420p", "--keyint 1 --interlaced --profile high --qp 8",
                   false, true},
        StreamCase{"MbaffFieldPairs444", "yuv444p",
                   "--keyint 1 --interlaced --profile high444 --output-csp i444 --qp 12", false,
                   true}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelo
