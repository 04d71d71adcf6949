// KORAX's start in normal mode without the device manager, for bench_startup: the program's objects
// built, its main window shown, and the end at the first turn of the message loop.
#include <QApplication>
#include <QTimer>

#include "app/ui/qt/korax_program.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  qv::app::KoraxProgram program({}, false);
  program.Start();
  QTimer::singleShot(0, &application, &QCoreApplication::quit);
  application.exec();
  return 0;
}
