// Going back inside a long GOP: the seek decodes forward from the IDR picture without making
// the pictures on the way current, and every picture that becomes current afterwards shows
// exactly what it showed the first time, stage planes and coefficients included.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "decoder/nal_event.h"
#include "engine/accessors.h"
#include "engine/session.h"
#include "tests/support/external_tools.h"
#include "tests/support/temp_dir.h"

namespace kelo {
namespace {

constexpr int kPictures = 96;

// kPictures pictures of 176x144 in one GOP (a single IDR picture), CABAC, B pictures used
// for reference; made at test time.
std::string MakeStream(const std::string& dir) {
  const std::string out = dir + "/one_gop.264";
  const std::string command =
      "ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=size=176x144:rate=25 -frames:v " +
      std::to_string(kPictures) +
      " -pix_fmt yuv420p -f rawvideo - | x264 --quiet --no-progress --threads 1 "
      "--input-res 176x144 --fps 25 --keyint 250 --min-keyint 250 --no-scenecut --bframes 2 "
      "--ref 2 -o " +
      out + " - 2>/dev/null";
  return RunTool(command) ? out : std::string();
}

uint64_t Mix(uint64_t h, int64_t v) {
  return (h ^ static_cast<uint64_t>(v)) * 1099511628211ull;
}

uint64_t ViewHash(const PictureView& v) {
  uint64_t h = 14695981039346656037ull;
  for (int y = 0; y < v.height && v.luma; ++y)
    for (int x = 0; x < v.width; ++x) h = Mix(h, v.luma[y * v.stride + x]);
  for (const Sample* plane : v.chroma)
    for (int y = 0; y < v.chromaHeight && plane; ++y)
      for (int x = 0; x < v.chromaWidth; ++x) h = Mix(h, plane[y * v.chromaStride + x]);
  return h;
}

// Every field of a macroblock's information (field by field: the struct has padding).
uint64_t MixMbInfo(uint64_t h, const MbInfo& m) {
  for (int64_t v : {int64_t{m.mbX},
                    int64_t{m.mbY},
                    int64_t{m.sliceNum},
                    int64_t{m.sliceType},
                    int64_t{m.fieldBits},
                    int64_t{m.cbp},
                    int64_t{m.rawMbType},
                    int64_t{m.mbType},
                    int64_t{m.numMbPart},
                    int64_t{m.mbPartWidth},
                    int64_t{m.mbPartHeight},
                    int64_t{m.mbPartPredMode[0]},
                    int64_t{m.mbPartPredMode[1]},
                    int64_t{m.cbpChroma},
                    int64_t{m.cbpLuma},
                    int64_t{m.bits},
                    m.bitPosition,
                    int64_t{m.qp},
                    int64_t{m.qpCb},
                    int64_t{m.qpCr},
                    int64_t{m.lfDisableIdc},
                    int64_t{m.intra16x16PredMode},
                    int64_t{m.chromaPredMode}})
    h = Mix(h, v);
  for (const auto& row : m.intraModes)
    for (int mode : row) h = Mix(h, mode);
  for (int list = 0; list < 2; ++list) {
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) {
        h = Mix(h, m.mv[list][y][x][0]);
        h = Mix(h, m.mv[list][y][x][1]);
        const MbRefInfo& ref = m.ref[list][y][x];
        for (int v : {ref.poc, ref.decodingNumber, ref.refIdx, ref.ownDecodingNumber})
          h = Mix(h, v);
      }
    }
  }
  for (const MbQuadrantInfo& q : m.quadrant)
    for (int v :
         {q.numSubMbPart, q.rawSubMbType, q.subMbPredMode, q.subMbPartWidth, q.subMbPartHeight})
      h = Mix(h, v);
  return h;
}

// Everything of the current picture the accessors show that depends on its analysis capture.
struct Shown {
  int outputNumber = 0;
  int decodingNumber = 0;
  uint64_t stages[4] = {};  // Final, Pre-LoopFilter, Predicted, Residual
  uint64_t coefficients = 0;
  uint64_t records = 0;  // MbInfo of every macroblock

  bool operator==(const Shown&) const = default;
};

