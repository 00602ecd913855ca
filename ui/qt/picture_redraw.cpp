// The picture view: the redraw procedure, the status caption, click selection and the hover
// tip.
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QTabBar>

#include "engine/accessors.h"
#include "engine/names.h"
#include "kelo_utils.h"
#include "ui/qt/client_area.h"
#include "ui/qt/commands.h"
#include "ui/qt/graphs_dialog.h"
#include "ui/qt/main_window.h"
#include "ui/qt/overlays.h"
#include "ui/text/container_position_text.h"

namespace kelo {

namespace {

// EngineGetView stages beyond the four of the decoder: the reference file's frame and the
// difference to it.
constexpr int kViewStageReference = 4;

// The stride counts samples, not bytes, and may exceed the width; the copy is packed, so row y
// starts at y * width. The size is widened to size_t before the multiplication so that it is not
// computed in int.
void CopyMasked(const Sample* source, ptrdiff_t stride, int width, int height, uint8_t bits,
                std::vector<Sample>& plane) {
  plane.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const Sample* row = source + y * stride;
    Sample* out = plane.data() + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) out[x] = static_cast<Sample>(row[x] & bits);
  }
}

}  // namespace

// The kept bit planes of the luma samples, shown as grey: with no plane kept the picture is
// black (ANDing the chroma samples as well would tint it green instead).
PictureView BitPlaneCopy::Masked(const PictureView& view, uint8_t bits) {
  // The result points into this object's luma buffer, so it holds only until the next call or the
  // end of the object. The fields not set here, such as the view flags, stay those of the source
  // view.
  PictureView masked = view;
  CopyMasked(view.luma, view.stride, view.width, view.height, bits, luma);
  masked.luma = luma.data();
  masked.stride = view.width;
  masked.chroma[0] = masked.chroma[1] = nullptr;
  masked.chromaWidth = masked.chromaHeight = 0;
  masked.chromaStride = 0;
  masked.numbers = -1;
  return masked;
}

// The tabs are in the order of the view stages.
int MainWindow::EngineStageOfTab() const {
  // Stages past the last tab are clipped to it, and negative ones to 0, so the engine is asked
  // only for a stage that has a tab.
  return iClip(0, kStageTabCount - 1, s_.stage);
}

