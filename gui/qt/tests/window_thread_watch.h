// Test support: a command watched as it waits. The user's answers are scripted, while the work that
// waits runs beside the window's thread as the program's windows run it (RunBesideWindowThread); a
// timer ticks on the window's thread and a WindowThreadWaitWatch notes on which thread each call that
// waits (on the bus, the device manager, a logger or a card) was entered.
#pragma once

#include <gtest/gtest.h>

#include <QTimer>

#include <algorithm>
#include <functional>
#include <string>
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

// Watches the window's thread (the one that makes it) for its life.
class WindowThreadWatched {
 public:
  WindowThreadWatched() {
    QObject::connect(&timer_, &QTimer::timeout, [this] { ++ticks_; });
    timer_.start(1);
  }

  // Fails the test when a call waited on the window's thread, when none of the calls named in
  // beside (or no call at all) waited beside it, or when the window's thread ran no timer meanwhile.
  void ExpectTheWindowAnswered(const std::string& command, const std::vector<std::string>& beside = {}) const {
    EXPECT_EQ(watch_.Entered(), std::vector<std::string>{}) << command << " waited on the window's thread";
    const std::vector<std::string> waited = watch_.Beside();
    EXPECT_FALSE(waited.empty()) << command << ": no call that waits was noted";
    for (const std::string& name : beside)
      EXPECT_NE(std::find(waited.begin(), waited.end(), name), waited.end()) << command << ": " << name;
    EXPECT_GT(ticks_, 0) << command << ": the window's thread ran no timer while the calls waited";
  }

 private:
  int ticks_ = 0;
  QTimer timer_;
  WindowThreadWaitWatch watch_;
};

}  // namespace qv::testing
