/*
 * Sums byte counts and passes them to the window only when a step is full; the window's answer
 * comes back as the result.
 */
#include "deviceops/card/card_progress.h"

#include <algorithm>

#include "model/ui/ui_services.h"

namespace qv {
namespace {
constexpr uint32_t kLargestStep = 10485760;
}  // namespace

TCfProgress::TCfProgress(std::unique_ptr<TProgressForm> form, uint32_t end_of_data)
    : form_(std::move(form)), end_of_data_(end_of_data), step_(std::min(end_of_data / 100, kLargestStep)) {}

TCfProgress::~TCfProgress() = default;

bool TCfProgress::Begin(uint32_t position) {
  remaining_ = end_of_data_ > position ? end_of_data_ - position : 0;
  accumulated_ = 0;
  return !form_ || form_->SetProgress(position);
}

bool TCfProgress::Advance(uint32_t n) {
  if (remaining_ == 0) return true;
  if (remaining_ < n) {
    remaining_ = 0;
    return !form_ || form_->SetProgress(form_->Total);
  }
  remaining_ -= n;
  accumulated_ += n;
  // With 5000 bytes the step is 50: a first count of 30 is held back, a second moves the window by
  // 60. Below 100 bytes the step is 0, so each count updates.
  if (accumulated_ < step_) return true;
  const uint32_t position = form_ ? form_->Position + accumulated_ : 0;
  accumulated_ = 0;
  return !form_ || form_->SetProgress(position);
}

}  // namespace qv
