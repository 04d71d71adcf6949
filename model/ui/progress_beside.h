// Long work behind a progress window that must go on answering: the work runs on a thread of its
// own and only posts its position, while the window's thread shows the latest one every few
// milliseconds and so goes on painting and answering keys. The window's Cancel question holds the
// work while it is open (WorkGate). With a window that needs no thread of its own (batch mode, tests'
// scripted windows) and without one, the work runs on the calling thread and its steps go straight to
// the window.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "model/ui/ui_services.h"
#include "model/ui/work_gate.h"

namespace qv {

class ProgressBeside {
 public:
  // How often the window's thread shows the work's position.
  static constexpr int kStepMs = 5;

  // The form (may be null) lives longer than this object.
  explicit ProgressBeside(TProgressForm* form) : form_(form) {}
  ProgressBeside(const ProgressBeside&) = delete;
  ProgressBeside& operator=(const ProgressBeside&) = delete;

  // Runs the work (on the window's thread) and returns its result. An exception of the work comes out
  // here.
  bool Run(const std::function<bool()>& work);
  // Whether the work runs on a thread of its own.
  bool beside() const { return beside_; }

  // The work's side: the position reached; false once the user has cancelled. Beside the window it
  // waits here while the Cancel question is open.
  bool Step(uint32_t position);
  // What the work still does can no longer be cancelled (it puts its file in place): the window shows
  // its total, where Cancel is disabled. Beside the window it returns once the window shows it, so
  // that no Cancel is offered for work that can no longer stop; false when the user cancelled first.
  bool Ending();

 private:
  TProgressForm* form_;
  WorkGate gate_;
  std::atomic<uint32_t> position_{0};
  std::atomic<bool> ending_{false};
  // Set on the window's thread once it has shown the total after Ending.
  std::mutex ending_mutex_;
  std::condition_variable ending_shown_changed_;
  bool ending_shown_ = false;
  bool beside_ = false;
};

}  // namespace qv
