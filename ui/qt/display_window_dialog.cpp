/*
 * Lets the user choose between shifting deep samples to 8 bits and mapping a window of values, and
 * keeps the choice in the settings. The shift has no flag of its own: a DisplayWindow whose low is
 * not below its high means the shift, and loading, saving and the dialog all rely on that.
 * AskDisplayWindow runs the dialog once, while Follow keeps its boxes and OK button in step with
 * each change.
 */
#include "ui/qt/display_window_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <charconv>
#include <string>

namespace kelo {

namespace {

constexpr const char* kSection = "Display";

// A value of 0 to kDisplayWindowMax written as decimal digits only, or -1.
int StoredValue(const std::string& text) {
  // from_chars skips no spaces and takes no plus sign, and next != end refuses trailing text. So
  // "1023" gives 1023, while "", "1023 " and "16384" (the maximum is 16383) give -1.
  int value = -1;
  const char* end = text.data() + text.size();
  const auto [next, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || next != end || value < 0 || value > kDisplayWindowMax) return -1;
  return value;
}

}  // namespace

DisplayWindow LoadDisplayWindow(const Settings& settings) {
  const int low = StoredValue(settings.Get(kSection, "WindowLow"));
  const int high = StoredValue(settings.Get(kSection, "WindowHigh"));
  // One bad value drops both, so a stored low is never paired with a default high.
  if (low < 0 || high < 0 || low >= high) return {};
  return {low, high};
}

bool SaveDisplayWindow(Settings& settings, const DisplayWindow& window) {
  // Each form of the shift is stored as 0 and 0: a window of 500 to 200 is saved that way and
  // loads as the default.
  const DisplayWindow stored = window.shift() ? DisplayWindow{} : window;
  settings.Set(kSection, "WindowLow", std::to_string(stored.low));
  settings.Set(kSection, "WindowHigh", std::to_string(stored.high));
  return settings.Save();
}

DisplayWindowDialog::DisplayWindowDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Display Window");
  auto* note = new QLabel(
      "Samples above 8 bits are shown shifted to 8 bits, or with the values Low to High "
      "mapped to the full display range.",
      this);
  note->setWordWrap(true);
  shift_ = new QRadioButton("Shift to 8 bits", this);
  window_ = new QRadioButton("Window", this);
  low_ = new QSpinBox(this);
  high_ = new QSpinBox(this);
  for (QSpinBox* box : {low_, high_}) {
    box->setRange(0, kDisplayWindowMax);
    connect(box, &QSpinBox::valueChanged, this, &DisplayWindowDialog::Follow);
  }
  // The two radio buttons share a parent and exclude each other, so watching one of them covers
  // both.
  connect(window_, &QRadioButton::toggled, this, &DisplayWindowDialog::Follow);
  buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* values = new QFormLayout;
  values->addRow("Low", low_);
  values->addRow("High", high_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(note);
  layout->addWidget(shift_);
  layout->addWidget(window_);
  layout->addLayout(values);
  layout->addWidget(buttons_);
  // Must come after buttons_ is created, because Follow uses its OK button.
  Show({});
}

void DisplayWindowDialog::Show(const DisplayWindow& window) {
  (window.shift() ? shift_ : window_)->setChecked(true);
  low_->setValue(window.shift() ? 0 : window.low);
  // For the shift the boxes are preset to 0 and 1023, a valid pair, so OK stays enabled when the
  // user switches to the window.
  high_->setValue(window.shift() ? 1023 : window.high);
  // Setters that change nothing send no signal, so the state is brought up to date explicitly.
  Follow();
}

DisplayWindow DisplayWindowDialog::window() const {
  if (!window_->isChecked()) return {};
  return {low_->value(), high_->value()};
}

void DisplayWindowDialog::Follow() {
  const bool windowed = window_->isChecked();
  low_->setEnabled(windowed);
  high_->setEnabled(windowed);
  // Low and High matter only for a window; equal values would mean the shift and are refused
  // there.
  buttons_->button(QDialogButtonBox::Ok)->setEnabled(!windowed || low_->value() < high_->value());
}

// An empty result means cancelled; a default DisplayWindow means the user chose the shift.
std::optional<DisplayWindow> AskDisplayWindow(QWidget* parent, const DisplayWindow& current) {
  DisplayWindowDialog dialog(parent);
  dialog.Show(current);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.window();
}

}  // namespace kelo
