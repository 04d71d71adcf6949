/*
 * Runs a job on a second thread while the calling thread takes a turn after each period that
 * passes without a result. Beside that it keeps two process-wide states: a remark under its own
 * mutex, and a pointer to the current watch, through which NoteWaitingCall sorts call names by
 * whether they came from the watch's thread.
 */
#include "model/ui/beside_window.h"

#include <atomic>
#include <future>
#include <system_error>

namespace qv {
namespace {

std::atomic<WindowThreadWaitWatch*> watch{nullptr};

std::mutex remark_mutex;
std::string remark;

}  // namespace

bool RunBeside(const std::function<bool()>& work, const std::function<void()>& turn,
               std::chrono::milliseconds period) {
  std::packaged_task<bool()> task(work);
  std::future<bool> result = task.get_future();
  std::thread worker;
  try {
    worker = std::thread([&task] { task(); });
  } catch (const std::system_error&) {
    return work();  // no thread to be had: the work runs here
  }
  // A job done within the first period gets no turn at all. An exception thrown by work is held in
  // the future and comes out of result.get(), after the join.
  while (result.wait_for(period) != std::future_status::ready)
    if (turn) turn();
  worker.join();
  return result.get();
}

void SetWaitRemark(const char* text) {
  std::lock_guard lock(remark_mutex);
  remark = text ? text : "";
}

std::string WaitRemark() {
  std::lock_guard lock(remark_mutex);
  return remark;
}

WindowThreadWaitWatch::WindowThreadWaitWatch() { watch.store(this); }

WindowThreadWaitWatch::~WindowThreadWaitWatch() { watch.store(nullptr); }

std::vector<std::string> WindowThreadWaitWatch::Entered() const {
  std::lock_guard lock(mutex_);
  return entered_;
}

std::vector<std::string> WindowThreadWaitWatch::Beside() const {
  std::lock_guard lock(mutex_);
  return beside_;
}

void NoteWaitingCall(const char* what) {
  WindowThreadWaitWatch* w = watch.load();
  if (!w) return;
  std::lock_guard lock(w->mutex_);
  (std::this_thread::get_id() == w->thread_ ? w->entered_ : w->beside_).emplace_back(what);
}

}  // namespace qv
