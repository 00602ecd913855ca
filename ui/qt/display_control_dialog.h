// "Display Control": the components, the statistics numbers and the luma bit planes shown.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>

class QButtonGroup;
class QCheckBox;

namespace kelo {

class DisplayControlDialog final : public QDialog {
  Q_OBJECT

 public:
  explicit DisplayControlDialog(QWidget* parent);

  // Called after every change of a box.
  void SetChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }
  // Shows the given values without calling the handler.
  void Show(int componentFlags, int statisticsMode, uint8_t bitPlanes);
  int componentFlags() const;
  int statisticsMode() const;
  uint8_t bitPlanes() const;

 private:
  QCheckBox* components_[3];  // Y (4), U (2), V (1)
  QButtonGroup* statistics_;
  QCheckBox* planes_[8];
  std::function<void()> changed_;
  bool updating_ = false;
};

}  // namespace kelo
