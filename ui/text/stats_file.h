// "Analyze File": one line of statistics per picture of the whole stream.
#pragma once

#include <functional>
#include <string>

#include "engine/accessors.h"
#include "engine/session.h"

namespace kelo {

// The line of one picture, "\n" included.
std::string AnalyzeLine(int pictureNumber, const PictureStats& stats);

// The statistics of the picture a line describes: those of the selected record; for a frame
// combined from two fields, which has none of its own, the sum of its two fields' (addressed
// at the first field's first slice).
PictureStats AnalyzedPictureStats(const AnalysisSession* s, int fieldSel);

// Seeks to `start` (the random-access record of the first picture), steps without display to
// the end of the stream handing `picture` the output number and the statistics
// (AnalyzedPictureStats of fieldSel) of every picture reached, then seeks back to the start.
// Returns the number of pictures. `cancelled`, asked after every picture, ends the run early
// (still seeking back to the start).
using AnalyzedPicture = std::function<void(int pictureNumber, const PictureStats& stats)>;
int AnalyzeFile(AnalysisSession& s, const PositionRecord& start, int fieldSel,
                const AnalyzedPicture& picture, const std::function<bool()>& cancelled = {});

}  // namespace kelo
