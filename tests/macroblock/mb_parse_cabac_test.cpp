// CABAC macroblock parsing: the bit accounting of whole slices (x264 output and a slice made
// here with the standard's encoder), I_PCM inside CABAC slices, the MBAFF look-ahead of a
// skipped top macroblock, and the context index increments taken from neighbouring
// macroblocks and blocks.
#include <gtest/gtest.h>

#include <bit>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "macroblock/cabac_contexts.h"
#include "macroblock/cabac_neighbour_ctx.h"
#include "macroblock/stage_rebuild.h"
#include "tests/macroblock/cabac_test_encoder.h"
#include "tests/support/temp_dir.h"

namespace kelo {
namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string Fixture(const std::string& name) {
  return std::string(KELO_TEST_DATA) + "/streams/" + name + ".264";
}

struct Capture final : DecoderListener {
  std::vector<NalEvent> events;
  std::vector<std::shared_ptr<DecodedPicture>> frames;
  void OnNalEvent(const NalEvent& e) override { events.push_back(e); }
  void OnPictureOutput(const OutputFrame& f) override { frames.push_back(f.frame); }
};

// Every picture of a fixture stream with its analysis.
Capture DecodeFixture(const std::string& name) {
  Capture c;
  SilentReporter reporter;
  Decoder decoder(c, reporter);
  decoder.Open(Fixture(name), 0, nullptr);
  for (int status = decoder.ReadNextSlice(); status != kEndOfStream;)
    status = decoder.DecodeNextPicture();
  decoder.Flush();
  return c;
}

class CabacSliceBitsTest : public testing::TestWithParam<const char*> {};

// The arithmetic decoder takes 9 bits at the byte boundary behind the slice header, so the
// first macroblock of a slice starts 9 bits behind it. At end_of_slice_flag 1 the last bit it
// has taken is the rbsp_stop_one_bit, which x264 follows with a few bits of its own flush
// (less than two bytes) before the alignment zeros: the macroblocks end at the last one bit
// of the slice or shortly before it.
TEST_P(CabacSliceBitsTest, MacroblocksTakeTheSliceDataUpToTheStopBit) {
  const std::vector<uint8_t> file = ReadFile(Fixture(GetParam()));
  ASSERT_FALSE(file.empty()) << Fixture(GetParam());
  const Capture c = DecodeFixture(GetParam());
  std::map<int, std::vector<NalEvent>> slicesOf;
  for (const NalEvent& e : c.events)
    if (e.nalUnitType == 1 || e.nalUnitType == 5) slicesOf[e.pictureNumber].push_back(e);
  ASSERT_FALSE(c.frames.empty());
  int slices = 0;
  for (const auto& frame : c.frames) {
    const PictureAnalysis& a = *frame->analysis;
    std::map<int, int64_t> bits;
    std::map<int, int64_t> firstPosition;
    for (size_t addr = 0; addr < a.mbRecords.size(); ++addr) {
      const int s = a.mbRecords[addr].sliceNum;
      bits[s] += a.mbBits[addr];
      if (!firstPosition.count(s)) firstPosition[s] = a.mbBitPositions[addr];
    }
    const std::vector<NalEvent>& units = slicesOf[a.decodingNumber];
    ASSERT_EQ(bits.size(), units.size()) << "picture " << a.decodingNumber;
    for (const auto& [s, macroblockBits] : bits) {
      const NalEvent& unit = units[s];
      const int64_t payloadStart = 8 * (unit.endPosition - unit.length + 1);
      const int64_t alignmentPoint = firstPosition[s] - 9;
      EXPECT_EQ(alignmentPoint % 8, 0) << "picture " << a.decodingNumber << " slice " << s;
      EXPECT_GT(alignmentPoint, payloadStart);
      const int alignmentZeros = std::countr_zero(file[unit.endPosition - 1]);
      const int64_t lastOneBit = 8 * unit.endPosition - alignmentZeros - 1;
      const int64_t end = firstPosition[s] + macroblockBits;
      EXPECT_LE(end, lastOneBit + 1) << "picture " << a.decodingNumber << " slice " << s;
      EXPECT_GT(end, lastOneBit + 1 - 16) << "picture " << a.decodingNumber << " slice " << s;
      ++slices;
    }
  }
  EXPECT_GT(slices, 0);
}

INSTANTIATE_TEST_SUITE_P(Streams, CabacSliceBitsTest,
                         testing::Values("cabac_b_pyramid", "cabac_mbaff", "cabac_pcm",
                                         "cabac_444_lossless", "cabac_slices_constrained",
                                         "cabac_mbaff_bff_slices"));

// After an I_PCM mb_type the samples are whole bytes of the slice data; the arithmetic
// decoder then starts again behind them and takes 9 bits, so the macroblock ends 9 bits past
// the byte boundary behind its last sample, and its 256 luma samples are the 256 bytes before
// its 128 chroma bytes in the file.
TEST(CabacPcm, SamplesLieBeforeTheFreshStartOfTheArithmeticDecoder) {
  const std::vector<uint8_t> file = ReadFile(Fixture("cabac_pcm"));
  const Capture c = DecodeFixture("cabac_pcm");
  ASSERT_FALSE(c.frames.empty());
  int pcmMacroblocks = 0;
  for (const auto& frame : c.frames) {
    const PictureAnalysis& a = *frame->analysis;
    const Plane& luma = RebuiltStage(*frame, a, kPreLoopFilterStage, frame->chromaFormatIdc).luma;
    for (size_t addr = 0; addr < a.mbRecords.size(); ++addr) {
      if (a.mbRecords[addr].mbType != kMbIpcm) continue;
      ++pcmMacroblocks;
      const int64_t end = a.mbBitPositions[addr] + a.mbBits[addr];
      EXPECT_EQ(end % 8, 1) << "picture " << a.decodingNumber << " macroblock " << addr;
      EXPECT_GE(a.mbBits[addr], 384 * 8 + 9);
      const int64_t lumaStart = (end - 9) / 8 - 384;
      ASSERT_GE(lumaStart, 0);
      const int x0 = 16 * static_cast<int>(addr % frame->picWidthInMbs);
      const int y0 = 16 * static_cast<int>(addr / frame->picWidthInMbs);
      for (int i = 0; i < 256; ++i)
        ASSERT_EQ(luma.at(x0 + i % 16, y0 + i / 16), file[lumaStart + i])
            << "picture " << a.decodingNumber << " macroblock " << addr << " sample " << i;
    }
  }
  EXPECT_GT(pcmMacroblocks, 10);
}

// Bits of a NAL unit's RBSP, most significant first.
class RbspWriter {
 public:
  void Bits(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) bits_.push_back((value >> i) & 1);
  }
  void Ue(uint32_t value) {
    const int n = std::bit_width(value + 1);
    Bits(value + 1, 2 * n - 1);
  }
  void AlignWith(int bit) {
    while (bits_.size() % 8) bits_.push_back(static_cast<uint8_t>(bit));
  }
  void Bytes(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) Bits(b, 8);
  }
  size_t bitCount() const { return bits_.size(); }
  // Start code, header byte and the payload with emulation prevention bytes.
  std::vector<uint8_t> Nal(uint8_t header) {
    std::vector<uint8_t> out = {0, 0, 0, 1, header};
    int zeros = 0;
    for (size_t i = 0; i < bits_.size(); i += 8) {
      uint8_t b = 0;
      for (size_t k = 0; k < 8; ++k) b = static_cast<uint8_t>(b << 1 | bits_[i + k]);
      if (zeros >= 2 && b <= 3) {
        out.push_back(3);
        zeros = 0;
      }
      out.push_back(b);
      zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
  }

 private:
  std::vector<uint8_t> bits_;
};

