/*
 * Keeps the dialog's state in the view model: the constructor sets the starting texts, and the
 * later calls change single controls or the page.
 */
#include "app/ui/dev_par_presenter.h"

#include "deviceops/paramfile/program_device.h"

namespace qv::app {

DevParPresenter::DevParPresenter() {
  view_.caption = "Program Device";
  view_["Notebook"].text = kDevParInfoPage;
  gui::ControlState& label = view_["InitText"];
  label.text = "Programming *...";
  label.visible = false;
  view_["Group"].text = "Messages";
  view_["Message"].text = "Message";  // the memo's line until messages replace it
  gui::ControlState& close = view_["CloseButton"];
  close.text = "Close";
  close.is_default = true;
}

void DevParPresenter::ShowProgramming(const std::string& id) {
  gui::ControlState& label = view_["InitText"];
  // The label's own text is the template: "Programming *..." with the Id "A1" is stored back as
  // "Programming A1...".
  label.text = ProgrammingLabel(label.text, id);
  label.visible = true;
}

void DevParPresenter::SetMessage(const std::string& text) { view_["Message"].text = text; }

void DevParPresenter::ShowMessages() {
  view_["Notebook"].text = kDevParMessagePage;
  modal_result_ = 0;
}

}  // namespace qv::app
