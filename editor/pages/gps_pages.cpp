#include "editor/pages/gps_pages.h"

#include <algorithm>
#include <optional>

#include "deviceops/gps/gps_settings.h"
#include "gui/core/str_to_number.h"
#include "model/document/document.h"
#include "model/ui/ui_services.h"

namespace qv::editor {
namespace {

// The combo boxes among the receiver's controls: they also take the colour of their state.
bool IsBox(std::string_view control) {
  return control != "GPSUpdateAsap" && control != "GPSZeroIfMissing" && control != "GPSAutoUpdate";
}

// The index of the first code equal to the stored one; -1 when none is.
int IndexOfCode(const SimpleVector<unsigned int>& codes, uint32_t code) {
  for (size_t i = 0; i < codes.size(); ++i) {
    if (codes[i] == code) return static_cast<int>(i);
  }
  return -1;
}

// What the receiver's typed settings take (the baud rate, the GPS rate in ms, the filter order): a
// whole number of 32 bits without a sign; a negative one is refused, never wrapped into it.
constexpr gui::NumberField kSettingField = gui::WholeField(0, 4294967295.0);

}  // namespace

// ---- "GPS" ----

GPSPage::GPSPage(gui::ViewModel& view, const PageServices& services) : PageBase(view, services) {
  SetCaptions({{"GPSEnabled", "Enable &GPS signals"},
               {"GPSUpdateAsap", "&Update GPS signals as fast as possible"},
               {"GPSZeroIfMissing", "&Set missing message fields to zero"},
               {"GPSAutoUpdate", "Auto-up&date real time clock with GPS time"}});
}

tGPS* GPSPage::SelectedSettings() const {
  TreeNode* node = document_ ? document_->Selected() : nullptr;
  if (!node || node->Kind() != NodeKind::GPS) return nullptr;
  return node->Data()->ItemAs<tGPS>();
}

void GPSPage::Fill(Document& document, TreeNode& node) {
  document_ = &document;
  tGPS& gps = *node.Data()->ItemAs<tGPS>();
  Control("GPSAutoUpdate").visible = false;
  Control("GPSEnabled").checked = gps.Enabled != 0;
  GPSEnabledEnter();

  gui::ControlState& baud = Control("GPSBaudrate");
  baud.items = gps.BaudrateList ? *gps.BaudrateList : std::vector<std::string>();
  baud.text = std::to_string(gps.Baudrate);
  baud.item_index = static_cast<int>(std::find(baud.items.begin(), baud.items.end(), baud.text) - baud.items.begin());
  if (static_cast<size_t>(baud.item_index) == baud.items.size()) baud.item_index = -1;

  gui::ControlState& messages = Control("GPSMessages");
  messages.items = gps.MessageList ? *gps.MessageList : std::vector<std::string>();
  messages.item_index = IndexOfCode(gps.MessageCodes, gps.MessageCode);
  gps.EditorValue1 = static_cast<uint32_t>(messages.item_index);
  if (gps.TriggerList) {
    gui::ControlState& trigger = Control("GPSTrigger");
    trigger.items = *gps.TriggerList;
    trigger.item_index = IndexOfCode(gps.TriggerCodes, gps.TriggerCode);
    gps.EditorValue2 = static_cast<uint32_t>(trigger.item_index);
  }
  // A setting without a list keeps whatever an earlier page showed; its control stays disabled.
  auto show = [this](const char* control, const std::unique_ptr<tStringList>& list, std::string text) {
    if (!list) return;
    gui::ControlState& box = Control(control);
    box.items = *list;
    box.item_index = -1;
    box.text = std::move(text);
  };
  show("GPSRate", gps.RateList, std::to_string(gps.Rate));
  show("GPSCutoffFreq", gps.CutoffFreqList, NumberText(gps.CutoffFreq));
  show("GPSFilterOrder", gps.FilterOrderList, std::to_string(gps.FilterOrder));

  Control("GPSUpdateAsap").checked = (gps.Options & 1) != 0;
  Control("GPSZeroIfMissing").checked = (gps.Options & 2) != 0;
  Control("GPSAutoUpdate").checked = (gps.Options & 4) != 0;
}

void GPSPage::SetGPSControlEnabled(std::string_view control, bool enabled) {
  gui::ControlState& state = Control(control);
  if (state.enabled == enabled) return;
  // A control that loses its state while it has the focus hands the focus on by itself.
  if (IsBox(control)) {
    EnableEditor(control, enabled);
  } else {
    state.enabled = enabled;
  }
}

void GPSPage::GPSEnabledEnter() {
  const tGPS* gps = SelectedSettings();
  if (!gps) return;
  const bool on = Control("GPSEnabled").checked;
  const bool triggers = gps->TriggerList != nullptr;
  SetGPSControlEnabled("GPSBaudrate", on);
  SetGPSControlEnabled("GPSMessages", on);
  SetGPSControlEnabled("GPSTrigger", on && triggers);
  SetGPSControlEnabled("GPSRate", on && gps->RateList);
  SetGPSControlEnabled("GPSCutoffFreq", on && gps->CutoffFreqList);
  SetGPSControlEnabled("GPSFilterOrder", on && gps->FilterOrderList);
  SetGPSControlEnabled("GPSUpdateAsap", on && triggers);
  SetGPSControlEnabled("GPSZeroIfMissing", on && triggers);
  SetGPSControlEnabled("GPSAutoUpdate", on);
}

void GPSPage::GPSEnabledClick() {
  gui::ControlState& enabled = Control("GPSEnabled");
  if (enabled.checked) {
    GPSEnabledEnter();
    return;
  }
  // The signals lose their names only when the page is applied.
  if (CurrentUserInterface().MessageBox("Do you really want to remove all GPS signals?", "KORAX",
                                        MB_YESNOCANCEL | MB_ICONQUESTION) == IDYES) {
    GPSEnabledEnter();
  } else {
    enabled.checked = true;
  }
}

ReadBackOutcome GPSPage::ReadBack(Document& document, TreeNode& node) {
  tGPS& gps = *node.Data()->ItemAs<tGPS>();
  tDevice& device = *document.GetDevice(&node);

  // The typed numbers are read first: a refused one (with the framework's message and a red field)
  // leaves the whole page unstored, the GPS switch included.
  PageChecks checks(view_, "GPSPageControl", "GPSTabSheet");
  auto integer = [&](const char* control, uint32_t& value) {
    const std::optional<double> typed = gui::ParseTypedNumber(TextOf(control), kSettingField);
    if (checks.Converted(typed.has_value(), control, gui::FieldTakes(kSettingField))) {
      value = static_cast<uint32_t>(*typed);
      return true;
    }
    CurrentUserInterface().MessageBox(gui::IntegerConversionError(TextOf(control), kSettingField), "KORAX",
                                      MB_OK | MB_ICONERROR);
    return false;
  };
  const bool rate_shown = Control("GPSRate").enabled;
  const bool cutoff_shown = Control("GPSCutoffFreq").enabled;
  const bool order_shown = Control("GPSFilterOrder").enabled;
  uint32_t baud = 0;
  uint32_t rate = 0;
  uint32_t order = 0;
  if (!integer("GPSBaudrate", baud)) return checks.Outcome();
  if (rate_shown && !integer("GPSRate", rate)) return checks.Outcome();
  // Text where a number belongs is refused, never read as 0.
  if (cutoff_shown && !checks.Numbers({"GPSCutoffFreq"})) return checks.Outcome();
  if (order_shown && !integer("GPSFilterOrder", order)) return checks.Outcome();

  const bool on = Control("GPSEnabled").checked;
  if (on != (gps.Enabled != 0)) {
    gps.Enabled = on ? 1 : 0;
    device.SetModified();
    for (tGPSIn& input : gps.Inputs) {
      // The default name of a GPS signal is its label from the driver description. Calculated
      // signals (codes from 256 on) keep their names when the signals are disabled.
      if (on && input.Name.empty()) device.RenameInput(&input, input.Label);
      if (!on && input.GpsValueId < 256 && !input.Name.empty()) device.RenameInput(&input, tSimpleString());
    }
    document.RenumberChildNodes(&node);
  }
  StoreSetting(device, gps.Baudrate, baud);

  auto choose = [&](const char* control, uint32_t& stored_index, const SimpleVector<unsigned int>& codes,
                    uint32_t& code) {
    const int index = Control(control).item_index;
    if (index == static_cast<int32_t>(stored_index)) return;
    if (index >= 0 && static_cast<size_t>(index) < codes.size()) code = codes[static_cast<size_t>(index)];
    device.SetModified();
  };
  choose("GPSMessages", gps.EditorValue1, gps.MessageCodes, gps.MessageCode);
  if (Control("GPSTrigger").enabled) choose("GPSTrigger", gps.EditorValue2, gps.TriggerCodes, gps.TriggerCode);

  if (rate_shown) StoreSetting(device, gps.Rate, rate);
  if (cutoff_shown) StoreSetting(device, gps.CutoffFreq, ReadNumber("GPSCutoffFreq"));
  if (order_shown) {
    // The filter needs an odd order.
    if (order % 2 == 0) ++order;
    StoreSetting(device, gps.FilterOrder, order);
  }
  const uint32_t options = (Control("GPSUpdateAsap").checked ? 1u : 0u) + (Control("GPSZeroIfMissing").checked ? 2u : 0u) +
                           (Control("GPSAutoUpdate").checked ? 4u : 0u);
  StoreSetting(device, gps.Options, options);
  return checks.Outcome();
}

// ---- "GPSItem" ----

namespace {
constexpr std::string_view kGPSItemEditors[] = {"GPSItemName", "GPSItemPhys0", "GPSItemPhys1",  "GPSItemUnit",
                                                "GPSItemRef0", "GPSItemRef1",  "GPSItemRange0", "GPSItemRange100"};
}  // namespace

void GPSItemPage::Fill(Document& document, TreeNode& node) {
  const tGPSIn& input = *node.Data()->ItemAs<tGPSIn>();
  Control("GPSItemName").text = Text(input.Name);
  Control("GPSItemUnit").text = Text(input.Unit);
  GPSItemUnitChange();
  Control("GPSItemRefUnit").text = Control("GPSItemRefUnit2").text = Text(input.GpsRefUnit);
  ShowNumber("GPSItemPhys0", input.Phys0);
  ShowNumber("GPSItemPhys1", input.Phys1);
  ShowNumber("GPSItemRef0", input.Ref0);
  ShowNumber("GPSItemRef1", input.Ref1);
  ShowNumber("GPSItemRange0", input.Range0);
  ShowNumber("GPSItemRange100", input.Range100);
  const tDevice* device = document.GetDevice(&node);
  const bool on = device && device->GPS.Enabled != 0;
  // The tree takes the focus before the editors are disabled.
  if (!on) view_.focus = "Tree";
  for (std::string_view editor : kGPSItemEditors) EnableEditor(editor, on);
}

ReadBackOutcome GPSItemPage::ReadBack(Document& document, TreeNode& node) {
  if (!Control("GPSItemName").enabled) return {};
  tGPSIn& input = *node.Data()->ItemAs<tGPSIn>();
  tDevice& device = *document.GetDevice(&node);
  const double phys0 = ReadNumber("GPSItemPhys0"), phys1 = ReadNumber("GPSItemPhys1");
  const double ref0 = ReadNumber("GPSItemRef0"), ref1 = ReadNumber("GPSItemRef1");
  const double range0 = ReadNumber("GPSItemRange0"), range100 = ReadNumber("GPSItemRange100");
  const std::string name = ReadName("GPSItemName");

  PageChecks checks(view_, "GPSItemPageControl", "GPSItemTabSheet");
  checks.Pair(range0, range100, "GPSItemRange0", "GPSItemRange100");
  checks.Pair(ref0, ref1, "GPSItemRef0", "GPSItemRef1");
  checks.Pair(phys0, phys1, "GPSItemPhys0", "GPSItemPhys1");
  checks.Check(device.IsUniqueInputName(&input, Name(name)), {"GPSItemName"});
  // Text where a number belongs is refused, never read as 0.
  checks.Numbers({"GPSItemPhys0", "GPSItemPhys1", "GPSItemRef0", "GPSItemRef1", "GPSItemRange0", "GPSItemRange100"});
  if (checks.Refused()) return checks.Outcome();

  if (name != Text(input.Name)) {
    device.RenameInput(&input, Name(name));
    device.SetModified();
  }
  // Units and working ranges are the program's own: the logger needs no new programming for them.
  StoreNote(document, input.Unit, Name(TextOf("GPSItemUnit")));
  StoreSetting(device, input.Phys0, phys0);
  StoreSetting(device, input.Phys1, phys1);
  StoreSetting(device, input.Ref0, ref0);
  StoreSetting(device, input.Ref1, ref1);
  StoreNote(document, input.Range0, range0);
  StoreNote(document, input.Range100, range100);
  if (document.Modified) input.Update();
  return checks.Outcome();
}

// ---- the GPS receiver button ----

namespace {

struct ReceiverSignal {
  uint32_t address;
  const char* name;
  const char* unit;
  double phys0, bit0, phys1, bit1;
  // The working range: given (and then set on first use only), or worked out from the scaling.
  bool given_range;
  double range0, range100;
};

void SetUpSignal(tDevice& device, tRS232In& input, const ReceiverSignal& s, bool first_use) {
  input.Address = s.address;
  if (first_use) device.TryRenameInput(&input, tSimpleString(s.name));
  input.Unit = tSimpleString(s.unit);
  input.Phys0 = s.phys0, input.Bit0 = s.bit0, input.Phys1 = s.phys1, input.Bit1 = s.bit1;
  if (!s.given_range) {
    // The physical values of the raw values 0 and 65535.
    if (s.bit0 == s.bit1) {
      input.Range0 = 0, input.Range100 = 65535;
    } else {
      const double k = (s.phys1 - s.phys0) / (s.bit1 - s.bit0);
      input.Range0 = s.phys0 + k * (0 - s.bit0);
      input.Range100 = s.phys0 + k * (65535 - s.bit0);
    }
  } else if (first_use) {
    input.Range0 = s.range0, input.Range100 = s.range100;
  }
  input.Update();
}

}  // namespace

void GPSButtonClick(Document& document, const PageServices& services) {
  TreeNode* selected = document.Selected();
  tDevice* device = selected ? document.GetDevice(selected) : nullptr;
  if (!device || device->RS232.Inputs.size() < 5) return;
  if (services.apply_changes && !services.apply_changes(selected)) return;

  SimpleVector<tRS232In>& in = device->RS232.Inputs;
  GpsSettingsPresenter dialog(services.decimal_point);
  const bool first_use = in[0].Name.empty();
  auto word = [&in](size_t i) { return static_cast<uint16_t>(in[i].Address); };
  dialog.LoadSettings(word(0), static_cast<int16_t>(word(1)), static_cast<int16_t>(word(2)), word(3), word(4));
  if (!services.show_gps_dialog || services.show_gps_dialog(dialog) != 1) return;

  // The receiver talks at 4800 bps; 38400 is kept for receivers set up faster.
  if (device->RS232.Baudrate != 4800 && device->RS232.Baudrate != 38400) device->RS232.Baudrate = 4800;
  const double n = dialog.steps_per_degree;
  const ReceiverSignal signals[5] = {
      {dialog.divisor, "GPS_Height", "m", 0, 10000, 1, 10010, true, 0, 1000},
      {static_cast<uint16_t>(dialog.latitude_offset), "GPS_Latitude", "\xB0N", dialog.latitude_base, 0,
       dialog.latitude_base + 1, n, false, 0, 0},
      {static_cast<uint16_t>(dialog.longitude_offset), "GPS_Longitude", "\xB0" "E", dialog.longitude_base, 0,
       dialog.longitude_base + 1, n, false, 0, 0},
      {0, "GPS_Speed", "km/h", 0, 0, 1852, 10000, true, 0, 250},
      {0, "GPS_Time", "h", 0, 0, 2, 3600, false, 0, 0}};
  for (size_t i = 0; i < 5; ++i) SetUpSignal(*device, in[i], signals[i], first_use);

  device->SetModified();
  document.UpdateSubtreeCaptions(selected);
  if (services.show_item) services.show_item(selected);
}

}  // namespace qv::editor
