// Restore points: a picture decoded again from the nearest restore point shows exactly what it
// showed when it was first decoded (samples of every stage, coefficients, macroblock records),
// with a restore point before every picture and no ring behind the target, so that most steps
// back go on from one: on streams of one long GOP with the tools that change the reference
// buffer and the prediction from picture to picture, made at test time.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/accessors.h"
#include "engine/session.h"
#include "tests/support/temp_dir.h"

namespace kelo {
namespace {

uint64_t Mix(uint64_t h, int64_t v) {
  return (h ^ static_cast<uint64_t>(v)) * 1099511628211ull;
}

// Everything of the current picture the accessors show: its numbers, the samples of its four
// stages, and the information and coefficients of every macroblock.
uint64_t Shown(const AnalysisSession& s) {
  uint64_t h =
      Mix(Mix(14695981039346656037ull, s.current()->outputNumber), s.current()->decodingNumber);
  int width = 0, height = 0;
  for (int stage = kStageFinal; stage <= kStageResidual; ++stage) {
    const PictureView v = EngineGetView(&s, stage, 0);
    if (stage == kStageFinal) width = v.width, height = v.height;
    for (int y = 0; y < v.height && v.luma; ++y)
      for (int x = 0; x < v.width; ++x) h = Mix(h, v.luma[y * v.stride + x]);
    for (const Sample* plane : v.chroma)
      for (int y = 0; y < v.chromaHeight && plane; ++y)
        for (int x = 0; x < v.chromaWidth; ++x) h = Mix(h, plane[y * v.chromaStride + x]);
  }
  std::vector<int> block(769);
  for (int mbY = 0; mbY < height / 16; ++mbY) {
    for (int mbX = 0; mbX < width / 16; ++mbX) {
      EngineGetMbSamples(&s, 16 * mbX, 16 * mbY, kStageCoef, 0, block.data());
      for (int v : block) h = Mix(h, v);
      const MbInfo info = EngineGetMbInfo(&s, mbX, mbY, 7, 0);
      const auto* bytes = reinterpret_cast<const unsigned char*>(&info);
      for (size_t i = 0; i < sizeof info; ++i) h = Mix(h, bytes[i]);
    }
  }
  return h;
}

struct StreamCase {
  const char* name;
  const char* options;  // of x264, beyond one GOP of 48 pictures of 176x144
};

const StreamCase kCases[] = {
    {"CabacPyramidWeighted", "--bframes 3 --b-pyramid normal --ref 4 --weightp 2"},
    {"CavlcMultiReference", "--profile baseline --ref 5"},
    {"High8x8TemporalDirect", "--bframes 2 --ref 3 --8x8dct --direct temporal --weightb"},
};

class RestorePointTest : public ::testing::TestWithParam<StreamCase> {
 protected:
  TempDir dir_;
};

TEST_P(RestorePointTest, StepsBackShowWhatTheFirstDecodingShowed) {
  ASSERT_FALSE(dir_.path.empty());
  const std::string stream = dir_.path + "/gop.264";
  const std::string command =
      "ffmpeg -nostdin -loglevel error -f lavfi -i mandelbrot=size=176x144:rate=25 -frames:v 48 "
      "-pix_fmt yuv420p -f rawvideo - | x264 --quiet --no-progress --threads 1 --input-res "
      "176x144 --fps 25 --keyint 250 --min-keyint 250 --no-scenecut " +
      std::string(GetParam().options) + " -o " + stream + " - 2>/dev/null";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "ffmpeg or x264 missing";
  AnalysisSession session;
  session.SetKeptBehind(0);
  session.SetRestoreInterval(1);
  ASSERT_EQ(session.Open(stream, 0, "/dev/null"), 1);
  std::vector<uint64_t> first;
  std::vector<PositionRecord> positions;
  while (session.NextPicture() == 0) {
    first.push_back(Shown(session));
    positions.push_back(EngineGetView(&session, kStageFinal, 0).position);
  }
  ASSERT_EQ(first.size(), 48u);
  EXPECT_GT(session.restorePointCount(), 30);
  for (int target = static_cast<int>(first.size()) - 1; target >= 1; --target) {
    session.Seek(positions[static_cast<size_t>(target - 1)], target);
    ASSERT_EQ(session.NextPicture(), 0) << "picture " << target;
    ASSERT_EQ(session.current()->outputNumber, target);
    EXPECT_EQ(Shown(session), first[static_cast<size_t>(target - 1)]) << "picture " << target;
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, RestorePointTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelo
