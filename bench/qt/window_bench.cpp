// Responsiveness of the window on a 1080p CABAC stream with one 250-picture GOP: a step served
// from the picture ring with its redraw and every overlay, a step that decodes, and steps back
// and forward inside the GOP through the worker (the stream of bench/stream_helpers.h).
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/temp_dir.h"
#include "bench/stream_helpers.h"
#include "kelo_utils.h"
#include "ui/qt/commands.h"
#include "ui/qt/main_window.h"

namespace kelo {
namespace {

// A window with the stream open and every overlay on.
struct Viewer {
  MainWindow window{(std::filesystem::path(PrivateTempDir()) / "bench.ini").string()};
  bool ok = false;
  Viewer() {
    window.resize(1920, 1200);
    ok = !Bench1080pStream().empty() && window.OpenStream(Bench1080pStream(), 0);
    window.show();
    for (Panel* panel : window.panels().panels()) panel->show();  // every panel open
    for (int command : {kCmdMbBlocks, kCmdMbMvs, kCmdSliceBoundary, kCmdMbPopup})
      window.action(command)->trigger();
  }
  void StepTo(int picture) {
    while (window.state().currentPicture < picture && window.Step(false) > 0) {
    }
  }
};

// Alternates between two pictures the ring holds: every step is served without decoding, with
// every panel open and repainted; longest_ms is the longest step with its repaint.
void BM_StepFromRingWithOverlays(benchmark::State& state) {
  Viewer viewer;
  if (!viewer.ok) return state.SkipWithError("no stream");
  viewer.StepTo(40);
  double longest = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (viewer.window.state().currentPicture == 40)
      viewer.window.StepBack();
    else
      viewer.window.Step(true);
    QApplication::processEvents();  // the repaint of the picture and the panels
    longest = std::max(
        longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  state.counters["longest_ms"] = longest;
}
BENCHMARK(BM_StepFromRingWithOverlays)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60)
    ->Repetitions(3)
    ->ReportAggregatesOnly();

void BM_DecodingStepWithOverlays(benchmark::State& state) {
  Viewer viewer;
  if (!viewer.ok) return state.SkipWithError("no stream");
  for (auto _ : state) viewer.window.Step(true);
}
BENCHMARK(BM_DecodingStepWithOverlays)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60)
    ->Repetitions(3)
    ->ReportAggregatesOnly();

// Runs the event loop for `ms` milliseconds.
void Pace(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// From picture 200 of the GOP, 40 steps back and 40 forward again, a step every 40 ms as a held
// arrow key gives them, through the worker as the window steps, each with its repaint:
// back_ms and forward_ms are the medians, *_longest_ms the longest, and gui_block_ms the
// longest time the GUI thread did not serve a 5 ms timer meanwhile.
void BM_StepBackAndForwardInsideTheGop(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Viewer viewer;
    if (!viewer.ok) return state.SkipWithError("no stream");
    viewer.StepTo(200);
    Pace(200);
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, block = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      block = std::max(block, clock.elapsed() - last);
      last = clock.elapsed();
    });
    watch.start(5);
    const auto timed = [&](auto step) {
      Pace(40);
      const auto start = std::chrono::steady_clock::now();
      step();
      QApplication::processEvents();  // the repaint of the picture and the panels
      return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
          .count();
    };
    std::vector<double> back, forward;
    for (int step = 0; step < 40; ++step) back.push_back(timed([&] { viewer.window.StepBack(); }));
    if (viewer.window.state().currentPicture != 160) state.SkipWithError("step back failed");
    for (int step = 0; step < 40; ++step)
      forward.push_back(timed([&] { viewer.window.Step(true); }));
    watch.stop();
    state.ResumeTiming();
    state.counters["back_ms"] = Median(back);
    state.counters["back_longest_ms"] = *std::max_element(back.begin(), back.end());
    state.counters["forward_ms"] = Median(forward);
    state.counters["forward_longest_ms"] = *std::max_element(forward.begin(), forward.end());
    state.counters["gui_block_ms"] = static_cast<double>(block);
  }
}
BENCHMARK(BM_StepBackAndForwardInsideTheGop)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(2);

// The conversion of one 1080p 4:2:0 picture into the frame surface, without and with tints.
void BM_ShowFrame1080p(benchmark::State& state) {
  constexpr int kWidth = 1920, kHeight = 1088;
  std::vector<Sample> planes(kWidth * kHeight * 3 / 2);
  for (size_t i = 0; i < planes.size(); ++i) planes[i] = static_cast<Sample>(i * 7 + i / 1920);
  PictureView view;
  view.width = view.stride = kWidth;
  view.height = kHeight;
  view.chromaWidth = view.chromaStride = kWidth / 2;
  view.chromaHeight = kHeight / 2;
  view.luma = planes.data();
  view.chroma[0] = planes.data() + kWidth * kHeight;
  view.chroma[1] = view.chroma[0] + kWidth * kHeight / 4;
  std::vector<uint8_t> mask((kWidth / 16) * (kHeight / 16), 1);
  QWidget window;
  DispHandle* display = DISP_GetHandle();
  DISP_Init(display, &window);
  DISP_InitVideo(display, 0, 0, kWidth, kHeight);
  for (auto _ : state)
    DISP_ShowFrame(display, &view, 7, state.range(0) ? mask.data() : nullptr, 1, 1);
  DISP_ReleaseHandle(&display);
}
BENCHMARK(BM_ShowFrame1080p)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelo
