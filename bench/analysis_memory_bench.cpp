// What the analysis records of decoded pictures cost in memory: decodes a stream through the
// session and reports, per picture in the ring, the bytes of its analysis record and of its
// own planes and motion.
//   analysis_memory_bench --benchmark_counters_tabular=true [-- STREAM]   (default:
//   $KELO_BENCH_STREAM)
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "engine/session.h"

namespace {

std::string StreamPath() {
  const char* path = std::getenv("KELO_BENCH_STREAM");
  return path != nullptr ? path : "samples/sample_cif.264";
}

size_t PictureBytes(const kelo::DecodedPicture& p) {
  size_t n = p.motion.capacity() * sizeof(kelo::BlockMotion);
  n += static_cast<size_t>(p.luma.stride()) * p.luma.height();
  for (const kelo::Plane& c : p.chroma)
    if (!c.empty()) n += static_cast<size_t>(c.stride()) * c.height();
  return n;
}

void BM_AnalysisBytesPerPicture(benchmark::State& state) {
  size_t analysis = 0, planes = 0, pictures = 0;
  for (auto _ : state) {
    kelo::AnalysisSession session;
    if (!session.Open(StreamPath(), 0, "/dev/null")) {
      state.SkipWithError("cannot open the stream (set KELO_BENCH_STREAM)");
      return;
    }
    while (session.NextPicture() == 0) {
      const kelo::PictureRecord* r = session.current();
      if (r->analysis) analysis += r->analysis->bytes();
      planes += PictureBytes(*r->picture);
      ++pictures;
    }
  }
  state.counters["analysis_bytes"] = benchmark::Counter(static_cast<double>(analysis) / pictures);
  state.counters["picture_bytes"] = benchmark::Counter(static_cast<double>(planes) / pictures);
}
BENCHMARK(BM_AnalysisBytesPerPicture)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