// A Main profile IDR picture of 32x16 samples in one CABAC slice at QP 26: an I_PCM macroblock,
// then an Intra 16x16 DC macroblock without residual, made with the encoder of 9.3.4 whose
// flush ends the arithmetic code with the rbsp_stop_one_bit.
struct PcmSlice {
  std::vector<uint8_t> stream;
  int64_t alignmentPoint = 0;  // file bit position of the slice data's first byte
  int64_t pcmEnd = 0;          // file offset of the byte after the last pcm sample
  int64_t stopBit = 0;         // file bit position of the rbsp_stop_one_bit
};
PcmSlice MakePcmSlice() {
  RbspWriter sps;
  sps.Bits(77, 8);     // profile_idc Main
  sps.Bits(0, 8);      // constraint flags, reserved
  sps.Bits(30, 8);     // level_idc
  sps.Ue(0);           // seq_parameter_set_id
  sps.Ue(0);           // log2_max_frame_num_minus4
  sps.Ue(2);           // pic_order_cnt_type
  sps.Ue(1);           // max_num_ref_frames
  sps.Bits(0, 1);      // gaps_in_frame_num_value_allowed_flag
  sps.Ue(1);           // pic_width_in_mbs_minus1
  sps.Ue(0);           // pic_height_in_map_units_minus1
  sps.Bits(0b110, 3);  // frame_mbs_only_flag, direct_8x8_inference_flag, frame_cropping_flag
  sps.Bits(0b01, 2);   // vui_parameters_present_flag, rbsp_stop_one_bit
  sps.AlignWith(0);
  RbspWriter pps;
  pps.Ue(0);            // pic_parameter_set_id
  pps.Ue(0);            // seq_parameter_set_id
  pps.Bits(0b10, 2);    // entropy_coding_mode_flag, bottom_field_pic_order_in_frame_present_flag
  pps.Ue(0);            // num_slice_groups_minus1
  pps.Ue(0);            // num_ref_idx_l0_default_active_minus1
  pps.Ue(0);            // num_ref_idx_l1_default_active_minus1
  pps.Bits(0, 3);       // weighted_pred_flag, weighted_bipred_idc
  pps.Ue(0);            // pic_init_qp_minus26 (se 0)
  pps.Ue(0);            // pic_init_qs_minus26
  pps.Ue(0);            // chroma_qp_index_offset
  pps.Bits(0b1001, 4);  // deblocking control present, constrained intra, redundant_pic_cnt,
                        // rbsp_stop_one_bit
  pps.AlignWith(0);
  RbspWriter slice;
  slice.Ue(0);         // first_mb_in_slice
  slice.Ue(7);         // slice_type I
  slice.Ue(0);         // pic_parameter_set_id
  slice.Bits(0, 4);    // frame_num
  slice.Ue(0);         // idr_pic_id
  slice.Bits(0, 2);    // no_output_of_prior_pics_flag, long_term_reference_flag
  slice.Ue(0);         // slice_qp_delta (se 0)
  slice.Ue(1);         // disable_deblocking_filter_idc
  slice.AlignWith(1);  // cabac_alignment_one_bit
  const size_t sliceDataBits = slice.bitCount();

  CabacDecoder d;
  CabacInitContexts(d, kSliceI, 0, 26);
  CabacTestEncoder e(d.contexts);
  e.EncodeDecision(3, 1);  // mb_type prefix: not I_NxN (neighbours unavailable)
  e.EncodeTerminate(1);    // I_PCM
  std::vector<uint8_t> samples(384);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(0x40 + i % 128);
  e.WritePcmSamples(samples);
  const size_t pcmEndInData = e.bitCount() / 8;
  e.EncodeTerminate(0);    // end_of_slice_flag
  e.EncodeDecision(4, 1);  // mb_type I_16x16_2_0_0: A (I_PCM) is not I_NxN
  e.EncodeTerminate(0);    // not I_PCM
  e.EncodeDecision(6, 0);  // CodedBlockPatternLuma 0
  e.EncodeDecision(7, 0);  // CodedBlockPatternChroma 0
  e.EncodeDecision(9, 1);  // Intra16x16PredMode 2 (DC): 1 0
  e.EncodeDecision(10, 0);
  e.EncodeDecision(64, 0);      // intra_chroma_pred_mode DC (A is I_PCM, B unavailable)
  e.EncodeDecision(60, 0);      // mb_qp_delta 0 (the previous macroblock is I_PCM)
  e.EncodeDecision(85 + 3, 0);  // coded_block_flag of the DC block: A I_PCM, B unavailable
  const std::vector<uint8_t> data = e.Finish();  // end_of_slice_flag 1
  slice.Bytes(data);

  PcmSlice out;
  const std::vector<uint8_t> spsNal = sps.Nal(0x67), ppsNal = pps.Nal(0x68);
  const std::vector<uint8_t> sliceNal = slice.Nal(0x65);
  out.stream = spsNal;
  out.stream.insert(out.stream.end(), ppsNal.begin(), ppsNal.end());
  const int64_t sliceStart = static_cast<int64_t>(out.stream.size()) + 5;  // behind the header
  out.stream.insert(out.stream.end(), sliceNal.begin(), sliceNal.end());
  EXPECT_EQ(sliceNal.size(), 5 + slice.bitCount() / 8) << "the fixture needs no escapes";
  out.alignmentPoint = 8 * sliceStart + static_cast<int64_t>(sliceDataBits);
  out.pcmEnd = sliceStart + static_cast<int64_t>(sliceDataBits / 8 + pcmEndInData);
  out.stopBit =
      8 * static_cast<int64_t>(out.stream.size()) - 1 - std::countr_zero(out.stream.back());
  return out;
}

