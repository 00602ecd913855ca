// Header Info: the NAL, SPS, PPS, SEI and slice header trees on five tabs. The NAL tree grows
// with the engine's NAL events; the others are rebuilt only when marked dirty.
#pragma once

#include <QDialog>
#include <array>
#include <vector>

#include "ui/text/nal_tree.h"
#include "ui/text/tree_node.h"

class QTabBar;
class QTreeWidget;

namespace kelo {

class InfoDialogSet;

// Bits of the dirty set.
inline constexpr int kDirtySps = 1 << 0;
inline constexpr int kDirtyPps = 1 << 1;
inline constexpr int kDirtySlice = 1 << 2;
inline constexpr int kDirtySei = 1 << 3;

enum class HeaderTab : int { kNal, kSps, kPps, kSei, kSlice, kCount };

class HeaderInfoDialog final : public QDialog {
  Q_OBJECT

 public:
  HeaderInfoDialog(const InfoDialogSet& set, QWidget* parent);

  void AddNalEvent(const NalEvent& event);
  // The header callback: kind 0 SPS, 1 PPS, 3 SEI.
  void HeaderParsed(int kind);
  // A new picture is shown while paused.
  void PictureShown();
  // Rebuilds the dirty trees and shows the tree of the current tab.
  void Refresh();
  // Closing a stream empties every tree.
  void Clear();
  // Command 307. `path` and `kind` skip the dialog (empty path: ask).
  void DumpCurrentTree(const std::string& path = std::string(), int kind = 0);

  QTabBar* tabs() const { return tabs_; }
  QTreeWidget* tree(HeaderTab tab) const { return trees_[static_cast<int>(tab)]; }
  int dirty() const { return dirty_; }
  // The tree as last built (the NAL tree as grown so far).
  const HeaderTree& headerTree(HeaderTab tab) const;

 Q_SIGNALS:
  // The user made an item current: its tab and its child indices from the top level.
  void itemSelected(int tab, const std::vector<int>& path);

 private:
  void Rebuild(HeaderTab tab, HeaderTree tree);

  const InfoDialogSet& set_;
  QTabBar* tabs_;
  std::array<QTreeWidget*, static_cast<int>(HeaderTab::kCount)> trees_{};
  std::array<HeaderTree, static_cast<int>(HeaderTab::kCount)> built_{};  // but the NAL tree
  NalTree nalTree_;
  int dirty_ = 0;
};

// Fills a tree widget with a tree.
void ShowTree(QTreeWidget* widget, const HeaderTree& tree);
// Adds to a tree widget what a tree grown by appending has gained since it was shown.
void GrowTree(QTreeWidget* widget, const HeaderTree& tree);

}  // namespace kelo
