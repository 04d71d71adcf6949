// The Qt application of a benchmark that shows windows or runs an event loop, made once on a screen
// of its own (offscreen, unless the caller named a platform), a wait inside that event loop, and the
// longest a key waits there while a command works.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <algorithm>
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

// Times the keys of the window's thread from the start until `done` says so: a timer every
// millisecond stands for the keys, and the answer is the longest gap between its ticks.
inline double LongestKeyWait(const std::function<void()>& start, const std::function<bool()>& done) {
  QEventLoop loop;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  tick.setInterval(1);
  auto last = std::chrono::steady_clock::now();
  double longest = 0;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const auto now = std::chrono::steady_clock::now();
    longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
    if (done()) loop.quit();
  });
  tick.start();
  QTimer::singleShot(0, [&] {
    last = std::chrono::steady_clock::now();
    start();
  });
  loop.exec();
  return longest;
}

}  // namespace qv::bench
