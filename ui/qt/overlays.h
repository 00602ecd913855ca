// The overlays of the picture view, drawn through the display library from the analysis
// records of the current picture: partition outlines, motion vectors, slice boundaries and
// the statistics numbers.
#pragma once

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

void DrawMbBlocks(const OverlayFrame& frame);
void DrawMotionVectors(const OverlayFrame& frame);
void DrawSliceBoundaries(const OverlayFrame& frame);
// statisticsMode 1 bits, 2 QP, 3 the first chroma QP, 4 the second; on the frame surface.
void DrawStatisticsNumbers(const OverlayFrame& frame, int statisticsMode);
// The frame around the selected macroblock.
void DrawSelection(const OverlayFrame& frame, int selX, int selY);

}  // namespace kelo
