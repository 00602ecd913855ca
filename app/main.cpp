// The analyser's window program: opens the file given on the command line as if chosen in
// the Open dialog.
#include <QApplication>
#include <QMetaObject>

#include "ui/qt/main_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("h264kelo");
  QApplication::setDesktopFileName("h264kelo");
  kelo::MainWindow window;
  window.showMaximized();
  const QStringList arguments = QApplication::arguments();
  if (arguments.size() > 1) {
    const QString path = arguments.at(1);
    QMetaObject::invokeMethod(
        &window, [&window, path] { window.OpenChosenFile(path); }, Qt::QueuedConnection);
  }
  return QApplication::exec();
}