// The redraw level decides the work: 0 only presents what is already drawn, 1 is a new picture or
// view with its caption, 2 a moved selection. With convert false the frame surface is not rebuilt,
// which is enough when only the overlays change.
void MainWindow::Redraw(bool convert) {
  if (session() == nullptr) return;
  if (s_.redrawLevel != 0) {
    s_.view = EngineGetView(session(), EngineStageOfTab(), s_.fieldSel);
    if (s_.view.luma == nullptr) {
      DISP_FillRect(display_, 0, nullptr);
      Q_EMIT pictureUnavailable();
    } else {
      // The graphs get the view as the engine delivers it, before any bit plane is masked out.
      if (s_.stage == 0 && graphs_->isVisible()) graphs_->Refresh(s_.view);
      // 0xFF keeps all eight planes, so no copy is needed. s_.view itself stays unmasked, and the
      // caption and the bounds checks go on reading it.
      const PictureView shown =
          s_.bitPlanes != 0xFF ? bitPlaneCopy_.Masked(s_.view, s_.bitPlanes) : s_.view;
      // The PSNR compares the final picture with the reference whichever stage is on screen, so
      // both are fetched here separately from s_.view.
      if (s_.referenceOpen) {
        const PictureView final = EngineGetView(session(), kStageFinal, s_.fieldSel);
        const PictureView reference = EngineGetView(session(), kViewStageReference, s_.fieldSel);
        psnr_ = final.luma != nullptr ? CalcPSNR(&reference, &final) : 0.0f;
      }
      // The grid rounds up so that a partly covered macroblock counts: a height of 1080 gives 1095
      // / 16 = 68 rows.
      const OverlayFrame frame{session(),
                               display_,
                               s_.fieldSel,
                               s_.verticalZoom,
                               (s_.view.width + 15) / 16,
                               (s_.view.height + 15) / 16};
      if (convert) {
        // At most one mask tints the picture, in this order of precedence: marked search results
        // while the search dialog is visible, the macroblock types, the damage map.
        const uint8_t* mask = nullptr;
        const QDialog* search = infoDialog(InfoDialog::kMbSearch);
        if (markSearchResults_ && search->isVisible()) {
          mask = s_.mbMask.data();
        } else if (action(kCmdMbType)->isChecked()) {
          // This overwrites the search marks, which share the same buffer.
          EngineGetMbClassMap(session(), s_.fieldSel, s_.mbMask.data(),
                              static_cast<int>(s_.mbMask.size()));
          mask = s_.mbMask.data();
        } else if (action(kCmdDamageMap)->isChecked()) {
          // The tints are kept in a member because the mask is a bare pointer into them, still in
          // use when the frame is shown below.
          damageTints_ = DamageTints(session(), s_.fieldSel);
          if (damageTints_.size() >= static_cast<size_t>(frame.mbColumns) * frame.mbRows)
            mask = damageTints_.data();
        }
        if (mask != nullptr &&
            s_.mbMask.size() < static_cast<size_t>(frame.mbColumns) * frame.mbRows)
          mask = nullptr;  // never read a mask smaller than the view
        DISP_ShowFrame(display_, &shown, s_.componentFlags, mask, 1, s_.verticalZoom);
        DrawStatisticsNumbers(frame, s_.statisticsMode);
      }
      DISP_UpdateVideo(display_);
      // Gathering walks the whole picture, so it is skipped unless an overlay that uses the shapes
      // is on.
      if (s_.overlayFlags & (kOverlayMbBlocks | kOverlayMbMvs | kOverlaySliceBoundary)) {
        const OverlayShapes& shapes = ShapesOf(frame);
        if (s_.overlayFlags & kOverlayMbBlocks) DrawMbBlocks(frame, shapes);
        if (s_.overlayFlags & kOverlayMbMvs) DrawMotionVectors(frame, shapes);
        if (s_.overlayFlags & kOverlaySliceBoundary) DrawSliceBoundaries(frame, shapes);
        if (s_.overlayFlags & kOverlayMbBlocks) DrawIntraOutlines(frame, shapes);
      }
      if (s_.overlayFlags & kOverlayMbRect) DrawSelection(frame, s_.selX, s_.selY);
      // A moved selection (level 2) leaves the caption alone. While the timer runs, pictureChanged
      // is held back, so its listeners are not called for each picture played.
      if (s_.redrawLevel == 1) {
        UpdateStatusCaption();
        if (!timer_.isActive()) Q_EMIT pictureChanged();
      }
    }
  }
  // The request is used up even when no picture was available; a later call that sets no level
  // only presents.
  s_.redrawLevel = 0;
  Present();
}

// The shapes are gathered again only when the picture or the field selection changes, so moving
// the selection reuses them. The vertical zoom is not part of the key, since the shapes are in
// unzoomed sample coordinates. The picture is held weakly: the cache does not keep it alive, and
// once it is gone no later picture can be mistaken for it, even at the same address.
const OverlayShapes& MainWindow::ShapesOf(const OverlayFrame& frame) {
  const std::shared_ptr<const DecodedPicture>& picture = session()->current()->picture;
  if (shapesPicture_.lock() != picture || shapesFieldSel_ != frame.fieldSel) {
    overlayShapes_ = GatherOverlayShapes(frame);
    shapesPicture_ = picture;
    shapesFieldSel_ = frame.fieldSel;
  }
  return overlayShapes_;
}

