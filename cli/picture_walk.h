// Stepping a command's input picture by picture through an analysis session: every picture in
// output order, or only the one a --picture option names.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/output_file.h"
#include "engine/session.h"

namespace kelo::cli {

struct WalkOptions {
  std::string input;           // the path given on the command line
  std::string kindOption;      // --kind value of the input, may be empty
  std::optional<int> picture;  // output number from 1; every picture when absent
  int orderMode = 0;           // 0 display order, 1 decoding order
};

// Reads --picture into options.picture; false (after printing the reason) when malformed
// or below 1.
bool ReadPictureOption(const Args& args, WalkOptions& options);

// Opens a command's input in `session` with engine messages going to standard error. Returns
// kExitDone, or kExitInputFailed (the reason printed) when it cannot be opened.
int OpenSession(const std::string& input, const std::string& kindOption, AnalysisSession& session);

// Opens the input and calls `visit` with the session once its picture is current; `reached`,
// when given, sees every picture stepped through before it. Returns the exit status:
// kExitInputFailed when the input cannot be opened, kExitUsage when the picture named by
// options.picture is never reached.
// `prepare`, when given, runs once the session is open, before the first step; a false result
// ends the walk with kExitInputFailed.
using PictureVisit = std::function<void(AnalysisSession&)>;
using SessionPrepare = std::function<bool(AnalysisSession&)>;
int WalkPictures(const WalkOptions& options, const PictureVisit& visit,
                 const PictureVisit& reached = nullptr, const SessionPrepare& prepare = nullptr);

// The field selections whose records hold the analysis of the current picture: the picture
// itself (0), or its top and bottom fields (2, 3) when it is a frame combined from them.
std::vector<int> AnalysedSelections(const AnalysisSession& session);

}  // namespace kelo::cli
