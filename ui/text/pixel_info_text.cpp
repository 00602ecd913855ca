/*
 * Builds the CRLF text that shows one macroblock's Y, U and V samples as bordered tables.
 * PixelInfoText asks the engine for the samples in one flat array, answers with a one-line message
 * when there is nothing to show, and otherwise passes each plane to AppendTable. The three planes
 * share one column format, and all output collects in a single BoundedText, so the order of the
 * calls is the order of the text.
 */
#include "ui/text/pixel_info_text.h"

#include "engine/accessors.h"
#include "ui/text/bounded_text.h"

namespace kelo {

namespace {

// One component of the block as a table of rows and columns, grouped in square blocks.
struct TableShape {
  const char* name;
  const int* values;  // row stride 16
  int width, height;
  int group;
};

void AppendBorder(BoundedText& t, int groups, int dashes) {
  for (int g = 0; g < groups; ++g) t.AppendText("+" + std::string(dashes, '-'));
  t.Append("+\r\n");
}

void AppendTable(BoundedText& t, const TableShape& shape, bool signedWide) {
  t.Append("\r\n====================== %s Data ======================\r\n", shape.name);
  const int groups = shape.width / shape.group;
  // Each value prints as its minimum width plus a comma, 6 or 4 characters, so a wide group of 4
  // needs 24 dashes to line up with the rows.
  const int dashes = shape.group * (signedWide ? 6 : 4);
  for (int row = 0; row < shape.height; ++row) {
    if (row % shape.group == 0) AppendBorder(t, groups, dashes);
    for (int col = 0; col < shape.width; ++col) {
      if (col % shape.group == 0) t.Append("|");
      const int v = shape.values[16 * row + col];
      t.Append(signedWide ? "%5d," : "%3d,", v);
    }
    t.Append("|\r\n");
  }
  AppendBorder(t, groups, dashes);
}

// Chroma size in a macroblock for a view's format code (0 4:2:0, 1 4:2:2, 2 4:4:4, 3 4:0:0).
void ChromaSize(int formatCode, int* width, int* height) {
  *width = formatCode == 2 ? 16 : 8;
  *height = formatCode == 1 || formatCode == 2 ? 16 : 8;
}

}  // namespace

std::string PixelInfoText(const AnalysisSession* s, const MbSelection& mb, int stage,
                          bool referenceOpen) {
  if ((stage == kStageReference || stage == kStageDifference) && !referenceOpen)
    return "Orig ref yuv file is not opened, please open it first\r\n";
  // Three planes of 16 x 16 start at 0, 256 and 512; the transform flag follows them at 768, which
  // makes 769.
  int block[769];
  const int result = EngineGetMbSamples(s, 16 * mb.mbX, 16 * mb.mbY, stage, mb.fieldSel, block);
  if (result == 0) return "Data not available\r\n";
  if (result == 2) return "Deblocking Filter is disabled for this macroblock\r\n";
  // A wide 16 x 16 table takes 21 lines of 103 characters plus its title, about 2,220, so three of
  // them fit while values stay within five characters.
  BoundedText t(kPixelInfoCapacity);
  t.Append("Frame: %d, MB Position: %d, %d\r\n", EngineGetCurrentNumber(s), mb.mbX, mb.mbY);
  const bool t8x8 = block[768] != 0;
  if (t8x8) t.Append("Luma Coef is using 8x8 IDCT transform.\r\n");
  const PictureView view = EngineGetView(s, kStageFinal, mb.fieldSel);
  // Samples above 8 bits take the wide columns of the coefficients.
  const bool signedWide = stage == kStageResidual || stage == kStageCoef || view.bitDepthLuma > 8 ||
                          view.bitDepthChroma > 8;
  int chromaWidth = 8;
  int chromaHeight = 8;
  ChromaSize(view.formatCode, &chromaWidth, &chromaHeight);
  AppendTable(t, {"Y", block, 16, 16, t8x8 ? 8 : 4}, signedWide);
  AppendTable(t, {"U", block + 256, chromaWidth, chromaHeight, 4}, signedWide);
  AppendTable(t, {"V", block + 512, chromaWidth, chromaHeight, 4}, signedWide);
  return t.Take();
}

}  // namespace kelo
