// The texts of the Summary dialog: the "Picture" and "Stream" tabs and the optional
// "Picture statistics" text.
#pragma once

#include <string>

#include "engine/session.h"
#include "ui/text/info_view_state.h"

namespace kelo {

inline constexpr size_t kSummaryCapacity = 2048;

std::string PictureSummaryText(const AnalysisSession* s, const InfoViewState& v);
std::string StreamSummaryText(const AnalysisSession* s, const InfoViewState& v);
std::string PictureStatisticsText(const AnalysisSession* s, const InfoViewState& v);

// The tool list of a set of tool flags: every name followed by ", ", four to an indented line.
std::string ToolListText(uint32_t toolFlags);

}  // namespace kelo
