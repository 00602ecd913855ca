/*
 * Draws macroblock partitions, intra blocks, motion vectors, slice borders, statistics and the
 * selection over a picture. GatherOverlayShapes() walks the macroblocks once and stores shapes in
 * picture samples; the functions taking those shapes only draw them, so they can be reused while
 * the picture and its size stay the same. Vertical zoom is applied at drawing time, to y positions
 * and heights alone. Statistics are read from the engine directly, and the selection needs just
 * its coordinates.
 */
#include "ui/qt/overlays.h"

#include <cstdlib>
#include <cwchar>
#include <vector>

#include "engine/accessors.h"
#include "kelo_utils.h"

namespace kelo {

namespace {

constexpr int kIntraColour = 2;
constexpr int kPredL0 = 2, kPredL1 = 3, kBiPred = 4, kDirect = 5;

// A contrasting colour under a line: dark under bright colours, light under dark ones.
uint32_t HaloOfRgb(uint32_t rgb) {
  // The weights add up to 256, so the shift brings the sum back to 0..255. Pure green gives 255 *
  // 150 >> 8 = 149 and a black halo, pure red 255 * 77 >> 8 = 76 and a white one.
  const int luma = (((rgb >> 16) & 0xFF) * 77 + ((rgb >> 8) & 0xFF) * 150 + (rgb & 0xFF) * 29) >> 8;
  return luma >= 96 ? 0x000000 : 0xFFFFFF;
}

// An outline with its halo: a ring of the halo colour just outside and just inside it.
void HaloRect(DispHandle* display, int x, int y, int w, int h, uint32_t rgb) {
  const uint32_t halo = HaloOfRgb(rgb);
  DISP_DrawRect(display, x - 1, y - 1, w + 2, h + 2, halo);
  // The inner ring needs at least one sample of width and height, so small rectangles go without
  // it.
  if (w > 2 && h > 2) DISP_DrawRect(display, x + 1, y + 1, w - 2, h - 2, halo);
  // Drawn last so that the halo cannot cover the outline itself.
  DISP_DrawRect(display, x, y, w, h, rgb);
}

// A line (colour reference 0x00BBGGRR) with its halo on both sides.
void HaloLine(DispHandle* display, int x1, int y1, int x2, int y2, uint32_t colourRef,
              int markStart) {
  // Swaps the red and blue bytes, since HaloOfRgb() expects red on top: 0x000000FF becomes
  // 0xFF0000.
  const uint32_t rgb =
      ((colourRef & 0xFF) << 16) | (colourRef & 0xFF00) | ((colourRef >> 16) & 0xFF);
  const uint32_t halo = HaloOfRgb(rgb) == 0 ? 0x000000u : 0xFFFFFFu;
  // The halo is shifted across the main direction of the line. From (0,0) to (2,8) the line is
  // steep, so the copies lie one sample to the left and right; a flat line gets them above and
  // below.
  const bool steep = std::abs(y2 - y1) > std::abs(x2 - x1);
  for (int side : {-1, 1}) {
    const int dx = steep ? side : 0, dy = steep ? 0 : side;
    DISP_DrawLine(display, x1 + dx, y1 + dy, x2 + dx, y2 + dy, halo, 0);
  }
  DISP_DrawLine(display, x1, y1, x2, y2, colourRef, markStart);
}

// Rectangles of one macroblock.
struct MbOutline {
  // Coordinates passed to the methods are relative to the macroblock; Rect() adds its origin and
  // appends to the caller's list.
  std::vector<OverlayShapes::Rect>& rects;
  int x0, y0;  // the macroblock's top-left sample
  uint32_t colour;
  void Rect(int x, int y, int w, int h) const { rects.push_back({x0 + x, y0 + y, w, h, colour}); }
  void Squares(int x, int y, int size, int area) const {
    // The area has to be a multiple of the size: size 8 in an area of 16 gives four squares, size
    // 4 gives sixteen.
    for (int dy = 0; dy < area; dy += size)
      for (int dx = 0; dx < area; dx += size) Rect(x + dx, y + dy, size, size);
  }
  // Two partitions of w x h inside a square of `area` at (x, y): one at its top-left, one
  // ending at its bottom-right.
  void Pair(int x, int y, int area, int w, int h) const {
    // With an area of 16, a 16x8 partition lands at (0,0) and (0,8), and an 8x16 one at (0,0) and
    // (8,0), so one formula serves both directions.
    Rect(x, y, w, h);
    Rect(x + area - w, y + area - h, w, h);
  }
};

void DrawRects(const OverlayFrame& frame, const std::vector<OverlayShapes::Rect>& rects) {
  const int z = frame.verticalZoom;
  for (const OverlayShapes::Rect& r : rects)
    HaloRect(frame.display, r.x, r.y * z, r.w, r.h * z, r.colour);
}

void OutlineIntra(const IntraOutline& intra, std::vector<OverlayShapes::Rect>& rects) {
  MbOutline o{rects, 16 * intra.mbX, 16 * intra.mbY, DISP_GetStockColor(kIntraColour)};
  // The type alone decides the split: sixteen 4x4 squares, four 8x8 squares or the whole
  // macroblock. A type not listed gets no outline.
  switch (intra.mbType) {
    case 9:
      o.Squares(0, 0, 4, 16);
      return;
    case 13:
      o.Squares(0, 0, 8, 16);
      return;
    case 10:
    case 14:
      o.Rect(0, 0, 16, 16);
      return;
    default:
      break;
  }
}

// The partitions of an inter macroblock.
void OutlineMacroblock(const MbInfo& info, std::vector<OverlayShapes::Rect>& rects) {
  MbOutline o{rects, 16 * info.mbX, 16 * info.mbY, DISP_GetStockColor(info.sliceType)};
  // Partition counts other than 1, 2 and 4 add nothing, and the same holds for the sub-partitions
  // of a quadrant.
  if (info.numMbPart == 1) {
    o.Rect(0, 0, 16, 16);
  } else if (info.numMbPart == 2) {
    o.Pair(0, 0, 16, info.mbPartWidth, info.mbPartHeight);
  } else if (info.numMbPart == 4) {
    for (int q = 0; q < 4; ++q) {
      const MbQuadrantInfo& quadrant = info.quadrant[q];
      // Quadrants run left to right, then down: 1 is at (8,0), 2 at (0,8).
      const int qx = 8 * (q % 2), qy = 8 * (q / 2);
      if (quadrant.numSubMbPart == 1)
        o.Rect(qx, qy, 8, 8);
      else if (quadrant.numSubMbPart == 2)
        o.Pair(qx, qy, 8, quadrant.subMbPartWidth, quadrant.subMbPartHeight);
      else if (quadrant.numSubMbPart == 4)
        o.Squares(qx, qy, 4, 8);
    }
  }
}

template <typename Visit>
void ForEachMacroblock(const OverlayFrame& frame, int parts, Visit visit) {
  for (int mbY = frame.mbRows - 1; mbY >= 0; --mbY)
    for (int mbX = frame.mbColumns - 1; mbX >= 0; --mbX) {
      const MbInfo info = EngineGetMbInfo(frame.session, mbX, mbY, parts, frame.fieldSel);
      // A negative position marks a macroblock without information, which is skipped.
      if (info.mbX >= 0) visit(info);
    }
}

// The vector of list `list` at the 4x4 block (bx, by), from the centre (cx, cy).
void Vector(const MbInfo& info, int list, int bx, int by, int cx, int cy,
            std::vector<OverlayShapes::Line>& lines) {
  const int* mv = info.mv[list][by][bx];
  // Vectors are in quarter samples and the division drops the fraction towards zero: (10, -6)
  // moves the end point by (2, -1). The colour tells the two lists apart.
  lines.push_back({cx, cy, cx + mv[0] / 4, cy + mv[1] / 4, DISP_GetStockColor(list)});
}

// Direct prediction counts for both lists only on request; the caller that asks for it also checks
// the reference index to drop a list not in use.
bool UsesList(int predMode, int list, bool directUsesBoth) {
  if (predMode == kBiPred || (directUsesBoth && predMode == kDirect)) return true;
  return predMode == (list == 0 ? kPredL0 : kPredL1);
}

void MacroblockVectors(const MbInfo& info, std::vector<OverlayShapes::Line>& lines) {
  const int x0 = 16 * info.mbX, y0 = 16 * info.mbY;
  if (info.numMbPart > 0 && info.numMbPart < 4) {
    // One or two partitions. For 16x8 the second starts at (0,8), so its vector is read from block
    // (0,2) and drawn from the centre (8,12) of the macroblock.
    const int w = info.mbPartWidth, h = info.mbPartHeight;
    if (w <= 0 || h <= 0) return;
    for (int p = 0; p < info.numMbPart && p < 2; ++p) {
      // The first partition at the top-left, the second ending at the bottom-right.
      const int px = p == 0 ? 0 : 16 - w, py = p == 0 ? 0 : 16 - h;
      for (int list = 0; list < 2; ++list)
        if (UsesList(info.mbPartPredMode[p], list, false))
          Vector(info, list, px / 4, py / 4, x0 + px + w / 2, y0 + py + h / 2, lines);
    }
    return;
  }
  if (info.numMbPart != 4) return;
  for (int q = 0; q < 4; ++q) {
    const MbQuadrantInfo& quadrant = info.quadrant[q];
    const int w = quadrant.subMbPartWidth, h = quadrant.subMbPartHeight;
    // The loops below advance by these sizes, so a zero would never let them end.
    if (w <= 0 || h <= 0) continue;
    const int qx = 8 * (q % 2), qy = 8 * (q / 2);
    for (int sy = 0; sy < 8; sy += h)
      for (int sx = 0; sx < 8; sx += w) {
        // Turns the sample position into a 4x4 block index. In quadrant 3 with 4x4 blocks, sx = 4
        // and sy = 0 give block (3,2), with its centre at (14,10).
        const int bx = (qx + sx) / 4, by = (qy + sy) / 4;
        for (int list = 0; list < 2; ++list)
          if (UsesList(quadrant.subMbPredMode, list, true) && info.ref[list][by][bx].refIdx >= 0)
            Vector(info, list, bx, by, x0 + qx + sx + w / 2, y0 + qy + sy + h / 2, lines);
      }
  }
}

}  // namespace

OverlayShapes GatherOverlayShapes(const OverlayFrame& frame) {
  OverlayShapes shapes;
  const int columns = frame.mbColumns, rows = frame.mbRows;
  if (columns <= 0 || rows <= 0) return shapes;
  // -1 stands for a macroblock without slice information; DrawSliceBoundaries() skips such entries
  // and treats them as different from any real slice beside them.
  shapes.slices.assign(static_cast<size_t>(columns) * rows, -1);
  for (int mbY = rows - 1; mbY >= 0; --mbY)
    for (int mbX = columns - 1; mbX >= 0; --mbX) {
      const MbInfo info =
          EngineGetMbInfo(frame.session, mbX, mbY,
                          kMbPartitions | kMbModesAndMotion | kMbPositionAndCounts, frame.fieldSel);
      if (info.mbX < 0) continue;
      // Stored under the position the engine reports, not under the loop counters.
      shapes.slices[static_cast<size_t>(info.mbY) * columns + info.mbX] = info.sliceNum;
      if (EngineIsIntraMbInfo(info) != 0) {
        shapes.intra.push_back(IntraOutline{info.mbX, info.mbY, info.mbType});
        // Intra macroblocks have no motion, so they are kept apart with their type and turned into
        // rectangles only in DrawIntraOutlines().
        continue;
      }
      OutlineMacroblock(info, shapes.outlines);
      MacroblockVectors(info, shapes.vectors);
    }
  return shapes;
}

void DrawMbBlocks(const OverlayFrame& frame, const OverlayShapes& shapes) {
  DrawRects(frame, shapes.outlines);
}

void DrawIntraOutlines(const OverlayFrame& frame, const OverlayShapes& shapes) {
  std::vector<OverlayShapes::Rect> rects;
  for (const IntraOutline& outline : shapes.intra) OutlineIntra(outline, rects);
  DrawRects(frame, rects);
}

void DrawMotionVectors(const OverlayFrame& frame, const OverlayShapes& shapes) {
  const int z = frame.verticalZoom;
  for (const OverlayShapes::Line& v : shapes.vectors)
    HaloLine(frame.display, v.x1, v.y1 * z, v.x2, v.y2 * z, v.colourRef, 1);
}

void DrawSliceBoundaries(const OverlayFrame& frame, const OverlayShapes& shapes) {
  const int columns = frame.mbColumns, rows = frame.mbRows;
  // The frame may have another size than the one the shapes were gathered for; indexing the list
  // with it would then read the wrong entries or run past the end.
  if (columns <= 0 || rows <= 0 ||
      shapes.slices.size() != static_cast<size_t>(columns) * static_cast<size_t>(rows))
    return;
  const std::vector<int>& slices = shapes.slices;
  const int z = frame.verticalZoom;
  for (int mbY = 0; mbY < rows; ++mbY)
    for (int mbX = 0; mbX < columns; ++mbX) {
      const int own = slices[static_cast<size_t>(mbY) * columns + mbX];
      if (own < 0) continue;
      auto differs = [&](int x, int y) {
        // Positions outside the picture count as different, which closes the border at its edges;
        // these tests must come first because they guard the index.
        return x < 0 || y < 0 || x >= columns || y >= rows ||
               slices[static_cast<size_t>(y) * columns + x] != own;
      };
      // Keeps the colour index within 0..255, so slice 256 has the colour of slice 0 again.
      const uint32_t colour = DISP_GetStockColor(own & 0xFF);
      // Lines run on the outermost samples inside the macroblock, 32 to 47 for column 2, so two
      // neighbouring slices each draw their own side of a shared border.
      const int left = 16 * mbX, top = 16 * mbY, right = left + 15, bottom = top + 15;
      if (differs(mbX - 1, mbY))
        HaloLine(frame.display, left, top * z, left, bottom * z, colour, 0);
      if (differs(mbX + 1, mbY))
        HaloLine(frame.display, right, top * z, right, bottom * z, colour, 0);
      if (differs(mbX, mbY - 1)) HaloLine(frame.display, left, top * z, right, top * z, colour, 0);
      if (differs(mbX, mbY + 1))
        HaloLine(frame.display, left, bottom * z, right, bottom * z, colour, 0);
    }
}

void DrawStatisticsNumbers(const OverlayFrame& frame, int statisticsMode) {
  if (statisticsMode < 1 || statisticsMode > 4) return;
  ForEachMacroblock(frame, kMbPositionAndCounts, [&](const MbInfo& info) {
    const int value = statisticsMode == 1   ? info.bits
                      : statisticsMode == 2 ? info.qp
                      : statisticsMode == 3 ? info.qpCb
                                            : info.qpCr;
    // Room for the longest int, "-2147483648" with its terminator.
    wchar_t text[16];
    std::swprintf(text, 16, L"%d", value);
    // The inset of 2 is added before the zoom, so it grows with the picture vertically.
    DISP_TextBox(frame.display, 16 * info.mbX + 2, (16 * info.mbY + 2) * frame.verticalZoom,
                 0x000080, 0xFFFFFF, 10, text);
  });
}

void DrawSelection(const OverlayFrame& frame, int selX, int selY) {
  const int z = frame.verticalZoom;
  HaloRect(frame.display, selX / 16 * 16, selY / 16 * 16 * z, 16, 16 * z, 0xFF0000);
}

}  // namespace kelo
