/*
 * Lets the model read and fill one list of a view-model, and lets OK end the dialog only with a
 * line chosen in both lists.
 */
#include "gui/dialogs/core/select_device_par_presenter.h"

namespace qv::gui {

std::string ViewModelListControl::Text() const {
  const ControlState* state = view_.Find(control_);
  if (!state) return {};
  // The chosen line wins; without a valid one the control's own text is the answer.
  if (state->item_index >= 0 && static_cast<size_t>(state->item_index) < state->items.size())
    return state->items[static_cast<size_t>(state->item_index)];
  return state->text;
}

int ViewModelListControl::ItemIndex() const {
  const ControlState* state = view_.Find(control_);
  return state ? state->item_index : -1;
}

void ViewModelListControl::SetItemIndex(int index) {
  ControlState& state = view_[control_];
  // An index outside the items becomes -1: with 3 items, 2 is kept and 3 clears the choice.
  state.item_index = index >= 0 && static_cast<size_t>(index) < state.items.size() ? index : -1;
  Changed();
}

int ViewModelListControl::Count() const {
  const ControlState* state = view_.Find(control_);
  return state ? static_cast<int>(state->items.size()) : 0;
}

void ViewModelListControl::Clear() {
  ControlState& state = view_[control_];
  state.items.clear();
  // Lines added later must not inherit the old choice.
  state.item_index = -1;
  Changed();
}

void ViewModelListControl::Add(const std::string& text) {
  view_[control_].items.push_back(text);
  Changed();
}

SelectDeviceParPresenter::SelectDeviceParPresenter() {
  view_.caption = kCaption;
  view_["Label1"].text = "Source: ";
  view_["GroupBox1"].text = "&Parameter Set";
  view_["GroupBox2"].text = "&Import as";
  view_["ListBox"];
  view_["DevListBox"];
  view_["Button1"].text = "OK";
  view_["Button1"].is_default = true;
  view_["Button2"].text = "Cancel";
}

void SelectDeviceParPresenter::Button1Click() {
  // Without both choices modal_result_ stays as it was, 0 in an open dialog.
  if (view_["ListBox"].item_index >= 0 && view_["DevListBox"].item_index >= 0) modal_result_ = kModalOk;
}

}  // namespace qv::gui