void MainWindow::UpdateStatusCaption() {
  // The reference and difference views carry a cache key instead of the picture's numbers.
  const PictureView numbered = s_.stage >= kViewStageReference
                                   ? EngineGetView(session(), kStageFinal, s_.fieldSel)
                                   : s_.view;
  // The decoding number is the upper half: 0x00050003 gives 5. The mask keeps the result within 0
  // to 65535 when the top bit is set.
  const int decodingNumber = (numbered.numbers >> 16) & 0xFFFF;
  QString text;
  if (action(kCmdDecodingOrder)->isChecked()) {
    text = QString::asprintf("Dec %d (Frame %d)", decodingNumber, s_.currentPicture);
  } else if (numbered.viewFlags & 4) {
    text = QString::asprintf("Frame %d", s_.currentPicture);
    if (!(numbered.viewFlags & 1))
      text = QString::asprintf("%s (%s)", text.toUtf8().constData(),
                               (numbered.viewFlags & 2) ? "Top" : "Bottom");
  } else {
    text = QString::asprintf("Frame %d (Dec %d)", s_.currentPicture, decodingNumber);
  }
  SetCaption(text);
}

void MainWindow::Click(QPoint point) {
  SelectAt(PictureAt(point));
}

// Takes a point in picture samples whose y still includes the vertical zoom. A point outside the
// picture, or within the macroblock already selected, changes nothing and emits nothing. At zoom
// 2, y = 50 becomes sample row 25, in macroblock row 1.
void MainWindow::SelectAt(QPoint picture) {
  const int x = picture.x(), y = picture.y();
  if (session() == nullptr || s_.view.luma == nullptr) return;
  if (x < 0 || x >= s_.pictureWidth || y < 0 || y >= s_.verticalZoom * s_.view.height) return;
  const int sampleY = y / s_.verticalZoom;
  if (x / 16 == s_.selX / 16 && sampleY / 16 == s_.selY / 16) return;
  s_.selX = x;
  s_.selY = sampleY;
  // Level 2 with no conversion redraws the overlays over the frame already converted.
  s_.redrawLevel = 2;
  Redraw(false);
  Q_EMIT selectionChanged();
}

// Aims at the macroblock's centre: (3, 2) gives x = 56 and y = 40, or y = 80 at vertical zoom 2,
// which SelectAt divides back to 40. It scrolls even when the macroblock was already selected.
void MainWindow::SelectMacroblock(int mbX, int mbY) {
  SelectAt(QPoint(16 * mbX + 8, (16 * mbY + 8) * s_.verticalZoom));
  ScrollIntoView(QRect(16 * mbX, 16 * mbY * s_.verticalZoom, 16, 16 * s_.verticalZoom));
}

// Searches the grid for the position to which the engine gives this address under the current
// field selection. An address not found leaves the selection as it was.
void MainWindow::SelectMacroblockAt(int mbAddr) {
  const int columns = s_.pictureWidth / 16;
  const int rows = (s_.view.height + 15) / 16;
  for (int mbY = 0; mbY < rows; ++mbY)
    for (int mbX = 0; mbX < columns; ++mbX)
      if (EngineMbAddress(session(), mbX, mbY, s_.fieldSel) == mbAddr) {
        SelectMacroblock(mbX, mbY);
        return;
      }
}

void MainWindow::MoveSelection(int dx, int dy) {
  if (session() == nullptr) return;
  // The centre of the selected macroblock, moved by one macroblock.
  const int x = s_.selX / 16 * 16 + 8 + dx;
  // dx and dy are in samples. With selX = 37 the centre is 40, and a dx of 16 leads to 56. A move
  // past the edge is refused by SelectAt, and the scroll then returns to the old selection.
  const int y = s_.selY / 16 * 16 + 8 + dy;
  SelectAt(QPoint(x, y * s_.verticalZoom));
  ScrollIntoView(
      QRect(s_.selX / 16 * 16, s_.selY / 16 * 16 * s_.verticalZoom, 16, 16 * s_.verticalZoom));
}

