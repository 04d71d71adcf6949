#include "editor/pages/device_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "gui/core/str_to_number.h"
#include "model/device/device.h"
#include "model/driver/device_port_list.h"
#include "model/driver/driver_directory.h"
#include "model/ui/ui_services.h"
#include "platform/ascii_text.h"

namespace qv::editor {
namespace {

constexpr int kMpxRows = 16;
constexpr int kGridCellsPerRow = 3;  // the slot label, the channel, the settings

size_t Cell(int row, int column) { return static_cast<size_t>(row * kGridCellsPerRow + column); }

// What a slot's channel or settings cell takes: the slot numbers as shown, 1 to 16.
constexpr gui::NumberField kSlotField = gui::WholeField(1, kMpxRows);

// A grid cell read back 0-based; an empty cell reads as 0, as the rows beyond the time slots are
// shown.
uint32_t SlotValue(const std::string& cell) {
  const std::optional<double> v = gui::ParseTypedNumber(cell, kSlotField);
  return v ? static_cast<uint32_t>(*v) - 1 : 0;
}

// A slot's channel or settings typed as anything but a slot number ("abc", "3x", "2.5", "17", "-5"),
// which would otherwise be stored as another slot than the one typed; an empty cell is none.
bool SlotCellsHoldNumbers(const std::vector<std::string>& cells) {
  for (int r = 0; r < kMpxRows; ++r) {
    for (int column : {1, 2}) {
      const std::string& cell = cells[Cell(r, column)];
      if (cell.find_first_not_of(" \t") != std::string::npos && !gui::ParseTypedNumber(cell, kSlotField))
        return false;
    }
  }
  return true;
}

bool WithinLimits(double seconds, const tScaledFactor& smallest, const tScaledFactor& largest) {
  return seconds >= smallest.Get(0) * 0.9999999 && seconds <= largest.Get(0) * 1.0000001;
}

// What a field of the device's limits takes, in the unit its box shows: a period in "ms" or "s", a
// rate in "Hz" or "kHz" (the shortest period the highest rate).
std::string LimitsTakes(const tScaledFactor& smallest, const tScaledFactor& largest, int unit) {
  gui::NumberField takes;
  switch (unit) {
    case 0: takes = gui::FractionField(smallest.Get(-3), largest.Get(-3)); break;
    case 1: takes = gui::FractionField(smallest.Get(0), largest.Get(0)); break;
    case 2: takes = gui::FractionField(largest.GetReciprocal(0), smallest.GetReciprocal(0)); break;
    default: takes = gui::FractionField(largest.GetReciprocal(3), smallest.GetReciprocal(3)); break;
  }
  return gui::FieldTakes(takes) + " " + kSampleRateUnits[std::clamp(unit, 0, 3)];
}

// The same period within one part in ten million (the edit shows it in the general number format).
bool SamePeriod(const tScaledFactor& a, const tScaledFactor& b) {
  const double x = a.Get(0), y = b.Get(0);
  return std::fabs(x - y) <= std::fabs(y) * 1e-7;
}

}  // namespace

std::string RateRatioRangeText(uint32_t smallest, uint32_t largest) {
  return "The Rate Ratio of this device is a whole number from " + std::to_string(smallest) + " to " +
         std::to_string(largest) + ".";
}

DevicePage::DevicePage(gui::ViewModel& view, const PageServices& services)
    : PageBase(view, services), port_box_(view, "DevicePort") {
  SetCaptions({{"DeviceActivateUnusedInput", "Activate &unused input signals"},
               {"DeviceIgnoreCalibration", "Ignore &internal device calibration"},
               {"DeviceMpxCheckBox", "&Use multiplexer"},
               {"DeviceMpxSlowModeCheckBox", "Synchronize multiplexer with &slow cycle (instead of fast cycle)"}});
  Control("DeviceSamplingRateUnit").items.assign(std::begin(kSampleRateUnits), std::end(kSampleRateUnits));
  std::vector<std::string>& slots = Control("DeviceMpxTimeSlots").items;
  for (int i = 1; i <= kMpxRows; ++i) slots.push_back((i < 10 ? "0" : "") + std::to_string(i));
  Control("DeviceMpxStringGrid").items.assign(static_cast<size_t>(kMpxRows * kGridCellsPerRow), "");
}

bool DevicePage::IsSingleLineEdit(std::string_view control) const {
  return control != "DeviceMpxStringGrid" && control != "DeviceComment";
}

void DevicePage::Fill(Document& document, TreeNode& node) {
  tDevice& device = *document.GetDevice(&node);
  Control("DeviceName").text = Text(device.Name);
  document.LastPortName = Text(device.Port);
  // The box still holds the port of the device shown before; cleared, the refresh restores this
  // device's own port.
  port_box_.Clear();
  UpdateDevicePortList(document);

  Control("DeviceTimeName").text = Text(device.SampleCounter.Name);
  EnableEditor("DeviceTimeName", device.SampleCounter.Channel != 0);

  const tScaledFactor& period = device.SampleCounter.TimeBase;
  int unit;
  double shown;
  if (period.mantissa >= 0) {
    unit = period.exponent < 0 ? 0 : 1;
    shown = period.Get(unit == 0 ? -3 : 0);
  } else {
    unit = period.exponent > 0 ? 3 : 2;
    shown = period.GetReciprocal(unit == 3 ? 3 : 0);
  }
  ShowNumber("DeviceSamplingRate", shown);
  Control("DeviceSamplingRateUnit").item_index = unit;

  ShowNumber("DeviceCalcCycleRate", device.CalcCycle.Get(-3));
  EnableEditor("DeviceCalcCycleRate", device.CalcCycleRateMin.mantissa != 0);

  FillMultiplexer(device);

  const bool f6b = device.F6BProtocol != 0;
  Control("DeviceTimeName").enabled = Control("DeviceTimeName").enabled && !f6b;
  for (const char* editor : {"DeviceSamplingRate", "DeviceSamplingRateUnit", "DeviceRateRatio"}) EnableEditor(editor, !f6b);
  Control("DeviceActivateUnusedInput").enabled = !f6b;
  Control("DeviceIgnoreCalibration").enabled = !f6b && device.UseDeviceCalibration == 0;

  Control("DeviceRateRatio").text = std::to_string(device.RateRatio);
  Control("DeviceActivateUnusedInput").checked = device.ActivateUnusedInput != 0;
  Control("DeviceIgnoreCalibration").checked = device.IgnoreCalibration != 0;
  Control("DeviceComment").text = Text(device.Comment);
}

void DevicePage::FillMultiplexer(const tDevice& device) {
  if (device.MaxMpxMode == 0) {
    if (Control("DevicePageControl").text == "DeviceMultiplexer") Control("DevicePageControl").text = "DeviceGeneral";
    Control("DeviceMultiplexer").visible = false;
    return;
  }
  Control("DeviceMultiplexer").visible = true;
  Control("DeviceMpxCheckBox").checked = device.MpxEnabled != 0;
  const bool slow_mode = device.MaxMpxMode > 1;
  Control("DeviceMpxSlowModeCheckBox").enabled = slow_mode;
  Control("DeviceMpxSlowModeCheckBox").checked = slow_mode && device.MpxSlowMode != 0;
  Control("DeviceMpxChannelCounterName").text = Text(device.MpxChannelCounter.Name);
  EnableEditor("DeviceMpxChannelCounterName", device.MpxChannelCounter.Channel != 0);
  std::vector<std::string>& cells = Control("DeviceMpxStringGrid").items;
  for (int r = 0; r < kMpxRows; ++r) {
    cells[Cell(r, 1)] = std::to_string(device.MpxSlotChannel[r] + 1);
    cells[Cell(r, 2)] = std::to_string(device.MpxSlotSettings[r] + 1);
  }
  const uint32_t time_slots = device.MpxTimeSlots;
  Control("DeviceMpxTimeSlots").item_index = time_slots > 0 ? static_cast<int>(std::min<uint32_t>(time_slots - 1, 15)) : 0;
  DeviceMpxTimeSlotsChange();
  bool multiplexed = false;
  for (const tAnalogIn& input : device.AnalogIn) multiplexed = multiplexed || input.MpxSignal != 0;
  if (multiplexed) Control("DeviceMpxCheckBox").checked = true;
  Control("DeviceMpxCheckBox").enabled = !multiplexed;
}

void DevicePage::DeviceMpxTimeSlotsChange() {
  const int n = Control("DeviceMpxTimeSlots").item_index + 1;
  std::vector<std::string>& cells = Control("DeviceMpxStringGrid").items;
  for (int r = 0; r < kMpxRows; ++r) {
    char label[8] = "";
    if (r < n) std::snprintf(label, sizeof label, "%02d:", r + 1);
    cells[Cell(r, 0)] = label;
  }
}

void DevicePage::UpdateDevicePortList(Document& document, uint32_t reported_config) {
  static const DriverDirectory no_drivers;
  qv::UpdateDevicePortList(document, services_.drivers ? *services_.drivers : no_drivers, &port_box_, nullptr,
                           reported_config);
}

ReadBackOutcome DevicePage::ReadBack(Document& document, TreeNode& node) {
  tDevice& device = *document.GetDevice(&node);
  PageChecks checks(view_, "DevicePageControl", "DeviceGeneral");

  // Read everything first.
  const std::string time_name = ReadName("DeviceTimeName");
  const std::string channel_counter_text = TextOf("DeviceMpxChannelCounterName");
  const std::string channel_counter(TrimAsciiSpace(channel_counter_text));
  const double sample_value = ReadNumber("DeviceSamplingRate");
  int32_t ratio_value = 0;
  if (!ReadDecimalInteger(TextOf("DeviceRateRatio"), ratio_value)) {
    ReportIntegerConversion(TextOf("DeviceRateRatio"));
    checks.Refuse("DeviceRateRatio");
    return checks.Outcome();
  }
  const auto ratio = static_cast<uint32_t>(ratio_value);
  const bool activate_unused = Control("DeviceActivateUnusedInput").checked;
  const bool ignore_calibration = Control("DeviceIgnoreCalibration").checked;

  tScaledFactor period;
  switch (Control("DeviceSamplingRateUnit").item_index) {
    case 0: period.Set(-3, sample_value); break;
    case 1: period.Set(0, sample_value); break;
    case 2: period.SetReciprocal(0, sample_value); break;
    default: period.SetReciprocal(3, sample_value); break;
  }

  // A name is unique except X when no input of the device other than X bears it.
  const bool multiplexer_shown = Control("DeviceMultiplexer").visible;
  tInput* sample_counter = &device.SampleCounter;
  tInput* channel_counter_input = &device.MpxChannelCounter;
  auto unique_except_counters = [&](const std::string& name) {
    return device.IsUniqueInputName(sample_counter, Name(name)) ||
           device.IsUniqueInputName(channel_counter_input, Name(name));
  };
  bool time_name_ok = true;
  bool channel_counter_ok = true;
  if (!multiplexer_shown) {
    time_name_ok = time_name.empty() || device.IsUniqueInputName(sample_counter, Name(time_name));
  } else {
    time_name_ok = unique_except_counters(time_name);
    channel_counter_ok =
        unique_except_counters(channel_counter) && !(!time_name.empty() && channel_counter == time_name);
  }

  const bool use_multiplexer = Control("DeviceMpxCheckBox").checked;
  const bool slow_mode = Control("DeviceMpxSlowModeCheckBox").checked;
  const auto time_slots = static_cast<uint32_t>(Control("DeviceMpxTimeSlots").item_index + 1);
  const std::vector<std::string>& cells = Control("DeviceMpxStringGrid").items;
  uint32_t slot_channel[kMpxRows], slot_settings[kMpxRows];
  for (int r = 0; r < kMpxRows; ++r) {
    slot_channel[r] = SlotValue(cells[Cell(r, 1)]);
    slot_settings[r] = SlotValue(cells[Cell(r, 2)]);
  }

  tScaledFactor calc_cycle;
  calc_cycle.Set(-3, ReadNumber("DeviceCalcCycleRate"));

  // Checks, the focus ending on the first refused editor in reading order. Text where a number
  // belongs is refused, never read as 0 nor measured against the limits.
  const bool cycle_number = checks.Numbers({"DeviceCalcCycleRate"});
  const bool rate_number = checks.Numbers({"DeviceSamplingRate"});
  if (Control("DeviceCalcCycleRate").enabled && cycle_number) {
    checks.Check(WithinLimits(calc_cycle.Get(0), device.CalcCycleRateMin, device.CalcCycleRateMax),
                 {"DeviceCalcCycleRate"}, LimitsTakes(device.CalcCycleRateMin, device.CalcCycleRateMax, 0));
  }
  // A refused ratio says which ratios the device takes; without limits in the description only the
  // stored ratio passes, and the message names the missing line.
  if (Control("DeviceRateRatio").enabled) {
    const uint32_t smallest = device.SubSamplingRateRatioMin, largest = device.SubSamplingRateRatioMax;
    const bool limited = smallest != 0 || largest != 0;
    const bool accepted = limited ? ratio >= smallest && ratio <= largest : ratio == device.RateRatio;
    if (!accepted) {
      CurrentUserInterface().MessageBox(limited ? RateRatioRangeText(smallest, largest) : kNoRateRatioLimits, "KORAX",
                                        MB_OK | MB_ICONERROR);
    }
    checks.Check(accepted, {"DeviceRateRatio"});
  }
  // A field the user cannot edit is never refused: that would keep the page (and the document)
  // from closing with nothing the user could do. Without limits in the description, a changed
  // period cannot be checked; it is refused with a message that names the missing line, and the
  // stored one is kept.
  if (Control("DeviceSamplingRate").enabled && rate_number) {
    if (device.SamplingRateMin.mantissa != 0.0 || device.SamplingRateMax.mantissa != 0.0) {
      checks.Check(WithinLimits(period.Get(0), device.SamplingRateMin, device.SamplingRateMax), {"DeviceSamplingRate"},
                   LimitsTakes(device.SamplingRateMin, device.SamplingRateMax,
                               Control("DeviceSamplingRateUnit").item_index));
    } else if (!SamePeriod(period, device.SampleCounter.TimeBase)) {
      CurrentUserInterface().MessageBox(kNoSampleRateLimits, "KORAX", MB_OK | MB_ICONERROR);
      checks.Check(false, {"DeviceSamplingRate"});
    }
  }
  checks.Check(time_name_ok, {"DeviceTimeName"});
  checks.SetTabSheet("DeviceMultiplexer");
  // Text where a slot's number belongs is refused, never stored as the first slot.
  if (multiplexer_shown) checks.Check(SlotCellsHoldNumbers(cells), {"DeviceMpxStringGrid"}, gui::FieldTakes(kSlotField));
  checks.Check(channel_counter_ok, {"DeviceMpxChannelCounterName"});
  if (checks.Refused()) return checks.Outcome();

  // Store what changed.
  StoreNote(document, device.Name, Name(TextOf("DeviceName")));
  if (time_name != Text(device.SampleCounter.Name)) {
    device.RenameInput(sample_counter, Name(time_name));
    device.SampleCounter.Update();
    device.SetModified();
  }
  // Compared by mantissa and exponent: a period kept with another exponent than its unit's is
  // stored again in the unit's form.
  if (StoreSetting(device, device.SampleCounter.TimeBase, period)) device.SampleCounter.Update();
  StoreSetting(device, device.RateRatio, ratio);
  StoreSetting(device, device.CalcCycle, calc_cycle);
  StoreSetting(device, device.ActivateUnusedInput, uint8_t{activate_unused});
  StoreSetting(device, device.IgnoreCalibration, uint8_t{ignore_calibration});
  if (multiplexer_shown) {
    StoreSetting(device, device.MpxEnabled, uint8_t{use_multiplexer});
    StoreSetting(device, device.MpxSlowMode, uint8_t{slow_mode});
    if (channel_counter_text != Text(device.MpxChannelCounter.Name)) {
      device.RenameInput(channel_counter_input, Name(channel_counter_text));
      device.MpxChannelCounter.Update();
      device.SetModified();
    }
    StoreSetting(device, device.MpxTimeSlots, time_slots);
    for (int r = 0; r < kMpxRows; ++r) {
      StoreSetting(device, device.MpxSlotChannel[r], slot_channel[r]);
      StoreSetting(device, device.MpxSlotSettings[r], slot_settings[r]);
    }
  }
  StoreNote(document, device.Comment, Name(TextOf("DeviceComment")));
  // The port is taken whether or not it changed, without marking anything modified.
  if (port_box_.ItemIndex() > 0) {
    device.Port = Name(port_box_.Text());
    if (services_.drivers) {
      const std::string id = Text(device.Id);
      if (const tDeviceInfo* driver = services_.drivers->Driver(services_.drivers->FindDriver(id))) {
        device.ShortName = driver->ShortName;
        device.LongName = driver->LongName;
      }
    }
  } else {
    device.Port = tSimpleString();
  }
  return checks.Outcome();
}

}  // namespace qv::editor
