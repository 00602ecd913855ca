/*
 * Shows parsed headers as trees on tabs and writes one of them to a text file. NAL events extend
 * the NAL tree at once, while parsed headers and newly shown pictures only set bits in dirty_ that
 * Refresh later turns into rebuilt trees. Each tree exists twice, as TreeNode data and as widget
 * items with the same child order, so the index path sent with itemSelected also addresses the
 * data returned by headerTree.
 */
#include "ui/qt/header_info_dialog.h"

#include <QMessageBox>
#include <QTabBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "engine/accessors.h"
#include "kelo_utils.h"
#include "ui/qt/dump_type_dialog.h"
#include "ui/qt/info_dialogs.h"
#include "ui/text/header_trees.h"
#include "ui/text/sei_tree.h"

namespace kelo {

namespace {

QTreeWidgetItem* ItemOf(const TreeNode& node) {
  auto* item = new QTreeWidgetItem(QStringList(QString::fromStdString(node.text)));
  for (const TreeNode& child : node.children) item->addChild(ItemOf(child));
  return item;
}

// Appends what `nodes` has beyond the children of `item`; the last existing child may have
// grown too.
void GrowChildren(QTreeWidgetItem* item, const std::vector<TreeNode>& nodes) {
  // Only the last child is descended into, so growth under an earlier sibling or a changed text
  // goes unnoticed. `nodes` must hold at least as many entries as the item has children, or the
  // index below runs past its end.
  const int have = item->childCount();
  if (have > 0) GrowChildren(item->child(have - 1), nodes[static_cast<size_t>(have) - 1].children);
  QList<QTreeWidgetItem*> added;
  for (size_t i = static_cast<size_t>(have); i < nodes.size(); ++i) added.append(ItemOf(nodes[i]));
  if (!added.isEmpty()) item->addChildren(added);
}

// Climbs from the item to its top-level ancestor, whose parent() is null, then reverses the
// indices. The third child of the second top-level item gives {1, 2}.
std::vector<int> PathOf(QTreeWidgetItem* item) {
  std::vector<int> path;
  for (; item->parent() != nullptr; item = item->parent())
    path.push_back(item->parent()->indexOfChild(item));
  path.push_back(item->treeWidget()->indexOfTopLevelItem(item));
  std::reverse(path.begin(), path.end());
  return path;
}

}  // namespace

void ShowTree(QTreeWidget* widget, const HeaderTree& tree) {
  widget->clear();
  QList<QTreeWidgetItem*> items;
  for (const TreeNode& node : tree) items.append(ItemOf(node));
  widget->addTopLevelItems(items);
}

void GrowTree(QTreeWidget* widget, const HeaderTree& tree) {
  // More items than nodes means the tree is not a grown form of what is shown; starting from an
  // empty widget also keeps GrowChildren inside its index range.
  if (static_cast<size_t>(widget->topLevelItemCount()) > tree.size()) widget->clear();
  GrowChildren(widget->invisibleRootItem(), tree);
}

HeaderInfoDialog::HeaderInfoDialog(const InfoDialogSet& set, QWidget* parent)
    : QDialog(parent), set_(set), tabs_(new QTabBar(this)) {
  setWindowTitle("Header Info");
  setModal(false);
  tabs_->setExpanding(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(tabs_);
  // The order of these tabs must match HeaderTab, since the tab index is used directly as an index
  // into trees_ and as the enum value.
  for (const char* text : {"NAL", "SPS", "PPS", "SEI", "SliceHdr"}) {
    tabs_->addTab(text);
    auto* tree = new QTreeWidget(this);
    tree->setHeaderHidden(true);
    tree->setUniformRowHeights(true);
    tree->hide();
    layout->addWidget(tree, 1);
    const int tab = tabs_->count() - 1;
    trees_[static_cast<size_t>(tab)] = tree;
    connect(tree, &QTreeWidget::currentItemChanged, this, [this, tab](QTreeWidgetItem* item) {
      // The current item can become null, and PathOf would dereference it.
      if (item != nullptr) Q_EMIT itemSelected(tab, PathOf(item));
    });
  }
  tree(HeaderTab::kNal)->show();
  resize(420, 360);
  // QTabBar has no pages of its own; Refresh switches the visible tree and also rebuilds whatever
  // is dirty.
  connect(tabs_, &QTabBar::currentChanged, this, [this] { Refresh(); });
}

void HeaderInfoDialog::AddNalEvent(const NalEvent& event) {
  // Read before the event is added, so that a change in the count shows whether this event caused
  // a trim.
  const int trims = nalTree_.trims();
  const AnalysisSession* session = set_.stream();
  nalTree_.SetPositions(session ? session->containerPositions() : nullptr);
  nalTree_.AddNalEvent(event);
  // The oldest pictures left the bounded tree: it is shown anew, otherwise it only grows.
  if (nalTree_.trims() != trims)
    ShowTree(tree(HeaderTab::kNal), nalTree_.tree());
  else
    GrowTree(tree(HeaderTab::kNal), nalTree_.tree());
}

// The kNal entry of built_ stays empty because nalTree_ holds that data.
const HeaderTree& HeaderInfoDialog::headerTree(HeaderTab tab) const {
  return tab == HeaderTab::kNal ? nalTree_.tree() : built_[static_cast<int>(tab)];
}

void HeaderInfoDialog::HeaderParsed(int kind) {
  if (kind == 0) dirty_ |= kDirtySps;
  if (kind == 1) dirty_ |= kDirtyPps;
  if (kind == 3) dirty_ |= kDirtySei;
}

void HeaderInfoDialog::PictureShown() {
  // The slice and SEI trees depend on the picture shown, so they are marked even if no new header
  // was parsed.
  dirty_ |= kDirtySlice | kDirtySei;
  Refresh();
}

void HeaderInfoDialog::Rebuild(HeaderTab tab, HeaderTree built) {
  // Stored before it is shown, so headerTree already agrees with the items whose paths
  // itemSelected reports.
  built_[static_cast<int>(tab)] = std::move(built);
  ShowTree(tree(tab), built_[static_cast<int>(tab)]);
}

void HeaderInfoDialog::Refresh() {
  const AnalysisSession* s = set_.stream();
  const int fieldSel = set_.window().state().fieldSel;
  if (s != nullptr) {
    const ParameterSets* sets = EngineGetParameterSets(s);
    if ((dirty_ & kDirtySps) && sets != nullptr) Rebuild(HeaderTab::kSps, ShowSpsTree(*sets));
    if ((dirty_ & kDirtyPps) && sets != nullptr) Rebuild(HeaderTab::kPps, ShowPpsTree(*sets));
    if (dirty_ & kDirtySlice) Rebuild(HeaderTab::kSlice, ShowSliceTree(s, fieldSel));
    if (dirty_ & kDirtySei) {
      HeaderTree sei;
      // A negative offset skips reading and leaves the SEI tree empty; a failed read warns, and
      // whatever was gathered is still shown.
      const int64_t offset = EngineGetSyntaxOffset(s, fieldSel);
      if (offset >= 0 && !ShowSeiTree(s->syntaxFile().path(), offset, sei))
        WarningMsg(this, kSyntaxFileOpenFailed);
      Rebuild(HeaderTab::kSei, std::move(sei));
    }
  }
  for (int tab = 0; tab < static_cast<int>(HeaderTab::kCount); ++tab)
    trees_[static_cast<size_t>(tab)]->setVisible(tab == tabs_->currentIndex());
  dirty_ = 0;
}

void HeaderInfoDialog::Clear() {
  for (int tab = 0; tab < static_cast<int>(HeaderTab::kCount); ++tab) {
    trees_[static_cast<size_t>(tab)]->clear();
    built_[static_cast<size_t>(tab)].clear();
  }
  nalTree_.Reset();
  dirty_ = 0;
}

void HeaderInfoDialog::DumpCurrentTree(const std::string& chosenPath, int chosenKind) {
  QWidget* owner = &set_.window();
  if (set_.stream() == nullptr) {
    QMessageBox::information(owner, "H264Kelo", "Please open a h.264/avc file first.");
    return;
  }
  std::string path = chosenPath;
  int kind = chosenKind;
  if (path.empty()) {
    DumpTypeDialog dialog("Select Header Info Type", HeaderTreeKindTexts(), owner);
    if (dialog.exec() != QDialog::Accepted) return;
    path = dialog.path();
    kind = dialog.kind();
  }
  // Cleared so that a nonzero errno after the failure does not stem from an earlier call.
  errno = 0;
  std::FILE* out = std::fopen(path.c_str(), "w");
  if (out == nullptr) {
    WarningMsg(owner, "Failed to open MB Info dump file");
    return;
  }
  // The row picks the tree by HeaderTab value, so HeaderTreeKindTexts must keep that order; kind 4
  // is the slice header tree. Values outside 0 to 4 are clamped.
  kind = std::clamp(kind, 0, static_cast<int>(HeaderTab::kCount) - 1);
  std::fputs(DumpTree(headerTree(static_cast<HeaderTab>(kind))).c_str(), out);
  std::fclose(out);
  QMessageBox::information(owner, "H264Kelo", "Info Dump Done.");
}

}  // namespace kelo
