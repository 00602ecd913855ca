// "Search MB": finds macroblocks of the current picture by type, by value or by group, marks
// them in the macroblock mask, and walks the stream with "Pb && Search".
#pragma once

#include <QDialog>

#include "ui/text/mb_search.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace kelo {

class InfoDialogSet;

class MbSearchDialog final : public QDialog {
  Q_OBJECT

 public:
  MbSearchDialog(InfoDialogSet& set, QWidget* parent);

  void Search();
  // Queues a search after the next step forward.
  void StepAndSearch();
  // Every playback step clears the result.
  void ClearResult();

  QComboBox* category() const { return category_; }
  QComboBox* value() const { return value_; }
  QComboBox* op() const { return op_; }
  QLineEdit* number() const { return number_; }
  QCheckBox* markOut() const { return markOut_; }
  QLabel* result() const { return result_; }
  const MbSearch& settings() const { return search_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void CategoryChanged();

  InfoDialogSet& set_;
  MbSearch search_;
  QComboBox* category_;
  QComboBox* value_;
  QComboBox* op_;
  QLineEdit* number_;
  QCheckBox* markOut_;
  QLabel* result_;
};

}  // namespace kelo
