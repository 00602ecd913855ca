/*
 * Drives a MainWindow from tests without a user. The fixture pumps events after showing and after
 * destroying the window, and ModalAnswer is armed before the command that opens a dialog, so its
 * timer fires while that dialog is up.
 */
#include "window_helpers.h"

#include <QDialog>
#include <QImage>

#include "kelo_utils.h"

namespace kelo::testing_window {

std::string DataPath(const std::string& name) {
  return std::string(KELO_TEST_DATA) + "/" + name;
}

WindowFixture::WindowFixture() {
  window_ = std::make_unique<MainWindow>(TempPath("h264kelo.ini"));
  window_->resize(800, 600);
  window_->show();
  QApplication::processEvents();
}

WindowFixture::~WindowFixture() {
  window_.reset();
  QApplication::processEvents();
}

std::string WindowFixture::TempPath(const std::string& name) const {
  return (dir_.path() + "/" + QString::fromStdString(name)).toStdString();
}

void WindowFixture::StepCommand(int command) {
  // Both are read before the command, so a change it makes at once also ends the wait.
  const int before = window_->state().currentPicture;
  const QString caption = window_->statusCaption();
  window_->RunCommand(command);
  WaitFor(
      [&] {
        return window_->state().currentPicture != before || window_->statusCaption() != caption;
      },
      2000);
}

uint32_t WindowFixture::Pixel(int surface, int x, int y) const {
  const QImage* image = DISP_GetSurface(window_->display(), surface);
  // Masking off alpha keeps real pixels at or below 0xFFFFFF, so 0xDEADBEEF can only mean no
  // surface.
  return image != nullptr ? image->pixel(x, y) & 0xFFFFFFu : 0xDEADBEEFu;
}

void ModalAnswer::Arm(int attempts) {
  // The timer captures this, so the object must outlive the polling: by default 300 retries, 10 ms
  // apart.
  QTimer::singleShot(10, [this, attempts] {
    QWidget* modal = QApplication::activeModalWidget();
    // A QMessageBox is also a QDialog, so testing it second would lose its text.
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      title = box->windowTitle();
      text = box->text();
      if (prepare) prepare(box);
      box->accept();
    } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      title = dialog->windowTitle();
      if (prepare) prepare(dialog);
      dialog->accept();
    } else if (attempts > 0) {
      Arm(attempts - 1);  // not shown yet
    }
  });
}

}  // namespace kelo::testing_window
