// Decoding ahead on a worker thread: the steps show what the session shows without a worker,
// no step waits for decoding, the callbacks run on the caller's thread in the worker's order,
// and closing or opening again while the worker decodes stops it cleanly (run under the
// address and the thread sanitizer).
#include "engine/background.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/accessors.h"
#include "tests/support/ready_calls.h"

namespace kelo {
namespace {

// 30 pictures of 176x144, CAVLC, B pictures, an IDR every 12 pictures.
const std::string kStream = std::string(KELO_TEST_DATA) + "/engine/cavlc_b_qcif.264";

// The current picture's number, its Final and Pre-LoopFilter samples (a stage rebuilt and
// counted by the ring while the worker stores pictures) and a macroblock's record.
uint64_t Shown(const AnalysisSession& s) {
  uint64_t h = 14695981039346656037ull ^ static_cast<uint64_t>(s.current()->outputNumber);
  for (const int stage : {kStageFinal, kStagePreLoopFilter}) {
    const PictureView v = EngineGetView(&s, stage, 0);
    for (int y = 0; y < v.height; ++y)
      for (int x = 0; x < v.width; ++x) h = (h ^ v.luma[y * v.stride + x]) * 1099511628211ull;
  }
  const MbInfo mb = EngineGetMbInfo(&s, 3, 2, 7, 0);
  return (h ^ static_cast<uint64_t>(mb.bits + 1000 * mb.qp)) * 1099511628211ull;
}

// A step through the worker calls; records the longest call.
int Step(AnalysisSession& s, ReadyCalls& ready, double& longestMs) {
  for (;;) {
    const auto start = std::chrono::steady_clock::now();
    const int result = EngineTryNextPicture(&s);
    longestMs =
        std::max(longestMs,
                 std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
    if (result != kStepPending) return result;
    if (!ready.Wait(std::chrono::seconds(10))) return -100;
  }
}

struct Pass {
  std::vector<uint64_t> shown;
  std::vector<PositionRecord> positions;
  std::vector<int> nalTypes;
};

Pass StepThrough(AnalysisSession& s, const std::function<int()>& step) {
  Pass pass;
  while (step() == 0) {
    pass.shown.push_back(Shown(s));
    pass.positions.push_back(EngineGetView(&s, kStageFinal, 0).position);
  }
  return pass;
}

TEST(Background, StepsShowWhatTheSessionShowsWithoutAWorkerAndNeverWait) {
  AnalysisSession plain;
  Pass expected;
  plain.SetNalCallback([&](const NalEvent& e) { expected.nalTypes.push_back(e.nalUnitType); });
  ASSERT_EQ(plain.Open(kStream, 0, "/dev/null"), 1);
  const std::vector<int> openTypes = expected.nalTypes;
  expected.shown = StepThrough(plain, [&] { return plain.NextPicture(); }).shown;
  ASSERT_EQ(expected.shown.size(), 30u);

  AnalysisSession s;
  std::vector<int> nalTypes;
  const std::thread::id caller = std::this_thread::get_id();
  bool otherThread = false;
  s.SetNalCallback([&](const NalEvent& e) {
    nalTypes.push_back(e.nalUnitType);
    otherThread |= std::this_thread::get_id() != caller;
  });
  ASSERT_EQ(s.Open(kStream, 0, "/dev/null"), 1);
  ReadyCalls ready;
  s.StartBackground(ready.Callback());
  double longest = 0;
  const Pass pass = StepThrough(s, [&] {
    const int result = Step(s, ready, longest);
    EngineDeliverMessages(&s);
    return result;
  });
  EXPECT_EQ(pass.shown, expected.shown);
  EXPECT_EQ(nalTypes, expected.nalTypes) << "every NAL unit once, in the decoder's order";
  EXPECT_FALSE(otherThread);
  EXPECT_LT(longest, 50.0);

  // Back one picture at a time from the end, as the window steps back.
  for (int target = 29; target >= 1; --target) {
    EngineSeek(&s, pass.positions[static_cast<size_t>(target - 1)], target);
    ASSERT_EQ(Step(s, ready, longest), 0) << "picture " << target;
    ASSERT_EQ(s.current()->outputNumber, target);
    EXPECT_EQ(Shown(s), expected.shown[static_cast<size_t>(target - 1)]) << "picture " << target;
  }
  EXPECT_LT(longest, 50.0);

  // Jumps back further than the ring keeps, as Home and Page Up go: the pictures the seek
  // decodes for its target are not evicted as lying behind the picture shown before.
  for (const auto& [from, target] : {std::pair{26, 3}, std::pair{29, 14}, std::pair{20, 1}}) {
    while (s.current()->outputNumber < from) ASSERT_EQ(Step(s, ready, longest), 0);
    EngineSeek(&s, pass.positions[static_cast<size_t>(target - 1)], target);
    ASSERT_EQ(Step(s, ready, longest), 0) << "from " << from << " to " << target;
    ASSERT_EQ(s.current()->outputNumber, target);
    EXPECT_EQ(Shown(s), expected.shown[static_cast<size_t>(target - 1)]) << "picture " << target;
  }
  (void)openTypes;
}

// The session goes while the worker decodes ahead or towards a seek target, and the stream is
// opened again in the next session: the worker stops first, nothing it used is freed before.
TEST(Background, CloseAndOpenAgainWhileTheWorkerDecodes) {
  for (int round = 0; round < 6; ++round) {
    ReadyCalls ready;  // outlives the sessions whose worker calls it
    auto s = std::make_unique<AnalysisSession>();
    ASSERT_EQ(s->Open(kStream, 0, "/dev/null"), 1);
    s->StartBackground(ready.Callback());
    double longest = 0;
    std::vector<PositionRecord> positions;
    for (int n = 0; n < 4 + round; ++n) {
      ASSERT_EQ(Step(*s, ready, longest), 0);
      positions.push_back(EngineGetView(s.get(), kStageFinal, 0).position);
    }
    if (round % 2 == 1) s->Seek(positions[0], 1);
    EngineTryNextPicture(s.get());  // a step the worker is decoding for
    s = std::make_unique<AnalysisSession>();
    ASSERT_EQ(s->Open(kStream, 0, "/dev/null"), 1);
    s->StartBackground(ready.Callback());
    ASSERT_EQ(s->NextPicture(), 0);  // waits for the worker
    EXPECT_EQ(s->current()->outputNumber, 1);
    if (round % 2 == 0) s.reset();
  }
}

}  // namespace
}  // namespace kelo
