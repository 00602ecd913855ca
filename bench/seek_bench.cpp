// Going back inside a long GOP with the session alone (no window): from picture 200 of a 1080p
// CABAC stream with one 250-picture GOP, the seek to the picture before the oldest one the ring
// holds and the step that decodes forward to it (the stream of bench/stream_helpers.h).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/stream_helpers.h"
#include "engine/accessors.h"
#include "engine/session.h"

namespace kelo {
namespace {

void BM_SeekBackInsideTheGop(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    AnalysisSession session;
    if (Bench1080pStream().empty() || !session.Open(Bench1080pStream(), 0, "/dev/null"))
      return state.SkipWithError("no stream");
    std::vector<PositionRecord> positions;
    while (static_cast<int>(positions.size()) < 200 && session.NextPicture() == 0)
      positions.push_back(EngineGetView(&session, kStageFinal, 0).position);
    int target = static_cast<int>(positions.size());
    while (target > 1 && session.ring().Find(target, 0) != nullptr) --target;
    state.ResumeTiming();
    session.Seek(positions[static_cast<size_t>(target - 1)], target);
    if (session.NextPicture() != 0 || session.current()->outputNumber != target)
      state.SkipWithError("seek failed");
  }
}
BENCHMARK(BM_SeekBackInsideTheGop)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

}  // namespace
}  // namespace kelo
