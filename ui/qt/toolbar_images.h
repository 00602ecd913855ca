// The toolbar's strip of 34 images of 16 x 15 pixels, drawn in code.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace kelo {

inline constexpr int kToolbarImageCount = 34;
inline constexpr int kToolbarImageWidth = 16;
inline constexpr int kToolbarImageHeight = 15;

// All images side by side, image i at x = 16 i.
QPixmap ToolbarStrip();
QIcon ToolbarIcon(const QPixmap& strip, int index);
// The program's icon as the window shows it (the installed h264kelo.svg draws the same): a
// picture of macroblocks, one selected, under a motion vector.
QIcon ProgramIcon();

}  // namespace kelo
