// The Qt application of a benchmark that shows windows or runs an event loop, made once on a screen
// of its own (offscreen, unless the caller named a platform), and a wait inside that event loop.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

namespace qv::bench {

inline void EnsureWidgetsApplication(const char* program) {
  if (QCoreApplication::instance() != nullptr) return;
  static std::string name = program;
  static int argc = 1;
  static char* argv[] = {name.data(), nullptr};
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication* application = new QApplication(argc, argv);
  (void)application;
}

// Waits in the event loop for so long, or until done says so.
inline void RunEventsFor(int milliseconds, const std::function<bool()>& done = {}) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < end && !(done && done())) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
}

}  // namespace qv::bench
