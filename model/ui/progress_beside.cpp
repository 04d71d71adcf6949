#include "model/ui/progress_beside.h"

#include <chrono>
#include <future>
#include <system_error>
#include <thread>

namespace qv {

bool ProgressBeside::Run(const std::function<bool()>& work) {
  if (!form_ || !form_->NeedsItsThreadBetweenSteps()) return work();
  std::packaged_task<bool()> task(work);
  std::future<bool> result = task.get_future();
  beside_ = true;
  form_->HoldWhileAsking(&gate_);
  std::thread worker;
  try {
    worker = std::thread([&task] { task(); });
  } catch (const std::system_error&) {
    form_->HoldWhileAsking(nullptr);
    beside_ = false;
    return work();  // no thread to be had: the work runs here
  }
  while (result.wait_for(std::chrono::milliseconds(kStepMs)) != std::future_status::ready) {
    // A cancel the window reports stops the work at its next step (TProgressForm::SetProgress).
    const bool ending = ending_.load(std::memory_order_acquire);
    form_->SetProgress(ending ? form_->Total : position_.load(std::memory_order_relaxed));
    if (ending) {
      {
        std::lock_guard lock(ending_mutex_);
        ending_shown_ = true;
      }
      ending_shown_changed_.notify_all();
    }
  }
  worker.join();
  form_->HoldWhileAsking(nullptr);
  return result.get();
}

bool ProgressBeside::Ending() {
  if (!beside_) return true;
  ending_.store(true, std::memory_order_release);
  {
    std::unique_lock lock(ending_mutex_);
    ending_shown_changed_.wait(lock, [this] { return ending_shown_; });
  }
  // A Cancel question answered Yes while the window still offered it stops the work here.
  return gate_.Pass();
}

bool ProgressBeside::Step(uint32_t position) {
  if (!beside_) return !form_ || form_->SetProgress(position);
  position_.store(position, std::memory_order_relaxed);
  return gate_.Pass();
}

}  // namespace qv
