// "Container Structure": the structure files written while a container was converted with
// syntax parsing, shown as a tree nested by the lines' leading tabs.
#pragma once

#include <QDialog>
#include <string>

class QComboBox;
class QTreeWidget;

namespace kelo {

class InfoDialogSet;

// Lines read into the tree at most; the rest is offered in the text viewer.
inline constexpr int kContainerTreeLineLimit = 50000;

class ContainerViewDialog final : public QDialog {
  Q_OBJECT

 public:
  ContainerViewDialog(const InfoDialogSet& set, QWidget* parent);

  // Command 308: the messages, or the list refilled and the dialog shown.
  void ShowStructure();
  // Reads the file of a list entry (0 the structure file, 1 the PES file) into the tree.
  void ChooseEntry(int entry);
  void OpenInFile();
  void Clear();

  QComboBox* entries() const { return entries_; }
  QTreeWidget* tree() const { return tree_; }

 private:
  std::string EntryPath(int entry) const;

  const InfoDialogSet& set_;
  QComboBox* entries_;
  QTreeWidget* tree_;
};

// Reads at most `lineLimit` lines of `path` into `tree`, nested by leading tabs (depths 0 to
// 9; deeper lines go under the last depth-9 item with their tabs kept). False when the file
// has more lines; errno set and false when it cannot be opened (*opened false).
bool ReadStructureTree(const std::string& path, int lineLimit, QTreeWidget* tree, bool* opened);

}  // namespace kelo
