/*
 * Shows a container's structure file as a tree the user can browse, or hands the file to the
 * desktop's viewer. ShowStructure checks that the open input has such a file and fills the list of
 * entries, but reads nothing yet. Choosing an entry maps it to a path and has ReadStructureTree
 * build the tree up to the line limit; when lines remain, the user is offered the whole file
 * instead.
 */
#include "ui/qt/container_view_dialog.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "containers/file_kind.h"
#include "kelo_utils.h"
#include "ui/qt/info_dialogs.h"
#include "ui/qt/panels.h"
#include "ui/qt/wait_cursor.h"

namespace kelo {

namespace {

constexpr int kMaxDepth = 9;
constexpr size_t kMaxLineLength = 511;

// List entries by structureKind 1 to 4.
QStringList EntryTexts(int structureKind) {
  // The position of a text is the entry number that EntryPath turns into a file, so the PES entry
  // must stay second.
  switch (structureKind) {
    case 1:
      return {"transport packet", "PES packet"};
    case 2:
      return {"MP4 Box"};
    case 3:
      return {"FLV Tag"};
    case 4:
      return {"MKV Element"};
    default:
      return {};
  }
}

}  // namespace

// The old tree is emptied before the file is opened, so a failed open leaves it empty.
bool ReadStructureTree(const std::string& path, int lineLimit, QTreeWidget* tree, bool* opened) {
  tree->clear();
  // Cleared so that a value found after a failed open comes from that open.
  errno = 0;
  std::FILE* in = std::fopen(path.c_str(), "r");
  *opened = in != nullptr;
  if (in == nullptr) return false;
  // The last item seen at each depth from 0 to 9; a line at depth d goes under latest[d - 1].
  std::array<QTreeWidgetItem*, kMaxDepth + 1> latest{};
  QList<QTreeWidgetItem*> roots;
  char line[kMaxLineLength + 1];
  int lines = 0;
  bool complete = true;
  while (true) {
    // At the limit one more character is tried: a file of exactly lineLimit lines is complete, one
    // with anything after them is not.
    if (lines == lineLimit) {
      const int next = std::fgetc(in);
      complete = next == EOF;
      break;
    }
    if (std::fgets(line, sizeof line, in) == nullptr) break;
    ++lines;
    size_t length = std::strlen(line);
    if (length > 0) line[--length] = '\0';  // the line end
    size_t depth = 0;
    while (depth < length && line[depth] == '\t') ++depth;
    // Tabs are stripped at depths 1 to 9 only. Deeper lines keep theirs, which still shows the
    // nesting the tree no longer does.
    const bool nested = depth >= 1 && depth <= kMaxDepth;
    const QString text = QString::fromUtf8(nested ? line + depth : line);
    auto* item = new QTreeWidgetItem(QStringList(text));
    // Depth 3 looks up latest[2]; depth 12 is capped to 10 and looks up latest[9]. Without an item
    // there, the line becomes a root.
    QTreeWidgetItem* parent =
        depth == 0 ? nullptr : latest[std::min<size_t>(depth, kMaxDepth + 1) - 1];
    if (depth == 0 || parent == nullptr)
      roots.append(item);
    else
      parent->addChild(item);
    // Items deeper than 9 are not recorded, so they never become parents and the index stays
    // within the array.
    if (depth <= kMaxDepth) latest[depth] = item;
  }
  std::fclose(in);
  // The roots are added in one call, with their children attached, so the view is not updated for
  // every line.
  tree->addTopLevelItems(roots);
  return complete;
}

ContainerViewDialog::ContainerViewDialog(const InfoDialogSet& set, QWidget* parent)
    : QDialog(parent), set_(set), entries_(new QComboBox(this)), tree_(new QTreeWidget(this)) {
  setWindowTitle("Container Structure");
  setModal(false);
  tree_->setHeaderHidden(true);
  tree_->setUniformRowHeights(true);
  entries_->setMinimumContentsLength(16);
  auto* open = new QPushButton("Open in file", this);
  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel("Please select a type: ", this), 0, 0);
  layout->addWidget(entries_, 0, 1);
  layout->addWidget(open, 0, 2);
  layout->addWidget(tree_, 1, 0, 1, 3);
  layout->setColumnStretch(1, 1);
  resize(480, 520);
  // activated comes only from the user, also when the same entry is picked again, so refilling the
  // list reads no file.
  connect(entries_, &QComboBox::activated, this, [this](int entry) { ChooseEntry(entry); });
  connect(open, &QPushButton::clicked, this, [this] { OpenInFile(); });
}

std::string ContainerViewDialog::EntryPath(int entry) const {
  return entry == 1 ? PesFilePath() : StructureFilePath();
}

void ContainerViewDialog::ShowStructure() {
  const ViewerState& state = set_.window().state();
  QWidget* owner = &set_.window();
  // These two input kinds have no container structure to show, so this test comes before the one
  // for a missing file.
  if (state.inputKind == 0 || state.inputKind == 1) {
    QMessageBox::information(owner, "H264Kelo",
                             "Please open a mpeg2 ts file, mp4/3gp, flv/f4v or mkv file.");
    return;
  }
  if (state.structureKind == 0) {
    QMessageBox::information(owner, "Error",
                             "Syntax file not available, Please re-open the original file with "
                             "syntax parsing enabled");
    return;
  }
  entries_->clear();
  entries_->addItems(EntryTexts(state.structureKind));
  // Filling an empty list selects its first entry; the selection is removed because nothing has
  // been read for it yet.
  entries_->setCurrentIndex(-1);
  ShowPanelOf(this);
}

void ContainerViewDialog::ChooseEntry(int entry) {
  const std::string path = EntryPath(entry);
  bool opened = false;
  bool complete = false;
  {
    // The inner block ends the wait cursor before a message box can open.
    WaitCursor wait;
    complete = ReadStructureTree(path, kContainerTreeLineLimit, tree_, &opened);
  }
  // ReadStructureTree returns false both for a failed open and for a file over the limit; opened
  // tells them apart.
  if (!opened) {
    WarningMsg(this, "Failed to open syntax file");
    return;
  }
  if (!complete && QMessageBox::question(this, "H264Kelo",
                                         "Stream is too long. Do you want to open it in a file?",
                                         QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

// With no entry selected the index is -1, which max turns into 0, the structure file.
void ContainerViewDialog::OpenInFile() {
  QDesktopServices::openUrl(QUrl::fromLocalFile(
      QString::fromStdString(EntryPath(std::max(0, entries_->currentIndex())))));
}

void ContainerViewDialog::Clear() {
  tree_->clear();
  hide();
}

}  // namespace kelo
