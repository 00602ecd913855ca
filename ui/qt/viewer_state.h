// The one record of the window's state: current picture, selection, view options, playback
// and the macroblock mask.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/accessors.h"
#include "records/position_record.h"

namespace kelo {

// Overlay bits of ViewerState::overlayFlags.
inline constexpr int kOverlayMbRect = 1 << 1;
inline constexpr int kOverlayMbBlocks = 1 << 2;
inline constexpr int kOverlayMbMvs = 1 << 3;
inline constexpr int kOverlaySliceBoundary = 1 << 4;
inline constexpr int kOverlayMbPopup = 1 << 5;

// Stage tabs: 0 Final, 1 Pre-LoopFilter, 2 Predicted, 3 Residual, 4 Orig YUV, 5 Final-Orig.
inline constexpr int kStageTabCount = 6;

struct ViewerState {
  int currentPicture = -1;
  int selX = 0, selY = 0;
  int verticalZoom = 1;
  PictureView view;
  int componentFlags = 7;
  int fps = 15;
  int speed = 1;
  bool forward = true;
  bool timerRunning = false;
  int overlayFlags = kOverlayMbRect;
  int redrawLevel = 0;
  int stage = 0;
  int fieldSel = 0;
  int statisticsMode = 0;
  uint8_t bitPlanes = 0xFF;
  bool referenceOpen = false;
  int inputKind = 0;
  int structureKind = 0;
  int pictureWidth = 0, pictureHeight = 0;
  // The picture's place in the client area: its top-left corner at zero scroll, the scroll
  // position and the scale it is shown at (client pixels per composition pixel).
  int originX = 0, originY = 0;
  int scrollX = 0, scrollY = 0;
  double zoom = 1.0;
  bool fitZoom = false;  // the zoom follows the size of the view
  std::vector<uint8_t> mbMask;
  bool suppressMessages = false;
  bool analyzed = false;

  // The values a closed stream returns to.
  void RestoreInitialViewOptions() {
    speed = 1;
    verticalZoom = 1;
    structureKind = 0;
    suppressMessages = false;
    currentPicture = -1;
    componentFlags = 7;
    fps = 15;
    bitPlanes = 0xFF;
    overlayFlags = kOverlayMbRect;
    fieldSel = 0;
    referenceOpen = false;
  }
};

}  // namespace kelo
