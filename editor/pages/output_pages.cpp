/*
 * Moves the settings of a device's outputs between their records and the page controls. Fill
 * chooses the source first, because the handlers it triggers rewrite or clear the number edits,
 * and only then writes the stored numbers over those proposals. ReadBack works the other way: it
 * reads the controls into locals, runs the checks, and stores nothing if one of them refuses. The
 * source handlers share document_, which Fill has to set before they can reach the device behind
 * the selected node.
 */
#include "editor/pages/output_pages.h"

#include <algorithm>
#include <type_traits>

#include "model/document/document.h"

namespace qv::editor {
namespace {

// The value written to a digital input's Mode when a digital output with a source occupies the
// same position.
constexpr int kSwitchMode = 1;

}  // namespace

// The result tells the caller whether stored physical values still belong on the page. On false
// the handler has last run with the empty entry, so the caller must leave the physical edits as
// they are.
bool ShowSourceBox(gui::ControlState& box, tDevice& device, const std::string& stored,
                   const std::function<void()>& changed) {
  device.UpdateInputNames();
  box.items = *device.InputNames;
  // SortsBefore ignores ASCII case, so names that differ only in case compare as equal; the stable
  // sort keeps those in the device's order.
  std::stable_sort(box.items.begin(), box.items.end(), SortsBefore);
  box.item_index = 0;
  // This first run puts the page into its state without a source, so nothing from a previously
  // shown output survives when the stored name is not found below.
  if (changed) changed();
  const auto found = std::find(box.items.begin(), box.items.end(), stored);
  if (found == box.items.end() || found == box.items.begin()) return false;
  box.item_index = static_cast<int>(found - box.items.begin());
  if (changed) changed();
  return true;
}

// Runs both while a page is filled and when the user picks another source. In the second case the
// source's range replaces whatever stood in the physical edits.
void SourceOutPage::ProposeSource(std::string_view box, std::initializer_list<std::string_view> editors,
                                  std::string_view phys0, std::string_view phys1, std::string_view unit0,
                                  std::string_view unit1) {
  const std::string source = SelectedItem(box);
  for (std::string_view editor : editors) EnableEditor(editor, !source.empty());
  std::string unit;
  if (source.empty()) {
    Control(phys0).text.clear();
    Control(phys1).text.clear();
  } else if (const tDevice* device = document_ ? document_->GetDevice(document_->Selected()) : nullptr) {
    // The box offers only the device's inputs, so the lookup finds one.
    if (const tInput* input = device->FindInput(Name(source))) {
      // Going through ShowNumber also remembers the exact range limit, so an unedited proposal is
      // stored without the rounding of its text.
      ShowNumber(phys0, input->Range0);
      ShowNumber(phys1, input->Range100);
      unit = Text(input->Unit);
    }
  }
  // Both labels are written on every path; unit is still empty when there is no source or no input
  // was found, which clears a unit left from before.
  Control(unit0).text = unit;
  Control(unit1).text = unit;
}

// ---- "AnalogOutItem" and "PortOutItem" ----

template <typename Out>
VoltageOutPage<Out>::VoltageOutPage(gui::ViewModel& view, const PageServices& services, std::string prefix,
                                    int32_t kind)
    : SourceOutPage(view, services), prefix_(std::move(prefix)), kind_(kind) {}

// The order matters: unit list, source, unit type, then the stored output values. Each handler
// overwrites edits that a later step fills from the record.
template <typename Out>
void VoltageOutPage<Out>::Fill(Document& document, TreeNode& node) {
  // Must precede ShowSourceBox, which calls SourceChange, and UnitTypeChange; both look up the
  // selected node through this pointer.
  document_ = &document;
  const Out& out = *node.Data()->template ItemAs<Out>();
  tDevice& device = *document.GetDevice(&node);
  // The port's own unit comes from its record, so this list is rebuilt on each Fill, before an
  // entry is selected from it.
  if constexpr (std::is_same_v<Out, tPortOut>) Control(Named("UnitType")).items = {Text(out.UnitText), "%"};
  if (ShowSourceBox(Control(Named("Source")), device, Text(out.Source), [this] { SourceChange(); })) {
    ShowNumber(Named("Phys0"), out.Phys0);
    ShowNumber(Named("Phys1"), out.Phys1);
  }
  // Setting the index here is followed by an explicit call of the handler, which updates the unit
  // label but also puts default limits into the output edits.
  Control(Named("UnitType")).item_index = static_cast<int>(out.UnitType);
  UnitTypeChange();
  // Replaces the defaults UnitTypeChange has just written. With percent chosen and 20 to 80
  // stored, the edits briefly hold 0 and 100 and end at 20 and 80.
  ShowNumber(Named("Volt0"), out.Volt0);
  ShowNumber(Named("Volt1"), out.Volt1);
}

template <typename Out>
void VoltageOutPage<Out>::SourceChange() {
  ProposeSource(Named("Source"), {Named("Phys0"), Named("Phys1"), Named("Volt0"), Named("Volt1"), Named("UnitType")},
                Named("Phys0"), Named("Phys1"), Named("Unit"), Named("Unit2"));
}

template <typename Out>
void VoltageOutPage<Out>::UnitTypeChange() {
  Control(Named("UnitText")).text = SelectedItem(Named("UnitType"));
  // Entry 0 is the voltage or the port's own unit. Any other index, including -1 for no selection,
  // takes the percent defaults.
  if (Control(Named("UnitType")).item_index != 0) {
    Control(Named("Volt0")).text = "0";
    Control(Named("Volt1")).text = "100";
    return;
  }
  const TreeNode* node = document_ ? document_->Selected() : nullptr;
  // ItemAs<Out> is only meaningful for a node of this page's kind, so the handler leaves the edits
  // alone when another kind of node is selected.
  if (!node || !node->Data() || node->Kind() != kind_) return;
  const Out& out = *node->Data()->template ItemAs<Out>();
  ShowNumber(Named("Volt0"), out.VoltMin);
  ShowNumber(Named("Volt1"), out.VoltMax);
}

// All or nothing: the record is untouched until the checks have passed, so a refused page cannot
// leave it half updated.
template <typename Out>
ReadBackOutcome VoltageOutPage<Out>::ReadBack(Document& document, TreeNode& node) {
  Out& out = *node.Data()->template ItemAs<Out>();
  tDevice& device = *document.GetDevice(&node);
  const int unit_type = Control(Named("UnitType")).item_index;
  const double phys0 = ReadNumber(Named("Phys0")), phys1 = ReadNumber(Named("Phys1"));
  const double volt0 = ReadNumber(Named("Volt0")), volt1 = ReadNumber(Named("Volt1"));
  const std::string source = SelectedItem(Named("Source"));

  PageChecks checks(view_, Named("PageControl"), Named("Par"));
  // Without a source the values mean nothing and are not checked.
  if (!source.empty()) {
    // The pairs are checked before the texts because a later refusal replaces the reported one: an
    // entry that is not a number is reported ahead of a pair that fails.
    checks.Pair(volt0, volt1, Named("Volt0"), Named("Volt1"));
    checks.Pair(phys0, phys1, Named("Phys0"), Named("Phys1"));
    // Text where a number belongs is refused, never read as 0.
    checks.Numbers({Named("Phys0"), Named("Phys1"), Named("Volt0"), Named("Volt1")});
  }
  if (checks.Refused()) return checks.Outcome();

  StoreSetting(device, out.Source, editor::Name(source));
  StoreSetting(device, out.Phys0, phys0);
  StoreSetting(device, out.Phys1, phys1);
  StoreSetting(device, out.Volt0, volt0);
  StoreSetting(device, out.Volt1, volt1);
  // With no unit selected the stored type is kept; casting -1 would store 4294967295.
  if (unit_type >= 0) StoreSetting(device, out.UnitType, static_cast<uint32_t>(unit_type));
  return {};
}

// The member templates are defined in this source file, so each record type a page uses needs its
// instantiation here for other files to link.
template class VoltageOutPage<tAnalogOut>;
template class VoltageOutPage<tPortOut>;

AnalogOutPage::AnalogOutPage(gui::ViewModel& view, const PageServices& services)
    : VoltageOutPage(view, services, "AnalogOutItem", NodeKind::AnalogOut) {
  // These two units do not depend on the record, so they are set once here, unlike the port's
  // list, which Fill builds.
  Control("AnalogOutItemUnitType").items = {"V", "%"};
}

// ---- "DigitalOutItem" ----

void DigitalOutPage::Fill(Document& document, TreeNode& node) {
  // Needed before ShowSourceBox, whose callback finds the device through it.
  document_ = &document;
  const tDigitalOut& out = *node.Data()->ItemAs<tDigitalOut>();
  tDevice& device = *document.GetDevice(&node);
  if (ShowSourceBox(Control("DigitalOutItemSource"), device, Text(out.Source), [this] { DigitalOutItemSourceChange(); })) {
    ShowNumber("DigitalOutItemPhys0", out.Phys0);
    ShowNumber("DigitalOutItemPhys1", out.Phys1);
  }
  // Shown with or without a source: the source handler clears only the physical values, while the
  // frequencies are merely disabled.
  ShowNumber("DigitalOutItemFreq0", out.Freq0);
  ShowNumber("DigitalOutItemFreq1", out.Freq1);
  ShowNumber("DigitalOutItemMinFreq", out.MinFreq);
  ShowNumber("DigitalOutItemMaxFreq", out.MaxFreq);
}

void DigitalOutPage::DigitalOutItemSourceChange() {
  ProposeSource("DigitalOutItemSource",
                {"DigitalOutItemPhys0", "DigitalOutItemPhys1", "DigitalOutItemFreq0", "DigitalOutItemFreq1",
                 "DigitalOutItemMinFreq", "DigitalOutItemMaxFreq"},
                "DigitalOutItemPhys0", "DigitalOutItemPhys1", "DigitalOutItemUnit0", "DigitalOutItemUnit1");
}

// Follows the same read, check, store sequence as the voltage pages, then adjusts the digital
// input that shares the output's position.
ReadBackOutcome DigitalOutPage::ReadBack(Document& document, TreeNode& node) {
  tDigitalOut& out = *node.Data()->ItemAs<tDigitalOut>();
  tDevice& device = *document.GetDevice(&node);
  const double phys0 = ReadNumber("DigitalOutItemPhys0"), phys1 = ReadNumber("DigitalOutItemPhys1");
  const double freq0 = ReadNumber("DigitalOutItemFreq0"), freq1 = ReadNumber("DigitalOutItemFreq1");
  const double min_freq = ReadNumber("DigitalOutItemMinFreq"), max_freq = ReadNumber("DigitalOutItemMaxFreq");
  const std::string source = SelectedItem("DigitalOutItemSource");

  PageChecks checks(view_, "DigitalOutItemPageControl", "DigitalOutItemPar");
  if (!source.empty()) {
    checks.Pair(freq0, freq1, "DigitalOutItemFreq0", "DigitalOutItemFreq1");
    checks.Pair(phys0, phys1, "DigitalOutItemPhys0", "DigitalOutItemPhys1");
    // The permitted range must be strictly ascending: 100 to 100 is refused like 200 to 100, and
    // both edits turn red.
    checks.Check(min_freq < max_freq, {"DigitalOutItemMinFreq", "DigitalOutItemMaxFreq"});
    // Text where a number belongs is refused, never read as 0.
    checks.Numbers({"DigitalOutItemPhys0", "DigitalOutItemPhys1", "DigitalOutItemFreq0", "DigitalOutItemFreq1",
                    "DigitalOutItemMinFreq", "DigitalOutItemMaxFreq"});
  }
  if (checks.Refused()) return checks.Outcome();

  StoreSetting(device, out.Source, Name(source));
  StoreSetting(device, out.Phys0, phys0);
  StoreSetting(device, out.Phys1, phys1);
  StoreSetting(device, out.Freq0, freq0);
  StoreSetting(device, out.Freq1, freq1);
  StoreSetting(device, out.MinFreq, min_freq);
  StoreSetting(device, out.MaxFreq, max_freq);
  // The output drives the digital channel of its position: that input can only be a switch.
  if (!out.Source.empty() && out.Position < device.DigitalIn.size()) {
    // Judged by the source just stored. Removing the source leaves the input's mode as it is, and
    // a position beyond the device's digital inputs touches none.
    tDigitalIn& input = device.DigitalIn[out.Position];
    if (StoreSetting(device, input.Mode, static_cast<uint32_t>(kSwitchMode))) input.Update();
  }
  return {};
}

// ---- "LogicOutItem" ----

void LogicOutPage::Fill(Document& document, TreeNode& node) {
  const tLogicOut& out = *node.Data()->ItemAs<tLogicOut>();
  // No handler is passed: this page has no physical values or units that depend on the source.
  ShowSourceBox(Control("LogicOutItemSource"), *document.GetDevice(&node), Text(out.Source));
  ShowOptionalInteger("LogicOutItemAddrLow", out.AddrLow);
  ShowOptionalInteger("LogicOutItemAddrHigh", out.AddrHigh);
}

ReadBackOutcome LogicOutPage::ReadBack(Document& document, TreeNode& node) {
  tLogicOut& out = *node.Data()->ItemAs<tLogicOut>();
  tDevice& device = *document.GetDevice(&node);
  // An address of -1 means none is given; ReadOptionalInteger yields it for a blank edit.
  int32_t low = -1;
  int32_t high = -1;
  const bool low_fits = ReadOptionalInteger("LogicOutItemAddrLow", low);
  const bool high_fits = ReadOptionalInteger("LogicOutItemAddrHigh", high);
  PageChecks checks(view_, "LogicOutItemPageControl");
  // Both conversions ran before the first check, so two bad addresses are both marked red in one
  // pass.
  checks.Check(low_fits, {"LogicOutItemAddrLow"}, OptionalIntegerTakes());
  checks.Check(high_fits, {"LogicOutItemAddrHigh"}, OptionalIntegerTakes());
  if (checks.Refused()) return checks.Outcome();
  StoreSetting(device, out.Source, Name(SelectedItem("LogicOutItemSource")));
  StoreSetting(device, out.AddrLow, low);
  StoreSetting(device, out.AddrHigh, high);
  return {};
}

}  // namespace qv::editor
