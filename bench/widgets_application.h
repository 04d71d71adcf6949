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
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>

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

// Times the keys of the window's thread: a timer every millisecond stands for the keys, and
// longest_ms is the longest gap between its ticks (the gap to a Stop included) from the start until
// `until_done` says to stop; total_ms is the whole run. `start` runs from the event loop once the
// timer runs (the key press).
class KeyWaits {
 public:
  double longest_ms = 0;
  double total_ms = 0;
  // Runs at each tick (keys the user keeps pressing, a read's end).
  std::function<void()> on_tick;

  void Run(const std::function<void()>& start, const std::function<bool()>& until_done) {
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    const auto begin = std::chrono::steady_clock::now();
    last_ = begin;
    QObject::connect(&tick, &QTimer::timeout, [&] {
      Note();
      if (on_tick) on_tick();
      if (until_done()) loop.quit();
    });
    stop_ = [&] {
      Note();
      loop.quit();
    };
    tick.start();
    QTimer::singleShot(0, [&] {
      last_ = std::chrono::steady_clock::now();
      start();
    });
    loop.exec();
    total_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    stop_ = nullptr;
  }
  // The waits count from now (a dialog the user answered is not the command's).
  void Restart() {
    longest_ms = 0;
    last_ = std::chrono::steady_clock::now();
  }
  // Ends the timing now (a dialog has come up).
  void Stop() {
    if (stop_) stop_();
  }

 private:
  void Note() {
    const auto now = std::chrono::steady_clock::now();
    longest_ms = std::max(longest_ms, std::chrono::duration<double, std::milli>(now - last_).count());
    last_ = now;
  }
  std::chrono::steady_clock::time_point last_;
  std::function<void()> stop_;
};

// The longest a key waits from the start until `done` says so.
inline double LongestKeyWait(const std::function<void()>& start, const std::function<bool()>& done) {
  KeyWaits keys;
  keys.Run(start, done);
  return keys.longest_ms;
}

// The longest a key waits while the work runs on a thread of its own and the window's thread only
// runs its events: the reference a command's waits read against.
inline double LongestKeyWaitBeside(const std::function<void()>& work) {
  std::atomic<bool> done{false};
  std::thread worker;
  const double longest = LongestKeyWait(
      [&] {
        worker = std::thread([&] {
          work();
          done = true;
        });
      },
      [&] { return done.load(); });
  worker.join();
  return longest;
}

// The plain read's longest key wait, the reference of the chart window's commands: a window shown
// as `Shown` shows it (made from `args`) reads and draws its file with no command and no keys,
// timed from 0.2 s after it showed until its `DrawnWhole` says so.
template <typename Shown, typename... Args>
double PlainReadKeyWait(Args&&... args) {
  Shown chart(std::forward<Args>(args)...);
  RunEventsFor(200);
  KeyWaits keys;
  keys.Run([] {}, [&] { return chart.DrawnWhole(); });
  return keys.longest_ms;
}

}  // namespace qv::bench
