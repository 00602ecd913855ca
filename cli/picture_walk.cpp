/*
 * Walks the pictures of an input and passes what each one yields to the command's output.
 * WalkPictures wraps a text writer as a visit, VisitPictures builds the stepping loop around it,
 * and RunWalk resolves the input and gives that loop to the batch runner. The loop may run in
 * several sessions at once, so what it shares is atomic. OpenSession is the separate way in for a
 * command that steps a single session itself.
 */
#include "cli/picture_walk.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "cli/args.h"
#include "cli/input_file.h"
#include "cli/stream_input.h"
#include "cli/walk_budget.h"
#include "engine/accessors.h"
#include "engine/picture_step.h"

namespace kelo::cli {

namespace {

// A progress line on standard error while it is a terminal.
class Progress {
 public:
  Progress() : shown_(::isatty(STDERR_FILENO) != 0) {}
  ~Progress() {
    if (shown_ && count_ > 0) std::fputs("\n", stderr);
  }
  void Picture() {
    ++count_;
    // The carriage return overwrites the same line; updating at every tenth picture keeps the
    // terminal traffic low.
    if (shown_ && count_ % 10 == 0) std::fprintf(stderr, "\rpicture %d", count_);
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
  // Tested while still a long: the upper bound is the largest 32-bit int, so the cast below keeps
  // the value.
  if (picture && (*picture < 1 || *picture > 0x7FFFFFFF)) {
    std::fputs("h264kelo-cli: --picture counts from 1\n", stderr);
    return false;
  }
  // Without the option the field stays empty, which means every picture.
  if (picture) options.picture = static_cast<int>(*picture);
  return true;
}

bool ReadJobsOption(const Args& args, WalkOptions& options) {
  bool malformed = false;
  const std::optional<long> jobs = args.Integer("-j", &malformed);
  if (malformed) return false;
  if (jobs && (*jobs < 1 || *jobs > 1024)) {
    std::fputs("h264kelo-cli: -j takes a number of workers from 1 to 1024\n", stderr);
    return false;
  }
  options.jobs = jobs ? static_cast<int>(*jobs) : UsableCores();
  return true;
}

int OpenSession(const std::string& input, const std::string& kindOption, AnalysisSession& session) {
  const std::optional<ResolvedInput> resolved = ResolveInput(input, kindOption);
  if (!resolved) return kExitInputFailed;
  // Set before Open, so that messages raised while opening are printed too.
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

int RunWalk(const WalkOptions& options, const StretchWalk& walk, const BatchOutput& output,
            const std::string& syntaxDir) {
  // Holds the input resolved here for the whole call, since resolved may point into it.
  std::optional<ResolvedInput> own;
  if (options.resolved == nullptr) {
    own = ResolveInput(options.input, options.kindOption);
    if (!own) return kExitInputFailed;
  }
  const ResolvedInput* resolved = options.resolved ? options.resolved : &*own;
  BatchOptions batch;
  batch.path = resolved->annexbPath;
  batch.kind = resolved->kind;
  batch.positions = resolved->positions;
  // One picture is reached by one session walking up to it; every picture by as many as the
  // memory budget holds.
  batch.workers = options.picture ? 1 : WorkersWithinBudget(batch.path, batch.kind, options.jobs);
  batch.syntaxDir = syntaxDir;
  batch.use = options.use;
  batch.outputBytes = options.outputBytes;
  // Copied because the caller's output is const; a message handler set by the caller is replaced.
  BatchOutput to = output;
  to.message = [](uint32_t code, const std::string& text) { ReportEngineMessage(code, text); };
  if (!RunBatch(batch, walk, to)) {
    std::fputs("h264kelo-cli: Open failed, please check whether it is a valid H.264/AVC file\n",
               stderr);
    return kExitInputFailed;
  }
  return kExitDone;
}

int WalkPictures(const WalkOptions& options, OutputFile& out, const PictureWriter& writer,
                 const PictureReached& reached) {
  return VisitPictures(
      options, out,
      [&writer](AnalysisSession& session, StretchOutput& stretch) {
        writer(session, [&stretch](std::string_view piece) { stretch.Write(piece); });
      },
      reached);
}

int VisitPictures(const WalkOptions& options, OutputFile& out, const PictureVisit& visit,
                  const PictureReached& reached) {
  // Written by the walk on worker threads and read here after RunWalk has returned.
  std::atomic<bool> found{false};
  std::atomic<bool> outOfMemory{false};
  const StretchWalk walk = [&](AnalysisSession& session, StretchOutput& stretch) {
    session.SetOrderMode(options.orderMode);
    // Cancellation is tested before each step, so a cancelled stretch decodes no further picture.
    while (!stretch.cancelled() && StepToNextPicture(session)) {
      const int number = options.orderMode == 1 ? session.current()->decodingNumber
                                                : EngineGetCurrentNumber(&session);
      // Comes before the number test, so the callback also sees the pictures passed on the way to
      // the chosen one.
      if (reached) reached(session);
      if (options.picture && number != *options.picture) continue;
      visit(session, stretch);
      // With --picture 5, pictures 1 to 4 are stepped through without a visit, 5 is visited, and
      // the walk stops there.
      if (options.picture) {
        found = true;
        break;
      }
    }
    if (session.outOfMemory()) outOfMemory = true;
  };
  Progress progress;
  BatchOutput output;
  output.write = [&](std::string_view bytes) {
    out.Write(bytes);
    progress.Picture();
  };
  // Writing in place needs both the foreseen sizes and an output that takes offsets. Otherwise
  // both callbacks stay empty and all bytes go through write.
  if (options.outputBytes && out.takesWritesAt()) {
    output.writeAt = [&out](int64_t offset, std::string_view bytes) {
      return out.WriteAt(offset, bytes);
    };
    output.continueAt = [&out](int64_t offset) { out.ContinueAt(offset); };
  }
  WalkOptions walked = options;
  // In decoding order, a step after one whose picture never left the buffer aims at the next
  // output number: each step depends on every step before it, so one session walks.
  if (reached || options.orderMode == 1) walked.jobs = 1;
  // Any nonzero status returns here, so this relies on kExitDone being zero.
  if (const int status = RunWalk(walked, walk, output)) return status;
  // Tested before the missing picture, because a walk cut short by lack of memory does not show
  // that the stream lacks it.
  if (outOfMemory) return kExitInputFailed;
  if (options.picture && !found) {
    std::fprintf(stderr, "h264kelo-cli: the stream has no picture %d\n", *options.picture);
    return kExitUsage;
  }
  return kExitDone;
}

std::vector<int> AnalysedSelections(const AnalysisSession& session) {
  // Callers handle the selections in the order returned, so the top field of a combined frame
  // comes before its bottom field.
  if (EngineGetView(&session, kStageFinal, 0).viewFlags & 4) return {2, 3};
  return {0};
}

}  // namespace kelo::cli
