// "Graphs": the luma histogram of the Final view of the current picture.
#pragma once

#include <QDialog>

namespace kelo {

struct PictureView;

class GraphsDialog final : public QDialog {
  Q_OBJECT

 public:
  explicit GraphsDialog(QWidget* parent);
  // Recomputes the histogram of the view and repaints.
  void Refresh(const PictureView& view);
  const int* histogram() const { return histogram_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int histogram_[256] = {};
};

}  // namespace kelo
