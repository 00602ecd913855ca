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
  const char* pixFmt;  // of the source and of x264's --input-csp / --output-csp
  const char* x264Options;
  bool inter = false;  // the stream has P and B slices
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
    units.emplace_back(s.begin() + static_cast<long>(starts[k]),
                       s.begin() + static_cast<long>(end));
  }
  return units;
}

// x264 output for 24 pictures of 16x16 samples cut from a moving test pattern, or empty when
// the tools are missing.
std::vector<uint8_t> EncodeStream(const StreamCase& c) {
  char dir[] = "/tmp/kelo_cabac_XXXXXX";
  if (mkdtemp(dir) == nullptr) return {};
  const std::string d = dir;
  const std::string command =
      "ffmpeg -v error -y -f lavfi -i testsrc2=size=96x96:rate=25 -vf "
      "'crop=16:16:mod(n*5\\,70):mod(n*3\\,70)' "
      "-frames:v 24 -pix_fmt " +
      std::string(c.pixFmt) + " " + d + "/src.yuv && x264 --quiet --input-res 16x16 --fps 25 " +
      "--input-csp " +
      (std::string(c.pixFmt) == "yuv420p"   ? "i420"
       : std::string(c.pixFmt) == "yuv422p" ? "i422"
                                            : "i444") +
      " " + c.x264Options + " -o " + d + "/out.264 " + d + "/src.yuv >/dev/null 2>&1";
  std::vector<uint8_t> stream;
  if (std::system(command.c_str()) == 0) stream = ReadFile(d + "/out.264");
  std::system(("rm -rf " + d).c_str());
  return stream;
}

// Position of the 4x4 luma (or 4:4:4 chroma) block luma4x4BlkIdx in 4x4 units.
int BlockX(int blk) {
  return (blk >> 2 & 1) * 2 + (blk & 1);
}
int BlockY(int blk) {
  return (blk >> 3) * 2 + (blk >> 1 & 1);
}
int BlockAt(int x, int y) {
  return ((y >> 1) * 2 + (x >> 1)) * 4 + (y & 1) * 2 + (x & 1);
}

// Prediction lists of a partition: bit 0 list 0, bit 1 list 1 (0 for direct prediction).
constexpr int kL0 = 1, kL1 = 2, kBi = 3;

struct Partition {
  int x, y, width, height;  // in 4x4 blocks
  int lists;
};

struct SubMbShape {
  int lists;          // 0 for B_Direct_8x8
  int width, height;  // of each sub-macroblock partition, in 4x4 blocks
};

// Table 7-18 (and 7-17 for P: every sub_mb_type predicts from list 0).
SubMbShape SubMbTypeShape(bool bSlice, int subMbType) {
  if (!bSlice) {
    static constexpr int kW[4] = {2, 2, 1, 1}, kH[4] = {2, 1, 2, 1};
    return {kL0, kW[subMbType], kH[subMbType]};
  }
  static constexpr SubMbShape kB[13] = {
      {0, 2, 2},   {kL0, 2, 2}, {kL1, 2, 2}, {kBi, 2, 2}, {kL0, 2, 1}, {kL0, 1, 2}, {kL1, 2, 1},
      {kL1, 1, 2}, {kBi, 2, 1}, {kBi, 1, 2}, {kL0, 1, 1}, {kL1, 1, 1}, {kBi, 1, 1}};
  return kB[subMbType];
}

// Partitions of the inter mb_type values of Tables 7-13 and 7-14 other than the 8x8 types.
std::vector<Partition> MbPartitions(bool bSlice, int mbType) {
  if (!bSlice) {
    if (mbType == 0) return {{0, 0, 4, 4, kL0}};
    if (mbType == 1) return {{0, 0, 4, 2, kL0}, {0, 2, 4, 2, kL0}};
    return {{0, 0, 2, 4, kL0}, {2, 0, 2, 4, kL0}};
  }
  if (mbType <= 3) return {{0, 0, 4, 4, mbType}};  // 1 L0, 2 L1, 3 Bi
  static constexpr int kPairs[9][2] = {{kL0, kL0}, {kL1, kL1}, {kL0, kL1}, {kL1, kL0}, {kL0, kBi},
                                       {kL1, kBi}, {kBi, kL0}, {kBi, kL1}, {kBi, kBi}};
  const int* lists = kPairs[(mbType - 4) / 2];
  if (mbType % 2 == 0) return {{0, 0, 4, 2, lists[0]}, {0, 2, 4, 2, lists[1]}};
  return {{0, 0, 2, 4, lists[0]}, {2, 0, 2, 4, lists[1]}};
}

