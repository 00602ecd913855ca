// "Search MB": finds macroblocks of the current picture by type, by value, by group or by an
// expression of the query language, marks them in the macroblock mask, and walks the stream
// with "Pb && Search" (in the "Expression" mode: to the next picture with a match).
#pragma once

#include <QDialog>
#include <optional>

#include "ui/text/mb_query.h"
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

  // False when the expression of the "Expression" mode is malformed (the result names the
  // column of the fault).
  bool Search();
  // Queues a search after the next step forward.
  void StepAndSearch();
  // Every playback step clears the result.
  void ClearResult();

  QComboBox* category() const { return category_; }
  QComboBox* value() const { return value_; }
  QComboBox* op() const { return op_; }
  QLineEdit* number() const { return number_; }
  QLineEdit* expression() const { return expression_; }
  bool expressionMode() const;
  QCheckBox* markOut() const { return markOut_; }
  QLabel* result() const { return result_; }
  const MbSearch& settings() const { return search_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void CategoryChanged();
  // The expression of the field, or nullopt after showing its fault.
  std::optional<MbQuery> ParsedExpression();
  bool SearchExpression();
  void StepToMatch();

  InfoDialogSet& set_;
  MbSearch search_;
  QComboBox* category_;
  QComboBox* value_;
  QComboBox* op_;
  QLineEdit* number_;
  QLineEdit* expression_;
  QCheckBox* markOut_;
  QLabel* result_;
};

}  // namespace kelo