// With an encoder that ends the code at the rbsp_stop_one_bit, the bits of the two
// macroblocks are exactly the slice data: the first starts 9 bits behind the alignment point,
// the I_PCM macroblock ends 9 bits behind its samples, the second ends behind the stop bit.
TEST(CabacPcm, MacroblockBitsAreExactlyTheSliceData) {
  const PcmSlice s = MakePcmSlice();
  const std::string path = ProgramTempDir() + "/cabac_pcm_slice.264";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(s.stream.data()),
             static_cast<std::streamsize>(s.stream.size()));
  Capture c;
  SilentReporter reporter;
  {
    Decoder decoder(c, reporter);
    decoder.Open(path, 0, nullptr);
    for (int status = decoder.ReadNextSlice(); status != kEndOfStream;)
      status = decoder.DecodeNextPicture();
    decoder.Flush();
  }
  ASSERT_EQ(c.frames.size(), 1u);
  const PictureAnalysis& a = *c.frames[0]->analysis;
  ASSERT_EQ(a.mbRecords.size(), 2u);
  EXPECT_EQ(a.mbRecords[0].mbType, kMbIpcm);
  EXPECT_EQ(a.mbRecords[1].mbType, kMbIntra16x16);
  EXPECT_EQ(a.mbBitPositions[0], s.alignmentPoint + 9);
  EXPECT_EQ(a.mbBitPositions[0] + a.mbBits[0], 8 * s.pcmEnd + 9);
  EXPECT_EQ(a.mbBitPositions[1], 8 * s.pcmEnd + 9);
  EXPECT_EQ(a.mbBitPositions[1] + a.mbBits[1], s.stopBit + 1);
  const Plane& preLoopFilter =
      RebuiltStage(*c.frames[0], a, kPreLoopFilterStage, c.frames[0]->chromaFormatIdc).luma;
  EXPECT_EQ(preLoopFilter.at(0, 0), 0x40);    // first pcm sample
  EXPECT_EQ(preLoopFilter.at(15, 15), 0xBF);  // sample 255
}

