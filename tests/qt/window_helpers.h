// A main window on the offscreen platform with its settings file in a private directory, and
// small helpers of the window tests.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "ui/qt/main_window.h"

namespace kelo::testing_window {

std::string DataPath(const std::string& name);

class WindowFixture {
 public:
  WindowFixture();
  ~WindowFixture();
  MainWindow& window() { return *window_; }
  std::string TempPath(const std::string& name) const;
  // Runs queued events until `done` or the timeout (milliseconds).
  template <typename Done>
  bool WaitFor(Done done, int timeoutMs = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs) QTest::qWait(5);
    return done();
  }
  // Runs a command that queues a step and waits until it has been served.
  void StepCommand(int command);
  // The pixel of the surface in 0xRRGGBB.
  uint32_t Pixel(int surface, int x, int y) const;

 private:
  QTemporaryDir dir_;
  std::unique_ptr<MainWindow> window_;
};

// Answers the next modal message box (or dialog) with its default button and records its
// title and text.
struct ModalAnswer {
  QString title, text;
  // Called with the dialog before it is accepted (to fill in its fields).
  std::function<void(QWidget*)> prepare;
  void Arm(int attempts = 300);
};

}  // namespace kelo::testing_window
