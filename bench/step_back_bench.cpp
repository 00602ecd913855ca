// Stepping back and forward inside a long GOP with the window's session (no window):
//   step_back_bench [STREAM]
// Without STREAM it makes the 1080p CABAC stream with one 250-picture GOP of
// bench/stream_helpers.h. It steps forward to picture 200 (4/5 of a given stream), then back
// one picture at a time for 40 steps as the window does, and forward again for 40 steps, and
// prints the median and the longest step of each direction: first with the session alone,
// then as the window steps, through the worker, a step every kPaceMs (a held arrow key): the
// time until the picture is current, and the longest call that blocked the stepping thread.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/stream_helpers.h"
#include "engine/accessors.h"
#include "engine/background.h"
#include "engine/session.h"
#include "tests/support/ready_calls.h"

namespace kelo {
namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void Print(const char* direction, const std::vector<double>& steps) {
  std::printf("step %s median: %.0f ms (longest %.0f ms, %zu steps)\n", direction, Median(steps),
              steps.empty() ? 0.0 : *std::max_element(steps.begin(), steps.end()), steps.size());
}

constexpr int kPaceMs = 40;

// One step through the worker: the time until the picture is current; `blocked` keeps the
// longest call.
double WorkerStep(AnalysisSession& session, ReadyCalls& ready, double& blocked, int* result) {
  const Clock::time_point start = Clock::now();
  for (;;) {
    const Clock::time_point call = Clock::now();
    *result = EngineTryNextPicture(&session);
    EngineDeliverMessages(&session);
    blocked = std::max(blocked, Milliseconds(call));
    if (*result != kStepPending) return Milliseconds(start);
    ready.Wait(std::chrono::milliseconds(20));
  }
}

int RunWorker(const std::string& stream, int from, const std::vector<PositionRecord>& positions) {
  AnalysisSession session;
  if (!session.Open(stream, 0, "/dev/null")) return 1;
  ReadyCalls ready;
  EngineStartBackground(&session, ready.Callback());
  double blocked = 0;
  int result = 0;
  for (int n = 0; n < from; ++n)
    if (WorkerStep(session, ready, blocked, &result), result != 0) return 1;
  blocked = 0;
  std::vector<double> back;
  int current = from;
  for (int step = 0; step < 40 && current > 1; ++step) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kPaceMs));
    const Clock::time_point start = Clock::now();
    const Clock::time_point call = Clock::now();
    EngineSeek(&session, positions[static_cast<size_t>(current - 2)], current - 1);
    blocked = std::max(blocked, Milliseconds(call));
    WorkerStep(session, ready, blocked, &result);
    if (result != 0 || session.current()->outputNumber != current - 1) return 1;
    back.push_back(Milliseconds(start));
    --current;
  }
  std::vector<double> forward;
  for (int step = 0; step < 40; ++step) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kPaceMs));
    const double took = WorkerStep(session, ready, blocked, &result);
    if (result != 0) break;
    forward.push_back(took);
  }
  std::printf("through the worker, a step every %d ms:\n", kPaceMs);
  Print("back", back);
  Print("forward", forward);
  std::printf("longest call blocking the stepping thread: %.1f ms\n", blocked);
  return 0;
}

int PictureCount(const std::string& stream) {
  AnalysisSession session;
  session.SetForwardOnly();
  if (!session.Open(stream, 0, "/dev/null")) return 0;
  int pictures = 0;
  while (session.NextPicture() == 0) ++pictures;
  return pictures;
}

int Run(const std::string& stream, bool given) {
  const int from = given ? PictureCount(stream) * 4 / 5 : 200;
  AnalysisSession session;
  if (from < 2 || !session.Open(stream, 0, "/dev/null")) {
    std::fprintf(stderr, "step_back_bench: cannot decode '%s'\n", stream.c_str());
    return 1;
  }
  std::vector<PositionRecord> positions;
  while (static_cast<int>(positions.size()) < from && session.NextPicture() == 0)
    positions.push_back(EngineGetView(&session, kStageFinal, 0).position);
  if (static_cast<int>(positions.size()) < from) return 1;

  std::vector<double> back;
  int current = from;
  for (int step = 0; step < 40 && current > 1; ++step) {
    const Clock::time_point start = Clock::now();
    session.Seek(positions[static_cast<size_t>(current - 2)], current - 1);
    if (session.NextPicture() != 0 || session.current()->outputNumber != current - 1) return 1;
    back.push_back(Milliseconds(start));
    --current;
  }
  std::vector<double> forward;
  for (int step = 0; step < 40; ++step) {
    const Clock::time_point start = Clock::now();
    if (session.NextPicture() != 0) break;
    forward.push_back(Milliseconds(start));
  }
  std::printf("stream %s, from picture %d, restore points %d\n", stream.c_str(), from,
              session.restorePointCount());
  Print("back", back);
  Print("forward", forward);
  return RunWorker(stream, from, positions);
}

}  // namespace
}  // namespace kelo

int main(int argc, char** argv) {
  const bool given = argc > 1;
  const std::string stream = given ? std::string(argv[1]) : kelo::Bench1080pStream();
  if (stream.empty()) {
    std::fputs("step_back_bench: no stream (ffmpeg and x264 make one)\n", stderr);
    return 1;
  }
  return kelo::Run(stream, given);
}