// The field decoding flag a pair without one of its own takes (7.4.4): the left pair's, else
// the upper pair's, else frame.
uint8_t InferredFieldFlag(const std::vector<MbRecord>& mbs, const MbRecord& top) {
  if (top.availA) return mbs[top.addrA].mbField;
  return top.availB ? mbs[top.addrB].mbField : 0;
}

// A skipped top macroblock of an MBAFF pair takes the field decoding flag that the coded
// bottom macroblock carries, decoded ahead from a copy of the arithmetic decoder; the bottom
// decodes it again in its turn. Both macroblocks of every pair end up with one flag, and the
// fixture holds pairs where the look-ahead changes the flag from the inferred one (its frames
// match the reference decoder in the oracle table).
TEST(CabacMbaff, SkippedTopMacroblockTakesTheFieldFlagOfItsBottom) {
  const Capture c = DecodeFixture("cabac_mbaff_fields");
  ASSERT_FALSE(c.frames.empty());
  int fieldPairs = 0;
  int lookAheadChanges = 0;
  for (const auto& frame : c.frames) {
    const std::vector<MbRecord>& mbs = frame->analysis->mbRecords;
    for (size_t t = 0; t + 1 < mbs.size(); t += 2) {
      const MbRecord& top = mbs[t];
      const MbRecord& bottom = mbs[t + 1];
      EXPECT_EQ(top.mbField, bottom.mbField)
          << "picture " << frame->analysis->decodingNumber << " pair " << t / 2;
      fieldPairs += top.mbField;
      lookAheadChanges +=
          top.skipFlag && !bottom.skipFlag && top.mbField != InferredFieldFlag(mbs, top);
    }
  }
  EXPECT_GT(fieldPairs, 100);
  EXPECT_GT(lookAheadChanges, 0);
}

