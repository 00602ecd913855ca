// Going back inside a long GOP with the session alone (no window): from picture 200 of a 1080p
// CABAC stream with one 250-picture GOP, the seek to the picture before the oldest one the ring
// holds and the step that decodes forward to it. The stream is made with x264 unless
// KELO_BENCH_STREAM names one.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/accessors.h"
#include "engine/session.h"
#include "engine/temp_dir.h"

namespace kelo {
namespace {

const std::string& Stream() {
  static const std::string path = [] {
    if (const char* given = std::getenv("KELO_BENCH_STREAM")) return std::string(given);
    const std::string out = PrivateTempDir() + "/cabac_1080p_gop250.264";
    const std::string make =
        "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 260 "
        "-f rawvideo -pix_fmt yuv420p - | x264 --quiet --no-progress --preset veryfast "
        "--input-res 1920x1080 --fps 25 --keyint 250 --min-keyint 250 --no-scenecut "
        "--bframes 2 -o " +
        out + " - 2>/dev/null";
    return std::system(make.c_str()) == 0 ? out : std::string();
  }();
  return path;
}

void BM_SeekBackInsideTheGop(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    AnalysisSession session;
    if (Stream().empty() || !session.Open(Stream(), 0, "/dev/null"))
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
