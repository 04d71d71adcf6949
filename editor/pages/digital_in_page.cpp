/*
 * Moves one digital input between the document and its page, including the pulse-duration tab that
 * only some inputs have. Fill remembers the document, shows the input, and ends by refreshing the
 * unit labels from the controls it has just set. ReadBack reads the controls into locals, runs the
 * checks, and touches the input only when none refused. The visibility of the pulse-duration tab
 * is shared state: Fill sets it from the input's resolution steps, and ReadBack takes it as the
 * sign that the input can measure pulses.
 */
#include "editor/pages/digital_in_page.h"

#include <cmath>

#include "model/document/document.h"

namespace qv::editor {
namespace {

// Both a value of the input's Mode and an item index of the mode box, as Fill and ReadBack convert
// between the two by a plain cast.
constexpr int kPulseDurationMode = 3;
// The stored PulseUnit for each item index of the pulse unit box. Fill searches it for the index
// and ReadBack indexes it, so its order must follow the box's items.
constexpr int32_t kPulseUnitExponents[] = {-9, -6, -3, 0};

}  // namespace

// Compares each multiplier times time_base with value and keeps the index of the smallest
// distance. With multipliers 1, 2, 4, a base of 0.5 and a value of 1.4, the products 0.5, 1 and 2
// are 0.9, 0.4 and 0.6 away, so the result is 1. On a tie the earlier index stays; an empty list
// also gives 0, so a caller must not index with the result unchecked.
size_t NearestPulseResolution(const std::vector<unsigned int>& multipliers, double time_base, double value) {
  size_t nearest = 0;
  for (size_t i = 1; i < multipliers.size(); ++i) {
    if (std::fabs(multipliers[i] * time_base - value) < std::fabs(multipliers[nearest] * time_base - value)) nearest = i;
  }
  return nearest;
}

DigitalInPage::DigitalInPage(gui::ViewModel& view, const PageServices& services) : PageBase(view, services) {
  SetCaptions({{"DigitalInItemRisingEdge", "r&ising"},
               {"DigitalInItemFallingEdge", "fa&lling"},
               {"DigitalInItemEachEdge", "each"},
               {"DigitalInItemHighLevel", "h&igh"},
               {"DigitalInItemLowLevel", "&low"},
               {"Button1", "&Catalog..."}});
  Control("DigitalInItemMode").items.assign(std::begin(kDigitalInModes), std::end(kDigitalInModes));
  Control("DigitalInItemFreqUnit").items.assign(std::begin(kFrequencyUnits), std::end(kFrequencyUnits));
  Control("DigitalInItemPulseUnit").items.assign(std::begin(kPulseUnits), std::end(kPulseUnits));
  Control("DigitalInItemEachEdge").enabled = false;
  // ReadBack still reads and stores the text of this disabled edit, so Fill has to put the input's
  // own value there.
  Control("DigitalInItemFilter").enabled = false;
}

// Gives an empty text when nothing is selected (index -1) or the index lies beyond the items.
std::string DigitalInPage::ItemText(const gui::ControlState& box) {
  return box.item_index >= 0 && static_cast<size_t>(box.item_index) < box.items.size()
             ? box.items[static_cast<size_t>(box.item_index)]
             : std::string();
}

// Looks up the input through the tree's current selection, not through the node last given to
// Fill. Null before the first Fill, with nothing selected, or when the selected node is of another
// kind; the kind is tested before the item is cast.
const tDigitalIn* DigitalInPage::SelectedInput() const {
  const TreeNode* node = document_ ? document_->Selected() : nullptr;
  return node && node->Data() && node->Kind() == NodeKind::DigitalIn ? node->Data()->ItemAs<tDigitalIn>() : nullptr;
}

void DigitalInPage::Fill(Document& document, TreeNode& node) {
  document_ = &document;
  const tDigitalIn& input = *node.Data()->ItemAs<tDigitalIn>();
  Control("DigitalInItemName").text = Text(input.Name);
  Control("DigitalInItemUnit").text = Text(input.Unit);
  DigitalInItemUnitChange();
  Control("DigitalInItemMode").item_index = static_cast<int>(input.Mode);
  ShowNumber("DigitalInItemPhys0", input.Phys0);
  ShowNumber("DigitalInItemPhys1", input.Phys1);
  ShowNumber("DigitalInItemFreq0", input.Freq0);
  ShowNumber("DigitalInItemFreq1", input.Freq1);
  ShowNumber("DigitalInItemRange0", input.Range0);
  ShowNumber("DigitalInItemRange100", input.Range100);
  ShowNumber("DigitalInItemPulses", input.Pulses);
  ShowNumber("DigitalInItemResolution", input.Resolution);
  Control("DigitalInItemFreqUnit").item_index = static_cast<int>(input.FreqUnit);
  ShowNumber("DigitalInItemCircumference", input.Circumference);
  // The slider counts quarters, and adding 0.5 before truncating rounds to the nearest one: a
  // level of 1.3 gives 5.7, so position 5, which ReadBack turns into 1.25.
  Control("DigitalInItemDynamicLevel").value = static_cast<int>(TruncatedInteger(input.DynamicLevel * 4 + 0.5));
  ShowNumber("DigitalInItemPrescale", input.Prescale);
  ShowNumber("DigitalInItemFilter", input.Filter);
  // Only 2 means falling; every other stored value shows as rising, and ReadBack then stores it as
  // 1.
  Control("DigitalInItemFallingEdge").checked = input.FallingEdge == 2;
  Control("DigitalInItemRisingEdge").checked = input.FallingEdge != 2;

  if (!input.ResolutionSteps.empty()) {
    Control("DigitalInItemPulseDuration").visible = true;
    const std::vector<unsigned int> steps(input.ResolutionSteps.begin(), input.ResolutionSteps.end());
    std::vector<std::string>& resolutions = Control("DigitalInItemPulseResolution").items;
    resolutions.clear();
    // The base is in seconds, so the factor 1000000 gives microseconds: step 4 with a base of
    // 0.0000005 shows as 2. The escape is the micro sign as a single Latin-1 byte.
    for (unsigned int step : steps) resolutions.push_back(NumberText(step * input.PulseResolutionBase * 1000000) + " \xB5s");
    // The stored resolution need not equal a product of step and base exactly, so the closest item
    // is selected rather than an equal one.
    Control("DigitalInItemPulseResolution").item_index =
        static_cast<int>(NearestPulseResolution(steps, input.PulseResolutionBase, input.PulseResolution));
    Control("DigitalInItemErrorValue").items = {"Min (0 bit)", "Max (" + std::to_string(input.ErrorValueMax) + " bit)"};
    Control("DigitalInItemErrorValue").item_index = input.ErrorValue != 0 ? 1 : 0;
    // Index 3 stands for exponent 0 and also catches any value not in the table, so the loop tests
    // only the first three entries; -6 gives index 1.
    int unit = 3;
    for (int i = 0; i < 3; ++i) {
      if (input.PulseUnit == kPulseUnitExponents[i]) unit = i;
    }
    Control("DigitalInItemPulseUnit").item_index = unit;
    Control("DigitalInItemLowLevel").checked = input.HighLevel == 2;
    Control("DigitalInItemHighLevel").checked = input.HighLevel != 2;
  } else {
    // The page control's text names its active tab, so another tab is made active before this one
    // is hidden.
    if (Control("DigitalInItemPageControl").text == "DigitalInItemPulseDuration")
      Control("DigitalInItemPageControl").text = "DigitalInItemPar";
    Control("DigitalInItemPulseDuration").visible = false;
  }
  // After the pulse settings, so that a pulse-duration input shows its pulse unit.
  DigitalInItemFreqUnitChange();
}

// Derives the unit shown beside the two frequency edits from the mode: the frequency unit in mode
// 0, the pulse unit in pulse-duration mode, "bit" otherwise. It reads the controls, not the stored
// input, so an unsaved choice shows at once.
void DigitalInPage::DigitalInItemFreqUnitChange() {
  const int mode = Control("DigitalInItemMode").item_index;
  std::string unit;
  if (mode == 0) {
    unit = ItemText(Control("DigitalInItemFreqUnit"));
  } else if (mode == kPulseDurationMode) {
    const tDigitalIn* input = SelectedInput();
    // Without resolution steps the pulse unit box was not filled for this input, so the label
    // keeps the text it has.
    unit = input && !input->ResolutionSteps.empty() ? ItemText(Control("DigitalInItemPulseUnit"))
                                                     : TextOf("DigitalInItemFreqUnit2");
  } else {
    unit = "bit";
  }
  Control("DigitalInItemFreqUnit2").text = unit;
  Control("DigitalInItemFreqUnit3").text = unit;
  const int freq_unit = Control("DigitalInItemFreqUnit").item_index;
  // The enabled state matters beyond looks: ReadBack's range check on the circumference applies
  // only while the edit is enabled.
  EnableEditor("DigitalInItemCircumference", freq_unit == 2 || freq_unit == 3);
}

ReadBackOutcome DigitalInPage::ReadBack(Document& document, TreeNode& node) {
  tDigitalIn& input = *node.Data()->ItemAs<tDigitalIn>();
  tDevice& device = *document.GetDevice(&node);

  const int mode = Control("DigitalInItemMode").item_index;
  const double phys0 = ReadNumber("DigitalInItemPhys0"), phys1 = ReadNumber("DigitalInItemPhys1");
  const double freq0 = ReadNumber("DigitalInItemFreq0"), freq1 = ReadNumber("DigitalInItemFreq1");
  const double range0 = ReadNumber("DigitalInItemRange0"), range100 = ReadNumber("DigitalInItemRange100");
  const double pulses = ReadNumber("DigitalInItemPulses");
  const double resolution = ReadNumber("DigitalInItemResolution");
  const double circumference = ReadNumber("DigitalInItemCircumference");
  const double prescale = ReadNumber("DigitalInItemPrescale");
  const double filter = ReadNumber("DigitalInItemFilter");
  const auto freq_unit = static_cast<uint32_t>(Control("DigitalInItemFreqUnit").item_index);
  const double dynamics = Control("DigitalInItemDynamicLevel").value * 0.25;
  // A catalog entry without an edge (or a level) leaves both buttons of its pair unchecked: the user
  // sees no choice, so none is stored until one is made.
  const bool edge_chosen = Control("DigitalInItemRisingEdge").checked || Control("DigitalInItemFallingEdge").checked;
  const uint32_t edge = Control("DigitalInItemRisingEdge").checked ? 1 : 2;
  const bool pulse_tab = Control("DigitalInItemPulseDuration").visible;
  // These start from the stored values, so they stay valid when the pulse tab does not apply.
  double pulse_resolution = input.PulseResolution;
  uint32_t error_value = input.ErrorValue;
  int32_t pulse_unit = input.PulseUnit;
  uint32_t level = input.HighLevel;
  bool level_chosen = true;
  if (pulse_tab && mode == kPulseDurationMode) {
    const int chosen = Control("DigitalInItemPulseResolution").item_index;
    // The box's items were filled in the order of ResolutionSteps, so its index selects the step
    // directly; no selection gives 0.
    pulse_resolution = chosen >= 0 && static_cast<size_t>(chosen) < input.ResolutionSteps.size()
                           ? input.ResolutionSteps[static_cast<size_t>(chosen)] * input.PulseResolutionBase
                           : 0.0;
    // The second item stands for the input's own maximum, so that number is stored, not the item
    // index.
    error_value = Control("DigitalInItemErrorValue").item_index <= 0 ? 0 : input.ErrorValueMax;
    const int unit = Control("DigitalInItemPulseUnit").item_index;
    pulse_unit = unit >= 0 && unit < 4 ? kPulseUnitExponents[unit] : 0;
    level = Control("DigitalInItemHighLevel").checked ? 1 : 2;
    level_chosen = Control("DigitalInItemHighLevel").checked || Control("DigitalInItemLowLevel").checked;
  }
  const std::string name = ReadName("DigitalInItemName");

  PageChecks checks(view_, "DigitalInItemPageControl", "DigitalInItemFreq");
  checks.Check(pulses >= 0.01 && pulses <= 60000, {"DigitalInItemPulses"}, gui::FieldTakes(gui::FractionField(0.01, 60000)));
  // The upper bound is the largest finite double, so in effect only the minimum of 0.001 limits
  // the value.
  checks.Number("DigitalInItemResolution", gui::FractionField(0.001, 1.7976931348623157e308));
  checks.Number("DigitalInItemCircumference", gui::FractionAbove(0));  // passed over while disabled
  checks.Number("DigitalInItemPrescale", gui::WholeField(1, 10000));
  checks.Check(edge_chosen, {"DigitalInItemRisingEdge", "DigitalInItemFallingEdge"});
  // Names the tab for the checks that follow, so a check moved across such a call would be
  // reported on the wrong tab.
  checks.SetTabSheet("DigitalInItemPulseDuration");
  checks.Check(level_chosen, {"DigitalInItemHighLevel", "DigitalInItemLowLevel"});
  checks.SetTabSheet("DigitalInItemPar");
  // A digital output that sends a signal on this channel needs the input to be a switch; the
  // counting modes need an input that can measure pulse durations.
  const bool output_busy = input.Position < device.DigitalOut.size() && !device.DigitalOut[input.Position].Source.empty();
  const bool counting = mode == 2 || mode == kPulseDurationMode || mode == 4;
  // Mode 1 is the switch and always passes. Mode 0 fails only when the output is busy; modes 2, 3
  // and 4 also fail when the input has no pulse tab.
  checks.Check(!(output_busy && mode != 1) && !(counting && !pulse_tab), {"DigitalInItemMode"});
  checks.Pair(range0, range100, "DigitalInItemRange0", "DigitalInItemRange100");
  checks.Pair(freq0, freq1, "DigitalInItemFreq0", "DigitalInItemFreq1");
  checks.Pair(phys0, phys1, "DigitalInItemPhys0", "DigitalInItemPhys1");
  // The input itself is left out of the comparison, so an unchanged name passes.
  checks.Check(device.IsUniqueInputName(&input, Name(name)), {"DigitalInItemName"});
  // Text where a number belongs is refused, never read as 0.
  checks.SetTabSheet("DigitalInItemFreq");
  checks.Numbers({"DigitalInItemPulses", "DigitalInItemResolution", "DigitalInItemCircumference",
                  "DigitalInItemFilter", "DigitalInItemPrescale"});
  checks.SetTabSheet("DigitalInItemPar");
  checks.Numbers({"DigitalInItemPhys0", "DigitalInItemPhys1", "DigitalInItemFreq0", "DigitalInItemFreq1",
                  "DigitalInItemRange0", "DigitalInItemRange100"});
  // Nothing has been stored up to here. The edge and level computed above may be mere fallbacks
  // for an empty choice, and this return keeps those out of the input.
  if (checks.Refused()) return checks.Outcome();

  // Renaming goes through the device instead of StoreSetting, so the device has to be marked
  // modified by hand.
  if (name != Text(input.Name)) {
    device.RenameInput(&input, Name(name));
    device.SetModified();
  }
  StoreNote(document, input.Unit, Name(TextOf("DigitalInItemUnit")));
  StoreSetting(device, input.Mode, static_cast<uint32_t>(mode));
  StoreSetting(device, input.Phys0, phys0);
  StoreSetting(device, input.Phys1, phys1);
  StoreSetting(device, input.Freq0, freq0);
  StoreSetting(device, input.Freq1, freq1);
  StoreNote(document, input.Range0, range0);
  StoreNote(document, input.Range100, range100);
  StoreSetting(device, input.Pulses, pulses);
  StoreSetting(device, input.Resolution, resolution);
  StoreSetting(device, input.FreqUnit, freq_unit);
  StoreSetting(device, input.Circumference, circumference);
  StoreSetting(device, input.Prescale, prescale);
  StoreSetting(device, input.Filter, filter);
  StoreSetting(device, input.DynamicLevel, dynamics);
  StoreSetting(device, input.FallingEdge, edge);
  // Mode 3 passes the checks only with the pulse tab shown, so these values come from the
  // controls. In other modes the stored pulse settings stay as they are.
  if (mode == kPulseDurationMode) {
    StoreSetting(device, input.PulseResolution, pulse_resolution);
    StoreSetting(device, input.HighLevel, level);
    StoreSetting(device, input.PulseUnit, pulse_unit);
    StoreSetting(device, input.ErrorValue, error_value);
  }
  // Runs after all fields are stored, so that Update sees the complete new settings. The flag
  // belongs to the whole document, so an earlier change elsewhere can trigger it too.
  if (document.Modified) input.Update();
  return checks.Outcome();
}

}  // namespace qv::editor
