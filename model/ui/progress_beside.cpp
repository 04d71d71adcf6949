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
    form_->SetProgress(ending_.load(std::memory_order_acquire) ? form_->Total
                                                               : position_.load(std::memory_order_relaxed));
  }
  worker.join();
  form_->HoldWhileAsking(nullptr);
  return result.get();
}

bool ProgressBeside::Step(uint32_t position) {
  if (!beside_) return !form_ || form_->SetProgress(position);
  position_.store(position, std::memory_order_relaxed);
  return gate_.Pass();
}

}  // namespace qv
