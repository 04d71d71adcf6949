/*
 * Holds a question box's state in a view model: Fill loads a question, FormShow applies the
 * default chosen there, so it must run after Fill, and Result joins the recorded answer with the
 * check box.
 */
#include "gui/core/message_form_presenter.h"

#include "model/ui/ui_services.h"

namespace qv::gui {

MessageFormPresenter::MessageFormPresenter() {
  // D, not A: while the box is ticked, Alt+A belongs to "&Always".
  view_["Remember"].text = "&Do not ask again";
  view_["YesButton"].text = kYes;
  view_["YesButton"].is_default = true;
  view_["NoButton"].text = kNo;
  view_["CancelButton"].text = "Cancel";
}

void MessageFormPresenter::Fill(const std::string& text, const std::string& caption, bool checked, bool no_default) {
  view_.caption = caption;
  view_["Label"].text = text;
  view_["Remember"].checked = checked;
  RememberClick();  // setting the check box runs its handler
  no_default_ = no_default;
  // Clears the answer to an earlier question, so that modal_result() reads as still open.
  modal_result_ = 0;
}

void MessageFormPresenter::RememberClick() {
  bool ticked = view_["Remember"].checked;
  view_["YesButton"].text = ticked ? kAlways : kYes;
  view_["NoButton"].text = ticked ? kNever : kNo;
}

void MessageFormPresenter::FormShow() {
  if (!no_default_) return;
  view_["YesButton"].is_default = false;
  view_["NoButton"].is_default = true;
  view_.focus = "NoButton";
}

int32_t MessageFormPresenter::Result() const {
  int32_t result = modal_result_;
  // Cancel stays a plain 2 even with the box ticked, while a ticked Yes gives 6 + 0x8000 = 0x8006.
  if (result != IDCANCEL && view_.Find("Remember")->checked) result += kQuestionCheckedBit;
  return result;
}

}  // namespace qv::gui
