#include "model/ui/progress_beside.h"

#include <chrono>
#include <thread>

#include "model/ui/beside_window.h"

namespace qv {

bool ProgressBeside::Run(const std::function<bool()>& work) {
  if (!form_ || !form_->NeedsItsThreadBetweenSteps()) return work();
  beside_ = true;
  form_->HoldWhileAsking(&gate_);
  // The window lets go of the work however it ends, also by an exception.
  struct Release {
    TProgressForm* form;
    ~Release() { form->HoldWhileAsking(nullptr); }
  } release{form_};
  const std::thread::id window_thread = std::this_thread::get_id();
  return RunBeside(
      [&] {
        // No thread to be had: the work runs here, its steps going straight to the window.
        if (std::this_thread::get_id() == window_thread) {
          form_->HoldWhileAsking(nullptr);
          beside_ = false;
        }
        return work();
      },
      [this] {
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
      },
      std::chrono::milliseconds(kStepMs));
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