// A picture of 2 x 2 macroblocks in one slice, or one row of two MBAFF pairs. The macroblock
// under test is the last one (address 3) with A = 2 and B = 1; in the MBAFF picture it is the
// top macroblock (address 2) of the right pair, with the left pair (0, 1) as A and no B.
struct Neighbourhood {
  explicit Neighbourhood(bool mbaff) : records(4) {
    slice.mbaff = mbaff;
    picture.blocksPerRow = 8;
    picture.motion.resize(64);
    layer.slice = &slice;
    layer.pic.records = records.data();
    layer.pic.grid = {records.data(), 2, 4, mbaff};
    layer.pic.picture = &picture;
    for (int addr = 0; addr < 4; ++addr) {
      records[addr].addr = addr;
      records[addr].mbType = kMb16x16;
    }
    SetNeighbourAddresses(current(), layer.pic.grid);
  }
  MbRecord& current() { return records[slice.mbaff ? 2 : 3]; }
  MbRecord& left() { return records[slice.mbaff ? 0 : 2]; }
  MbRecord& above() { return records[1]; }
  // ref_idx of list `list` at 4x4 block (x4, y4) of macroblock `addr`.
  void SetRefIdx(const MbRecord& mb, int list, int x4, int y4, int refIdx) {
    const MbPosition p = PositionOf(layer.pic.grid, mb.addr);
    picture.mbMotion(p.mbX, p.mbY)[y4 * picture.blocksPerRow + x4].refIdx[list] =
        static_cast<int8_t>(refIdx);
  }
  void NoNeighbours() { current().availA = current().availB = 0; }

  std::vector<MbRecord> records;
  DecodedPicture picture;
  MbSliceParams slice;
  MbLayer layer;
};

struct CbfCase {
  const char* name;
  void (*setup)(Neighbourhood&);
  int kind;
  int plane;
  int bx, by;
  int expected;  // condTermFlagA + 2 * condTermFlagB
};

class CodedBlockFlagCtxIncTest : public testing::TestWithParam<CbfCase> {};

TEST_P(CodedBlockFlagCtxIncTest, ComesFromTheNeighbouringBlocks) {
  const CbfCase& c = GetParam();
  Neighbourhood n(false);
  n.current().mbType = kMbIntra4x4;
  n.current().cbp = 0x2F;
  c.setup(n);
  EXPECT_EQ(CodedBlockFlagCtxInc(n.layer, n.current(), c.kind, c.plane, c.bx, c.by), c.expected);
}

