// The overlays of the picture view, drawn through the display library from the analysis
// records of the current picture: partition outlines, motion vectors, slice boundaries and
// the statistics numbers.
#pragma once

#include <vector>

namespace kelo {

class AnalysisSession;
struct DispHandle;

// The picture's macroblock grid and the display geometry of one redraw.
struct OverlayFrame {
  const AnalysisSession* session = nullptr;
  DispHandle* display = nullptr;
  int fieldSel = 0;
  int verticalZoom = 1;
  int mbColumns = 0, mbRows = 0;
};

// An intra macroblock's outline waits until the other overlays are drawn.
struct IntraOutline {
  int mbX = 0, mbY = 0, mbType = 0;
};

// Every outline, vector and boundary has a contrasting halo under it. DrawMbBlocks outlines
// the inter macroblocks and returns the intra ones for DrawIntraOutlines, which comes last.
std::vector<IntraOutline> DrawMbBlocks(const OverlayFrame& frame);
void DrawIntraOutlines(const OverlayFrame& frame, const std::vector<IntraOutline>& intra);
void DrawMotionVectors(const OverlayFrame& frame);
void DrawSliceBoundaries(const OverlayFrame& frame);
// statisticsMode 1 bits, 2 QP, 3 the first chroma QP, 4 the second; on the frame surface, each
// on a white box.
void DrawStatisticsNumbers(const OverlayFrame& frame, int statisticsMode);
// The frame around the selected macroblock.
void DrawSelection(const OverlayFrame& frame, int selX, int selY);

}  // namespace kelo
