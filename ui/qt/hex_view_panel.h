// Hex View: the bytes of one NAL unit, sixteen to a line, with its emulation prevention bytes
// marked. Selecting a unit in the NAL tree shows it; selecting an element in the SPS, PPS,
// slice header or SEI tree shows its unit and highlights its bits; selecting a macroblock shows its
// slice unit and highlights its bits; selecting bytes lists the elements they hold.
#pragma once

#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "ui/text/header_bits.h"

class QLabel;
class QPlainTextEdit;

namespace kelo {

class HeaderInfoDialog;
class MainWindow;

class HexViewPanel final : public QWidget {
  Q_OBJECT

 public:
  HexViewPanel(MainWindow& window, HeaderInfoDialog& headers);
  ~HexViewPanel() override;

  // Shows a unit with the bits [firstBit, firstBit + spanBits) highlighted (firstBit -1:
  // nothing highlighted).
  void ShowUnit(NalUnitBits unit, int64_t firstBit, int64_t spanBits);
  void Clear();
  // The item at `path` of a header tree tab (0 NAL ... 4 slice header) was selected.
  void ShowTreeItem(int tab, const std::vector<int>& path);
  // The selected macroblock of the current picture.
  void ShowSelectedMacroblock();
  // Bytes [first, last] of the unit are selected: the elements they hold are listed.
  void SelectBytes(int64_t first, int64_t last);

  const std::optional<NalUnitBits>& unit() const { return unit_; }
  int64_t highlightFirstBit() const { return firstBit_; }
  int64_t highlightSpanBits() const { return spanBits_; }
  QString caption() const;
  QString bitsText() const;
  QString elementsText() const;
  QPlainTextEdit* hexText() const { return hex_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void StreamOpened();
  void Render();
  void TextSelectionChanged();
  HeaderUnitFinder* finder();

  MainWindow& window_;
  HeaderInfoDialog& headers_;
  QLabel* caption_;
  QPlainTextEdit* hex_;
  QLabel* bits_;
  QLabel* elements_;
  std::unique_ptr<HeaderUnitFinder> finder_;
  std::optional<NalUnitBits> unit_;
  int64_t firstBit_ = -1;
  int64_t spanBits_ = 0;
  bool rendering_ = false;
};

}  // namespace kelo
