// The pages of a device's outputs: "AnalogOutItem" (node kind 7) and "PortOutItem" (node kind 22)
// map their source's physical value linearly onto a voltage, a percentage or the port's own unit;
// "DigitalOutItem" (node kind 11) maps it onto a frequency within a permitted range;
// "LogicOutItem" (node kind 44) passes its source on at an address of two bytes. Every output
// follows one input of its device, its source, chosen by name.
//
// Controls of "AnalogOutItem" on "AnalogOutItemPageControl", tab "AnalogOutItemPar" ("PortOutItem"
// the same with the prefix "PortOutItem"): the sorted drop-down list "AnalogOutItemSource", the
// edits "AnalogOutItemPhys0"/"1" with the unit labels "AnalogOutItemUnit"/"AnalogOutItemUnit2",
// "AnalogOutItemVolt0"/"1", the drop-down list "AnalogOutItemUnitType" ("V" or the port's unit,
// "%") and its label "AnalogOutItemUnitText". "DigitalOutItem" (tab "DigitalOutItemPar"):
// "DigitalOutItemSource", "DigitalOutItemPhys0"/"1" with "DigitalOutItemUnit0"/"1",
// "DigitalOutItemFreq0"/"1", "DigitalOutItemMinFreq", "DigitalOutItemMaxFreq". "LogicOutItem" (tab
// "TabSheet3"): "LogicOutItemSource", "LogicOutItemAddrLow", "LogicOutItemAddrHigh".
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "editor/pages/page_support.h"

namespace qv::editor {

// Fills a sorted source box with the device's refreshed input names (the empty name, no source,
// sorts first), chooses the empty entry and runs changed (when given), then chooses the first
// entry that equals the stored name, when that is not the empty one, and runs changed again. True
// when an entry other than the empty one was chosen; a name the device no longer offers leaves
// the empty entry chosen.
bool ShowSourceBox(gui::ControlState& box, tDevice& device, const std::string& stored,
                   const std::function<void()>& changed = nullptr);

// An output page whose chosen source proposes the values of its physical side.
class SourceOutPage : public PageBase {
 protected:
  using PageBase::PageBase;

  // The source step: with no source chosen in the box the editors are disabled and the physical
  // values and unit labels emptied; with one they are enabled, and the physical values and unit
  // labels take the source's working range and unit.
  void ProposeSource(std::string_view box, std::initializer_list<std::string_view> editors,
                     std::string_view phys0, std::string_view phys1, std::string_view unit0, std::string_view unit1);

  // The document whose selected node's page is shown: the handlers find the device through it.
  Document* document_ = nullptr;
};

// The analog and port output pages differ in their prefix, their record and the first unit.
template <typename Out>
class VoltageOutPage : public SourceOutPage {
 public:
  void Fill(Document& document, TreeNode& node) override;
  ReadBackOutcome ReadBack(Document& document, TreeNode& node) override;

  // A chosen source enables the values and proposes its working range and unit; no source
  // disables and empties them.
  void SourceChange();
  // The unit beside the second output value; the device's output range for the first unit type,
  // 0 to 100 for percent.
  void UnitTypeChange();

 protected:
  VoltageOutPage(gui::ViewModel& view, const PageServices& services, std::string prefix, int32_t kind);

 private:
  std::string Named(const char* suffix) const { return prefix_ + suffix; }

  std::string prefix_;
  int32_t kind_;
};

class AnalogOutPage : public VoltageOutPage<tAnalogOut> {
 public:
  AnalogOutPage(gui::ViewModel& view, const PageServices& services);

  void AnalogOutItemSourceChange() { SourceChange(); }
  void AnalogOutItemUnitTypeChange() { UnitTypeChange(); }
};

class PortOutPage : public VoltageOutPage<tPortOut> {
 public:
  PortOutPage(gui::ViewModel& view, const PageServices& services)
      : VoltageOutPage(view, services, "PortOutItem", NodeKind::PortOut) {}

  void PortOutItemSourceChange() { SourceChange(); }
  void PortOutItemUnitTypeChange() { UnitTypeChange(); }
};

class DigitalOutPage : public SourceOutPage {
 public:
  DigitalOutPage(gui::ViewModel& view, const PageServices& services) : SourceOutPage(view, services) {}

  void Fill(Document& document, TreeNode& node) override;
  ReadBackOutcome ReadBack(Document& document, TreeNode& node) override;

  void DigitalOutItemSourceChange();
};

class LogicOutPage : public PageBase {
 public:
  LogicOutPage(gui::ViewModel& view, const PageServices& services) : PageBase(view, services) {}

  void Fill(Document& document, TreeNode& node) override;
  ReadBackOutcome ReadBack(Document& document, TreeNode& node) override;
};

}  // namespace qv::editor