// At 800 % and more the luma samples of the hovered macroblock are written in their cells, on
// the stage shown.
void MainWindow::PaintSampleValues(QPainter& painter) {
  if (session() == nullptr || s_.zoom < 8 || !action(kCmdSampleValues)->isChecked() ||
      hoverMbX_ < 0 || s_.stage > 3)
    return;
  int block[769];
  if (EngineGetMbSamples(session(), hoverMbX_ * 16, hoverMbY_ * 16, EngineStageOfTab(), s_.fieldSel,
                         block) == 0)
    return;
  const QRect shown = DisplayedPicture();
  const double z = s_.zoom;
  QFont font("Lucida Console");
  font.setStyleHint(QFont::Monospace);
  // The digits take 42 % of the cell's height but at least 4 pixels: at zoom 8 without vertical
  // zoom, 3.36 is cut to 3 and raised to 4.
  font.setPixelSize(std::max(4, static_cast<int>(z * s_.verticalZoom * 0.42)));
  painter.setFont(font);
  // Keeps the digits of a partly scrolled macroblock out of the area above the picture's origin.
  painter.setClipRect(QRect(0, s_.originY, client_->width(), client_->height() - s_.originY));
  for (int row = 0; row < 16; ++row)
    for (int column = 0; column < 16; ++column) {
      const int value = block[16 * row + column];
      const QRectF cell(shown.left() + (16 * hoverMbX_ + column) * z,
                        shown.top() + (16 * hoverMbY_ + row) * s_.verticalZoom * z, z,
                        z * s_.verticalZoom);
      // Dark digits on bright samples and light ones on dark samples.
      painter.setPen(value >= 128 ? Qt::black : Qt::white);
      painter.drawText(cell, Qt::AlignCenter, QString::number(value));
    }
}

void MainWindow::Hover(QPoint point) {
  const QPoint picture = PictureAt(point);
  const int x = picture.x(), y = picture.y();
  const bool inside = session() != nullptr && x >= 0 && x < s_.pictureWidth && y >= 0 &&
                      y < s_.verticalZoom * s_.view.height;
  // Dividing by 16 and then by the zoom gives the same row as SelectAt: y = 50 at zoom 2 is 3,
  // then 1. Outside the picture both are -1, which PaintSampleValues takes as nothing to write.
  const int hoverX = inside ? x / 16 : -1, hoverY = inside ? (y / 16) / s_.verticalZoom : -1;
  if (hoverX != hoverMbX_ || hoverY != hoverMbY_) {
    hoverMbX_ = hoverX;
    hoverMbY_ = hoverY;
    if (s_.zoom >= 8) client_->update();
  }
  const bool onPicture = (s_.overlayFlags & kOverlayMbPopup) && session() != nullptr && x >= 0 &&
                         x < s_.pictureWidth && y >= 0 && y < s_.verticalZoom * s_.view.height &&
                         s_.currentPicture > 0;
  if (onPicture) {
    const int mbX = x / 16, mbY = (y / 16) / s_.verticalZoom;
    // Within one macroblock the tip stays where it first appeared and the engine is not asked
    // again.
    if (mbX == tipMbX_ && mbY == tipMbY_) return;
    const MbInfo info =
        EngineGetMbInfo(session(), mbX, mbY, kMbPartitions | kMbPositionAndCounts, s_.fieldSel);
    // A negative position means there is no record for this macroblock; control then falls through
    // and hides the tip.
    if (info.mbX >= 0) {
      tipText_ = QString::asprintf("%d(%d,%d),slice %d\r\n%s",
                                   EngineMbAddress(session(), mbX, mbY, s_.fieldSel), mbX, mbY,
                                   info.sliceNum,
                                   EngineMbTypeName(info.sliceType, info.rawMbType, info.mbType))
                     .toStdWString();
      TIPS_Show(tips_, tipText_.c_str(), point.x(), point.y());
      tipMbX_ = mbX;
      tipMbY_ = mbY;
      return;
    }
  }
  TIPS_Hide(tips_);
  // Forgetting the macroblock lets the tip appear again when the pointer returns to it.
  tipMbX_ = tipMbY_ = -1;
}

}  // namespace kelo
