// The state a form shows, kept apart from the widgets: one record per control, found by the control's
// name, holding what a widget needs (text, items, selection, check mark, enabled, visible, colour).
// Presenters change it and tests read it; the binder copies it to the widgets and user edits back.
// Texts are 8-bit (Windows-1252) like everything else in the system.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qv::gui {

enum class ControlColor { Normal, Red, ButtonFace };

struct ControlState {
  // Edit text, label or button caption, group box title; for a page control the name of its
  // current tab sheet.
  std::string text;
  // Combo and list boxes; for a grid its cells row by row; for a tree its nodes in tree order.
  std::vector<std::string> items;
  std::vector<int> levels;         // trees: each node's depth, 0 for a top-level node
  int item_index = -1;             // selected item; -1 for none
  std::vector<int> selection;      // lists that allow several: every selected item, ascending
  int value = 0;                   // progress bars, track bars
  bool checked = false;
  bool enabled = true;
  bool visible = true;
  bool read_only = false;
  bool is_default = false;  // the button that Enter presses
  ControlColor color = ControlColor::Normal;
};

class ViewModel {
 public:
  // The control of that name, made with the usual state when it is not there yet.
  ControlState& operator[](std::string_view name) {
    auto found = controls_.find(name);
    if (found == controls_.end()) found = controls_.emplace(std::string(name), ControlState{}).first;
    return found->second;
  }
  // Null when no control of that name was ever set.
  const ControlState* Find(std::string_view name) const {
    auto found = controls_.find(name);
    return found == controls_.end() ? nullptr : &found->second;
  }
  void ForEach(const std::function<void(const std::string&, const ControlState&)>& visit) const {
    for (const auto& [name, state] : controls_) visit(name, state);
  }

  std::string caption;  // the window's title
  std::string focus;    // the control that should have the focus; empty to leave it where it is

 private:
  std::map<std::string, ControlState, std::less<>> controls_;
};

}  // namespace qv::gui
