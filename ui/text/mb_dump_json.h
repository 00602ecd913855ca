// The machine-readable macroblock dump: one JSON object a line per macroblock with every field
// of its MbInfo, its deblocking strengths and its bits (schema in docs/mbinfo-json.md).
#pragma once

#include <string>

#include "engine/session.h"
#include "ui/text/mb_dump.h"

namespace kelo {

// The object of one macroblock, without a line end; "null" fields where not available.
std::string MbInfoJson(const AnalysisSession* s, int fieldSel, int mbX, int mbY);

// Every macroblock of the current picture in raster order, one object and "\n" each, handed
// to `sink` line by line.
void WriteMbInfoJsonLines(const AnalysisSession* s, int fieldSel, const TextSink& sink);
// The same lines as one string.
std::string MbInfoJsonLines(const AnalysisSession* s, int fieldSel);

}  // namespace kelo
