// Arbitrary bytes as an Annex B stream, decoded with small limits, and every text the window
// and the command-line tool make of it: for each picture the summaries, the slice and SEI
// trees, the three macroblock dumps and the JSON lines, the statistics line, the one-segment
// check and the texts of one macroblock chosen by the input; then the SPS, PPS and NAL trees.
// The command-line tool's info over the same bytes follows (its overview and every field).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "cli/commands.h"
#include "engine/accessors.h"
#include "engine/session.h"
#include "fuzz/session_fuzz.h"
#include "ui/text/header_trees.h"
#include "ui/text/info_view_state.h"
#include "ui/text/mb_dump.h"
#include "ui/text/mb_dump_json.h"
#include "ui/text/mb_info_text.h"
#include "ui/text/nal_tree.h"
#include "ui/text/oneseg_check.h"
#include "ui/text/pixel_info_text.h"
#include "ui/text/sei_tree.h"
#include "ui/text/stats_file.h"
#include "ui/text/summary_text.h"

namespace {

constexpr int kMaxSteps = 12;

// The syntax file of the session (the SEI tree reads it back), one per fuzzing process.
const std::string& SyntaxPath() {
  static const std::string path = [] {
    char pattern[] = "/tmp/text_fuzz_syntax_XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd >= 0) close(fd);
    return std::string(pattern);
  }();
  return path;
}

// Keeps the optimiser from dropping a text nobody reads.
size_t consumed = 0;
void Consume(std::string_view text) {
  consumed += text.size();
}

void PictureTexts(const kelo::AnalysisSession& s, int fieldSel, uint8_t choice) {
  kelo::InfoViewState v;
  v.fieldSel = fieldSel;
  v.currentPicture = kelo::EngineGetCurrentNumber(&s);
  v.fileName = "fuzz.264";
  v.streamTools = kelo::EngineGetToolFlags(&s, fieldSel);
  int widthMbs = 0;
  int heightMbs = 0;
  kelo::ViewSizeInMbs(&s, fieldSel, &widthMbs, &heightMbs);
  if (widthMbs > 0 && heightMbs > 0) {
    v.selX = 16 * (choice % widthMbs);
    v.selY = 16 * ((choice >> 4) % heightMbs);
  }
  Consume(kelo::PictureSummaryText(&s, v));
  Consume(kelo::StreamSummaryText(&s, v));
  Consume(kelo::PictureStatisticsText(&s, v));
  Consume(kelo::DumpTree(kelo::ShowSliceTree(&s, fieldSel)));
  kelo::HeaderTree sei;
  const int64_t offset = kelo::EngineGetSyntaxOffset(&s, fieldSel);
  if (offset >= 0) kelo::ShowSeiTree(s.syntaxFile().path(), offset, sei);
  Consume(kelo::DumpTree(sei));
  for (const auto kind :
       {kelo::MbDumpKind::kPredInfo, kelo::MbDumpKind::kResidual, kelo::MbDumpKind::kCoef}) {
    kelo::WriteMbDumpPicture(&s, fieldSel, kind, v.currentPicture, Consume);
  }
  kelo::WriteMbInfoJsonLines(&s, fieldSel, Consume);
  Consume(kelo::AnalyzeLine(v.currentPicture, kelo::AnalyzedPictureStats(&s, fieldSel)));
  Consume(kelo::CheckOneSeg(&s, fieldSel).text);
  const kelo::MbSelection mb = kelo::SelectionOf(v);
  Consume(kelo::MbInfoText(&s, mb, nullptr));
  Consume(kelo::PredInfoText(&s, mb));
  Consume(kelo::RefListText(&s, mb));
  Consume(kelo::BsInfoText(&s, mb));
  for (int stage = 0; stage <= 4; ++stage) Consume(kelo::PixelInfoText(&s, mb, stage, false));
}

void StreamTexts(std::span<const uint8_t> bytes) {
  kelo::AnalysisSession session(kelo::FuzzLimits(32 * 32, 256));
  kelo::NalTree nalTree;
  session.SetNalCallback([&](const kelo::NalEvent& e) { nalTree.AddNalEvent(e); });
  const uint8_t choice = bytes.empty() ? 0 : bytes.back();
  kelo::DecodeFuzzInput(session, bytes, SyntaxPath().c_str(), kMaxSteps, [&] {
    const bool derived = session.current()->derived();
    PictureTexts(session, derived ? kelo::kFieldSelFrameView : kelo::kFieldSelPicture, choice);
    if (derived) {
      PictureTexts(session, kelo::kFieldSelTop, choice);
      PictureTexts(session, kelo::kFieldSelBottom, choice);
    }
  });
  if (const kelo::ParameterSets* sets = kelo::EngineGetParameterSets(&session)) {
    Consume(kelo::DumpTree(kelo::ShowSpsTree(*sets)));
    Consume(kelo::DumpTree(kelo::ShowPpsTree(*sets)));
  }
  Consume(kelo::DumpTree(nalTree.tree()));
}

// The info command reads a file: the bytes go into one in memory.
void InfoCommand(std::span<const uint8_t> bytes) {
  const int fd = memfd_create("text_fuzz", 0);
  if (fd < 0) return;
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  std::string kind = "--kind";
  std::string annexB = "annexb";
  std::string fields = "--fields";
  char* argv[] = {path.data(), kind.data(), annexB.data(), fields.data(), nullptr};
  kelo::cli::RunInfo(4, argv);
  close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The info command prints to the standard output.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  StreamTexts(bytes);
  InfoCommand(bytes);
  return 0;
}
