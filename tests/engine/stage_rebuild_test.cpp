// The Pre-LoopFilter, Predicted and Residual stages as the accessors show them, for every
// picture and field of a stream, against checksums taken from a decoder that wrote every stage
// plane while decoding: the rebuilt stages hold the same samples. Damaged variants (bytes
// flipped at fixed distances) cover macroblocks whose decoding fails half-way and macroblocks
// no slice decodes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/accessors.h"
#include "engine/session.h"
#include "tests/support/temp_dir.h"

namespace kelo {
namespace {

uint64_t Mix(uint64_t h, uint64_t v) {
  return (h ^ v) * 1099511628211ull;
}

uint64_t MixView(uint64_t h, const PictureView& v) {
  for (int y = 0; y < v.height && v.luma; ++y)
    for (int x = 0; x < v.width; ++x) h = Mix(h, v.luma[y * v.stride + x]);
  for (const Sample* plane : v.chroma)
    for (int y = 0; y < v.chromaHeight && plane; ++y)
      for (int x = 0; x < v.chromaWidth; ++x) h = Mix(h, plane[y * v.chromaStride + x]);
  return h;
}

// The stream with every `every`-th byte from offset 300 on flipped (none for 0).
std::string Damaged(const std::string& file, int every) {
  const std::string path = std::string(KELO_TEST_DATA) + "/" + file;
  if (every == 0) return path;
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes(std::istreambuf_iterator<char>(in), {});
  for (size_t i = 300; i < bytes.size(); i += static_cast<size_t>(every)) bytes[i] ^= 0x5A;
  const std::string out = ProgramTempDir() + "/damaged_" + std::to_string(every) + "_" +
                          file.substr(file.rfind('/') + 1);
  std::ofstream(out, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return out;
}

// Stages 1 to 3 of every picture and of its field records, then the Pre-LoopFilter samples
// of every macroblock of the picture with their return value.
uint64_t StageChecksum(const std::string& path) {
  AnalysisSession s;
  if (!s.Open(path, 0, "/dev/null")) return 0;
  uint64_t h = 14695981039346656037ull;
  std::vector<int> block(769);
  for (int step = 0; step < 400; ++step) {
    const int status = s.NextPicture();
    if (status == 0 || status == 1) {
      if (s.current() == nullptr) break;
      for (int sel : {0, 2, 3})
        for (int stage = kStagePreLoopFilter; stage <= kStageResidual; ++stage)
          h = MixView(Mix(h, stage), EngineGetView(&s, stage, sel));
      const PictureView final = EngineGetView(&s, kStageFinal, 0);
      for (int y = 0; y < final.height; y += 16) {
        for (int x = 0; x < final.width; x += 16) {
          h = Mix(h, EngineGetMbSamples(&s, x, y, kStagePreLoopFilter, 0, block.data()));
          for (int v : block) h = Mix(h, static_cast<uint64_t>(v));
        }
      }
    }
    if (status == 1) break;
  }
  return h;
}

struct StageCase {
  const char* file;
  int damageEvery;  // 0: the stream as it is
  uint64_t expected;
};

class RebuiltStages : public testing::TestWithParam<StageCase> {};

TEST_P(RebuiltStages, EqualTheStagesCapturedWhileDecoding) {
  const StageCase& c = GetParam();
  EXPECT_EQ(StageChecksum(Damaged(c.file, c.damageEvery)), c.expected)
      << c.file << " damaged every " << c.damageEvery;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, RebuiltStages,
    testing::Values(StageCase{"streams/intra_4x4.264", 0, 0x64598ab4ea26c1a9ull},
                    StageCase{"streams/cabac_8x8_cqm.264", 0, 0xbbd69da444bac6f9ull},
                    StageCase{"streams/b_spatial_8x8.264", 0, 0x8b0933996fb20e96ull},
                    StageCase{"streams/cabac_422.264", 0, 0xb94cc4bdb0fb5cdcull},
                    StageCase{"streams/cabac_444_8x8.264", 0, 0xde188b781fed996bull},
                    StageCase{"streams/cabac_444_lossless.264", 0, 0x4dfebc43ba7c3646ull},
                    StageCase{"streams/lossless.264", 0, 0xda65691d5b728f97ull},
                    StageCase{"streams/cabac_pcm.264", 0, 0x5dc1f4767f692111ull},
                    StageCase{"streams/gray.264", 0, 0xd7288687e1aabd78ull},
                    StageCase{"streams/cabac_mbaff_422.264", 0, 0xc075b8b96205c2cfull},
                    StageCase{"streams/mbaff_bff_8x8.264", 0, 0x31dea2ecb2fe679eull},
                    StageCase{"streams/cabac_mbaff_fields.264", 0, 0x9fe39f65d3666ae8ull},
                    StageCase{"concealment/mbaff_picture_without_slice.264", 0,
                              0x5db752e212c59733ull},
                    StageCase{"concealment/static_slices4.264", 0, 0x34a66e4398846de3ull},
                    StageCase{"streams/cabac_8x8_cqm.264", 397, 0x37deefc7ad40e06aull},
                    StageCase{"streams/cabac_mbaff.264", 211, 0x9a38392d33e45413ull},
                    StageCase{"streams/intra_4x4.264", 503, 0x04c31403cc1180e4ull},
                    StageCase{"streams/mbaff_tff.264", 307, 0x5a455b1094e85a77ull},
                    StageCase{"streams/yuv444.264", 401, 0xd6147c342c853c04ull}));

// A 10-bit stream without deblocking at a low QP, whose coefficients exceed 16 bits: the
// rebuilt Pre-LoopFilter stage of every macroblock equals the final picture, and the Residual
// stage is centred on 512.
TEST(RebuiltWideStages, PreLoopFilterEqualsTheUndeblockedPicture) {
  AnalysisSession s;
  ASSERT_EQ(s.Open(std::string(KELO_TEST_DATA) + "/wide/nodeblock_low_qp.264", 0,
                   (ProgramTempDir() + "/wide_stages_sei.txt").c_str()),
            1);
  int pictures = 0;
  while (s.NextPicture() == 0) {
    ++pictures;
    std::vector<int> final(769), before(769), residual(769);
    for (int y = 0; y < 144; y += 16) {
      for (int x = 0; x < 176; x += 16) {
        ASSERT_EQ(EngineGetMbSamples(&s, x, y, kStageFinal, 0, final.data()), 1);
        // 2: the samples, and the filter is off for the macroblock.
        ASSERT_EQ(EngineGetMbSamples(&s, x, y, kStagePreLoopFilter, 0, before.data()), 2);
        ASSERT_EQ(std::vector<int>(final.begin(), final.begin() + 768),
                  std::vector<int>(before.begin(), before.begin() + 768))
            << "picture " << pictures << " macroblock " << x / 16 << "," << y / 16;
      }
    }
    const PictureView r = EngineGetView(&s, kStageResidual, 0);
    ASSERT_NE(r.wideLuma, nullptr);
    int64_t sum = 0;
    for (int y = 0; y < r.height; ++y)
      for (int x = 0; x < r.width; ++x) sum += r.wideLuma[y * r.stride + x];
    EXPECT_NEAR(static_cast<double>(sum) / (r.width * r.height), 512, 64);
  }
  EXPECT_EQ(pictures, 3);
}

}  // namespace
}  // namespace kelo
