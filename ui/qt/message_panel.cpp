/*
 * Turns stream messages into table rows and clicks on rows back into navigation requests. The
 * picture and macroblock cells carry their raw numbers as user data beside the displayed text, and
 * the click handler reads only those. Rows are appended in arrival order and trimmed from the top.
 */
#include "ui/qt/message_panel.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kelo {

namespace {

// The order must match the header labels set in the constructor.
enum Column { kPicture, kMacroblock, kOffset, kCode, kText, kColumnCount };

QTableWidgetItem* Cell(const QString& text) {
  auto* item = new QTableWidgetItem(text);
  // Leaving out the editable flag makes the cells read-only.
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  return item;
}

}  // namespace

MessagePanel::MessagePanel(QWidget* parent) : QWidget(parent), table_(new QTableWidget(this)) {
  setWindowTitle("Messages");
  table_->setColumnCount(kColumnCount);
  table_->setHorizontalHeaderLabels({"Picture", "MB", "Offset", "Code", "Message"});
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setWordWrap(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(table_);
  connect(table_, &QTableWidget::cellClicked, this, [this](int row, int) {
    const int number = table_->item(row, kPicture)->data(Qt::UserRole).toInt();
    const int mbAddr = table_->item(row, kMacroblock)->data(Qt::UserRole).toInt();
    // Rows shown with "-" have no picture to go to, so a click on them emits nothing.
    if (number > 0) Q_EMIT pictureRequested(number, mbAddr);
  });
}

void MessagePanel::Append(const std::vector<StreamMessage>& messages) {
  if (messages.empty()) return;
  // Repainting is held back until all rows are in and the surplus is gone: 4990 rows plus 20 new
  // ones make 5010, of which the 10 oldest are dropped.
  table_->setUpdatesEnabled(false);
  for (const StreamMessage& message : messages) {
    // Trimmed before the first line is cut out below, since a leading line break would otherwise
    // leave the message cell empty.
    const QString text = QString::fromStdString(message.text).trimmed();
    const int row = table_->rowCount();
    table_->insertRow(row);
    QTableWidgetItem* picture =
        Cell(message.picture > 0 ? QString::number(message.picture) : QString("-"));
    picture->setData(Qt::UserRole, message.picture);
    table_->setItem(row, kPicture, picture);
    QTableWidgetItem* mb = Cell(message.mbAddr >= 0 ? QString::number(message.mbAddr) : QString());
    mb->setData(Qt::UserRole, message.mbAddr);
    table_->setItem(row, kMacroblock, mb);
    table_->setItem(row, kOffset,
                    Cell(message.offset >= 0 ? QString::number(message.offset) : QString()));
    // The code is shown in hexadecimal, so 26 reads 0x1a.
    table_->setItem(row, kCode, Cell(QString("0x%1").arg(message.code, 0, 16)));
    table_->setItem(row, kText, Cell(text.section('\n', 0, 0)));
  }
  while (table_->rowCount() > kMaxMessageRows) table_->removeRow(0);
  table_->setUpdatesEnabled(true);
  table_->scrollToBottom();
}

void MessagePanel::Clear() {
  table_->setRowCount(0);
}

}  // namespace kelo
