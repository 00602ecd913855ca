// The two modal navigation dialogs: "Set FPS" and "Goto".
#pragma once

#include <QString>
#include <optional>
#include <utility>

class QWidget;

namespace kelo {

// The rate an FPS entry gives: its integer, or nothing when it is not a positive number.
std::optional<int> ParseFps(const QString& text);

// Runs "Set FPS" starting with `fps`; returns the new entry text, or nothing on Cancel.
std::optional<QString> AskFps(QWidget* parent, int fps);

// Runs "Goto" with the selected macroblock; returns (MB_X, MB_Y) on GO, nothing on Cancel.
std::optional<std::pair<int, int>> AskGoto(QWidget* parent, int mbX, int mbY);

// Runs "Go to picture" starting with `number`; returns the number entered and whether it
// counts in decoding order (else display order), nothing on Cancel.
struct PictureChoice {
  int number = 1;
  bool decodingOrder = false;
};
std::optional<PictureChoice> AskPicture(QWidget* parent, int number);

}  // namespace kelo
