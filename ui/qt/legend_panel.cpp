/*
 * Builds the legend as one small HTML table in a label: Show adds coloured rows for the choices
 * that are on, in a fixed order, and replaces the former text whole. No choice is remembered
 * between calls, so the caller passes the full set each time.
 */
#include "ui/qt/legend_panel.h"

#include <QLabel>
#include <QVBoxLayout>

#include "kelo_utils.h"
#include "ui/qt/viewer_state.h"

namespace kelo {

namespace {

// A surface colour 0x00RRGGBB, or a colour reference 0x00BBGGRR turned into one.
QString Hex(uint32_t rgb) {
  return QString("#%1").arg(rgb & 0xFFFFFF, 6, 16, QChar('0'));
}
// Swaps the red and blue bytes and leaves green: 0xFFFF00 becomes 0x00FFFF, the cyan of the vector
// start.
uint32_t FromRef(uint32_t ref) {
  return ((ref & 0xFF) << 16) | (ref & 0xFF00) | ((ref >> 16) & 0xFF);
}

QString Row(uint32_t rgb, const QString& name) {
  return QString("<tr><td style=\"background:%1\">&nbsp;&nbsp;&nbsp;&nbsp;</td><td>%2</td></tr>")
      .arg(Hex(rgb), name);
}

}  // namespace

LegendPanel::LegendPanel(QWidget* parent) : QWidget(parent), label_(new QLabel(this)) {
  setWindowTitle("Legend");
  label_->setTextFormat(Qt::RichText);
  label_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label_);
  Show(kOverlayMbRect, false, 0);
}

QString LegendPanel::text() const {
  return label_->text();
}

void LegendPanel::Show(int overlayFlags, bool mbTypeTint, int statisticsMode, bool damageTint) {
  QString rows;
  if (overlayFlags & kOverlayMbRect) rows += Row(0xFF0000, "Selected macroblock");
  if (overlayFlags & kOverlayMbBlocks) {
    // Stock colours are taken as surface colours here but as colour references for vectors and
    // slices, so one stock number can give two different swatches.
    rows += Row(DISP_GetStockColor(0), "Partitions in P slices");
    rows += Row(DISP_GetStockColor(1), "Partitions in B slices");
    rows += Row(DISP_GetStockColor(2), "Intra macroblocks (4x4, 8x8, 16x16)");
  }
  if (overlayFlags & kOverlayMbMvs) {
    rows += Row(FromRef(DISP_GetStockColor(0)), "Motion vectors, list 0");
    rows += Row(FromRef(DISP_GetStockColor(1)), "Motion vectors, list 1");
    rows += Row(FromRef(0xFFFF00), "Start of a vector");
  }
  if (overlayFlags & kOverlaySliceBoundary) {
    for (int slice = 0; slice < 4; ++slice)
      rows += Row(FromRef(DISP_GetStockColor(slice)), QString("Boundary of slice %1").arg(slice));
    rows += Row(0x808080, "... one colour per slice number");
  }
  if (mbTypeTint) {
    rows += Row(0xFF8080, "Tint: intra macroblock");
    rows += Row(0x80FF80, "Tint: inter macroblock in a P slice");
    rows += Row(0x8080FF, "Tint: inter macroblock in another slice");
  }
  // The type tint uses the same red for intra macroblocks, and the damage row is left out while
  // that tint is on.
  if (damageTint && !mbTypeTint)
    rows +=
        Row(0xFF8080,
            "Tint: concealed or erroneous macroblock of a picture a loss event damaged (MB Info "
            "names the event)");
  if (statisticsMode > 0) rows += Row(0xFFFFFF, "Numbers: dark blue on white boxes");
  // The halo row stands for no choice of its own, so it is added just when another row is there;
  // otherwise the plain sentence below is shown.
  if (!rows.isEmpty()) rows += Row(0x000000, "Halo: dark or light outline under every line");
  label_->setText(rows.isEmpty() ? QString("No overlay is on.")
                                 : "<table cellspacing=\"3\">" + rows + "</table>");
}

}  // namespace kelo
