// The smallest Qt Widgets program with a main window: the reference bench_startup times KORAX's
// start-up against. Like the KORAX start probe, it shows its window and ends at the first turn of
// the message loop.
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QTimer>

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QMainWindow window;
  window.menuBar()->addMenu("&File");
  window.setWindowTitle("Minimal");
  window.show();
  QTimer::singleShot(0, &application, &QCoreApplication::quit);
  application.exec();
  return 0;
}
