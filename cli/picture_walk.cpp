#include "cli/picture_walk.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/args.h"
#include "cli/input_file.h"
#include "cli/stream_input.h"
#include "engine/accessors.h"

namespace kelo::cli {

namespace {

// A progress line on standard error while it is a terminal.
class Progress {
 public:
  Progress() : shown_(::isatty(STDERR_FILENO) != 0) {}
  ~Progress() {
    if (shown_ && count_ > 0) std::fputs("\n", stderr);
  }
  void Picture(int number) {
    ++count_;
    if (shown_ && count_ % 10 == 0) std::fprintf(stderr, "\rpicture %d", number);
  }

 private:
  bool shown_;
  int count_ = 0;
};

}  // namespace

bool ReadPictureOption(const Args& args, WalkOptions& options) {
  bool malformed = false;
  const std::optional<long> picture = args.Integer("--picture", &malformed);
  if (malformed) return false;
  if (picture && (*picture < 1 || *picture > 0x7FFFFFFF)) {
    std::fputs("h264kelo-cli: --picture counts from 1\n", stderr);
    return false;
  }
  if (picture) options.picture = static_cast<int>(*picture);
  return true;
}

int OpenSession(const std::string& input, const std::string& kindOption, AnalysisSession& session) {
  const std::optional<ResolvedInput> resolved = ResolveInput(input, kindOption);
  if (!resolved) return kExitInputFailed;
  session.SetErrorCallback(
      [](uint32_t code, const std::string& text) { ReportEngineMessage(code, text); });
  // The commands walk forward only: the ring keeps nothing behind the picture they read.
  session.SetForwardOnly();
  session.SetContainerPositions(resolved->positions);
  // The commands read no header tree back: the SyntaxFile is not kept.
  if (!session.Open(resolved->annexbPath, resolved->kind, "/dev/null")) {
    std::fputs("h264kelo-cli: Open failed, please check whether it is a valid H.264/AVC file\n",
               stderr);
    return kExitInputFailed;
  }
  return kExitDone;
}

int WalkPictures(const WalkOptions& options, const PictureVisit& visit, const PictureVisit& reached,
                 const SessionPrepare& prepare) {
  AnalysisSession session;
  if (const int status = OpenSession(options.input, options.kindOption, session)) return status;
  session.SetOrderMode(options.orderMode);
  if (prepare && !prepare(session)) return kExitInputFailed;
  Progress progress;
  bool visited = false;
  for (;;) {
    const int result = session.NextPicture();
    if (result == 1 || (result != 0 && session.status() == 1)) break;
    if (result != 0) continue;
    const int number = options.orderMode == 1 ? session.current()->decodingNumber
                                              : EngineGetCurrentNumber(&session);
    progress.Picture(number);
    if (reached) reached(session);
    if (options.picture && number != *options.picture) continue;
    visit(session);
    visited = true;
    if (options.picture) break;
  }
  session.SummariseMessages();
  if (session.outOfMemory()) return kExitInputFailed;
  if (options.picture && !visited) {
    std::fprintf(stderr, "h264kelo-cli: the stream has no picture %d\n", *options.picture);
    return kExitUsage;
  }
  return kExitDone;
}

std::vector<int> AnalysedSelections(const AnalysisSession& session) {
  if (EngineGetView(&session, kStageFinal, 0).viewFlags & 4) return {2, 3};
  return {0};
}

}  // namespace kelo::cli