Shown Look(const AnalysisSession& s) {
  Shown shown;
  shown.outputNumber = s.current()->outputNumber;
  shown.decodingNumber = s.current()->decodingNumber;
  for (int stage = kStageFinal; stage <= kStageResidual; ++stage)
    shown.stages[stage] = ViewHash(EngineGetView(&s, stage, 0));
  uint64_t c = 14695981039346656037ull;
  uint64_t r = c;
  std::vector<int> block(769);
  for (int mbY = 0; mbY < 9; ++mbY) {
    for (int mbX = 0; mbX < 11; ++mbX) {
      EngineGetMbSamples(&s, 16 * mbX, 16 * mbY, kStageCoef, 0, block.data());
      for (int v : block) c = Mix(c, v);
      r = MixMbInfo(r, EngineGetMbInfo(&s, mbX, mbY, 7, 0));
    }
  }
  shown.coefficients = c;
  shown.records = r;
  return shown;
}

constexpr uintmax_t kFrameBytes = 176 * 144 * 3 / 2;

class SeekTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KELO_REQUIRE_TOOLS("ffmpeg", "x264");
    ASSERT_FALSE(dir_.path.empty());
    const std::string stream = MakeStream(dir_.path);
    ASSERT_FALSE(stream.empty()) << "ffmpeg or x264 failed";
    ASSERT_EQ(session_.Open(stream, 0, "/dev/null"), 1);
    ASSERT_EQ(session_.OpenYuvOutput(yuvPath().c_str()), 1);
    while (session_.NextPicture() == 0) {
      first_.push_back(Look(session_));
      positions_.push_back(EngineGetView(&session_, kStageFinal, 0).position);
    }
    ASSERT_EQ(first_.size(), static_cast<size_t>(kPictures));
  }

  std::string yuvPath() const { return dir_.path + "/out.yuv"; }
  // Goes back to `target` as the window's step back does; the first step returns it.
  void SeekTo(int target) {
    session_.Seek(positions_[target - 1], target);
    ASSERT_EQ(session_.NextPicture(), 0);
    ASSERT_EQ(session_.current()->outputNumber, target);
  }

  TempDir dir_;
  AnalysisSession session_;
  std::vector<Shown> first_;
  std::vector<PositionRecord> positions_;
};

TEST_F(SeekTest, PicturesReachedAfterASeekShowWhatTheyShowedBefore) {
  for (const int target : {50, 40, 2, 90, 88}) {
    SeekTo(target);
    for (int n = target; n < target + 6 && n <= kPictures; ++n) {
      if (n > target) {
        ASSERT_EQ(session_.NextPicture(), 0);
      }
      EXPECT_TRUE(Look(session_) == first_[n - 1]) << "target " << target << " picture " << n;
    }
  }
}

// The pictures just before a seek target keep their records in the ring: stepping back once
// more decodes nothing.
TEST_F(SeekTest, TheStepBackAfterASeekIsServedFromTheRing) {
  SeekTo(60);
  const int decoded = session_.decodedCount();
  for (int target = 59; target >= 56; --target) {
    SeekTo(target);
    EXPECT_EQ(session_.decodedCount(), decoded);
    EXPECT_TRUE(Look(session_) == first_[target - 1]) << "picture " << target;
  }
}

TEST_F(SeekTest, OnlyThePicturesThatBecomeCurrentReachTheYuvOutput) {
  EXPECT_EQ(std::filesystem::file_size(yuvPath()), kPictures * kFrameBytes);
  SeekTo(60);
  ASSERT_EQ(session_.NextPicture(), 0);
  EXPECT_EQ(std::filesystem::file_size(yuvPath()), (kPictures + 2) * kFrameBytes);
}

// Stepping back one picture at a time from the end of the GOP, as the window does: every
// picture shows what it showed the first time, and a step that is not served from the ring
// goes on from a restore point, decoding far fewer pictures than from the IDR picture.
TEST_F(SeekTest, StepsBackGoOnFromRestorePointsAndShowWhatTheyShowedBefore) {
  ASSERT_GT(session_.restorePointCount(), 1);
  int decoded = 0;
  session_.SetNalCallback([&decoded](const NalEvent& e) { decoded += e.nalUnitType == 0; });
  const int dpb = session_.DpbSize();
  int restarts = 0;
  for (int target = kPictures - 1; target >= 1; --target) {
    const bool inRing = session_.ring().Find(target, 0) != nullptr;
    decoded = 0;
    SeekTo(target);
    EXPECT_TRUE(Look(session_) == first_[target - 1]) << "picture " << target;
    if (inRing) {
      EXPECT_EQ(decoded, 0) << "picture " << target;
      continue;
    }
    ++restarts;
    // From the IDR picture a step back to picture 80 would decode 80 pictures and more.
    EXPECT_LE(decoded, AnalysisSession::kRestoreInterval + session_.keptBehind() + 4 * dpb + 4)
        << "picture " << target;
  }
  EXPECT_GT(restarts, 2);
}

}  // namespace
}  // namespace kelo
