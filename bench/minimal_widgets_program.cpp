// The smallest Qt Widgets program with a main window: the reference bench_startup times KORAX's
// start-up against. Like KORAX in batch mode, it builds its window and ends without showing it.
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QMainWindow window;
  window.menuBar()->addMenu("&File");
  window.setWindowTitle("Minimal");
  return 0;
}
