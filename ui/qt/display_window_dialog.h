// "Display Window": how the window shows samples above 8 bits. By default each sample is
// shifted down to 8 bits; a window maps the values Low..High to the full display range (values
// outside show black or white), which makes small differences visible. The choice is kept in
// the settings file, section "Display", keys "WindowLow" and "WindowHigh" (equal: the shift).
#pragma once

#include <QDialog>
#include <optional>

#include "ui/qt/settings.h"

class QRadioButton;
class QSpinBox;
class QDialogButtonBox;

namespace kelo {

struct DisplayWindow {
  int low = 0;
  int high = 0;
  bool shift() const { return low >= high; }
  bool operator==(const DisplayWindow&) const = default;
};

// The largest sample value of the deepest samples (14 bits).
inline constexpr int kDisplayWindowMax = (1 << 14) - 1;

// The stored window; the shift when the file holds none or values that are not a window of
// 0 to kDisplayWindowMax.
DisplayWindow LoadDisplayWindow(const Settings& settings);
// Stores the window and writes the file; false when it cannot be written.
bool SaveDisplayWindow(Settings& settings, const DisplayWindow& window);

class DisplayWindowDialog final : public QDialog {
  Q_OBJECT

 public:
  explicit DisplayWindowDialog(QWidget* parent);

  void Show(const DisplayWindow& window);
  // The shift, or the window of the two values (OK is disabled while Low is not below High).
  DisplayWindow window() const;

  QRadioButton* shiftButton() const { return shift_; }
  QRadioButton* windowButton() const { return window_; }
  QSpinBox* lowBox() const { return low_; }
  QSpinBox* highBox() const { return high_; }

 private:
  void Follow();

  QRadioButton* shift_;
  QRadioButton* window_;
  QSpinBox* low_;
  QSpinBox* high_;
  QDialogButtonBox* buttons_;
};

// Asks for a new window, starting from `current`; nothing when the user cancels.
std::optional<DisplayWindow> AskDisplayWindow(QWidget* parent, const DisplayWindow& current);

}  // namespace kelo
