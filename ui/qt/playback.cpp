// Playback and navigation: steps forward and back, the timer, decoding order, field views,
// and the FPS and Goto dialogs.
#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QMessageBox>

#include "engine/accessors.h"
#include "kelo_utils.h"
#include "ui/qt/commands.h"
#include "ui/qt/main_window.h"
#include "ui/qt/navigation_dialogs.h"
#include "ui/qt/timeline_view.h"
#include "ui/qt/wait_cursor.h"

namespace kelo {

// Advances by one picture and returns its number, or -1 at the end, on failure or when the stream
// changed meanwhile. With display false it still updates the current number, the timeline and the
// view, so seeking loops can run it without drawing.
int MainWindow::Step(bool display) {
  if (session() == nullptr) return -1;
  // The generation identifies the opened stream, so comparing it after the wait shows whether this
  // is still the same one.
  const int stream = controller_->generation();
  int result = 0;
  {
    WaitCursor wait;
    result = controller_->Next();
  }
  // The stream may have been closed, or another opened, while the step waited for the worker.
  if (controller_->generation() != stream) return -1;
  if (result == 1) {
    StopTimer();
    ReleasePlaybackButtons();
    SetCaption("End of Stream");
    DeliverMessages();
    return -1;
  }
  // The old view is dropped on failure, so no later code draws from it.
  if (result != 0) {
    s_.view = PictureView{};
    return -1;
  }
  // Only playback stops here; the picture just reached is still recorded and shown.
  if (controller_->TakeResumeTableFull()) {
    StopTimer();
    QMessageBox::critical(this, "Warning",
                          "The stream is too long, please cut it into small clips!!!");
  }
  s_.currentPicture = controller_->currentNumber();
  FollowPictureFormat();
  RecordTimeline();
  Q_EMIT pictureReached();
  s_.view = EngineGetView(session(), EngineStageOfTab(), s_.fieldSel);
  if (display) {
    ShowCurrentPicture();
    DeliverMessages();
  }
  return controller_->currentNumber();
}

void MainWindow::ShowCurrentPicture() {
  if (session() == nullptr) return;
  s_.view = EngineGetView(session(), EngineStageOfTab(), s_.fieldSel);
  s_.redrawLevel = 1;
  Redraw(true);
  timelineView_->SetCurrent(s_.currentPicture);
  Q_EMIT pictureStepped();
}

// Seeks to a point from which the target can be decoded, steps undrawn to the picture before it,
// then draws the target. Going from 8 to 7 with the first step landing on 5: 5 and 6 pass undrawn,
// then 7 is shown.
void MainWindow::StepBack() {
  if (session() == nullptr || s_.currentPicture < 2) return;
  const int target = s_.currentPicture - 1;
  // The target's own record: the current picture's names its own random-access point when it
  // is an IDR picture, from which the pictures before it cannot be reached.
  if (!controller_->SeekTo(target)) return;
  int number = -1;
  {
    WaitCursor wait;
    // At least one step is needed, as the position after the seek is known only from the number
    // Step returns.
    do {
      number = Step(false);
    } while (number >= 0 && number < target - 1);
  }
  // The first step may already land on the target, when decoding starts there; another step would
  // pass it, so it is drawn directly.
  if (number == target) {
    s_.view = EngineGetView(session(), EngineStageOfTab(), s_.fieldSel);
    s_.redrawLevel = 1;
    Redraw(true);
    timelineView_->SetCurrent(s_.currentPicture);
    Q_EMIT pictureStepped();
  } else if (number >= 0) {
    Step(true);
  }
}

void MainWindow::GoToPicture(int number) {
  if (session() == nullptr || analyzing_ || number < 1 || number == s_.currentPicture) return;
  StopTimer();
  if (number < s_.currentPicture) {
    if (!controller_->SeekTo(number)) return;
    Step(true);
    return;
  }
  // Each step can let another stream be opened; the check after the loop keeps this search from
  // stepping or captioning that one.
  const int stream = controller_->generation();
  WaitCursor wait;
  int reached = s_.currentPicture;
  while (reached >= 0 && reached < number - 1) reached = Step(false);
  if (controller_->generation() != stream) return;
  // The loop stops one picture short so that only the wanted one is drawn: from 3 to 10 it passes
  // 4 to 9 undrawn, then shows 10.
  if (reached >= 0) {
    Step(true);
  } else {
    // The end came first: the last picture is current; show it.
    ShowCurrentPicture();
    SetCaption("End of Stream");
  }
}

void MainWindow::RecordTimeline() {
  RecordTimeline(TimelineEntryOf(session()));
}

void MainWindow::RecordTimeline(const TimelineEntry& entry) {
  timeline_.Record(entry);
  timelineView_->update();
}

// Writes JSON when the path ends in ".json", in lower case, and CSV for every other name.
bool MainWindow::ExportTimeline(const std::string& path) const {
  const bool json = path.size() >= 5 && path.compare(path.size() - 5, 5, ".json") == 0;
  std::FILE* out = std::fopen(path.c_str(), "w");
  if (out == nullptr) return false;
  const std::string text = json ? timeline_.Json() : timeline_.Csv();
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  // The file is closed even after a short write, and the close counts towards success because
  // buffered data may fail to reach the disk only then.
  return std::fclose(out) == 0 && written;
}

void MainWindow::StartTimer(int speed, bool forward) {
  StopTimer();
  s_.speed = speed;
  s_.forward = forward;
  // The interval is whole milliseconds: speed 2 at 15 fps gives 1000 / 30 = 33. Speed and fps must
  // not be zero.
  timer_.start(1000 / (s_.speed * s_.fps));
  s_.timerRunning = true;
}

// Exclusivity is lifted while the buttons are cleared so that none stays checked, then restored so
// that they exclude each other again.
void MainWindow::ReleasePlaybackButtons() {
  playbackGroup_->setExclusive(false);
  for (QAction* a : playbackGroup_->actions()) a->setChecked(false);
  playbackGroup_->setExclusive(true);
}

void MainWindow::StopTimer() {
  timer_.stop();
  s_.timerRunning = false;
  // The times are dropped so that a pause does not count in the next rate.
  shownTimes_.clear();
  if (rateLabel_ != nullptr) rateLabel_->clear();
}

// Ends playback and queues a single step, which runs once control is back in the event loop.
// TimerStep drops it if another step is still in progress.
void MainWindow::RequestStep(bool forward) {
  StopTimer();
  s_.speed = 1;
  s_.forward = forward;
  QMetaObject::invokeMethod(
      this, [this] { TimerStep(); }, Qt::QueuedConnection);
}

void MainWindow::TimerStep() {
  // A step waiting for the worker keeps the event loop running: a tick meanwhile is dropped.
  if (session() == nullptr || analyzing_ || stepping_) return;
  stepping_ = true;
  RunTimerStep();
  stepping_ = false;
  // The step may have stopped the timer, at the end of the stream for instance; the cleared rate
  // must then stay cleared.
  if (s_.timerRunning) ShowPlaybackRate();
}

// The rate playback reaches, from the times of the last pictures shown.
void MainWindow::ShowPlaybackRate() {
  const qint64 now = playClock_.isValid() ? playClock_.elapsed() : 0;
  if (!playClock_.isValid()) playClock_.start();
  // Sixteen times span fifteen intervals: over 500 ms that is 1000 * 15 / 500 = 30 fps.
  shownTimes_.push_back(now);
  while (shownTimes_.size() > 16) shownTimes_.pop_front();
  // Two pictures within the same millisecond would make the divisor zero.
  if (shownTimes_.size() < 2 || shownTimes_.back() == shownTimes_.front()) return;
  const double fps = 1000.0 * static_cast<double>(shownTimes_.size() - 1) /
                     static_cast<double>(shownTimes_.back() - shownTimes_.front());
  rateLabel_->setText(
      QString("Playback %1 fps (set %2)").arg(fps, 0, 'f', 1).arg(s_.speed * s_.fps));
}

void MainWindow::RunTimerStep() {
  // The marks belong to the picture being left, so they are overwritten before the step.
  std::fill(s_.mbMask.begin(), s_.mbMask.end(), 0xFF);
  if (s_.forward)
    Step(true);
  else
    StepBack();
  DeliverMessages();
  if (!messageQueue_.empty()) {
    // One queued call runs per step. It leaves the queue before it runs, so it may itself add to
    // the queue.
    std::function<void()> call = std::move(messageQueue_.front());
    messageQueue_.pop_front();
    call();
  }
}

// Stepping back and rewinding are disabled while pictures come in decoding order.
void MainWindow::ToggleDecodingOrder() {
  const bool on = action(kCmdDecodingOrder)->isChecked();
  action(kCmdStepBackward)->setEnabled(!on);
  action(kCmdFastRewind)->setEnabled(!on);
  session()->SetOrderMode(on ? 1 : 0);
}

void MainWindow::SelectField(int command) {
  if (command == kCmdFrameView) {
    s_.verticalZoom = 1;
    action(kCmdVerticalZoom)->setChecked(false);
  }
  if (s_.fieldSel <= 1 && command != kCmdFrameView) {
    s_.selX = std::min(s_.selX, s_.pictureWidth / 32);
    s_.selY = std::min(s_.selY, s_.pictureHeight / 32);
  }
  // The command numbers follow the field selections in order: 310 gives 0, 312 gives 2.
  s_.fieldSel = command - 310;
  action(command)->setChecked(true);
  s_.redrawLevel = 1;
  Redraw(true);
}

void MainWindow::ToggleVerticalZoom() {
  // Doubling the height is allowed only for field selections from 2 up; otherwise the button
  // springs back.
  if (s_.fieldSel >= 2) {
    s_.verticalZoom = action(kCmdVerticalZoom)->isChecked() ? 2 : 1;
  } else {
    s_.verticalZoom = 1;
    action(kCmdVerticalZoom)->setChecked(false);
  }
  s_.redrawLevel = 1;
  Redraw(true);
}

void MainWindow::AskFpsSetting() {
  const std::optional<QString> entry = AskFps(this, s_.fps);
  if (!entry) return;
  const std::optional<int> fps = ParseFps(*entry);
  if (!fps) QMessageBox::warning(this, "Warning", "Invalid FPS valid, Using default(15fps)");
  // Invalid input falls back to 15, while a cancelled dialog keeps the old rate. A running timer
  // keeps its interval until StartTimer computes a new one.
  s_.fps = fps.value_or(15);
}

void MainWindow::AskGotoMb() {
  const std::optional<std::pair<int, int>> mb = AskGoto(this, s_.selX / 16, s_.selY / 16);
  if (!mb) return;
  const int rows = (s_.view.height + 15) / 16;
  // For 1920 by 1080 the columns are limited to 0 to 119 and the rows to 0 to 67. The inner
  // maximum keeps the range valid when there is no picture.
  const int mbX = iClip(0, std::max(0, s_.pictureWidth / 16 - 1), mb->first);
  const int mbY = iClip(0, std::max(0, rows - 1), mb->second);
  SelectMacroblock(mbX, mbY);
}

}  // namespace kelo

namespace kelo {

void MainWindow::AskGotoPicture() {
  const std::optional<PictureChoice> choice = AskPicture(this, s_.currentPicture);
  if (!choice) return;
  if (!choice->decodingOrder) {
    GoToPicture(choice->number);
    return;
  }
  // The output number of a decoding number: known once the picture has been reached.
  WaitCursor wait;
  // The timeline is asked first, so a picture already recorded needs no decoding here. Otherwise
  // each undrawn step records one more picture, until the number turns up or the stream ends.
  for (;;) {
    const int number = timeline_.NumberOfDecoding(choice->number);
    if (number > 0) {
      GoToPicture(number);
      return;
    }
    if (Step(false) < 0) return;
  }
}

}  // namespace kelo
