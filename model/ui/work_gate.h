// Long work that runs on a thread of its own behind a progress window. The window's Cancel question
// holds the work while it is open: the work waits at its next step until the question is answered,
// so that No loses nothing and Yes stops the work before it does anything more.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace qv {

class WorkGate {
 public:
  // The work's side, at every step: waits while the work is held; false once it is to stop.
  bool Pass() {
    if (!held_.load(std::memory_order_acquire)) return !stopped_.load(std::memory_order_acquire);
    std::unique_lock lock(mutex_);
    waiting_ = true;
    changed_.wait(lock, [this] { return !held_.load(std::memory_order_relaxed); });
    waiting_ = false;
    return !stopped_.load(std::memory_order_acquire);
  }

  // The window's side: hold the work at its next step, let it go on, stop it (which also lets it go).
  void Hold() {
    std::lock_guard lock(mutex_);
    held_.store(true, std::memory_order_release);
  }
  void Release() {
    std::lock_guard lock(mutex_);
    held_.store(false, std::memory_order_release);
    changed_.notify_all();
  }
  void Stop() {
    stopped_.store(true, std::memory_order_release);
    Release();
  }

  bool Stopped() const { return stopped_.load(std::memory_order_acquire); }
  // Whether the work has come to rest at its gate (it does nothing until it is let go).
  bool Waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<bool> held_{false}, stopped_{false};
  bool waiting_ = false;
};

}  // namespace qv
