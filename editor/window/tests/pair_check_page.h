// Test support of the document window's tests: an analog output page reduced to one pair check.
// Its two editors "AnalogOutItemVolt0" and "AnalogOutItemVolt1" (on the tab "AnalogOutItemScale" of
// the page control "AnalogOutItemTabs") show the item's two voltages; equal voltages are refused,
// both editors turn red and the first is the invalid control. Accepted values that differ from the
// item's are stored and mark the document modified.
#pragma once

#include <string>

#include "editor/window/item_page.h"
#include "gui/core/str_to_number.h"
#include "gui/core/view_model.h"
#include "model/device/device_items.h"

namespace qv::editor::testing {

class PairCheckPage : public ItemPage {
 public:
  explicit PairCheckPage(gui::ViewModel& view) : view_(view) {}

  void Fill(Document&, TreeNode& node) override {
    const auto& item = Item(node);
    view_["AnalogOutItemVolt0"].text = Text(item.Volt0);
    view_["AnalogOutItemVolt1"].text = Text(item.Volt1);
    ++fills;
  }

  ReadBackOutcome ReadBack(Document& document, TreeNode& node) override {
    ++read_backs;
    const double volt0 = gui::StrToNumber(view_["AnalogOutItemVolt0"].text);
    const double volt1 = gui::StrToNumber(view_["AnalogOutItemVolt1"].text);
    ReadBackOutcome outcome;
    const auto color = volt0 == volt1 ? gui::ControlColor::Red : gui::ControlColor::Normal;
    view_["AnalogOutItemVolt0"].color = color;
    view_["AnalogOutItemVolt1"].color = color;
    if (volt0 == volt1) {
      outcome.invalid_control = "AnalogOutItemVolt0";
      outcome.page_control = "AnalogOutItemTabs";
      outcome.tab_sheet = "AnalogOutItemScale";
      return outcome;
    }
    auto& item = Item(node);
    if (item.Volt0 != volt0 || item.Volt1 != volt1) {
      item.Volt0 = volt0;
      item.Volt1 = volt1;
      document.Modified = 1;
    }
    return outcome;
  }

  int fills = 0;
  int read_backs = 0;

 private:
  static tAnalogOut& Item(TreeNode& node) { return *node.Data()->ItemAs<tAnalogOut>(); }
  static std::string Text(double value) {
    std::string text = std::to_string(value);
    while (text.find('.') != std::string::npos && (text.back() == '0' || text.back() == '.')) text.pop_back();
    return text;
  }

  gui::ViewModel& view_;
};

}  // namespace qv::editor::testing
