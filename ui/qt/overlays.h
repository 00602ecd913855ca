// The overlays of the picture view, drawn through the display library from the analysis
// records of the current picture: partition outlines, motion vectors, slice boundaries and
// the statistics numbers.
#pragma once

#include <cstdint>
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

// The shapes of the partition, vector and slice overlays of one picture, gathered in one pass
// over its macroblocks, in sample coordinates (the vertical zoom applies when they are drawn)
// and in the order they are drawn.
struct OverlayShapes {
  struct Rect {
    int x, y, w, h;
    uint32_t colour;
  };
  struct Line {
    int x1, y1, x2, y2;
    uint32_t colourRef;
  };
  std::vector<Rect> outlines;  // the partitions of the inter macroblocks
  std::vector<IntraOutline> intra;
  std::vector<Line> vectors;
  std::vector<int> slices;  // the slice number of each macroblock in raster order, -1: none
};
OverlayShapes GatherOverlayShapes(const OverlayFrame& frame);

// Every outline, vector and boundary has a contrasting halo under it. The intra outlines come
// last, after every other overlay.
void DrawMbBlocks(const OverlayFrame& frame, const OverlayShapes& shapes);
void DrawIntraOutlines(const OverlayFrame& frame, const OverlayShapes& shapes);
void DrawMotionVectors(const OverlayFrame& frame, const OverlayShapes& shapes);
void DrawSliceBoundaries(const OverlayFrame& frame, const OverlayShapes& shapes);
// statisticsMode 1 bits, 2 QP, 3 the first chroma QP, 4 the second; on the frame surface, each
// on a white box.
void DrawStatisticsNumbers(const OverlayFrame& frame, int statisticsMode);
// The frame around the selected macroblock.
void DrawSelection(const OverlayFrame& frame, int selX, int selY);

}  // namespace kelo
