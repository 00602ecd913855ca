/*
 * Displays one NAL unit as hex text and ties its bytes to header elements and macroblocks. A tree
 * item or macroblock is resolved through the HeaderUnitFinder to a unit and a bit range, ShowUnit
 * stores these, and Render redraws all widgets from them. In the other direction, a text selection
 * is mapped back to byte numbers and SelectBytes lists the elements found there. Bit positions
 * handed to ShowUnit count from the start of the unit, not of the file. The finder belongs to one
 * stream and is dropped whenever a stream is opened or closed.
 */
#include "ui/qt/hex_view_panel.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QVBoxLayout>
#include <algorithm>

#include "engine/accessors.h"
#include "ui/qt/header_info_dialog.h"
#include "ui/qt/main_window.h"

namespace kelo {

namespace {

constexpr int kBytesPerLine = 16;
constexpr int kOffsetColumns = 7;  // "000010 "
// Bytes whose bits are written out in the bits line; longer ranges give their extent only.
constexpr int64_t kBinaryBytes = 8;

// Gives the column of the space before the byte's two digits, as each byte is written as a space
// and two digits. Byte 18 is third on its line: 7 + 3 * 2 = 13, with its digits in columns 14 and
// 15.
int ColumnOf(int64_t byte) {
  return kOffsetColumns + 3 * static_cast<int>(byte % kBytesPerLine);
}

QString ElementLine(const ElementBits& e) {
  return QString("%1 = %2 (bit %3, %4 bits)")
      .arg(QString::fromStdString(e.label))
      .arg(e.value)
      .arg(e.firstBit)
      .arg(e.bitCount);
}

}  // namespace

HexViewPanel::HexViewPanel(MainWindow& window, HeaderInfoDialog& headers)
    : QWidget(&window),
      window_(window),
      headers_(headers),
      caption_(new QLabel(this)),
      hex_(new QPlainTextEdit(this)),
      bits_(new QLabel(this)),
      elements_(new QLabel(this)) {
  setWindowTitle("Hex View");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  hex_->setReadOnly(true);
  hex_->setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont mono("Lucida Console");
  mono.setStyleHint(QFont::Monospace);
  hex_->setFont(mono);
  for (QLabel* label : {caption_, bits_, elements_}) {
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  }
  bits_->setFont(mono);
  layout->addWidget(caption_);
  layout->addWidget(hex_, 1);
  layout->addWidget(bits_);
  layout->addWidget(elements_);
  connect(hex_, &QPlainTextEdit::selectionChanged, this, [this] { TextSelectionChanged(); });
  connect(&headers_, &HeaderInfoDialog::itemSelected, this,
          [this](int tab, const std::vector<int>& path) { ShowTreeItem(tab, path); });
  // A hidden panel ignores macroblock selections; showEvent catches up when no unit is held.
  connect(&window_, &MainWindow::selectionChanged, this, [this] {
    if (isVisible()) ShowSelectedMacroblock();
  });
  connect(&window_, &MainWindow::streamOpened, this, [this] { StreamOpened(); });
  connect(&window_, &MainWindow::streamClosed, this, [this] {
    finder_.reset();
    Clear();
  });
  Clear();
}

HexViewPanel::~HexViewPanel() = default;

void HexViewPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Opened with nothing shown: the selected macroblock's unit.
  if (!unit_) ShowSelectedMacroblock();
}

void HexViewPanel::StreamOpened() {
  finder_.reset();
  Clear();
}

// Creates the finder on first use for the stream then open, and returns null while there is no
// session, so callers must check the result.
HeaderUnitFinder* HexViewPanel::finder() {
  if (!finder_ && window_.controller().session() != nullptr)
    finder_ = std::make_unique<HeaderUnitFinder>(window_.controller().path(),
                                                 window_.controller().kind());
  return finder_.get();
}

void HexViewPanel::Clear() {
  unit_.reset();
  // -1 stands for no highlight; bit 0 is a valid start.
  firstBit_ = -1;
  spanBits_ = 0;
  Render();
}

void HexViewPanel::ShowUnit(NalUnitBits unit, int64_t firstBit, int64_t spanBits) {
  unit_ = std::move(unit);
  firstBit_ = firstBit;
  // Without a start the span is zeroed, so Render never sees a length that has no position.
  spanBits_ = firstBit >= 0 ? spanBits : 0;
  Render();
}