// Luma 4x4 block (0, 0) has A at block (3, 0) of the left macroblock (8x8 quadrant 1) and B
// at block (0, 3) of the upper one (quadrant 2).
INSTANTIATE_TEST_SUITE_P(
    Cases, CodedBlockFlagCtxIncTest,
    testing::Values(
        CbfCase{"UnavailableCountsOneForIntra", [](Neighbourhood& n) { n.NoNeighbours(); },
                kResidualLuma4x4, 0, 0, 0, 3},
        CbfCase{"UnavailableCountsZeroForInter",
                [](Neighbourhood& n) {
                  n.NoNeighbours();
                  n.current().mbType = kMb16x16;
                },
                kResidualLuma4x4, 0, 0, 0, 0},
        CbfCase{"PcmCountsOneSkippedZero",
                [](Neighbourhood& n) {
                  n.left().mbType = kMbIpcm;
                  n.left().cbp = -1;
                  n.above().mbType = kMbSkipOrDirect;
                  n.above().skipFlag = 1;
                  n.above().nzBits[0] = ~0ull;
                },
                kResidualLuma4x4, 0, 0, 0, 1},
        CbfCase{"FlagsOfTheAdjacentBlocks",
                [](Neighbourhood& n) {
                  n.left().cbp = 0x02;
                  n.left().nzBits[0] = 1ull << 3;
                  n.above().cbp = 0x04;
                  n.above().nzBits[0] = 1ull << 12;
                },
                kResidualLuma4x4, 0, 0, 0, 3},
        CbfCase{"UncodedQuadrantCountsZero",
                [](Neighbourhood& n) {
                  n.left().cbp = 0x0D;
                  n.left().nzBits[0] = ~0ull;
                  n.above().cbp = 0x0B;
                  n.above().nzBits[0] = ~0ull;
                },
                kResidualLuma4x4, 0, 0, 0, 0},
        CbfCase{"InnerNeighboursAreBlocksOfTheMacroblock",
                [](Neighbourhood& n) { n.current().nzBits[0] = 1ull << 4; },  // block (0, 1)
                kResidualLuma4x4, 0, 1, 1, 1},
        CbfCase{"Transform8x8NeighbourCountsOneOutside444",
                [](Neighbourhood& n) {
                  n.left().cbp = 0x02;
                  n.left().transform8x8 = 1;
                  n.above().cbp = 0x04;
                  n.above().transform8x8 = 1;
                },
                kResidualLuma4x4, 0, 0, 0, 3},
        CbfCase{"Transform8x8NeighbourIn444UsesIts8x8Flag",
                [](Neighbourhood& n) {
                  n.slice.chromaArrayType = 3;
                  n.left().cbp = 0x02;
                  n.left().transform8x8 = 1;
                  n.above().cbp = 0x04;
                  n.above().transform8x8 = 1;
                  n.above().nzBits8x8[0] = 1 << 2;
                },
                kResidualLuma4x4, 0, 0, 0, 2},
        CbfCase{"Luma8x8NextTo4x4TransformCountsZero",
                [](Neighbourhood& n) {
                  n.slice.chromaArrayType = 3;
                  n.left().cbp = 0x02;
                  n.left().nzBits[0] = ~0ull;
                  n.above().cbp = 0x04;
                  n.above().transform8x8 = 1;
                  n.above().nzBits8x8[0] = 1 << 2;
                },
                kResidualLuma8x8, 0, 0, 0, 2},
        CbfCase{"CbOf444UsesItsOwnFlags",
                [](Neighbourhood& n) {
                  n.slice.chromaArrayType = 3;
                  n.left().cbp = 0x02;
                  n.left().nzBits[1] = 1ull << 3;
                  n.above().cbp = 0x04;
                  n.above().nzBits[0] = 1ull << 12;
                },
                kResidualLuma4x4, 1, 0, 0, 1},
        CbfCase{"LumaDcOnlyFromIntra16x16",
                [](Neighbourhood& n) {
                  n.current().mbType = kMbIntra16x16;
                  n.left().mbType = kMbIntra16x16;
                  n.left().nzBits[0] = 1ull << kCbfDcBit;
                  n.above().mbType = kMbIntra4x4;
                  n.above().nzBits[0] = 1ull << kCbfDcBit;
                },
                kResidualLumaDc, 0, 0, 0, 1},
        CbfCase{"ChromaDcNeedsCodedChroma",
                [](Neighbourhood& n) {
                  n.left().cbp = 0x10;
                  n.left().nzBits[1] = 1ull << kCbfDcBit;
                  n.above().cbp = 0x0F;
                  n.above().nzBits[1] = 1ull << kCbfDcBit;
                },
                kResidualChromaDc, 1, 0, 0, 1},
        CbfCase{"ChromaAcNeedsChromaAc",  // A at block (1, 0), B at block (0, 1)
                [](Neighbourhood& n) {
                  n.left().cbp = 0x20;
                  n.left().nzBits[2] = 1ull << 1;
                  n.above().cbp = 0x10;
                  n.above().nzBits[2] = 1ull << 2;
                },
                kResidualChromaAc, 2, 0, 0, 1}),
    [](const testing::TestParamInfo<CbfCase>& info) { return std::string(info.param.name); });

