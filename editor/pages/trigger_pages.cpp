/*
 * Moves the settings for starting and stopping a recording between the device and the controls of
 * two pages. Fill copies stored values into the controls and enables what the device offers.
 * ReadBack goes the other way: it reads and checks the entries before the first StoreSetting, so
 * that a refusal leaves the record as it was. It relies on states that Fill left in the view, so
 * Fill has to run first for the same node. The page for a single condition also remembers the
 * document, because its source handler runs between the two.
 */
#include "editor/pages/trigger_pages.h"

#include "model/device/device.h"
#include "platform/ascii_text.h"

namespace qv::editor {
namespace {

// The position in this list is the stored condition: Fill uses the number as index and ReadBack
// stores the index. Reordering the entries would change the meaning of stored conditions. Entry 0
// is no condition, and 4 is "Stop, if S <= T".
const char* const kConditions[] = {"", "Start, if S >= T", "Start, if S <= T", "Stop, if S >= T", "Stop, if S <= T"};

}  // namespace

// ---- "Trigger" ----

TriggerPage::TriggerPage(gui::ViewModel& view, const PageServices& services) : PageBase(view, services) {
  // An ampersand marks the letter after it as access key. The letters here are D, X, N, B, L, C
  // and S; a new caption needs one that is still free.
  SetCaptions({{"TriggerModeDynamic", "&Dynamically via start/stop events"},
               {"TriggerModeExt", "E&xternal recording control (e.g. via Slider)"},
               {"TriggerModeInvExt", "External recording control with &negative logic"},
               {"TriggerEnableExtTrigger", "Ena&ble external start/stop events"},
               {"TriggerEnableStartStop", "Enab&le start/stop buttons"},
               {"TriggerEnableClear", "Enable &clear button"},
               {"StartTriggerCheckBox", "Enable &start trigger for external recording control"}});
}

void TriggerPage::Fill(Document& document, TreeNode& node) {
  const tDevice& device = *document.GetDevice(&node);
  const tRecord& record = *node.Data()->ItemAs<tRecord>();
  Control("TriggerEnableExtTrigger").checked = record.EnableExtTrigger != 0;
  Control("TriggerEnableStartStop").checked = record.EnableStartStop != 0;
  Control("TriggerEnableClear").checked = record.EnableClear != 0;

  const bool offers_negative = device.InvExtStaticTrigger != 0;
  // The two flags become exactly one checked button. With both stored as 1 the page shows negative
  // logic if the device offers it and plain external control if not.
  const bool negative = offers_negative && record.InvertedStaticTrigger != 0;
  const bool external = !negative && record.StaticTrigger != 0;
  Control("TriggerModeInvExt").checked = negative;
  Control("TriggerModeExt").checked = external;
  Control("TriggerModeDynamic").checked = !negative && !external;
  Control("TriggerModeInvExt").enabled = offers_negative;

  // Cleared first, so that a delay which is not shown leaves an empty edit instead of the text of
  // the node shown before.
  Control("TriggerStopTimer").text.clear();
  if (device.StopTimer != 0 && record.StopTime > 0) ShowNumber("TriggerStopTimer", record.StopTime);
  EnableEditor("TriggerStopTimer", device.StopTimer != 0);

  const bool start_trigger = device.StartTriggerMode != 0;
  Control("StartTriggerCheckBox").checked = start_trigger && record.StartTrigger != 0;
  Control("StartTriggerCheckBox").enabled = start_trigger;
}

ReadBackOutcome TriggerPage::ReadBack(Document& document, TreeNode& node) {
  tDevice& device = *document.GetDevice(&node);
  tRecord& record = *node.Data()->ItemAs<tRecord>();
  const uint8_t ext_events = Control("TriggerEnableExtTrigger").checked ? 1 : 0;
  const uint8_t start_stop = Control("TriggerEnableStartStop").checked ? 1 : 0;
  const uint8_t clear = Control("TriggerEnableClear").checked ? 1 : 0;
  const uint8_t start_trigger = Control("StartTriggerCheckBox").checked ? 1 : 0;
  uint8_t external = Control("TriggerModeExt").checked ? 1 : 0;
  // Without negative logic on offer the stored flag stays, whatever mode is chosen.
  uint8_t negative = record.InvertedStaticTrigger;
  // Fill enables this button only if the device offers negative logic. That mode is a form of
  // external control, so choosing it stores 1 in both flags.
  if (Control("TriggerModeInvExt").enabled) {
    negative = Control("TriggerModeInvExt").checked ? 1 : 0;
    if (negative) external = 1;
  }
  // Text where a number belongs is refused, never read as 0; an empty field stores no delay. A delay
  // of 0 or below would show as none: it is refused too, and the sentence says to leave the field empty.
  const bool delay_given = Control("TriggerStopTimer").enabled && !TrimAsciiSpace(TextOf("TriggerStopTimer")).empty();
  if (delay_given) {
    PageChecks checks(view_, "");
    const gui::NumberField delay_takes = gui::FractionAbove(0);
    // The text is only tested here; the value itself is read below, once it has passed. "2,5" is
    // accepted, while "0" is refused.
    const bool kept = gui::ParseTypedNumber(TextOf("TriggerStopTimer"), delay_takes).has_value();
    if (!checks.Check(kept, {"TriggerStopTimer"}, gui::FieldTakes(delay_takes) + ", or nothing for no delay"))
      return checks.Outcome();
  }
  // An empty edit is read as 0, which stands for no delay. A disabled one keeps the stored delay,
  // since Fill leaves that edit empty even when a delay is stored.
  const double stop_delay = Control("TriggerStopTimer").enabled ? ReadNumber("TriggerStopTimer") : record.StopTime;

  // Nothing can be refused from here on, so the settings are stored together or not at all.
  StoreSetting(device, record.EnableExtTrigger, ext_events);
  StoreSetting(device, record.StaticTrigger, external);
  StoreSetting(device, record.InvertedStaticTrigger, negative);
  StoreSetting(device, record.StopTime, stop_delay);
  StoreSetting(device, record.EnableStartStop, start_stop);
  StoreSetting(device, record.EnableClear, clear);
  StoreSetting(device, record.StartTrigger, start_trigger);
  return {};
}

// ---- "TriggerItem" ----

TriggerItemPage::TriggerItemPage(gui::ViewModel& view, const PageServices& services) : PageBase(view, services) {
  // The conditions are the same for all devices and are set once; the sources depend on the device
  // and are listed anew by each Fill.
  Control("TriggerItemCond").items.assign(std::begin(kConditions), std::end(kConditions));
}

void TriggerItemPage::Fill(Document& document, TreeNode& node) {
  // Kept for TriggerItemSourceChange, which is given no document. It has to stay alive as long as
  // that handler can be called.
  document_ = &document;
  tDevice& device = *document.GetDevice(&node);
  const tTriggerItem& item = *node.Data()->ItemAs<tTriggerItem>();
  device.UpdateInputNames();
  gui::ControlState& source = Control("TriggerItemSource");
  source.items = *device.InputNames;
  // Starts at the empty entry, so a stored source that is not in the list ends up as no source.
  // The call below then clears the unit left by another node.
  source.item_index = 0;
  TriggerItemSourceChange();
  const std::string stored = Text(item.Source);
  for (size_t i = 0; i < source.items.size(); ++i) {
    if (source.items[i] != stored) continue;
    // Entry 0 is selected already and has no unit, so an item without a source needs no second
    // call.
    if (i != 0) {
      source.item_index = static_cast<int>(i);
      TriggerItemSourceChange();
    }
    break;
  }
  Control("TriggerItemCond").item_index = static_cast<int>(item.Condition);
  ShowNumber("TriggerItemThreshold", item.Threshold);
}

void TriggerItemPage::TriggerItemSourceChange() {
  const gui::ControlState& source = Control("TriggerItemSource");
  // Index 0 is the empty entry and -1 means nothing selected; neither has a unit.
  const bool chosen = source.item_index > 0 && static_cast<size_t>(source.item_index) < source.items.size();
  std::string unit;
  if (chosen && document_) {
    // The device comes from the node selected in the tree, not from the node given to Fill. The
    // selection therefore has to lie in the same device when the page is filled.
    if (const tDevice* device = document_->GetDevice(document_->Selected())) {
      if (const tInput* input = device->FindInput(Name(source.items[static_cast<size_t>(source.item_index)])))
        unit = Text(input->Unit);
    }
  }
  Control("TriggerItemUnit").text = unit;
}

ReadBackOutcome TriggerItemPage::ReadBack(Document& document, TreeNode& node) {
  tDevice& device = *document.GetDevice(&node);
  tTriggerItem& item = *node.Data()->ItemAs<tTriggerItem>();
  const double threshold = ReadNumber("TriggerItemThreshold");
  const int condition = Control("TriggerItemCond").item_index;
  const gui::ControlState& source = Control("TriggerItemSource");
  PageChecks checks(view_, "TriggerItemPageControl", "TriggerItemPar");
  // A condition needs a source.
  checks.Check(condition <= 0 || source.item_index > 0, {"TriggerItemSource", "TriggerItemCond"});
  // Text where a number belongs is refused, never read as 0.
  checks.Numbers({"TriggerItemThreshold"});
  // Leaves before anything is stored, so a bad threshold also keeps the old condition and source.
  if (checks.Refused()) return checks.Outcome();

  // An index outside the list gives an empty name. With a condition chosen, an index of 0 or below
  // has been refused above.
  const std::string source_name = source.item_index >= 0 && static_cast<size_t>(source.item_index) < source.items.size()
                                      ? source.items[static_cast<size_t>(source.item_index)]
                                      : std::string();
  StoreSetting(device, item.Condition, static_cast<uint32_t>(condition));
  StoreSetting(device, item.Source, Name(source_name));
  StoreSetting(device, item.Threshold, threshold);
  return {};
}

}  // namespace qv::editor
