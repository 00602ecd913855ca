/*
 * Holds the display choices as check boxes and radio buttons and converts them to and from flag
 * values. Show writes the values into the boxes, and the three getters compute them back from the
 * boxes, which are the only place they are kept. Each change by the user calls the handler, which
 * can then read the getters; updating_ silences it while Show runs.
 */
#include "ui/qt/display_control_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kelo {

namespace {

// Bit i belongs to components_[i] and kComponentTexts[i], so the three arrays must keep the same
// order.
constexpr int kComponentBits[3] = {4, 2, 1};
constexpr const char* kComponentTexts[3] = {"Y Component", "U Componet", "V Component"};
constexpr const char* kStatisticsTexts[5] = {"Off", "MB BIT Number", "MB QP", "MB QPCr", "MB QPCb"};

}  // namespace

DisplayControlDialog::DisplayControlDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Display Control");
  // The handler may be unset, as it is while the constructor runs, so it is tested before the
  // call.
  auto notify = [this] {
    if (!updating_ && changed_) changed_();
  };
  auto* componentBox = new QGroupBox("Components", this);
  auto* componentLayout = new QVBoxLayout(componentBox);
  for (int i = 0; i < 3; ++i) {
    components_[i] = new QCheckBox(kComponentTexts[i], componentBox);
    componentLayout->addWidget(components_[i]);
    connect(components_[i], &QCheckBox::toggled, this, notify);
  }
  auto* statisticsBox = new QGroupBox("Statistics", this);
  auto* statisticsLayout = new QVBoxLayout(statisticsBox);
  statistics_ = new QButtonGroup(this);
  for (int i = 0; i < 5; ++i) {
    auto* radio = new QRadioButton(kStatisticsTexts[i], statisticsBox);
    // The button id is the statistics mode, so the order of kStatisticsTexts defines the mode
    // numbers.
    statistics_->addButton(radio, i);
    statisticsLayout->addWidget(radio);
  }
  // A switch toggles two buttons, the old one off and the new one on; reacting only to the latter
  // gives one call per change.
  connect(statistics_, &QButtonGroup::idToggled, this, [notify](int, bool on) {
    if (on) notify();
  });
  auto* planeBox = new QGroupBox("Bit planes", this);
  auto* planeLayout = new QHBoxLayout(planeBox);
  for (int i = 0; i < 8; ++i) {
    planes_[i] = new QCheckBox(QString("B%1").arg(i), planeBox);
    planeLayout->addWidget(planes_[i]);
    connect(planes_[i], &QCheckBox::toggled, this, notify);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  // OK calls the handler even when nothing changed and then hides the dialog, which keeps its
  // state for the next time.
  connect(buttons, &QDialogButtonBox::accepted, this, [this, notify] {
    notify();
    hide();
  });
  auto* layout = new QGridLayout(this);
  layout->addWidget(componentBox, 0, 0);
  layout->addWidget(statisticsBox, 0, 1);
  layout->addWidget(planeBox, 1, 0, 1, 2);
  layout->addWidget(buttons, 2, 0, 1, 2);
  Show(7, 0, 0xFF);
}

// Only sets the boxes; it does not make the dialog visible. The toggled signals arrive during
// setChecked, so a plain flag is enough to hold them back. Component flags 6 check Y (4) and U (2)
// and clear V (1).
void DisplayControlDialog::Show(int componentFlags, int statisticsMode, uint8_t bitPlanes) {
  updating_ = true;
  for (int i = 0; i < 3; ++i) components_[i]->setChecked((componentFlags & kComponentBits[i]) != 0);
  // A mode without a button, such as 5, leaves the selected one as it is.
  if (QAbstractButton* radio = statistics_->button(statisticsMode)) radio->setChecked(true);
  for (int i = 0; i < 8; ++i) planes_[i]->setChecked((bitPlanes >> i) & 1);
  updating_ = false;
}

int DisplayControlDialog::componentFlags() const {
  int flags = 0;
  for (int i = 0; i < 3; ++i)
    if (components_[i]->isChecked()) flags |= kComponentBits[i];
  return flags;
}

// checkedId is -1 when no button is checked; that counts as 0, "Off".
int DisplayControlDialog::statisticsMode() const {
  return std::max(0, statistics_->checkedId());
}

// Box i gives bit i: B0 and B7 alone make 1 + 128 = 129.
uint8_t DisplayControlDialog::bitPlanes() const {
  int planes = 0;
  for (int i = 0; i < 8; ++i)
    if (planes_[i]->isChecked()) planes |= 1 << i;
  return static_cast<uint8_t>(planes);
}

}  // namespace kelo
