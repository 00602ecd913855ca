// The texts of the MB Info dialog's tabs for one macroblock of the current picture: "MB Info",
// "Pred Info", "RefList Info" and "Bs Info".
#pragma once

#include <string>

#include "engine/session.h"
#include "ui/text/info_view_state.h"
#include "ui/text/stream_bytes.h"

namespace kelo {

// The macroblock a text describes.
struct MbSelection {
  int fieldSel = 0;
  int mbX = 0, mbY = 0;
};

inline MbSelection SelectionOf(const InfoViewState& v) {
  return {v.fieldSel, v.mbX(), v.mbY()};
}

// Capacities of the texts, in characters with the terminator.
inline constexpr size_t kMbInfoCapacity = 2048;
inline constexpr size_t kPredInfoCapacity = 6096;
inline constexpr size_t kRefListCapacity = 2048;
inline constexpr size_t kBsInfoCapacity = 800;

// Names of the prediction modes; an empty name outside the tables.
const char* IntraNxNModeName(int mode);    // Intra 4x4 and 8x8 modes 0 to 8
const char* Intra16x16ModeName(int mode);  // 0 to 3
const char* ChromaPredModeName(int mode);  // 0 to 3

// "MB Info". `data` gives the macroblock's raw bytes for its data block; without an open
// file the block lists no bytes.
std::string MbInfoText(const AnalysisSession* s, const MbSelection& mb, const StreamBytes* data);
// "Pred Info".
std::string PredInfoText(const AnalysisSession* s, const MbSelection& mb);
// "RefList Info": both lists of the macroblock's slice.
std::string RefListText(const AnalysisSession* s, const MbSelection& mb);
// "Bs Info": the deblocking strengths of the macroblock's edges.
std::string BsInfoText(const AnalysisSession* s, const MbSelection& mb);

}  // namespace kelo
