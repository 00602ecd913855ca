// Conversion speed of the container readers. The files are bench.mp4, bench.ts, bench.flv
// and bench.mkv in the folder named by $KELO_BENCH_CONTAINERS (make them with ffmpeg, see
// the README of the oracle tools); the Annex B output and the text files go to /dev/null.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "containers/demux.h"

namespace {

void Convert(benchmark::State& state, kelo::ContainerKind kind, const char* file, bool structure) {
  const char* dir = std::getenv("KELO_BENCH_CONTAINERS");
  if (!dir) {
    state.SkipWithError("set KELO_BENCH_CONTAINERS to the folder of bench.mp4/.ts/.flv/.mkv");
    return;
  }
  std::string path = std::string(dir) + "/" + file;
  int64_t bytes = 0;
  for (auto _ : state) {
    kelo::DemuxContext context;
    context.kind = kind;
    if (!context.input.Open(path.c_str())) {
      state.SkipWithError(("cannot open " + path).c_str());
      return;
    }
    context.output.Open("/dev/null");
    std::FILE* text = structure ? std::fopen("/dev/null", "w") : nullptr;
    context.structureText = text;
    context.pesText = text;
    context.infoText = text ? text : std::fopen("/dev/null", "w");
    context.inputSize = context.input.size();
    kelo::DemuxConvert(context);
    std::fclose(context.infoText);
    bytes += static_cast<int64_t>(context.inputSize);
  }
  state.SetBytesProcessed(bytes);
}

BENCHMARK_CAPTURE(Convert, mp4, kelo::ContainerKind::kMp4, "bench.mp4", false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convert, ts, kelo::ContainerKind::kTransportStream, "bench.ts", false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convert, flv, kelo::ContainerKind::kFlv, "bench.flv", false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convert, mkv, kelo::ContainerKind::kMatroska, "bench.mkv", false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convert, mp4_structure, kelo::ContainerKind::kMp4, "bench.mp4", true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convert, ts_structure, kelo::ContainerKind::kTransportStream, "bench.ts", true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convert, flv_structure, kelo::ContainerKind::kFlv, "bench.flv", true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convert, mkv_structure, kelo::ContainerKind::kMatroska, "bench.mkv", true)
    ->Unit(benchmark::kMillisecond);

}  // namespace
