/*
 * Keeps the view of a wait window and records Cancel clicks: in a stoppable wait a click requests
 * a stop, otherwise it only reveals the note that the wait cannot be stopped.
 */
#include "gui/core/wait_presenter.h"

namespace qv::gui {

WaitPresenter::WaitPresenter(const std::string& waiting_for) {
  view_.caption = kCaption;
  SetWaitingFor(waiting_for);
  view_["WaitRemark"].visible = false;
  view_["CancelNote"].text = kCannotStop;
  view_["CancelNote"].visible = false;
  view_["CancelButton"].text = "Cancel";
  view_.focus = "CancelButton";
}

void WaitPresenter::SetRemark(const std::string& remark) {
  view_["WaitRemark"].text = remark;
  view_["WaitRemark"].visible = !remark.empty();
}

void WaitPresenter::SetWaitingFor(const std::string& waiting_for) {
  view_["WaitText"].text = waiting_for.empty() ? "Waiting..." : waiting_for;
}

void WaitPresenter::CancelButtonClick() {
  ++cancel_requests_;
  if (stoppable_) stop_requested_ = true;
  else view_["CancelNote"].visible = true;
}

void WaitPresenter::SetStoppable(bool stoppable) {
  // A Cancel between two stoppable waits of one command stops the next.
  if (stoppable == stoppable_) return;
  stoppable_ = stoppable;
  // Reached only on a real change, so a request from the previous state is dropped, while a
  // repeated call with the same value keeps it.
  stop_requested_ = false;
  if (stoppable) view_["CancelNote"].visible = false;
}

}  // namespace qv::gui
