// Responsiveness of the window with every information dialog open (MB Info, Pixel Info, Header
// Info, Summary and Search MB) and a coded B macroblock selected: a step served from the
// picture ring redraws the picture with its overlays, rebuilds the texts of the shown tabs and
// the slice and SEI trees; a step that decodes also grows the NAL tree. Container Structure
// does not follow the steps (and an Annex B stream has no structure), so it has no part here.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QTabBar>
#include <filesystem>
#include <string>

#include "base/temp_dir.h"
#include "bench/stream_helpers.h"
#include "engine/accessors.h"
#include "ui/qt/commands.h"
#include "ui/qt/header_info_dialog.h"
#include "ui/qt/info_text_dialog.h"
#include "ui/qt/main_window.h"

namespace kelo {
namespace {

bool IsBPicture(const AnalysisSession* s) {
  const SliceHeaderRecord* header = EngineGetSliceHeader(s, 0, 0);
  return header != nullptr && header->slice_type % 5 == 1;
}

// The inter macroblock of a B slice with the most bits, or false.
bool FindCodedBMacroblock(const AnalysisSession* s, int* mbX, int* mbY) {
  const PictureView view = EngineGetView(s, kStageFinal, 0);
  int most = 0;
  for (int y = 0; y < view.height / 16; ++y) {
    for (int x = 0; x < view.width / 16; ++x) {
      const MbInfo info = EngineGetMbInfo(s, x, y, kMbPartitions | kMbPositionAndCounts, 0);
      if (info.sliceType == 1 && info.mbType >= 1 && info.mbType <= 8 && info.bits > most) {
        most = info.bits;
        *mbX = x;
        *mbY = y;
      }
    }
  }
  return most > 0;
}

// The tabs shown: 0 the first of every dialog; 1 the busiest ("Pred Info", "Coef", "Picture
// statistics", "SliceHdr").
struct Tabs {
  int mbInfo, pixelInfo, summary, headers;
};
constexpr Tabs kTabs[] = {{0, 0, 0, 0}, {1, 4, 2, 4}};

// A window on the stream with every overlay on and every dialog shown, at a B picture whose
// predecessor the ring holds.
struct Viewer {
  MainWindow window{(std::filesystem::path(PrivateTempDir()) / "bench.ini").string()};
  int bPicture = -1;

  explicit Viewer(const Tabs& tabs) {
    window.resize(1920, 1200);
    window.show();
    if (Bench1080pStream().empty() || !window.OpenStream(Bench1080pStream(), 0)) return;
    for (int command : {kCmdMbBlocks, kCmdMbMvs, kCmdSliceBoundary})
      window.action(command)->trigger();
    for (int command : {kCmdMbInfo, kCmdPixelInfo, kCmdHeaderInfo, kCmdSummaryInfo, kCmdMbSearch})
      window.RunCommand(command);
    TabBar(InfoDialog::kMbInfo)->setCurrentIndex(tabs.mbInfo);
    TabBar(InfoDialog::kPixelInfo)->setCurrentIndex(tabs.pixelInfo);
    TabBar(InfoDialog::kSummary)->setCurrentIndex(tabs.summary);
    static_cast<HeaderInfoDialog*>(window.infoDialog(InfoDialog::kHeaderInfo))
        ->tabs()
        ->setCurrentIndex(tabs.headers);
    const AnalysisSession* s = window.controller().session();
    while ((window.state().currentPicture < 40 || !IsBPicture(s)) && window.Step(true) > 0) {
    }
    int mbX = 0, mbY = 0;
    if (!IsBPicture(s) || !FindCodedBMacroblock(s, &mbX, &mbY)) return;
    const ViewerState& st = window.state();
    window.Click(
        QPoint(16 * mbX + 8 - st.scrollX + st.originX, 16 * mbY + 8 - st.scrollY + st.originY));
    const std::string& text =
        static_cast<InfoTextDialog*>(window.infoDialog(InfoDialog::kMbInfo))->text();
    if (tabs.mbInfo == 0 && text.find("Slice Type\t: B Slice") == std::string::npos)
      return;  // not shown
    bPicture = st.currentPicture;
  }
  QTabBar* TabBar(InfoDialog which) {
    return static_cast<InfoTextDialog*>(window.infoDialog(which))->tabs();
  }
};

// Alternates between the B picture and the one before it: every step is served from the ring.
void BM_StepFromRingWithAllDialogs(benchmark::State& state) {
  Viewer viewer(kTabs[state.range(0)]);
  if (viewer.bPicture < 0) return state.SkipWithError("no stream or no B macroblock");
  for (auto _ : state) {
    if (viewer.window.state().currentPicture == viewer.bPicture)
      viewer.window.StepBack();
    else
      viewer.window.Step(true);
  }
}
BENCHMARK(BM_StepFromRingWithAllDialogs)
    ->ArgName("busiestTabs")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60)
    ->Repetitions(3)
    ->ReportAggregatesOnly();

// Steps that decode, from the B picture on: the NAL tree grows with every NAL unit read.
void BM_DecodingStepWithAllDialogs(benchmark::State& state) {
  Viewer viewer(kTabs[0]);
  if (viewer.bPicture < 0) return state.SkipWithError("no stream or no B macroblock");
  for (auto _ : state) viewer.window.Step(true);
}
BENCHMARK(BM_DecodingStepWithAllDialogs)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60)
    ->Repetitions(3)
    ->ReportAggregatesOnly();

}  // namespace
}  // namespace kelo
