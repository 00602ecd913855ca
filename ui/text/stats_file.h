// "Analyze File": one line of statistics per picture of the whole stream.
#pragma once

#include <functional>
#include <string>

#include "engine/accessors.h"
#include "engine/session.h"

namespace kelo {

// The line of one picture, "\n" included.
std::string AnalyzeLine(int pictureNumber, const PictureStats& stats);

// Seeks to `start` (the random-access record of the first picture), steps without display to
// the end of the stream handing `line` the line of every picture reached (statistics of
// fieldSel), then seeks back to the start. Returns the number of lines.
int AnalyzeFile(AnalysisSession& s, const PositionRecord& start, int fieldSel,
                const std::function<void(const std::string&)>& line);

}  // namespace kelo
