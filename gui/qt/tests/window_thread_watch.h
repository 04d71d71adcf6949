// Test support: a command watched as it waits. The user's answers are scripted, while the work that
// waits runs beside the window's thread as the program's windows run it (RunBesideWindowThread). A
// timer ticks on the window's thread: the longest gap between its ticks during the command tells
// whether the window's thread stood still, whatever held it, a call that names itself or not. A
// WindowThreadWaitWatch besides notes on which thread each call that names itself (on the bus, the
// device manager, a logger or a card) was entered, so that a failure says which one it was.
#pragma once

#include <gtest/gtest.h>

#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gui/qt/qt_user_interface.h"
#include "model/ui/beside_window.h"
#include "model/ui/ui_services.h"

namespace qv::testing {

// Scripted answers; the waits beside the window's thread, with its wait window, as in the program.
struct ScriptedWindows : ScriptedUserInterface {
  bool RunBesideWindows(const std::function<bool()>& work, const std::string& waiting_for) override {
    return gui::RunBesideWindowThread(work, waiting_for);
  }
};

// The longest the window's timer may stand still during a command. While work runs beside it, the
// window's thread takes a turn every few milliseconds (gui::kBesideTurnMs); between the waits it runs
// the command's own steps (a form built and laid out, a setting written), which under
// AddressSanitizer on two busy cores have held it for up to about half a second. A call that waits
// on the window's thread holds it for the whole exchange with the device manager or the logger: the
// commands watched here are made to take seconds for each (a logger that answers each byte late),
// so that such a wait stands out well above this bound.
inline constexpr std::chrono::milliseconds kLongestWindowGap{1000};

// The ticks of a timer on the thread that made it, for its life.
class WindowTicks {
 public:
  using Clock = std::chrono::steady_clock;

  WindowTicks() {
    QObject::connect(&timer_, &QTimer::timeout, [this] { ticks_.push_back(Clock::now()); });
    timer_.start(1);
  }
  // The watched span ends at when (set from any thread): the window's work after it is not counted.
  void EndAt(Clock::time_point when) { end_ns_ = when.time_since_epoch().count(); }
  // The longest stretch without a tick from the start to the end of the span (now, when not ended).
  std::chrono::milliseconds LongestGap() const {
    const int64_t end_ns = end_ns_;
    const Clock::time_point end = end_ns >= 0 ? Clock::time_point(Clock::duration(end_ns)) : Clock::now();
    Clock::time_point previous = start_;
    Clock::duration longest{};
    for (const Clock::time_point tick : ticks_) {
      if (tick > end) break;
      longest = std::max(longest, tick - previous);
      previous = tick;
    }
    longest = std::max(longest, end - previous);
    return std::chrono::duration_cast<std::chrono::milliseconds>(longest);
  }

 private:
  const Clock::time_point start_ = Clock::now();
  std::vector<Clock::time_point> ticks_;
  std::atomic<int64_t> end_ns_{-1};
  QTimer timer_;
};

// Watches the window's thread (the one that makes it) for its life.
class WindowThreadWatched {
 public:
  ~WindowThreadWatched() {
    stop_ = true;
    if (ending_.joinable()) ending_.join();
  }
  // The command's waits are over once done() holds (asked every 2 ms on a thread of its own, since
  // the window's thread may be busy then): what the window does afterwards is not watched.
  void EndWhen(std::function<bool()> done) {
    ending_ = std::thread([this, done = std::move(done)] {
      while (!stop_ && !done()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      ticks_.EndAt(WindowTicks::Clock::now());
    });
  }
  // Fails the test when the window's timer stood still longer than kLongestWindowGap, when a call
  // waited on the window's thread, or when none of the calls named in beside (or no call at all)
  // waited beside it.
  void ExpectTheWindowAnswered(const std::string& command, const std::vector<std::string>& beside = {}) {
    stop_ = true;
    if (ending_.joinable()) ending_.join();
    const std::chrono::milliseconds gap = ticks_.LongestGap();
    EXPECT_LE(gap.count(), kLongestWindowGap.count())
        << command << ": the window's thread stood still for " << gap.count() << " ms";
    EXPECT_EQ(watch_.Entered(), std::vector<std::string>{}) << command << " waited on the window's thread";
    const std::vector<std::string> waited = watch_.Beside();
    EXPECT_FALSE(waited.empty()) << command << ": no call that waits was noted";
    for (const std::string& name : beside)
      EXPECT_NE(std::find(waited.begin(), waited.end(), name), waited.end()) << command << ": " << name;
  }

 private:
  WindowTicks ticks_;
  WindowThreadWaitWatch watch_;
  std::atomic<bool> stop_{false};
  std::thread ending_;
};

}  // namespace qv::testing
