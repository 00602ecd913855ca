// The information dialogs and tools of the main window: MB Info, Pixel Info, Header Info,
// Summary, MB Search and Container Structure, the macroblock information dump, the header
// tree dump, "Analyze File" and the ISDB-T one-segment check. Created hidden with the window,
// they follow its signals.
#pragma once

#include <QObject>
#include <array>
#include <cstdint>

#include "ui/qt/main_window.h"
#include "ui/qt/stream_controller.h"
#include "ui/text/info_view_state.h"
#include "ui/text/mb_dump.h"
#include "ui/text/mb_info_text.h"

class QDialog;

namespace kelo {

class ContainerViewDialog;
class HeaderInfoDialog;
class MbInfoDialog;
class MbSearchDialog;
class PixelInfoDialog;
class SummaryDialog;

class InfoDialogSet final : public QObject {
  Q_OBJECT

 public:
  explicit InfoDialogSet(MainWindow* window);

  QDialog* dialog(InfoDialog which) const;
  MainWindow& window() const { return *window_; }
  // The stream shown, or null.
  AnalysisSession* stream() const { return window_->controller().session(); }
  // What the texts take from the window.
  InfoViewState ViewState() const;
  MbSelection Selection() const { return SelectionOf(ViewState()); }

  // Adds the tools of the current picture to those of the stream (every picture a step
  // reaches, shown or not, counts) and clears the search marks.
  void PictureReached();
  // Tools found in the stream elsewhere (by Analyze File).
  void AddStreamTools(uint32_t tools) { streamTools_ |= tools; }

  // Tools menu 302 and 303.
  void StartMbDump();
  void EndMbDump();

 private:
  void RunTool(int command);
  void PictureStepped();
  void RefreshShownTexts();

  MainWindow* window_;
  MbInfoDialog* mbInfo_;
  PixelInfoDialog* pixelInfo_;
  HeaderInfoDialog* headerInfo_;
  SummaryDialog* summary_;
  MbSearchDialog* mbSearch_;
  ContainerViewDialog* containerView_;
  MbInfoDump mbDump_;
  uint32_t streamTools_ = 0;
};

}  // namespace kelo
