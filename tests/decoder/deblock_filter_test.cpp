// Edge filters (8.7.2.2 to 8.7.2.4): hand-computed sample sets, and a cross check of both edge
// orientations against a plain per-set rendition of the equations.
#include "decoder/deblock_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace kelo {
namespace {

// p0..p3 and q0..q3 of one line.
struct SampleSet {
  std::array<int, 4> p;
  std::array<int, 4> q;
  bool operator==(const SampleSet&) const = default;
};

std::ostream& operator<<(std::ostream& os, const SampleSet& s) {
  os << "p3..p0 " << s.p[3] << ' ' << s.p[2] << ' ' << s.p[1] << ' ' << s.p[0] << " | q0..q3 "
     << s.q[0] << ' ' << s.q[1] << ' ' << s.q[2] << ' ' << s.q[3];
  return os;
}

// The equations of 8.7.2.2 to 8.7.2.4 for one sample set, written out one by one.
SampleSet PlainFilter(const SampleSet& in, int bS, bool chromaStyle, const EdgeThresholds& t) {
  const int p0 = in.p[0], p1 = in.p[1], p2 = in.p[2], p3 = in.p[3];
  const int q0 = in.q[0], q1 = in.q[1], q2 = in.q[2], q3 = in.q[3];
  const int alpha = t.alpha, beta = t.beta;
  const auto clip3 = [](int lo, int hi, int v) { return v < lo ? lo : (v > hi ? hi : v); };
  const auto clip1 = [&](int v) { return clip3(0, 255, v); };
  SampleSet out = in;
  const bool filterSamplesFlag =
      bS != 0 && std::abs(p0 - q0) < alpha && std::abs(p1 - p0) < beta && std::abs(q1 - q0) < beta;
  if (!filterSamplesFlag) return out;
  const int ap = std::abs(p2 - p0);
  const int aq = std::abs(q2 - q0);
  if (bS < 4) {
    const int tc0 = t.tc0[bS];
    const int tc = chromaStyle ? tc0 + 1 : tc0 + (ap < beta ? 1 : 0) + (aq < beta ? 1 : 0);
    const int delta = clip3(-tc, tc, (((q0 - p0) * 4) + (p1 - q1) + 4) >> 3);
    out.p[0] = clip1(p0 + delta);
    out.q[0] = clip1(q0 - delta);
    if (!chromaStyle && ap < beta) {
      out.p[1] = p1 + clip3(-tc0, tc0, (p2 + ((p0 + q0 + 1) >> 1) - (p1 * 2)) >> 1);
    }
    if (!chromaStyle && aq < beta) {
      out.q[1] = q1 + clip3(-tc0, tc0, (q2 + ((p0 + q0 + 1) >> 1) - (q1 * 2)) >> 1);
    }
    return out;
  }
  if (!chromaStyle && ap < beta && std::abs(p0 - q0) < ((alpha >> 2) + 2)) {
    out.p[0] = (p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3;
    out.p[1] = (p2 + p1 + p0 + q0 + 2) >> 2;
    out.p[2] = (2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3;
  } else {
    out.p[0] = (2 * p1 + p0 + q1 + 2) >> 2;
  }
  if (!chromaStyle && aq < beta && std::abs(p0 - q0) < ((alpha >> 2) + 2)) {
    out.q[0] = (p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3;
    out.q[1] = (p0 + q0 + q1 + q2 + 2) >> 2;
    out.q[2] = (2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3;
  } else {
    out.q[0] = (2 * q1 + q0 + p1 + 2) >> 2;
  }
  return out;
}

// Runs sets 0..lines-1 through one edge of a small plane, set k with strength bS[k]: a
// horizontal edge (sets side by side, p3..q3 in rows 0..7) or a vertical one (p3..q3 in
// columns 0..7 of line k). Sets from `lines` on get bS 0.
std::vector<SampleSet> FilterEdge(const std::vector<SampleSet>& in, const std::vector<int>& bS,
                                  int lines, bool vertical, bool chromaStyle,
                                  const EdgeThresholds& t) {
  std::array<Sample, 8 * kEdgeMaxLines> plane;
  const auto at = [&](int k, int position) -> Sample& {  // position 0..7 = p3..p0, q0..q3
    return vertical ? plane[k * 8 + position] : plane[position * kEdgeMaxLines + k];
  };
  uint8_t strengths[kEdgeMaxLines] = {};
  for (int k = 0; k < kEdgeMaxLines; ++k) {
    for (int i = 0; i < 4; ++i) {
      at(k, 3 - i) = static_cast<Sample>(in[k].p[i]);
      at(k, 4 + i) = static_cast<Sample>(in[k].q[i]);
    }
    if (k < lines) strengths[k] = static_cast<uint8_t>(bS[k]);
  }
  if (vertical) {
    FilterVerticalEdge(&plane[4], 8, lines, strengths, t, chromaStyle);
  } else {
    FilterHorizontalEdge(&plane[4 * kEdgeMaxLines], kEdgeMaxLines, lines, strengths, t,
                         chromaStyle);
  }
  std::vector<SampleSet> out(kEdgeMaxLines);
  for (int k = 0; k < kEdgeMaxLines; ++k) {
    for (int i = 0; i < 4; ++i) {
      out[k].p[i] = at(k, 3 - i);
      out[k].q[i] = at(k, 4 + i);
    }
  }
  return out;
}

struct KernelCase {
  std::string name;
  int bS;
  bool chromaStyle;
  int qp;  // qPp = qPq, offsets 0
  SampleSet in;
  SampleSet expected;
};

class EdgeKernel : public testing::TestWithParam<KernelCase> {};

// Every set of a horizontal and of a vertical edge carries the case; the results must match
// the hand-computed values in each of them, and the plain equations must agree.
TEST_P(EdgeKernel, MatchesHandComputedValues) {
  const KernelCase& c = GetParam();
  const EdgeThresholds t = EdgeThresholdsFor(c.qp, c.qp, 0, 0);
  EXPECT_EQ(PlainFilter(c.in, c.bS, c.chromaStyle, t), c.expected);
  for (bool vertical : {false, true}) {
    const std::vector<SampleSet> out = FilterEdge(std::vector<SampleSet>(kEdgeMaxLines, c.in),
                                                  std::vector<int>(kEdgeMaxLines, c.bS),
                                                  kEdgeMaxLines, vertical, c.chromaStyle, t);
    for (int k = 0; k < kEdgeMaxLines; ++k) {
      EXPECT_EQ(out[k], c.expected) << "set " << k << (vertical ? " vertical" : " horizontal");
    }
  }
}

// qp 30: indexA 30, alpha 25, beta 8, t'C0 1, 1, 2 for bS 1, 2, 3. qp 51: alpha 255, beta 18,
// t'C0 25 for bS 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, EdgeKernel,
    testing::Values(
        // delta = (4 * 6 - 4 + 4) >> 3 = 3 within tC = 1 + 1 + 1; p1 + 1, q1 - 1 (tC0 bound).
        KernelCase{"LumaBs1",
                   1,
                   false,
                   30,
                   {{60, 61, 62, 63}, {66, 65, 64, 63}},
                   {{63, 62, 62, 63}, {63, 64, 64, 63}}},
        // tC0 2 lets q1 move by its full -2.
        KernelCase{"LumaBs3",
                   3,
                   false,
                   30,
                   {{60, 61, 62, 63}, {66, 65, 64, 63}},
                   {{63, 62, 62, 63}, {63, 63, 64, 63}}},
        // ap = |p2 - p0| = 9 >= beta: tC = 1 + 0 + 1 = 2 and p1 stays.
        KernelCase{"LumaBs1FlatOnOneSideOnly",
                   1,
                   false,
                   30,
                   {{60, 61, 69, 63}, {66, 65, 64, 63}},
                   {{62, 61, 69, 63}, {64, 64, 64, 63}}},
        // |p1 - p0| = 10 >= beta: the line is left.
        KernelCase{"LumaBs2SampleTestFails",
                   2,
                   false,
                   30,
                   {{60, 70, 62, 63}, {66, 65, 64, 63}},
                   {{60, 70, 62, 63}, {66, 65, 64, 63}}},
        // |p0 - q0| = 26 >= alpha.
        KernelCase{"LumaBs4StepTooLarge",
                   4,
                   false,
                   30,
                   {{40, 40, 40, 40}, {66, 66, 66, 66}},
                   {{40, 40, 40, 40}, {66, 66, 66, 66}}},
        KernelCase{"LumaBs4Strong",
                   4,
                   false,
                   30,
                   {{60, 61, 62, 63}, {66, 65, 64, 63}},
                   {{63, 62, 62, 63}, {63, 64, 64, 63}}},
        // |p0 - q0| = 16 >= (alpha >> 2) + 2 = 8: only p0 and q0, the 3-tap way.
        KernelCase{"LumaBs4WideStep",
                   4,
                   false,
                   30,
                   {{50, 52, 54, 56}, {66, 64, 62, 60}},
                   {{55, 52, 54, 56}, {62, 64, 62, 60}}},
        // delta 2 within tC = t'C0 1 + 1; p1, q1 never change.
        KernelCase{"ChromaBs2",
                   2,
                   true,
                   30,
                   {{60, 61, 62, 63}, {66, 65, 64, 63}},
                   {{62, 61, 62, 63}, {64, 65, 64, 63}}},
        KernelCase{"ChromaBs4",
                   4,
                   true,
                   30,
                   {{60, 61, 62, 63}, {66, 65, 64, 63}},
                   {{62, 61, 62, 63}, {64, 65, 64, 63}}},
        // p0 + delta = 257 is clipped to 255; q1 + 17 reaches 255.
        KernelCase{"LumaClipsAtTop",
                   3,
                   false,
                   51,
                   {{254, 255, 254, 254}, {255, 238, 255, 255}},
                   {{255, 254, 254, 254}, {252, 255, 255, 255}}},
        // The mirror image clips at 0.
        KernelCase{"LumaClipsAtBottom",
                   3,
                   false,
                   51,
                   {{1, 0, 1, 1}, {0, 17, 0, 0}},
                   {{0, 1, 1, 1}, {3, 0, 0, 0}}},
        // qp 15: indexA 15, alpha 0: nothing passes.
        KernelCase{"LowQpFiltersNothing",
                   4,
                   false,
                   15,
                   {{60, 61, 62, 63}, {61, 61, 62, 63}},
                   {{60, 61, 62, 63}, {61, 61, 62, 63}}}),
    [](const testing::TestParamInfo<KernelCase>& info) { return info.param.name; });

TEST(EdgeKernel, MatchesThePlainEquationsOnRandomSets) {
  std::mt19937 random(20261218);
  std::uniform_int_distribution<int> base(0, 255), step(-5, 5), any(0, 255), bSPick(0, 4);
  std::uniform_int_distribution<int> qpPick(16, 51), offsetPick(-6, 6), smooth(0, 7);
  for (int round = 0; round < 4000; ++round) {
    const EdgeThresholds t = EdgeThresholdsFor(qpPick(random), qpPick(random),
                                               2 * offsetPick(random), 2 * offsetPick(random));
    const bool chromaStyle = round % 2 == 1;
    std::vector<SampleSet> in(kEdgeMaxLines);
    std::vector<int> bS(kEdgeMaxLines);
    for (int k = 0; k < kEdgeMaxLines; ++k) {
      // Mostly smooth lines, so that all branches of the filters are taken.
      const int centre = base(random);
      for (int i = 0; i < 4; ++i) {
        in[k].p[i] = smooth(random) == 0 ? any(random) : std::clamp(centre + step(random), 0, 255);
        in[k].q[i] = smooth(random) == 0 ? any(random) : std::clamp(centre + step(random), 0, 255);
      }
      bS[k] = bSPick(random);
    }
    const bool vertical = round % 4 >= 2;
    const int lines = round % 8 < 4 ? kEdgeMaxLines : kEdgeMaxLines / 2;
    const std::vector<SampleSet> out = FilterEdge(in, bS, lines, vertical, chromaStyle, t);
    for (int k = 0; k < kEdgeMaxLines; ++k) {
      const SampleSet expected = k < lines ? PlainFilter(in[k], bS[k], chromaStyle, t) : in[k];
      ASSERT_EQ(out[k], expected) << "round " << round << " set " << k << " bS " << bS[k]
                                  << (vertical ? " vertical" : " horizontal") << " input " << in[k];
    }
  }
}

struct ThresholdCase {
  int qPp, qPq, offsetA, offsetB;
  int alpha, beta;
  std::array<int, 3> tc0;  // bS 1, 2, 3
};

TEST(EdgeThresholds, AverageQpOffsetsAndClipping) {
  const ThresholdCase cases[] = {
      {30, 30, 0, 0, 25, 8, {1, 1, 2}},        {29, 30, 0, 0, 25, 8, {1, 1, 2}},  // qPav rounds up
      {51, 51, 12, 12, 255, 18, {13, 17, 25}},  // indexA, indexB clipped at 51
      {10, 12, -12, 0, 0, 0, {0, 0, 0}},        // indexA clipped at 0; indexB 11 has beta 0
      {20, 21, 6, -4, 17, 2, {1, 1, 2}},        // indexA 27, indexB 17
      {17, 17, 0, 0, 4, 2, {0, 0, 1}},
  };
  for (const ThresholdCase& c : cases) {
    const EdgeThresholds t = EdgeThresholdsFor(c.qPp, c.qPq, c.offsetA, c.offsetB);
    EXPECT_EQ(t.alpha, c.alpha) << c.qPp << ' ' << c.qPq;
    EXPECT_EQ(t.beta, c.beta) << c.qPp << ' ' << c.qPq;
    EXPECT_EQ(t.tc0[0], -1);
    for (int bS = 1; bS < 4; ++bS) EXPECT_EQ(t.tc0[bS], c.tc0[bS - 1]) << "bS " << bS;
    EXPECT_EQ(t.tc0[4], -1);
  }
}

}  // namespace
}  // namespace kelo
