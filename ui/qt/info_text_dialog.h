// A modeless information dialog: a tab strip over one read-only text that is replaced whole
// whenever the selection, the picture or the tab changes. The text's context menu offers
// "Select All" and, where enabled, fixed-pitch font sizes 8 to 16.
#pragma once

#include <QDialog>
#include <QFont>
#include <map>
#include <string>

class QPlainTextEdit;
class QTabBar;

namespace kelo {

class InfoTextDialog : public QDialog {
  Q_OBJECT

 public:
  InfoTextDialog(const QString& caption, const QStringList& tabs, QWidget* parent);

  // Rebuilds the text of the current tab; a hidden dialog rebuilds it when it is shown.
  void Refresh();
  void Clear();
  QTabBar* tabs() const { return tabs_; }
  QPlainTextEdit* edit() const { return edit_; }
  // The text last shown, as its builder made it (with its "\r\n" line ends).
  const std::string& text() const { return text_; }

 protected:
  // The text of a tab.
  virtual std::string TabText(int tab) = 0;
  void showEvent(QShowEvent* event) override;
  // Lets the context menu change the font size; starts with the given height.
  void EnableFontSizes(int initialHeight);

 private:
  void ShowContextMenu(const QPoint& point);
  void SetFontHeight(int height);

  QTabBar* tabs_;
  QPlainTextEdit* edit_;
  std::string text_;
  bool fontSizes_ = false;
  bool stale_ = true;
  std::map<int, QFont> fonts_;  // created once per size
};

// A text of the information views as the edit control shows it: "\r\n" becomes a line break.
QString ShownText(const std::string& text);

}  // namespace kelo