struct MotionCase {
  const char* name;
  bool mbaff;
  void (*setup)(Neighbourhood&);
  int list;
  int partitionBx, partitionBy;
  int expected;
};

class RefIdxCtxIncTest : public testing::TestWithParam<MotionCase> {};

TEST_P(RefIdxCtxIncTest, CountsNeighbourPartitionsWithALaterReference) {
  const MotionCase& c = GetParam();
  Neighbourhood n(c.mbaff);
  c.setup(n);
  n.layer.partitionBx = c.partitionBx;
  n.layer.partitionBy = c.partitionBy;
  EXPECT_EQ(RefIdxCtxInc(n.layer, n.current(), c.list), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefIdxCtxIncTest,
    testing::Values(MotionCase{"LeftZeroAboveOne", false,
                               [](Neighbourhood& n) {
                                 n.SetRefIdx(n.left(), 0, 3, 0, 0);
                                 n.SetRefIdx(n.above(), 0, 0, 3, 1);
                               },
                               0, 0, 0, 2},
                    MotionCase{"IntraSkippedAndDirectCountZero", false,
                               [](Neighbourhood& n) {
                                 n.left().mbType = kMb8x8;
                                 n.left().subType[1] = kSubDirect;
                                 n.SetRefIdx(n.left(), 0, 3, 0, 2);
                                 n.above().mbType = kMbSkipOrDirect;
                                 n.above().skipFlag = 1;
                                 n.SetRefIdx(n.above(), 0, 0, 3, 2);
                               },
                               0, 0, 0, 0},
                    MotionCase{"UnusedListCountsZero", false,
                               [](Neighbourhood& n) {
                                 n.SetRefIdx(n.left(), 0, 3, 0, 3);
                                 n.SetRefIdx(n.above(), 1, 0, 3, 1);
                               },
                               1, 0, 0, 2},
                    MotionCase{"PartitionInsideTheMacroblock",
                               false,  // right 8x16 half: A is the left half
                               [](Neighbourhood& n) { n.SetRefIdx(n.current(), 0, 1, 0, 1); }, 0, 2,
                               0, 1},
                    MotionCase{"FieldNeighbourOfAFrameMacroblockNeedsTwo", true,
                               [](Neighbourhood& n) {
                                 n.left().mbField = n.records[1].mbField = 1;
                                 n.SetRefIdx(n.left(), 0, 3, 0, 1);
                               },
                               0, 0, 0, 0},
                    MotionCase{"FieldNeighbourOfAFrameMacroblockWithTwo", true,
                               [](Neighbourhood& n) {
                                 n.left().mbField = n.records[1].mbField = 1;
                                 n.SetRefIdx(n.left(), 0, 3, 0, 2);
                               },
                               0, 0, 0, 1}),
    [](const testing::TestParamInfo<MotionCase>& info) { return std::string(info.param.name); });

struct MvdCase {
  const char* name;
  bool currentField;
  bool leftField;
  int component;
  int expected;
};

class AbsMvdSumTest : public testing::TestWithParam<MvdCase> {};

// Left neighbour mvd (-6, 5), upper neighbour (unavailable in the MBAFF row) (3, -4).
TEST_P(AbsMvdSumTest, AddsTheNeighboursScaledBetweenFrameAndField) {
  const MvdCase& c = GetParam();
  const bool mbaff = c.currentField || c.leftField;
  Neighbourhood n(mbaff);
  n.current().mbField = c.currentField;
  n.left().mbField = n.records[1].mbField = c.leftField;
  n.left().mvd[0][0][3][0] = -6;
  n.left().mvd[0][0][3][1] = 5;
  n.above().mvd[0][3][0][0] = 3;
  n.above().mvd[0][3][0][1] = -4;
  EXPECT_EQ(AbsMvdSum(n.layer, n.current(), 0, c.component), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AbsMvdSumTest,
    testing::Values(MvdCase{"FrameHorizontal", false, false, 0, 9},
                    MvdCase{"FrameVertical", false, false, 1, 9},
                    MvdCase{"FieldNeighbourOfFrameDoubles", false, true, 1, 10},
                    MvdCase{"FrameNeighbourOfFieldHalves", true, false, 1, 2},
                    MvdCase{"HorizontalIsNotScaled", true, false, 0, 6}),
    [](const testing::TestParamInfo<MvdCase>& info) { return std::string(info.param.name); });

TEST(CabacMacroblockCtxInc, WholeMacroblockElementsCountTheirNeighbours) {
  Neighbourhood n(false);
  n.left().mbType = kMbIntra4x4;
  n.left().chromaPredMode = 2;
  n.left().transform8x8 = 1;
  n.above().mbType = kMbSkipOrDirect;
  n.above().skipFlag = 1;
  EXPECT_EQ(MbSkipFlagCtxInc(n.layer, n.current()), 1);           // A coded
  EXPECT_EQ(MbTypeICtxInc(n.layer, n.current()), 1);              // B not I_NxN
  EXPECT_EQ(MbTypeBCtxInc(n.layer, n.current()), 1);              // A neither skip nor direct
  EXPECT_EQ(IntraChromaPredModeCtxInc(n.layer, n.current()), 1);  // A intra with mode 2
  EXPECT_EQ(TransformSize8x8FlagCtxInc(n.layer, n.current()), 1);

  n.left().mbType = kMbIpcm;
  n.above().skipFlag = 0;  // B_Direct_16x16
  EXPECT_EQ(MbSkipFlagCtxInc(n.layer, n.current()), 2);
  EXPECT_EQ(MbTypeBCtxInc(n.layer, n.current()), 1);
  EXPECT_EQ(IntraChromaPredModeCtxInc(n.layer, n.current()), 0);  // I_PCM counts 0

  n.NoNeighbours();
  EXPECT_EQ(MbSkipFlagCtxInc(n.layer, n.current()), 0);
  EXPECT_EQ(MbTypeICtxInc(n.layer, n.current()), 0);
}

TEST(CabacMacroblockCtxInc, FieldDecodingFlagCountsFieldPairs) {
  Neighbourhood n(true);
  EXPECT_EQ(FieldDecodingFlagCtxInc(n.layer, n.current()), 0);
  n.left().mbField = 1;
  EXPECT_EQ(FieldDecodingFlagCtxInc(n.layer, n.current()), 1);
}

TEST(CabacMacroblockCtxInc, CodedBlockPatternTermsOfPcmAndPartlyCodedNeighbours) {
  Neighbourhood n(false);
  n.left().mbType = kMbIpcm;
  n.left().cbp = -1;
  n.above().cbp = 0x24;  // lower left 8x8 coded, lower right not; chroma DC and AC
  const CbpNeighbourTerms t = CodedBlockPatternTerms(n.layer, n.current());
  EXPECT_EQ(t.lumaA[0] + t.lumaA[1], 0);  // I_PCM: as coded
  EXPECT_EQ(t.lumaB[0], 0);
  EXPECT_EQ(t.lumaB[1], 1);
  EXPECT_EQ(t.chromaA[0] + t.chromaA[1], 2);
  EXPECT_EQ(t.chromaB[0] + t.chromaB[1], 2);

  n.above().skipFlag = 1;
  n.above().cbp = 0;
  const CbpNeighbourTerms skipped = CodedBlockPatternTerms(n.layer, n.current());
  EXPECT_EQ(skipped.lumaB[0] + skipped.lumaB[1], 2);  // skipped: not coded
  EXPECT_EQ(skipped.chromaB[0] + skipped.chromaB[1], 0);
}

}  // namespace
}  // namespace kelo
