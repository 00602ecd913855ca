// CABAC macroblock parsing: the bit accounting of whole slices on encoder output, and the
// context index increments taken from neighbouring macroblocks and blocks.
#include <gtest/gtest.h>

#include <bit>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "macroblock/cabac_neighbour_ctx.h"

namespace kelo {
namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct Capture final : DecoderListener {
  std::vector<NalEvent> events;
  std::vector<std::shared_ptr<DecodedPicture>> frames;
  void OnNalEvent(const NalEvent& e) override { events.push_back(e); }
  void OnPictureOutput(const OutputFrame& f) override { frames.push_back(f.frame); }
};

class CabacSliceBitsTest : public testing::TestWithParam<const char*> {};

// The arithmetic decoder takes 9 bits at the byte boundary behind the slice header, so the
// first macroblock of a slice starts 9 bits behind it. At end_of_slice_flag 1 the last bit it
// has taken is the rbsp_stop_one_bit, which x264 follows with a few bits of its own flush
// (less than two bytes) before the alignment zeros: the macroblocks end at the last one bit
// of the slice or shortly before it.
TEST_P(CabacSliceBitsTest, MacroblocksTakeTheSliceDataUpToTheStopBit) {
  const std::string path = std::string(KELO_TEST_DATA) + "/streams/" + GetParam() + ".264";
  const std::vector<uint8_t> file = ReadFile(path);
  ASSERT_FALSE(file.empty()) << path;
  Capture c;
  SilentReporter reporter;
  {
    Decoder decoder(c, reporter);
    decoder.Open(path, 0, nullptr);
    for (int status = decoder.readNextSlice(); status != kEndOfStream;)
      status = decoder.decodeNextPicture();
    decoder.flush();
  }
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

}  // namespace
}  // namespace kelo