void HexViewPanel::ShowTreeItem(int tab, const std::vector<int>& path) {
  static constexpr std::pair<HeaderTab, HeaderTreeKind> kKinds[] = {
      {HeaderTab::kNal, HeaderTreeKind::kNal},
      {HeaderTab::kSps, HeaderTreeKind::kSps},
      {HeaderTab::kPps, HeaderTreeKind::kPps},
      {HeaderTab::kSei, HeaderTreeKind::kSei},
      {HeaderTab::kSlice, HeaderTreeKind::kSlice}};
  // The tab arrives as a plain int from the signal; a number outside the table is ignored and the
  // display stays as it was.
  const auto kind = std::find_if(std::begin(kKinds), std::end(kKinds),
                                 [tab](const auto& k) { return static_cast<int>(k.first) == tab; });
  HeaderUnitFinder* f = finder();
  if (kind == std::end(kKinds) || f == nullptr) return;
  const PictureHeaders picture =
      CurrentPictureHeaders(window_.controller().session(), window_.state().fieldSel);
  // The path is resolved against the dialog's stored tree, which must be the one the clicked
  // widget was filled from. An item that cannot be located empties the panel.
  auto located = LocateTreeItem(*f, kind->second, headers_.headerTree(kind->first), path, picture);
  if (!located) {
    Clear();
    return;
  }
  ShowUnit(std::move(located->unit), located->firstBit, located->spanBits);
}

void HexViewPanel::ShowSelectedMacroblock() {
  HeaderUnitFinder* f = finder();
  const AnalysisSession* session = window_.controller().session();
  if (f == nullptr || session == nullptr) return;
  const ViewerState& state = window_.state();
  // The selection is held in pixels and macroblocks are 16 by 16, so x = 40 falls in column 2.
  const MbInfo info = EngineGetMbInfo(session, state.selX / 16, state.selY / 16,
                                      kMbPositionAndCounts, state.fieldSel);
  const int64_t pictureStart = CurrentPictureHeaders(session, state.fieldSel).sliceOffset;
  // With no usable position, or no unit found below, the panel keeps what it already shows.
  if (info.bitPosition <= 0 || pictureStart < 0) return;
  std::optional<NalUnitBits> unit = f->UnitHolding(pictureStart, info.bitPosition / 8);
  if (!unit) return;
  // Turns a bit position in the file into one within the unit: with the header at byte 100, file
  // bit 1003 becomes bit 203.
  const int64_t first = info.bitPosition - unit->headerPosition * 8;
  int64_t span = 0;
  if (info.bits > 0) {
    // The macroblock's bits are RBSP bits: its last one lies behind any emulation bytes inside.
    const int64_t last = unit->UnitBit(unit->RbspBit(first) + info.bits - 1);
    // The span counts unit bits, including emulation bytes. With first = 203, 10 macroblock bits
    // and an emulation byte at bits 208 to 215, last is 220 and the span is 18.
    span = last + 1 - first;
  }
  ShowUnit(std::move(*unit), first, span);
}

void HexViewPanel::SelectBytes(int64_t first, int64_t last) {
  if (!unit_) return;
  QStringList lines;
  for (const ElementBits* e : unit_->ElementsInBytes(first, last)) lines << ElementLine(*e);
  if (lines.isEmpty()) lines << "No header element in the selected bytes.";
  elements_->setText(lines.join('\n'));
}

QString HexViewPanel::caption() const {
  return caption_->text();
}

QString HexViewPanel::bitsText() const {
  return bits_->text();
}

QString HexViewPanel::elementsText() const {
  return elements_->text();
}

