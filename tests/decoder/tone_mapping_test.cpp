// A tone mapping SEI is taken over by the picture that starts after it, with its own copy of the
// look-up table; the next picture, without a message of its own, has none.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/support/decode_frames.h"
#include "tests/support/stream_writer.h"

namespace kelo {
namespace {

using test::RbspWriter;

// SEI with one tone mapping message: id 5, coded and target depth 8, model 0 (linear from coded
// value 64 to 191, clipped outside).
std::vector<uint8_t> ToneMappingSei() {
  RbspWriter payload;
  payload.Ue(5);           // tone_map_id
  payload.Flag(false);     // tone_map_cancel_flag
  payload.Ue(0);           // tone_map_repetition_period
  payload.Bits(8, 8);      // coded_data_bit_depth
  payload.Bits(8, 8);      // target_bit_depth
  payload.Ue(0);           // tone_map_model_id
  payload.Bits(64, 32);    // min_value
  payload.Bits(191, 32);   // max_value
  payload.TrailingBits();  // bit_equal_to_one and alignment
  std::vector<uint8_t> sei = {23, static_cast<uint8_t>(payload.bytes().size())};
  sei.insert(sei.end(), payload.bytes().begin(), payload.bytes().end());
  sei.push_back(0x80);  // rbsp_trailing_bits
  return sei;
}

TEST(ToneMapping, ThePictureAfterTheMessageKeepsItsTable) {
  test::StreamWriter writer({});
  writer.WriteParameterSets();
  std::vector<uint8_t> stream = writer.stream();
  test::AppendNalUnit(stream, 0, 6, ToneMappingSei());
  const size_t before = writer.stream().size();
  writer.WriteIdrPicture({{}});
  writer.WriteIdrPicture({{}});
  stream.insert(stream.end(), writer.stream().begin() + static_cast<std::ptrdiff_t>(before),
                writer.stream().end());

  const auto frames = test::DecodeFrames(test::SaveStream(stream, "tone_mapping.264"));
  ASSERT_EQ(frames.size(), 2u);
  const DecodedPicture& first = *frames[0];
  EXPECT_TRUE(first.toneMappingPresent);
  EXPECT_EQ(first.toneMapId, 5);
  EXPECT_EQ(first.toneMappingBitDepth, 8);
  ASSERT_EQ(first.toneMappingTable.size(), 256u);
  // (v - 64) * 255 / 127 between the two ends.
  EXPECT_EQ(first.toneMappingTable[0], 0);
  EXPECT_EQ(first.toneMappingTable[64], 0);
  EXPECT_EQ(first.toneMappingTable[128], 128);
  EXPECT_EQ(first.toneMappingTable[191], 255);
  EXPECT_EQ(first.toneMappingTable[255], 255);

  const DecodedPicture& second = *frames[1];
  EXPECT_FALSE(second.toneMappingPresent);
  EXPECT_TRUE(second.toneMappingTable.empty());
}

}  // namespace
}  // namespace kelo
