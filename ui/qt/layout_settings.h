// The window's layout in the settings file: section "Window Layout" with the window geometry,
// the panels' dock state (both base64) and whether stream messages come as message boxes.
#pragma once

#include <QByteArray>
#include <string>

namespace kelo {

struct WindowLayout {
  QByteArray geometry;
  QByteArray state;
  bool messageBoxes = false;
};

// An empty layout when the file holds none.
WindowLayout LoadWindowLayout(const std::string& settingsPath);
// Rewrites the section in the file as it is now on disk; false when it cannot be written.
bool SaveWindowLayout(const std::string& settingsPath, const WindowLayout& layout);

}  // namespace kelo
