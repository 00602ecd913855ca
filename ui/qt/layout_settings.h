// The window's layout in the settings file: section "Window Layout" with the window geometry,
// the panels' dock state (both base64) and whether stream messages come as message boxes.
#pragma once

#include <QByteArray>

#include "ui/qt/settings.h"

namespace kelo {

struct WindowLayout {
  QByteArray geometry;
  QByteArray state;
  bool messageBoxes = false;
};

// An empty layout when the file holds none (or one that is not a saved layout).
WindowLayout LoadWindowLayout(const Settings& settings);
// Stores the section and writes the file; false when it cannot be written.
bool SaveWindowLayout(Settings& settings, const WindowLayout& layout);

}  // namespace kelo
