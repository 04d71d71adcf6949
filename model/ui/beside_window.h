// Work that waits (on the device manager, a device, the bus or a large file) never waits on a
// window's thread. RunBeside is the one way such work runs beside it: the work on a thread of its
// own, while the calling thread takes a turn every few milliseconds (a progress window shows the
// position, the windows paint and run their timers) and gets the result back once the work has
// ended. The windows' services wrap it (UserInterface::RunBesideWindows), the progress windows' long
// work (ProgressBeside) and the card writer use it directly. Each call that waits names itself with
// NoteWaitingCall on the thread it is about to wait on, wherever it runs: the client library's calls
// in the one place they all wait through (its QdmSetWaitNoter hands them here), the card's writes and
// its eject in theirs. A WindowThreadWaitWatch notes those entered on the thread that made it, a
// window's thread, so that a test fails when a command holds its window.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qv {

// Runs the work on a thread of its own and returns its result (an exception of the work comes out
// here). Until it ends, the calling thread runs turn (when given) every period. Without a thread to
// be had the work runs here.
bool RunBeside(const std::function<bool()>& work, const std::function<void()>& turn,
               std::chrono::milliseconds period);

// Called by a call that waits, right before it waits.
void NoteWaitingCall(const char* what);

// What work waiting beside the windows says, from its own thread, about why its wait takes longer
// than the work itself would (the device manager still busy with another program's call); the wait
// window shows it under what is waited for. Empty for nothing; each wait begins without one.
void SetWaitRemark(const char* remark);
std::string WaitRemark();

// Notes, for its life, each call that waits entered on the thread that made it, and each one that
// waited on another thread (beside the windows).
class WindowThreadWaitWatch {
 public:
  WindowThreadWaitWatch();
  ~WindowThreadWaitWatch();
  WindowThreadWaitWatch(const WindowThreadWaitWatch&) = delete;
  WindowThreadWaitWatch& operator=(const WindowThreadWaitWatch&) = delete;

  // The names of the calls that waited on the watched thread, in order.
  std::vector<std::string> Entered() const;
  // The names of the calls that waited on other threads, in order.
  std::vector<std::string> Beside() const;

 private:
  friend void NoteWaitingCall(const char* what);
  const std::thread::id thread_ = std::this_thread::get_id();
  mutable std::mutex mutex_;
  std::vector<std::string> entered_;
  std::vector<std::string> beside_;
};

}  // namespace qv
