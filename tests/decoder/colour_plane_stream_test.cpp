// Separately coded colour planes on streams of the test stream writer: each plane is a
// monochrome picture with its own slices, macroblocks and motion, and lands in its component
// (plane 0 Y, 1 Cb, 2 Cr) of a 4:4:4 picture. The expected samples are known by construction:
// I_PCM samples, copies and whole-sample shifted copies with the edge clamping of inter
// prediction. With deblocking on, each plane must equal the same slices coded as a 4:0:0
// stream and decoded by ffmpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "macroblock/stage_rebuild.h"
#include "records/picture_analysis.h"
#include "tests/support/decode_frames.h"
#include "tests/support/external_tools.h"
#include "tests/support/stream_writer.h"
#include "tests/support/temp_dir.h"

namespace kelo::test {
namespace {

constexpr int kWidthMbs = 5;
constexpr int kHeightMbs = 4;
constexpr int kWidth = 16 * kWidthMbs;
constexpr int kHeight = 16 * kHeightMbs;

struct PicturePlan {
  bool idr = false;
  std::vector<SlicePlan> slices;  // in the order written
  // When given, a non-IDR picture of these macroblocks (I slices with `intra`, else P) written
  // by StreamWriter::WritePicture, the same macroblock in every plane.
  std::vector<MbPlan> mbs;
  bool intra = false;
  int bDirect = -1;  // 0 or 1: a B_Skip picture with temporal or spatial direct prediction
  // With field coding: 0 frame, 1 top field, 2 bottom field; the second field of a frame.
  int structure = 0;
  bool secondField = false;
};

struct PlaneCase {
  const char* name;
  std::vector<PicturePlan> pictures;
};

// The three components of a picture, kWidth x kHeight each.
using Components = std::array<std::vector<uint8_t>, 3>;

// What the decoder must give for each picture, worked out from the slices: I_PCM samples,
// copies of the previous picture and shifted copies (reference positions clamped into the
// picture). Macroblocks that no slice of their plane covers are concealed as a plane missing
// from the whole picture is: 128 in an IDR picture, a copy of the reference otherwise.
std::vector<Components> Expected(const std::vector<PicturePlan>& pictures) {
  std::vector<Components> out;
  for (const PicturePlan& picture : pictures) {
    const Components* ref = out.empty() ? nullptr : &out.back();
    Components cur;
    for (int k = 0; k < 3; ++k)
      cur[k] = picture.idr || !ref ? std::vector<uint8_t>(kWidth * kHeight, 128) : (*ref)[k];
    for (const SlicePlan& s : picture.slices) {
      const int k = s.colourPlaneId;
      const int end = std::min(kWidthMbs * kHeightMbs, s.firstMb + s.mbCount);
      for (int addr = s.firstMb; addr < end; ++addr) {
        for (int i = 0; i < 256; ++i) {
          const int x = 16 * (addr % kWidthMbs) + i % 16, y = 16 * (addr / kWidthMbs) + i / 16;
          uint8_t& sample = cur[k][y * kWidth + x];
          if (picture.idr || s.content == PSliceContent::kPcm) {
            sample = PcmSample(k, x, y, s.pcmSeed);
          } else {
            const int rx = std::clamp(x + s.mvX, 0, kWidth - 1);
            const int ry = std::clamp(y + s.mvY, 0, kHeight - 1);
            sample = (*ref)[k][ry * kWidth + rx];  // kSkip has a zero vector
          }
        }
      }
    }
    out.push_back(std::move(cur));
  }
  return out;
}

void WritePictures(StreamWriter& w, const std::vector<PicturePlan>& pictures) {
  w.WriteParameterSets();
  for (const PicturePlan& p : pictures) {
    w.SetPictureStructure(p.structure, p.secondField);
    if (p.bDirect >= 0) {
      w.WriteBSkipPicture(p.slices, p.bDirect == 1);
    } else if (!p.mbs.empty()) {
      w.WritePicture(p.intra, p.mbs, p.slices);
    } else if (p.idr) {
      w.WriteIdrPicture(p.slices);
    } else {
      w.WritePPicture(p.slices);
    }
  }
}

// The first sample where component k of the picture differs from `expected`, or "".
std::string Compare(const DecodedPicture& p, int k, const std::vector<uint8_t>& expected) {
  const Plane& plane = k == 0 ? p.luma : p.chroma[k - 1];
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (plane.at(x, y) != expected[y * kWidth + x])
        return "component " + std::to_string(k) + " at " + std::to_string(x) + "," +
               std::to_string(y) + ": " + std::to_string(plane.at(x, y)) + " instead of " +
               std::to_string(expected[y * kWidth + x]);
  return "";
}

SlicePlan Pcm(int plane, int firstMb, int mbCount, int seed) {
  SlicePlan s;
  s.colourPlaneId = plane;
  s.firstMb = firstMb;
  s.mbCount = mbCount;
  s.pcmSeed = seed;
  s.content = PSliceContent::kPcm;
  return s;
}

SlicePlan Skip(int plane, int firstMb = 0, int mbCount = 1 << 30) {
  SlicePlan s;
  s.colourPlaneId = plane;
  s.firstMb = firstMb;
  s.mbCount = mbCount;
  return s;
}

SlicePlan Move(int plane, int firstMb, int mbCount, int mvX, int mvY) {
  SlicePlan s = Skip(plane, firstMb, mbCount);
  s.content = PSliceContent::kMove;
  s.mvX = mvX;
  s.mvY = mvY;
  return s;
}

constexpr int kAll = 1 << 30;

PicturePlan Idr(std::vector<SlicePlan> slices) {
  PicturePlan p;
  p.idr = true;
  p.slices = std::move(slices);
  return p;
}
PicturePlan P(std::vector<SlicePlan> slices) {
  PicturePlan p;
  p.slices = std::move(slices);
  return p;
}

// Three planes of different content in one IDR picture.
PicturePlan ThreePlanes() {
  return Idr({Pcm(0, 0, kAll, 1), Pcm(1, 0, kAll, 2), Pcm(2, 0, kAll, 3)});
}

class ColourPlaneStream : public testing::TestWithParam<PlaneCase> {};

TEST_P(ColourPlaneStream, EachPlaneDecodesIntoItsComponent) {
  const PlaneCase& t = GetParam();
  StreamConfig config;
  config.widthMbs = kWidthMbs;
  config.heightMbs = kHeightMbs;
  config.colour = ColourFormat::kSeparatePlanes;
  StreamWriter w(config);
  WritePictures(w, t.pictures);
  const auto frames = DecodeFrames(w.Save(std::string("planes_") + t.name + ".264"));
  const std::vector<Components> expected = Expected(t.pictures);
  ASSERT_EQ(frames.size(), expected.size());
  for (size_t n = 0; n < frames.size(); ++n) {
    const DecodedPicture& f = *frames[n];
    ASSERT_EQ(f.chromaFormatIdc, 3);
    ASSERT_EQ(f.chromaWidth, kWidth);
    ASSERT_EQ(f.chromaHeight, kHeight);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(Compare(f, k, expected[n][k]), "") << "picture " << n;
    // The records are plane 0's: each of its macroblocks carries the number of the plane 0
    // slice that decoded it (slices are numbered in the picture across all planes).
    const std::vector<SlicePlan>& slices = t.pictures[n].slices;
    for (size_t s = 0; s < slices.size(); ++s) {
      if (slices[s].colourPlaneId != 0) continue;
      const int end = std::min(kWidthMbs * kHeightMbs, slices[s].firstMb + slices[s].mbCount);
      for (int addr = slices[s].firstMb; addr < end; ++addr) {
        EXPECT_EQ(f.analysis->mbRecords[addr].sliceNum, static_cast<int>(s)) << "mb " << addr;
        EXPECT_EQ(f.analysis->mbRecords[addr].errFlag, 0) << "mb " << addr;
      }
    }
    // The coefficients of a macroblock hold each plane's as its component: for I_PCM the
    // samples of the plane.
    for (const SlicePlan& s : slices) {
      if (!t.pictures[n].idr && s.content != PSliceContent::kPcm) continue;
      const int addr = s.firstMb;
      const MbCoefficients coef = f.analysis->coefficients.Load(addr);
      for (int i = 0; i < 256; i += 37) {
        const int x = 16 * (addr % kWidthMbs) + i % 16, y = 16 * (addr / kWidthMbs) + i / 16;
        EXPECT_EQ(coef[256 * s.colourPlaneId + i], PcmSample(s.colourPlaneId, x, y, s.pcmSeed))
            << "mb " << addr << " plane " << s.colourPlaneId;
      }
    }
    EXPECT_EQ(f.analysis->sliceHeaders.size(), slices.size()) << "every plane's slices recorded";
    EXPECT_EQ(f.analysis->toolFlags & kToolMonochrome, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ColourPlaneStream,
    testing::Values(
        PlaneCase{"PcmThreePlanes", {ThreePlanes()}},
        // Several slices per plane, plane 2 first, planes interleaved and out of order.
        PlaneCase{"InterleavedSliceOrder",
                  {Idr({Pcm(2, 12, kAll, 3), Pcm(0, 7, kAll, 1), Pcm(1, 0, 9, 2), Pcm(2, 0, 12, 4),
                        Pcm(1, 9, kAll, 5), Pcm(0, 0, 7, 6)})}},
        PlaneCase{"SkipCopiesEachPlane", {ThreePlanes(), P({Skip(1), Skip(2), Skip(0)})}},
        // Each plane moves its own way, partly out of the picture (clamped at the edges);
        // the second P picture moves plane k of the first one again.
        PlaneCase{"PerPlaneMotion",
                  {ThreePlanes(),
                   P({Move(0, 0, kAll, 3, -2), Move(1, 0, kAll, -5, 7), Move(2, 0, kAll, 0, 16)}),
                   P({Move(2, 0, kAll, -1, -1), Move(0, 0, kAll, 2, 0), Move(1, 0, kAll, 0, 3)})}},
        // Within one P picture a plane mixes slices of motion, I_PCM and P_Skip.
        PlaneCase{"MixedSlicesPerPlane",
                  {ThreePlanes(),
                   P({Move(1, 0, 6, 4, 4), Pcm(0, 0, 10, 7), Skip(2, 0, 3), Pcm(1, 6, 8, 8),
                      Move(2, 3, kAll, -16, 0), Move(0, 10, kAll, 1, 1), Skip(1, 14)})}},
        // Damaged: a plane missing from a picture is concealed on its own, the other planes
        // and plane 0's records stay intact: without neighbours spatially as 128 in the IDR
        // picture, as a copy of the plane of the reference in the P picture.
        PlaneCase{"PlaneMissingFromIdr", {Idr({Pcm(0, 0, kAll, 1), Pcm(1, 0, kAll, 2)})}},
        PlaneCase{"PlaneMissingFromP",
                  {ThreePlanes(), P({Move(0, 0, kAll, 2, 2), Move(2, 0, kAll, -2, 0)})}}),
    [](const testing::TestParamInfo<PlaneCase>& i) { return std::string(i.param.name); });

struct OutputCapture final : DecoderListener {
  std::vector<std::shared_ptr<DecodedPicture>> frames;
  void OnPictureOutput(const OutputFrame& f) override { frames.push_back(f.frame); }
};

// Each plane keeps its own motion vectors in its picture while the picture is a reference (later
// pictures predict from it); once output and no longer a reference, the planes are freed.
TEST(ColourPlaneMotion, StaysPerPlaneWhileReferenced) {
  StreamConfig config;
  config.widthMbs = kWidthMbs;
  config.heightMbs = kHeightMbs;
  config.colour = ColourFormat::kSeparatePlanes;
  StreamWriter w(config);
  WritePictures(w, {ThreePlanes(), P({Move(0, 0, kAll, 3, -2), Move(1, 0, kAll, -5, 7), Skip(2)})});
  OutputCapture capture;
  SilentReporter reporter;
  Decoder decoder(capture, reporter);
  decoder.Open(w.Save("planes_motion.264"), 0, nullptr);
  int status = decoder.ReadNextSlice();
  while (status != kEndOfStream) status = decoder.DecodeNextPicture();
  const DecodedPicture* p = nullptr;
  for (int i = 0; i < decoder.dpb().usedSize(); ++i) {
    const DecodedPicture* f = decoder.dpb().buffer(i).frame.get();
    if (f && f->frameNum == 1) p = f;
  }
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->usedForReference);
  const DecodedPicture* planes[3] = {p, p->colourPlanes[0].get(), p->colourPlanes[1].get()};
  ASSERT_NE(planes[1], nullptr);
  ASSERT_NE(planes[2], nullptr);
  const MotionVector expected[3] = {{12, -8}, {-20, 28}, {0, 0}};
  for (int k = 0; k < 3; ++k) {
    const BlockMotion& m = planes[k]->mbMotion(2, 1)[0];
    EXPECT_EQ(m.mv[0].x, expected[k].x) << "plane " << k;
    EXPECT_EQ(m.mv[0].y, expected[k].y) << "plane " << k;
    EXPECT_EQ(m.refIdx[0], 0) << "plane " << k;
  }
  decoder.Flush();
  ASSERT_EQ(capture.frames.size(), 2u);
  for (const auto& f : capture.frames) {
    EXPECT_FALSE(f->usedForReference);
    EXPECT_EQ(f->colourPlanes[0], nullptr) << "freed with the end of its use for reference";
    EXPECT_EQ(f->colourPlanes[1], nullptr);
  }
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Decodes `pictures` written with separate planes and expects plane k of every picture to
// equal the picture ffmpeg decodes from the slices of plane k written as a 4:0:0 stream (an
// oracle for per-plane residual decoding, inter prediction and deblocking with the luma
// filter). Returns the frames decoded.
std::vector<std::shared_ptr<DecodedPicture>> ExpectPlanesEqualMonochromeStreams(
    StreamConfig config, const std::vector<PicturePlan>& pictures, const std::string& name) {
  config.colour = ColourFormat::kSeparatePlanes;
  StreamWriter planes(config);
  WritePictures(planes, pictures);
  const auto frames = DecodeFrames(planes.Save(name + ".264"));
  // Frames, and pairs of fields (each with one bottom field).
  const size_t frameCount = std::count_if(pictures.begin(), pictures.end(),
                                          [](const PicturePlan& p) { return p.structure != 1; });
  EXPECT_EQ(frames.size(), frameCount);
  if (frames.size() != frameCount) return frames;
  config.colour = ColourFormat::kMonochrome;
  const size_t frameSize = kWidth * kHeight;
  for (int k = 0; k < 3; ++k) {
    std::vector<PicturePlan> plane;
    for (const PicturePlan& p : pictures) {
      PicturePlan only = p;
      std::erase_if(only.slices, [k](const SlicePlan& s) { return s.colourPlaneId != k; });
      plane.push_back(only);
    }
    StreamWriter mono(config);
    WritePictures(mono, plane);
    const std::string path = mono.Save(name + "_mono" + std::to_string(k) + ".264");
    const std::string out = path + ".yuv";
    // ffmpeg gives 4:0:0 pictures as 4:2:0 with neutral chroma: the luma of each frame counts.
    // Every frame once, as decoded (field pairs would otherwise be repeated for the frame rate).
    EXPECT_TRUE(RunTool("ffmpeg -nostdin -v error -threads 1 -i '" + path +
                        "' -fps_mode passthrough -f rawvideo -pix_fmt yuv420p -y '" + out +
                        "' </dev/null >/dev/null 2>&1"));
    const std::vector<uint8_t> reference = ReadBytes(out);
    EXPECT_EQ(reference.size(), frames.size() * frameSize * 3 / 2) << "plane " << k;
    for (size_t n = 0; n < frames.size() && (n + 1) * frameSize * 3 / 2 <= reference.size(); ++n) {
      const auto luma = reference.begin() + n * frameSize * 3 / 2;
      const std::vector<uint8_t> expected(luma, luma + frameSize);
      EXPECT_EQ(Compare(*frames[n], k, expected), "") << "picture " << n;
    }
  }
  return frames;
}

StreamConfig DeblockedConfig(int sliceQpDelta, int filterOffsetDiv2) {
  StreamConfig config;
  config.widthMbs = kWidthMbs;
  config.heightMbs = kHeightMbs;
  config.deblock = true;
  config.filterOffsetDiv2 = filterOffsetDiv2;
  config.sliceQpDelta = sliceQpDelta;
  return config;
}

// With deblocking on (high QP, raised offsets, so that the edges between moving, copied and
// I_PCM macroblocks are filtered): per-plane deblocking with the luma filter, per-plane inter
// prediction.
TEST(ColourPlaneDeblocking, EachPlaneEqualsItsMonochromeStreamDecodedByFfmpeg) {
  KELO_REQUIRE_TOOLS("ffmpeg");
  const std::vector<PicturePlan> pictures = {
      ThreePlanes(),
      P({Move(0, 0, 7, 3, -2), Pcm(1, 0, 5, 4), Pcm(0, 7, 6, 5), Move(2, 0, 11, -5, 1), Skip(0, 13),
         Move(1, 5, kAll, 1, 6), Move(2, 11, kAll, 2, -6)}),
      P({Move(2, 0, kAll, 2, 2), Skip(1, 0, 8), Move(0, 0, kAll, -1, 4), Move(1, 8, kAll, 0, -3)})};
  const auto frames =
      ExpectPlanesEqualMonochromeStreams(DeblockedConfig(25, 6), pictures, "planes_deblocked");
  ASSERT_EQ(frames.size(), pictures.size());
  // The filter did change samples of every plane: the deblocked P picture is not the
  // unfiltered prediction, which its Pre-LoopFilter stage keeps in all three components.
  const std::vector<Components> unfiltered = Expected({pictures[0], pictures[1]});
  DecodedPicture preLoopFilter;
  const PictureAnalysis::StagePlanes& stage =
      RebuiltStage(*frames[1], *frames[1]->analysis, kPreLoopFilterStage, 0);
  preLoopFilter.luma = stage.luma;
  preLoopFilter.chroma[0] = stage.chroma[0];
  preLoopFilter.chroma[1] = stage.chroma[1];
  for (int k = 0; k < 3; ++k) {
    EXPECT_NE(Compare(*frames[1], k, unfiltered[1][k]), "") << "plane " << k << " not filtered";
    EXPECT_EQ(Compare(preLoopFilter, k, unfiltered[1][k]), "") << "Pre-LoopFilter stage";
  }
}

// Macroblocks with residual: Intra16x16 with a DC level and P_L0_16x16 with a luma level, next
// to I_PCM and P_Skip, each plane cut into slices its own way (in increasing order within a
// plane, as these profiles require; the planes interleaved), so that every plane has its own
// CAVLC contexts, predictions and coded blocks for the filter.
TEST(ColourPlaneResidual, EachPlaneEqualsItsMonochromeStreamDecodedByFfmpeg) {
  KELO_REQUIRE_TOOLS("ffmpeg");
  std::vector<MbPlan> inter(kWidthMbs * kHeightMbs), intra(kWidthMbs * kHeightMbs);
  for (int a = 0; a < kWidthMbs * kHeightMbs; ++a) {
    MbPlan& m = inter[a];
    m.kind = a % 5 == 3   ? MbPlan::kIntra16x16
             : a % 7 == 5 ? MbPlan::kSkip
             : a == 8     ? MbPlan::kPcm
                          : MbPlan::kInter;
    m.mvdX = (a * 5) % 9 - 4;
    m.mvdY = (a * 3) % 7 - 3;
    m.level = (a * 3) % 17 - 8;
    m.pcmSeed = 9;
    intra[a].kind = a % 6 == 4 ? MbPlan::kPcm : MbPlan::kIntra16x16;
    intra[a].level = (a * 7) % 13 - 6;
    intra[a].pcmSeed = 10;
  }
  const std::vector<PicturePlan> pictures = {
      ThreePlanes(),
      {false, {Skip(2, 0, 12), Skip(0), Skip(1, 0, 9), Skip(2, 12), Skip(1, 9)}, inter, false},
      {false, {Skip(1), Skip(0, 0, 4), Skip(2, 0, 6), Skip(0, 4), Skip(2, 6)}, intra, true}};
  ExpectPlanesEqualMonochromeStreams(DeblockedConfig(8, 2), pictures, "planes_residual");
}

// B_Skip pictures: direct prediction of plane k from the co-located motion of plane k
// (temporal direct scales each plane's own vectors, spatial direct tests each plane's own
// co-located blocks for zero motion), with two reference pictures.
TEST(ColourPlaneDirect, EachPlaneEqualsItsMonochromeStreamDecodedByFfmpeg) {
  KELO_REQUIRE_TOOLS("ffmpeg");
  PicturePlan temporal, spatial;
  temporal.slices = spatial.slices = {Skip(0), Skip(2, 0, 8), Skip(1), Skip(2, 8)};
  temporal.bDirect = 0;
  spatial.bDirect = 1;
  const std::vector<PicturePlan> pictures = {
      ThreePlanes(),
      P({Move(0, 0, 9, 2, -3), Move(1, 0, kAll, -1, 1), Move(2, 0, kAll, 3, 0),
         Move(0, 9, kAll, 0, 0)}),
      temporal,
      P({Move(1, 0, kAll, 0, 0), Move(0, 0, kAll, 1, 0), Move(2, 0, 5, 0, 0), Skip(2, 5)}),
      spatial};
  StreamConfig config = DeblockedConfig(0, 0);
  config.maxNumRefFrames = 2;
  ExpectPlanesEqualMonochromeStreams(config, pictures, "planes_direct");
}

// Field coding: P fields predicting from the fields of a decoded frame (derived pictures without
// planes of their own), a B frame whose co-located picture is a pair of decoded fields, a P
// frame predicting from that pair as a frame.
TEST(ColourPlaneFields, EachPlaneEqualsItsMonochromeStreamDecodedByFfmpeg) {
  KELO_REQUIRE_TOOLS("ffmpeg");
  PicturePlan top = P({Move(1, 0, kAll, 2, 1), Move(0, 0, 6, -1, 2), Move(2, 0, kAll, 0, -2),
                       Move(0, 6, kAll, 3, 0)});
  top.structure = 1;
  PicturePlan bottom = P({Move(0, 0, kAll, 1, -1), Move(2, 0, 4, -3, 0), Move(1, 0, kAll, 0, 2),
                          Move(2, 4, kAll, 2, 2)});
  bottom.structure = 2;
  bottom.secondField = true;
  PicturePlan temporal;
  temporal.slices = {Skip(0), Skip(1), Skip(2)};
  temporal.bDirect = 0;
  const std::vector<PicturePlan> pictures = {
      ThreePlanes(), top, bottom, temporal,
      P({Move(2, 0, kAll, 1, 1), Move(0, 0, kAll, -2, 0), Move(1, 0, kAll, 0, -1)})};
  StreamConfig config = DeblockedConfig(4, 1);
  config.maxNumRefFrames = 2;
  config.fieldCoding = true;
  ExpectPlanesEqualMonochromeStreams(config, pictures, "planes_fields");
}

SlicePlan FieldPairs(SlicePlan s, int every) {
  s.fieldPairEvery = every;
  return s;
}

// MBAFF frames: each plane has its own field and frame macroblock pairs (decoding layout,
// neighbours, deblocking of mixed edges, co-located field motion), next to a pair of fields.
TEST(ColourPlaneMbaff, EachPlaneEqualsItsMonochromeStreamDecodedByFfmpeg) {
  KELO_REQUIRE_TOOLS("ffmpeg");
  // Macroblock pairs: 5 x 2 in a frame.
  const PicturePlan idr = Idr(
      {FieldPairs(Pcm(0, 0, kAll, 1), 2), FieldPairs(Pcm(1, 0, kAll, 2), 3), Pcm(2, 0, kAll, 3)});
  const PicturePlan moved =
      P({FieldPairs(Move(2, 0, kAll, 1, 2), 2), Move(0, 0, 4, -2, 1),
         FieldPairs(Move(0, 4, kAll, 2, -1), 1), FieldPairs(Move(1, 0, kAll, 0, 3), 3)});
  PicturePlan top = P({Move(0, 0, kAll, 1, 1), Move(1, 0, kAll, -1, 0), Move(2, 0, kAll, 0, 1)});
  top.structure = 1;
  PicturePlan bottom = P({Move(2, 0, kAll, 2, 0), Move(0, 0, kAll, 0, -1), Move(1, 0, kAll, 1, 1)});
  bottom.structure = 2;
  bottom.secondField = true;
  PicturePlan temporal;
  temporal.slices = {FieldPairs(Skip(0), 2), Skip(1), FieldPairs(Skip(2), 1)};
  temporal.bDirect = 0;
  const std::vector<PicturePlan> pictures = {idr, moved, top, bottom, temporal};
  StreamConfig config = DeblockedConfig(10, 2);
  config.maxNumRefFrames = 2;
  config.fieldCoding = true;
  config.mbaff = true;
  ExpectPlanesEqualMonochromeStreams(config, pictures, "planes_mbaff");
}

// A stream that changes from separate planes to 4:2:0 and back at IDR pictures: each part
// decodes as if alone.
TEST(ColourPlaneStreamChange, SeparatePlanesEndAndStartAgainAtNewSequences) {
  StreamConfig planes;
  planes.widthMbs = kWidthMbs;
  planes.heightMbs = kHeightMbs;
  planes.colour = ColourFormat::kSeparatePlanes;
  StreamConfig ordinary = planes;
  ordinary.colour = ColourFormat::k420;
  const std::vector<PicturePlan> moving = {ThreePlanes(),
                                           P({Move(0, 0, kAll, 1, 1), Skip(1), Skip(2)})};
  StreamWriter first(planes), second(ordinary), third(planes);
  WritePictures(first, moving);
  second.WriteParameterSets();
  second.WriteIdrPicture({SlicePlan{}});
  second.WriteSkipPicture({SlicePlan{}});
  WritePictures(third, moving);
  const std::string path = ProgramTempDir() + "/planes_change.264";
  std::ofstream out(path, std::ios::binary);
  for (const StreamWriter* w : {&first, &second, &third})
    out.write(reinterpret_cast<const char*>(w->stream().data()),
              static_cast<std::streamsize>(w->stream().size()));
  out.close();
  const auto frames = DecodeFrames(path);
  ASSERT_EQ(frames.size(), 6u);
  const std::vector<Components> expected = Expected(moving);
  for (const size_t n : {0u, 1u, 4u, 5u}) {
    ASSERT_EQ(frames[n]->chromaFormatIdc, 3) << "picture " << n;
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(Compare(*frames[n], k, expected[n % 2][k]), "") << "picture " << n;
  }
  for (const size_t n : {2u, 3u}) {
    const DecodedPicture& f = *frames[n];
    ASSERT_EQ(f.chromaFormatIdc, 1);
    EXPECT_EQ(f.colourPlanes[0], nullptr);
    EXPECT_EQ(f.chroma[1].at(7, 5), PcmSample(2, 7, 5, 0)) << "picture " << n;
    EXPECT_EQ(f.luma.at(70, 40), PcmSample(0, 70, 40, 0)) << "picture " << n;
  }
}

// h264kelo-cli yuv writes such pictures as 4:4:4: Y, Cb and Cr, each of the full size.
TEST(ColourPlaneYuv, WritesThreeFullSizeComponents) {
  const std::vector<PicturePlan> pictures = {ThreePlanes(),
                                             P({Move(1, 0, kAll, 1, 2), Skip(0), Skip(2)})};
  StreamConfig config;
  config.widthMbs = kWidthMbs;
  config.heightMbs = kHeightMbs;
  config.colour = ColourFormat::kSeparatePlanes;
  StreamWriter w(config);
  WritePictures(w, pictures);
  const std::string path = w.Save("planes_cli.264");
  const std::string out = path + ".yuv";
  ASSERT_TRUE(
      RunTool(std::string(KELO_CLI_PATH) + " yuv '" + path + "' -o '" + out + "' 2>/dev/null"));
  const std::vector<uint8_t> yuv = ReadBytes(out);
  const std::vector<Components> expected = Expected(pictures);
  std::vector<uint8_t> wanted;
  for (const Components& c : expected)
    for (const std::vector<uint8_t>& component : c)
      wanted.insert(wanted.end(), component.begin(), component.end());
  ASSERT_EQ(yuv.size(), wanted.size());
  EXPECT_TRUE(yuv == wanted);
}

}  // namespace
}  // namespace kelo::test
