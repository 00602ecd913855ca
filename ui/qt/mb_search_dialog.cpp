/*
 * Searches the current picture for macroblocks in one of two ways, picked by the category box: by
 * category, value and operator lists, or by a parsed query expression. Both ways hand the main
 * window's mask to the search, then pass the mark setting to the window before asking it to
 * redraw. Searching with a step reuses them, either queued behind the step command or after a loop
 * over the following pictures. Window and stream are fetched through the dialog set at each use.
 */
#include "ui/qt/mb_search_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <algorithm>
#include <vector>

#include "ui/qt/commands.h"
#include "ui/qt/info_dialogs.h"

namespace kelo {

namespace {
constexpr int kNumberFieldLength = 20;
constexpr int kSearchCategories = 3;
// The category entry after the three of the search: the expression of the query language.
constexpr int kExpressionCategory = kSearchCategories;
}  // namespace

MbSearchDialog::MbSearchDialog(InfoDialogSet& set, QWidget* parent)
    : QDialog(parent),
      set_(set),
      category_(new QComboBox(this)),
      value_(new QComboBox(this)),
      op_(new QComboBox(this)),
      number_(new QLineEdit(this)),
      expression_(new QLineEdit(this)),
      markOut_(new QCheckBox("Mark out", this)),
      result_(new QLabel(this)) {
  setWindowTitle("Search MB");
  setModal(false);
  // The entry order has to follow the enum values, because the index of the box is cast straight
  // back to a category.
  for (int c = 0; c < kSearchCategories; ++c)
    category_->addItem(MbSearchCategoryName(static_cast<MbSearchCategory>(c)));
  // Added right after the loop, so its index is 3, the value expressionMode() compares with.
  category_->addItem("Expression");
  expression_->setPlaceholderText("qp > 40 && type == I16x16 || bits > 2000");
  number_->setMaxLength(kNumberFieldLength);
  value_->setMinimumContentsLength(16);
  result_->setMinimumWidth(260);
  result_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* search = new QPushButton("Search", this);
  auto* stepSearch = new QPushButton("Pb && Search", this);
  auto* cancel = new QPushButton("Cancel", this);
  search->setDefault(true);

  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel("Category:", this), 0, 0);
  layout->addWidget(category_, 0, 1);
  layout->addWidget(new QLabel("Value:", this), 1, 0);
  layout->addWidget(value_, 1, 1);
  layout->addWidget(op_, 2, 0);
  layout->addWidget(number_, 2, 1);
  layout->addWidget(new QLabel("Expression:", this), 3, 0);
  layout->addWidget(expression_, 3, 1);
  layout->addWidget(markOut_, 4, 0, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(search);
  buttons->addWidget(stepSearch);
  buttons->addWidget(cancel);
  layout->addLayout(buttons, 5, 0, 1, 2);
  layout->addWidget(result_, 6, 0, 1, 2);
  result_->setWordWrap(true);

  connect(category_, &QComboBox::currentIndexChanged, this, [this] { CategoryChanged(); });
  connect(search, &QPushButton::clicked, this, [this] { Search(); });
  connect(expression_, &QLineEdit::returnPressed, this, [this] { Search(); });
  connect(stepSearch, &QPushButton::clicked, this, [this] { StepAndSearch(); });
  connect(cancel, &QPushButton::clicked, this, &QWidget::hide);
  // The entries were added before the signal was connected, so the dependent boxes are filled by
  // hand here, once all the widgets exist.
  CategoryChanged();
}

bool MbSearchDialog::expressionMode() const {
  return category_->currentIndex() == kExpressionCategory;
}

// Refills the value and operator boxes for the chosen category. In expression mode both are left
// empty and disabled, so the other search path must not read them then.
void MbSearchDialog::CategoryChanged() {
  const bool expression = expressionMode();
  value_->setEnabled(!expression);
  op_->setEnabled(!expression);
  expression_->setEnabled(expression);
  if (expression) {
    value_->clear();
    op_->clear();
    number_->setEnabled(false);
    // Ticked on each entry into this mode; the user may untick it again, and leaving the mode does
    // not bring back the earlier setting.
    markOut_->setChecked(true);
    return;
  }
  // An empty selection has index -1, which is no category, so it counts as the first one.
  const auto category = static_cast<MbSearchCategory>(std::max(0, category_->currentIndex()));
  value_->clear();
  for (const std::string& name : MbSearchValueNames(category))
    value_->addItem(QString::fromStdString(name));
  op_->clear();
  // The operators on offer depend on the category, so a position in the box does not identify one;
  // the enum value travels as item data for Search() to read.
  for (MbSearchOperator op : MbSearchOperators(category))
    op_->addItem(MbSearchOperatorName(op), static_cast<int>(op));
  value_->setCurrentIndex(0);
  op_->setCurrentIndex(0);
  number_->setEnabled(category == MbSearchCategory::kByValue);
}

bool MbSearchDialog::Search() {
  if (expressionMode()) return SearchExpression();
  MainWindow& window = set_.window();
  const AnalysisSession* s = set_.stream();
  if (s == nullptr) return true;
  // The settings are copied from the widgets on each run, so the stored search matches what the
  // dialog shows.
  search_.category = static_cast<MbSearchCategory>(std::max(0, category_->currentIndex()));
  search_.valueIndex = std::max(0, value_->currentIndex());
  search_.op = static_cast<MbSearchOperator>(op_->currentData().toInt());
  search_.markOut = markOut_->isChecked();
  // For the other categories the field is disabled and the number of an earlier search stays
  // stored.
  if (search_.category == MbSearchCategory::kByValue)
    search_.number = ParseMbSearchNumber(number_->text().toStdString());
  const ViewerState& state = window.state();
  const MbSearchResult found =
      RunMbSearch(s, state.fieldSel, state.currentPicture, search_, window.mbMask());
  result_->setText(QString::fromStdString(found.text));
  if (found.foundMbX && found.foundMbY) {
    // Selected as by a click on the macroblock's centre.
    window.SelectMacroblock(*found.foundMbX, *found.foundMbY);
  }
  // Set even when marking is off, so that marks of an earlier search are switched off too.
  window.SetSearchMarks(search_.markOut);
  if (search_.markOut) window.RedrawMarks();
  return true;
}

std::optional<MbQuery> MbSearchDialog::ParsedExpression() {
  MbQueryError error;
  std::optional<MbQuery> query = MbQuery::Parse(expression_->text().toStdString(), &error);
  if (!query) {
    result_->setText(QString("Expression error at column %1: %2")
                         .arg(error.column)
                         .arg(QString::fromStdString(error.message)));
    expression_->setFocus();
    // The reported column counts from 1 and the cursor position from 0: a fault at column 5 puts
    // the cursor at 4, just before the faulty character.
    expression_->setCursorPosition(std::max(0, error.column - 1));
  }
  return query;
}

bool MbSearchDialog::SearchExpression() {
  // Parsed before the stream is looked at, so a malformed expression is reported even with no
  // stream open.
  const std::optional<MbQuery> query = ParsedExpression();
  if (!query) return false;
  MainWindow& window = set_.window();
  const AnalysisSession* s = set_.stream();
  if (s == nullptr) return true;
  const ViewerState& state = window.state();
  // Remembers which picture the result belongs to; showEvent() compares it when the dialog is
  // shown again.
  search_.searchPicture = state.currentPicture;
  search_.markOut = markOut_->isChecked();
  const int matches = RunMbQuery(s, state.fieldSel, *query, window.mbMask());
  result_->setText(QString("%1 macroblock%2 match").arg(matches).arg(matches == 1 ? "" : "s"));
  window.SetSearchMarks(search_.markOut);
  if (search_.markOut) window.RedrawMarks();
  return true;
}

// Steps without showing the pictures between until one has a match (or the stream ends), then
// shows it with its matches marked.
void MbSearchDialog::StepToMatch() {
  // Parsed once before any step, so a malformed expression leaves the stream where it is.
  const std::optional<MbQuery> query = ParsedExpression();
  MainWindow& window = set_.window();
  if (!query || set_.stream() == nullptr) return;
  // A scratch mask: the window's own mask is not touched by the pictures passed over.
  std::vector<uint8_t> mask;
  bool found = false;
  // The step comes before the test, so the picture on screen is not counted as a match; a negative
  // step result ends the walk.
  while (!found && window.Step(false) >= 0)
    found = RunMbQuery(set_.stream(), window.state().fieldSel, *query, mask) > 0;
  window.ShowCurrentPicture();
  // Runs the query again, this time into the window's mask, and writes the match count. The end
  // message has to follow it or the count would replace it.
  SearchExpression();
  if (!found) result_->setText("End of Stream: no further picture matches");
}

void MbSearchDialog::StepAndSearch() {
  MainWindow& window = set_.window();
  if (set_.stream() == nullptr) return;
  if (expressionMode()) {
    StepToMatch();
    return;
  }
  // Queued before the command is issued, so the search is already waiting when the step completes.
  window.QueueAfterStep([this] { Search(); });
  window.RunCommand(kCmdStepForward);
}

void MbSearchDialog::ClearResult() {
  result_->clear();
}

void MbSearchDialog::showEvent(QShowEvent* event) {
  // A dialog hidden while the stream moved on would otherwise come back with the result of another
  // picture.
  if (search_.searchPicture != set_.window().state().currentPicture) ClearResult();
  QDialog::showEvent(event);
}

}  // namespace kelo