void HexViewPanel::Render() {
  // Clearing and refilling the text can emit selectionChanged; the flag makes TextSelectionChanged
  // ignore that. Every way out of this method must reset it, or user selections would stay
  // ignored.
  rendering_ = true;
  hex_->clear();
  bits_->clear();
  elements_->clear();
  if (!unit_) {
    caption_->setText("Select a header element or a macroblock.");
    hex_->setExtraSelections({});
    rendering_ = false;
    return;
  }
  const NalUnitBits& u = *unit_;
  caption_->setText(QString("NAL unit at byte 0x%1: type %2, %3 bytes, %4 emulation prevention")
                        .arg(u.headerPosition, 0, 16)
                        .arg(u.nalUnitType)
                        .arg(u.bytes.size())
                        .arg(u.emulationBytes.size()));
  QString text;
  const int64_t size = static_cast<int64_t>(u.bytes.size());
  for (int64_t line = 0; line * kBytesPerLine < size; ++line) {
    if (line > 0) text += '\n';
    // Offsets count from the start of the unit. This layout of six digits and a space, then three
    // columns per byte, must stay in step with ColumnOf and TextSelectionChanged.
    text += QString("%1 ").arg(line * kBytesPerLine, 6, 16, QChar('0'));
    for (int64_t i = line * kBytesPerLine; i < std::min(size, (line + 1) * kBytesPerLine); ++i)
      text += QString(" %1").arg(u.bytes[static_cast<size_t>(i)], 2, 16, QChar('0'));
  }
  hex_->setPlainText(text);

  QList<QTextEdit::ExtraSelection> marks;
  // Marks bytes first to last inclusive, clipped to the unit. Each byte gets its own selection, so
  // the offsets and the gaps between bytes stay uncoloured.
  auto mark = [&](int64_t first, int64_t last, const QColor& colour) {
    for (int64_t i = first; i <= last && i < size; ++i) {
      QTextEdit::ExtraSelection s;
      QTextCursor cursor(hex_->document()->findBlockByNumber(static_cast<int>(i / kBytesPerLine)));
      // The extra column skips the space in front of the digits; the next move selects the two
      // digits.
      cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, ColumnOf(i) + 1);
      cursor.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor, 2);
      s.cursor = cursor;
      s.format.setBackground(colour);
      marks.append(s);
    }
  };
  if (firstBit_ >= 0 && spanBits_ > 0)
    mark(firstBit_ / 8, (firstBit_ + spanBits_ - 1) / 8, QColor(150, 200, 255));
  for (const int e : u.emulationBytes) mark(e, e, QColor(255, 190, 120));
  hex_->setExtraSelections(marks);

  if (firstBit_ >= 0) {
    QString line = QString("Bits %1 to %2 (%3 bits)")
                       .arg(firstBit_)
                       .arg(firstBit_ + spanBits_ - 1)
                       .arg(spanBits_);
    const int64_t firstByte = firstBit_ / 8;
    // Treating an empty span as one bit keeps lastByte from falling before firstByte: at bit 200
    // with span 0 it would otherwise be 24 against 25.
    const int64_t lastByte = (firstBit_ + std::max<int64_t>(spanBits_, 1) - 1) / 8;
    if (spanBits_ > 0 && lastByte - firstByte < kBinaryBytes) {
      // The bytes in binary, the highlighted bits in brackets.
      QString binary;
      // Bytes 67 42 with firstBit_ 3 and span 7 give "011[00111 01]000010".
      for (int64_t bit = firstByte * 8; bit < (lastByte + 1) * 8 && bit / 8 < size; ++bit) {
        if (bit > firstByte * 8 && bit % 8 == 0) binary += ' ';
        if (bit == firstBit_) binary += '[';
        // Bit 0 is the most significant bit of a byte, hence the shift by 7 - bit % 8.
        binary += (u.bytes[static_cast<size_t>(bit / 8)] >> (7 - bit % 8)) & 1 ? '1' : '0';
        if (bit == firstBit_ + spanBits_ - 1) binary += ']';
      }
      line += ": " + binary;
    }
    bits_->setText(line);
    if (spanBits_ > 0) SelectBytes(firstByte, lastByte);
  }
  if (!hex_->document()->isEmpty() && firstBit_ >= 0) {
    // Moves the cursor to the line holding the first highlighted bit, so that a long unit scrolls
    // to it.
    QTextCursor at(
        hex_->document()->findBlockByNumber(static_cast<int>(firstBit_ / 8 / kBytesPerLine)));
    hex_->setTextCursor(at);
    hex_->ensureCursorVisible();
  }
  rendering_ = false;
}

void HexViewPanel::TextSelectionChanged() {
  if (rendering_ || !unit_) return;
  const QTextCursor cursor = hex_->textCursor();
  // Dropping the selection leaves the last element list in place.
  if (!cursor.hasSelection()) return;
  auto byteAt = [this](int position) {
    const QTextBlock block = hex_->document()->findBlock(position);
    const int column = position - block.position();
    // Columns 13 to 15 give (13 - 7) / 3 = 2, the third byte. The clamp sends a position in the
    // offset digits to the line's first byte and one past the sixteenth byte to 15.
    const int64_t inLine = std::clamp((column - kOffsetColumns) / 3, 0, kBytesPerLine - 1);
    return block.blockNumber() * int64_t{kBytesPerLine} + inLine;
  };
  // selectionEnd lies one past the last selected character, so the character before it decides the
  // last byte.
  SelectBytes(byteAt(cursor.selectionStart()), byteAt(std::max(cursor.selectionEnd() - 1, 0)));
}

}  // namespace kelo
