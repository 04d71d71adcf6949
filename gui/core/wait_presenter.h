// The wait window's rules without the window: it names what the program waits for, and its Cancel
// answers that a wait on the device manager, a device, the bus or the disk cannot be cut short. The
// call goes on in a thread of its own and the command needs its answer; leaving it half-done would
// leave the logger or the file in a state nobody knows. A wait that its command may leave (a search
// whose answer the program takes whenever it comes) is stoppable: its Cancel stops it. The Qt window
// (gui/qt/wait_window.h) shows the view-model.
#pragma once

#include <string>

#include "gui/core/view_model.h"

namespace qv::gui {

class WaitPresenter {
 public:
  static constexpr const char* kCaption = "Please wait";
  static constexpr const char* kCannotStop =
      "This wait cannot be stopped safely: the command goes on as soon as it is over.";

  // waiting_for: what is waited for, as the window names it ("Waiting for the device manager...").
  explicit WaitPresenter(const std::string& waiting_for);

  ViewModel& view() { return view_; }
  const ViewModel& view() const { return view_; }

  // A further wait of the same command: the window names what is waited for now.
  void SetWaitingFor(const std::string& waiting_for);
  // Cancel (its button, Esc or the close box): stops a stoppable wait, else says why the wait goes on.
  void CancelButtonClick();
  // Whether the wait under way may be stopped; a change forgets an earlier request to stop.
  void SetStoppable(bool stoppable);
  // Cancel was chosen while the wait was stoppable.
  bool stop_requested() const { return stop_requested_; }
  // Why the wait takes longer than it should, from the work waited for (hidden when empty).
  void SetRemark(const std::string& remark);
  // How often the user asked to cancel.
  int cancel_requests() const { return cancel_requests_; }

 private:
  ViewModel view_;
  int cancel_requests_ = 0;
  bool stoppable_ = false;
  bool stop_requested_ = false;
};

}  // namespace qv::gui