struct PictureFormat {
  int chromaArrayType;
  bool transform8x8Mode;
  bool direct8x8Inference;
};

// The only macroblock of a slice: every neighbour outside it is unavailable.
class SingleMacroblock {
 public:
  SingleMacroblock(CabacDecoder& d, const PictureFormat& format, int sliceType,
                   const int numRefIdxActiveMinus1[2])
      : d_(d), format_(format), sliceType_(sliceType) {
    numRefIdxActiveMinus1_[0] = numRefIdxActiveMinus1[0];
    numRefIdxActiveMinus1_[1] = numRefIdxActiveMinus1[1];
  }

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
    intra_ = true;
    ASSERT_NE(mbType, 25) << "I_PCM is not expected here";
    const bool intra16x16 = mbType != 0;
    bool transform8x8 = false;
    if (!intra16x16) {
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
    const int cbp =
        intra16x16 ? (mbType >= 13 ? 15 : 0) | ((mbType - 1) / 4 % 3) << 4
                   : CabacReadCodedBlockPattern(d_, CbpNeighbourTerms{}, format_.chromaArrayType);
    ReadQpDeltaAndResidual(cbp, intra16x16, transform8x8);
  }

  void ParseInter(bool bSlice, int mbType) {
    std::vector<Partition> partitions;
    bool all8x8 = true;  // noSubMbPartSizeLessThan8x8Flag
    if (bSlice && mbType == 0) {
      all8x8 = format_.direct8x8Inference;  // B_Direct_16x16: no prediction syntax
    } else if ((!bSlice && mbType == 3) || (bSlice && mbType == 22)) {
      SubMbShape shapes[4];
      for (SubMbShape& shape : shapes)
        shape = SubMbTypeShape(bSlice, bSlice ? CabacReadSubMbTypeB(d_) : CabacReadSubMbTypeP(d_));
      for (int i = 0; i < 4; ++i) {
        const SubMbShape& shape = shapes[i];
        all8x8 = all8x8 && (shape.lists == 0 ? format_.direct8x8Inference
                                             : shape.width == 2 && shape.height == 2);
        partitions.push_back({(i & 1) * 2, (i >> 1) * 2, 2, 2, shape.lists});
        subShapes_[i] = shape;
      }
      subMb_ = true;
    } else {
      partitions = MbPartitions(bSlice, mbType);
    }
    for (const Partition& p : partitions)
      Fill(p.x, p.y, p.width, p.height, [&](int blk) { lists_[blk] = p.lists; });
    for (int list = 0; list < 2; ++list) {
      if (numRefIdxActiveMinus1_[list] == 0) continue;
      for (const Partition& p : partitions) {
        if (!(p.lists >> list & 1)) continue;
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
        const int w = subMb_ ? subShapes_[i].width : p.width;
        const int h = subMb_ ? subShapes_[i].height : p.height;
        for (int y = p.y; y < p.y + p.height; y += h)
          for (int x = p.x; x < p.x + p.width; x += w) ReadMvd(list, x, y, w, h);
      }
    }
    const int cbp = CabacReadCodedBlockPattern(d_, CbpNeighbourTerms{}, format_.chromaArrayType);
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

  void ReadMvd(int list, int x, int y, int w, int h) {
    for (int component = 0; component < 2; ++component) {
      const int sum = AbsMvd(list, component, x - 1, y) + AbsMvd(list, component, x, y - 1);
      const int mvd = CabacReadMvd(d_, component, sum);
      ASSERT_LE(std::abs(mvd), 8192 * 4);
      Fill(x, y, w, h, [&](int blk) { absMvd_[list][component][blk] = std::abs(mvd); });
    }
  }

  void ReadQpDeltaAndResidual(int cbp, bool intra16x16, bool transform8x8) {
    if (cbp != 0 || intra16x16) {
      const int delta = CabacReadMbQpDelta(d_, false);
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
      const int x = BlockX(blk8 * 4), y = BlockY(blk8 * 4);
      if (transform8x8) {
        // With 4:4:4 the 8x8 blocks have a coded_block_flag; its neighbours are 8x8 blocks.
        int inc = kCodedBlockFlagInferred;
        if (format_.chromaArrayType == 3)
          inc = LumaTerm(x - 1, y, cbpLuma, cbf) + 2 * LumaTerm(x, y - 1, cbpLuma, cbf);
        const int count = DecodeCabacResidualBlock(d_, k8x8[plane], inc, false, 0, 63, 64, coeff);
        for (int i = 0; i < 4; ++i)
          cbf[blk8 * 4 + i] = format_.chromaArrayType == 3 ? count > 0 : 1;
        continue;
      }
      for (int blk = blk8 * 4; blk < blk8 * 4 + 4; ++blk) {
        const int bx = BlockX(blk), by = BlockY(blk);
        const int inc = LumaTerm(bx - 1, by, cbpLuma, cbf) + 2 * LumaTerm(bx, by - 1, cbpLuma, cbf);
        const int count =
            intra16x16 ? DecodeCabacResidualBlock(d_, kAc[plane], inc, false, 0, 14, 15, coeff)
                       : DecodeCabacResidualBlock(d_, k4x4[plane], inc, false, 0, 15, 16, coeff);
        cbf[blk] = count > 0;
      }
    }
  }

  void ReadChroma(int cbpChroma) {
    const int numC8x8 = format_.chromaArrayType == 2 ? 2 : 1;
    int16_t coeff[16];
    const int outside = Outside();
    if (cbpChroma & 3)
      for (int c = 0; c < 2; ++c)
        DecodeCabacResidualBlock(d_, kCatChromaDc, outside * 3, false, 0, 4 * numC8x8 - 1,
                                 4 * numC8x8, coeff);
    if (!(cbpChroma & 2)) return;
    for (int c = 0; c < 2; ++c) {
      int cbf[8] = {};  // chroma4x4BlkIdx: two columns, 2 or 4 rows
      for (int blk = 0; blk < 4 * numC8x8; ++blk) {
        const int a = (blk & 1) == 0 ? outside : cbf[blk - 1];
        const int b = blk < 2 ? outside : cbf[blk - 2];
        cbf[blk] =
            DecodeCabacResidualBlock(d_, kCatChromaAc, a + 2 * b, false, 0, 14, 15, coeff) > 0;
      }
    }
  }

  CabacDecoder& d_;
  PictureFormat format_;
  int sliceType_;
  int numRefIdxActiveMinus1_[2];
  bool intra_ = false;
  bool subMb_ = false;
  SubMbShape subShapes_[4] = {};
  int lists_[16] = {};
  int refIdx_[2][16] = {};
  int absMvd_[2][2][16] = {};
};

class CabacStreamTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(CabacStreamTest, SliceDataEndsAtTheStopBit) {
  const std::vector<uint8_t> stream = EncodeStream(GetParam());
  if (stream.empty()) GTEST_SKIP() << "ffmpeg or x264 not available";
  ParameterSets sets;
  NoActivation listener;
  NalUnit nal;
  int slices = 0;
  int sliceTypes[5] = {};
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
    } else if (nal.nalUnitType == 5 || nal.nalUnitType == 1) {
      SliceHeader h;
      ReadSliceHeaderStart(r, sets, h, nullptr);
      ReadSliceHeaderRest(r, sets, nal.nalUnitType, nal.nalRefIdc, h, nullptr);
      sets.ActivatePps(h.record.pic_parameter_set_id, false, listener);
      const PicParamSet& pps = *sets.activePps();
      ASSERT_EQ(pps.entropy_coding_mode_flag, 1);
      CabacDecoder d;
      CabacInitContexts(d, h.slice.sliceType, h.slice.cabac_init_idc, h.slice.qp);
      CabacStartSliceData(d, r);
      const PictureFormat format{sets.activeFormat().ChromaArrayType,
                                 pps.transform_8x8_mode_flag != 0,
                                 sets.activeSps()->direct_8x8_inference_flag != 0};
      const int numRefIdx[2] = {h.record.num_ref_idx_l0_active_minus1,
                                h.record.num_ref_idx_l1_active_minus1};
      SingleMacroblock mb(d, format, h.slice.sliceType, numRefIdx);
      mb.Parse();
      ++sliceTypes[h.slice.sliceType];
      ASSERT_TRUE(CabacReadEndOfSliceFlag(d)) << "slice " << slices;
      // The last bit the engine read is the rbsp_stop_one_bit, in the last byte of the
      // payload (the encoder may set one more bit behind it, as x264 does).
      const int end = CabacBitPosition(d);
      EXPECT_EQ((end + 7) / 8, r.payloadLength) << "slice " << slices;
      EXPECT_EQ(r.buffer[(end - 1) / 8] >> (7 - (end - 1) % 8) & 1, 1) << "slice " << slices;
      ++slices;
    }
  }
  EXPECT_EQ(slices, 24);
  if (GetParam().inter) {
    EXPECT_GT(sliceTypes[kSliceP], 0);
    EXPECT_GT(sliceTypes[kSliceB], 0);
  }
}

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
                   true}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelo
