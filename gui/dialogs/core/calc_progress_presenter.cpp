/*
 * Shows a calculation run's progress by enabling step labels in a view-model and asking for
 * repaints through a callback that may be empty.
 */
#include "gui/dialogs/core/calc_progress_presenter.h"

namespace qv::gui {

CalcProgressPresenter::CalcProgressPresenter(std::function<void()> repaint) : repaint_(std::move(repaint)) {
  view_.caption = kCaption;
  for (int i = 0; i < 4; ++i) {
    ControlState& step = view_[kSteps[i]];
    step.text = kStepCaptions[i];
    step.enabled = false;
  }
}

void CalcProgressPresenter::Repaint() {
  ++repaints_;
  if (repaint_) repaint_();
}

void CalcProgressPresenter::DemultiplexDone() { view_["Step1"].enabled = true; }

void CalcProgressPresenter::ConversionStarted() {
  view_["Step2"].enabled = true;
  Repaint();
}

void CalcProgressPresenter::ModulePassStarted() {
  step3_caption_ = view_["Step3"].text;
  view_["Step3"].enabled = true;
  Repaint();
}

void CalcProgressPresenter::RuleStarted(uint32_t k, uint32_t n) {
  // Built from the caption that ModulePassStarted saved, so it must run first; counters then
  // replace each other, and rule 2 of 5 reads "3. Calculate new signals (2/5)".
  view_["Step3"].text = step3_caption_ + " (" + std::to_string(k) + "/" + std::to_string(n) + ")";
  Repaint();
}

void CalcProgressPresenter::StoringStarted() {
  view_["Step4"].enabled = true;
  Repaint();
}

}  // namespace qv::gui
