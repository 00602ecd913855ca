// Stepping a command's input picture by picture through an analysis session: every picture in
// output order, or only the one a --picture option names.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/input_file.h"
#include "cli/output_file.h"
#include "engine/batch_runner.h"
#include "engine/session.h"
#include "ui/text/text_sink.h"

namespace kelo::cli {

struct WalkOptions {
  std::string input;           // the path given on the command line
  std::string kindOption;      // --kind value of the input, may be empty
  std::optional<int> picture;  // output number from 1; every picture when absent
  int orderMode = 0;           // 0 display order, 1 decoding order
  int jobs = 1;                // workers of a walk over every picture (-j)
  PictureUse use = PictureUse::kShown;
  // The bytes the command writes for a picture output, foreseen from its headers: workers
  // write their stretches' bytes straight to their place in an output that takes writes at
  // offsets. Empty: they wait for their turn.
  OutputBytes outputBytes;
  // The input when the command has resolved it already (input and kindOption are not read).
  const ResolvedInput* resolved = nullptr;
};

// Reads --picture into options.picture; false (after printing the reason) when malformed
// or below 1.
bool ReadPictureOption(const Args& args, WalkOptions& options);
// Reads -j into options.jobs (default: the number of cores); false (after printing the
// reason) when malformed or below 1.
bool ReadJobsOption(const Args& args, WalkOptions& options);

// Opens a command's input in `session` with engine messages going to standard error. Returns
// kExitDone, or kExitInputFailed (the reason printed) when it cannot be opened.
int OpenSession(const std::string& input, const std::string& kindOption, AnalysisSession& session);

// Resolves a command's input (containers converted first) and runs `walk` on it through the
// parallel batch runner, with engine messages going to standard error. Returns kExitDone, or
// kExitInputFailed (the reason printed) when it cannot be opened.
int RunWalk(const WalkOptions& options, const StretchWalk& walk, const BatchOutput& output,
            const std::string& syntaxDir = std::string());

// Writes what a picture adds to the output, made from its session once it is current, in
// pieces through `write`. Called on worker threads, for several sessions at once.
using PictureWriter = std::function<void(AnalysisSession&, const TextSink& write)>;

// Writes the text of every picture in output (or decoding) order, or of the one picture
// options.picture names, to `out`. Returns the exit status: kExitInputFailed when the input
// cannot be opened, kExitUsage when the picture named by options.picture is never reached.
// `reached`, when given, sees every picture stepped through before `writer` does. With it, and
// in decoding order, one session walks the stream.
using PictureReached = std::function<void(AnalysisSession&)>;
int WalkPictures(const WalkOptions& options, OutputFile& out, const PictureWriter& writer,
                 const PictureReached& reached = nullptr);

// The same with each picture's results made through its stretch's output: text with
// stretch.Write, other results with stretch.Hand.
using PictureVisit = std::function<void(AnalysisSession&, StretchOutput& stretch)>;
int VisitPictures(const WalkOptions& options, OutputFile& out, const PictureVisit& visit,
                  const PictureReached& reached = nullptr);

// The field selections whose records hold the analysis of the current picture: the picture
// itself (0), or its top and bottom fields (2, 3) when it is a frame combined from them.
std::vector<int> AnalysedSelections(const AnalysisSession& session);

}  // namespace kelo::cli
