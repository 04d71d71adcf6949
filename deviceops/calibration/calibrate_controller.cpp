/*
 * Turns raw logger readings into physical values and lets a reading replace a point of a signal's
 * characteristic. LoadDevice picks the signals, opens and checks the logger, builds one Item per
 * signal and does the first exchange; from then on UpdateValues repeats that exchange through
 * Poll. Item i, grid row i + 1 and bytes 2i and 2i + 1 of both Request and the answer belong to
 * the same signal, so these must be built together. The button handlers change only the Items, and
 * the device's inputs stay as they were until ApplyCalibration. A DeviceHandle of 0 means that no
 * logger is open.
 */
#include "deviceops/calibration/calibrate_controller.h"

#include <cmath>
#include <cstring>

#include "gui/core/progress_presenter.h"
#include "model/driver/device_manager_client.h"
#include "model/ui/ui_services.h"
#include "platform/byte_order.h"
#include "platform/c_numbers.h"

namespace qv {

namespace {

constexpr size_t kIdentityNameOffset = 10;
constexpr char kLiveValueRequest = static_cast<char>(0xF6);

std::string Text(const tSimpleString& s) { return std::string(s.text(), s.length()); }

void ReplaceFirstPoint(std::string& text, char separator) {
  const size_t point = text.find('.');
  if (point != std::string::npos) text[point] = separator;
}

// Decimals shown for a characteristic: the decimal order of its slope (physical units per corrected
// input unit), so that one step of the input shows; none for a slope of 1 or more, 3 when the
// characteristic has no slope. The result is the negated number of decimals, as
// FormatCalibrationValue takes it.
int ValueDigits(const TDevCalibrateController::Item& item) {
  // Example: points 0 and 1000 with physical values 0 and 4 and a channel factor of 1 give 0.004,
  // whose log10 is about -2.4; floor makes it -3, so 3 decimals.
  const double dx = (item.Voltage1 - item.Voltage0) * item.ChannelFactor;
  const double dy = item.Phys1 - item.Phys0;
  if (dx == 0.0 || dy == 0.0) return -3;
  const double magnitude = std::floor(std::log10(std::fabs(dy / dx)));
  // Values that are not numbers show with 3 decimals; a vanishing slope with no more decimals than a
  // double can carry.
  if (std::isnan(magnitude)) return -3;
  // Both ends are bounded before the cast, because an infinite magnitude has no int value: a
  // quotient that underflowed to 0 gives minus infinity here.
  if (magnitude > 0.0) return 0;
  return magnitude < -324.0 ? -324 : static_cast<int>(magnitude);
}

}  // namespace

std::string FormatCalibrationValue(double value, int digits, char separator) {
  // The # flag keeps trailing zeros and the point, so 3 digits show 2.0 as 2.00. Zero digits take
  // the second branch and give a whole number.
  std::string text = digits > 0 ? FormatC("%#.*g", digits, value) : FormatC("%.*f", -digits, value);
  ReplaceFirstPoint(text, separator);
  return text;
}

// Both references are kept, so the directory and the client must outlive the controller; the
// destructor may still close the logger through the client.
TDevCalibrateController::TDevCalibrateController(DriverDirectory& directory, LoggerClient& client)
    : directory_(directory), client_(client) {}

// The logger is not left open behind a dialog that is gone; nobody is told any more.
TDevCalibrateController::~TDevCalibrateController() {
  // Cleared before CloseDevice, which would otherwise call the hook with false while its owner may
  // already be going away.
  Polling = nullptr;
  CloseDevice();
}

// Keeps the order of device.Inputs, which becomes the order of the grid rows and of the request.
std::vector<tInput*> TDevCalibrateController::CalibrationSignals(const tDevice& device) {
  const bool f6b = Text(device.Driver) == "F6B";
  std::vector<tInput*> taken;
  for (tInput* input : device.Inputs) {
    if (!input || input->Name.empty() || !input->Used) continue;
    if (f6b || input->Channel >= 0x60) taken.push_back(input);
  }
  return taken;
}

bool TDevCalibrateController::HasNamedInput(tDevice& device) {
  device.UpdateInputList();
  for (const tInput* input : device.Inputs)
    if (input && !input->Name.empty()) return true;
  return false;
}

void TDevCalibrateController::ShowNoSignals() {
  CurrentUserInterface().MessageBox(std::string(CalibrateText::kNoSignals) + "\r\n" + CalibrateText::kNoSignalsHelp,
                                    CalibrateText::kCaption, MB_OK | MB_ICONERROR);
}

void TDevCalibrateController::LoadDevice(tDevice& device) {
  // Set before OpenDevice, which takes the port and the id from it.
  Device = &device;
  CalibrationChanged = 0;
  const std::vector<tInput*> taken = CalibrationSignals(device);
  if (taken.empty()) {
    ShowNoSignals();
    return;
  }
  if (!OpenDevice()) {
    if (client_.ManagerEnded())
      ShowManagerEnd(CalibrateText::kManagerEndedOpening, CalibrateText::kManagerEndedOpeningWayBack);
    else
      CurrentUserInterface().MessageBox(CalibrateText::kNoResponse, CalibrateText::kCaption, MB_OK | MB_ICONERROR);
    return;
  }

  std::string text_block, table_block;
  // Both blocks are optional: if a read fails while the manager still runs, loading goes on with
  // an empty memo or without channel corrections.
  const bool text_read = client_.DevF6ReadBlock(DeviceHandle, kLoggerTextAddress, kLoggerTextSize, text_block);
  const bool table_read = client_.DevF6ReadBlock(DeviceHandle, kChannelTableAddress, kChannelTableSize, table_block);
  if ((!text_read || !table_read) && client_.ManagerEnded()) {
    DropEndedHandle();
    ShowManagerEnd(CalibrateText::kManagerEndedOpening, CalibrateText::kManagerEndedOpeningWayBack);
    return;
  }
  view.MemoGroupBox = Text(device.Id);
  // The explicit length of 2 keeps the zero in the search set; as a plain C string the set would
  // be empty. If neither byte occurs, the whole block is the text.
  if (text_read) {
    // The text ends at its zero, or where the logger's memory is blank (erased memory reads 0xFF).
    const std::string text = text_block.substr(0, text_block.find_first_of(std::string("\0\xFF", 2)));
    // The size test is needed because substr throws when its start lies past the end of the text.
    view.Memo = text.substr(0, 20) + "\r\n" + (text.size() > 20 ? text.substr(20, 20) : std::string());
  }
  // Whatever a failed read left in the block must not be parsed as corrections.
  if (!table_read) table_block.clear();
  ParseLoggerChannelTable(ChannelTable, table_block);

  view.StringGrid.assign(taken.size() + 1, std::array<std::string, 3>{});
  view.FixedRows = 1;
  view.StringGrid[0] = {CalibrateText::kSignalName, CalibrateText::kValue, CalibrateText::kUnit};
  Items.assign(taken.size(), Item{});
  Request.assign(taken.size() * 2, '\0');
  for (size_t i = 0; i < taken.size(); ++i) {
    tInput* signal = taken[i];
    // A multiplexed sub-signal is corrected like the channel it is sampled through.
    const tInput* base = signal;
    if (const tAnalogIn* main = device.FindMpxBaseInput(signal)) base = main;
    view.StringGrid[i + 1] = {Text(signal->Name), "0", Text(signal->Unit)};
    Item& item = Items[i];
    item.Raw = 0;
    // If the very first exchange fails, neither Raw nor Answered changes, and only this flag makes
    // Poll replace the initial "0" with "no answer".
    item.Changed = 1;
    item.Voltage0 = signal->ScaleRaw0;
    item.Voltage1 = signal->ScaleRaw1;
    item.Phys0 = signal->ScalePhys0;
    item.Phys1 = signal->ScalePhys1;
    // Factor 1 and offset 0 leave the raw value as it is; they stay when the device ignores the
    // calibration or the table has no entry for the channel. The first matching entry wins.
    item.ChannelFactor = 1.0;
    item.ChannelOffset = 0.0;
    if (!device.IgnoreCalibration) {
      for (const tCalItem& entry : ChannelTable) {
        if (entry.Channel == base->Channel) {
          item.ChannelFactor = entry.Factor;
          item.ChannelOffset = entry.Offset;
          break;
        }
      }
    }
    item.Input = signal;
    item.MinCaptionValue = item.Phys0;
    item.MaxCaptionValue = item.Phys1;
    item.ZeroCaptionValue = item.Phys0;
    // The request uses the signal's own channel, even where the correction above came from its
    // base input.
    Request[2 * i] = static_cast<char>(signal->Channel & 0xFF);
    Request[2 * i + 1] = kLiveValueRequest;
  }
  // Row 1 exists because at least one signal was taken. The buttons start disabled, as no item has
  // answered yet, and Poll enables them.
  view.Row = 1;
  StringGridClick();
  Poll(CalibrateText::kManagerEndedOpening, CalibrateText::kManagerEndedOpeningWayBack);
  // The manager ended before the first reading came: the window does not show.
  if (DeviceHandle == 0) {
    view.StringGrid.assign(1, std::array<std::string, 3>{});
    view.FixedRows = 0;
    // With no items, Selected returns null and the button handlers do nothing, although Row is
    // still 1.
    Items.clear();
    return;
  }
  // Polled only from now on: a tick while the logger is being opened would ask it in the middle of
  // the opening's own calls (the window's events are handled while they wait).
  if (Polling) Polling(true);
}

// Returns true only with an open, checked logger in DeviceHandle; on false the handle is 0.
// Compatibility is tested twice: for the driver registered on the port, then for the name the
// logger itself reports.
bool TDevCalibrateController::OpenDevice() {
  CloseDevice();
  const std::string port = Text(Device->Port), id = Text(Device->Id);
  const std::span<const tF6DeviceInfo> table = client_.DeviceTable();
  size_t index = 0;
  while (index < table.size() && table[index].PortName() != port) ++index;
  // The first entry on the port decides, and its index in the table is what DevOpen takes.
  if (index == table.size() || std::memcmp(table[index].bytes.data(), "F6B", 3) != 0) return false;
  DeviceHandle = client_.DevOpen(static_cast<uint32_t>(index));
  if (DeviceHandle == 0) return false;

  const tDeviceLinkage* linkage = nullptr;
  for (const tDeviceLinkage& entry : directory_.Devices) {
    if (Text(entry.Port) == port) {
      linkage = &entry;
      break;
    }
  }
  bool ok = linkage && directory_.IsCompatible(Text(linkage->DriverId), id);
  if (ok) {
    std::string record;
    // The second read runs only if the first one failed.
    ok = client_.DevReadInfo(DeviceHandle, record) || client_.DevReadInfo(DeviceHandle, record);
    if (ok) {
      std::string name;
      // A record too short to hold a name leaves it empty; otherwise the name ends at its zero or
      // at the end of the record, whichever comes first.
      if (record.size() > kIdentityNameOffset) {
        const char* text = record.data() + kIdentityNameOffset;
        name.assign(text, strnlen(text, record.size() - kIdentityNameOffset));
      }
      ok = directory_.IsCompatible(name, id);
    }
  }
  // Closed directly and not through CloseDevice, so the Polling hook is not told of a stop when no
  // start was announced.
  if (!ok) {
    client_.DevClose(DeviceHandle);
    DeviceHandle = 0;
    return false;
  }
  return true;
}

void TDevCalibrateController::CloseDevice() {
  if (DeviceHandle == 0) return;
  client_.DevClose(DeviceHandle);
  // Zeroed before the hook runs, so a hook that calls back into the controller finds the logger
  // closed already.
  DeviceHandle = 0;
  if (Polling) Polling(false);
}

void TDevCalibrateController::UpdateValues() {
  Poll(CalibrateText::kManagerEndedDuring, CalibrateText::kManagerEndedWayBack);
}

// Works in passes: exchange, store new raw values, note who answered, then recompute only the
// items marked Changed. An unchanged reading leaves its cell untouched.
void TDevCalibrateController::Poll(const char* ended_during, const char* ended_way_back) {
  std::string answer;
  bool manager_ended = false;
  // A logger that is not open is not asked (a call with no handle would only start the manager).
  if (DeviceHandle != 0) {
    client_.DevF6Request(DeviceHandle, Request);
    if (!client_.DevF6Read(DeviceHandle, answer)) {
      answer.clear();
      // The handle went with the manager: nothing is closed, the frozen values are not taken as live
      // (every signal shows "no answer" below, its buttons disabled).
      if (client_.ManagerEnded()) {
        DropEndedHandle();
        manager_ended = true;
      }
    }
  }
  // A short answer serves only the first signals, and an odd last byte is dropped: 5 bytes for 4
  // items give n = 2, and the other two show "no answer".
  const size_t n = std::min(answer.size() / 2, Items.size());
  for (size_t i = 0; i < n; ++i) {
    // Low byte first: 0x34 0x12 is 0x1234, shown as 4660 for a signal with slope 1.
    const uint32_t v = LoadLE16(reinterpret_cast<const uint8_t*>(answer.data()) + 2 * i);
    if (v != Items[i].Raw) {
      Items[i].Raw = v;
      Items[i].Changed = 1;
    }
  }
  for (size_t i = 0; i < Items.size(); ++i) {
    const bool answered = i < n;
    // Marking the change in both directions also brings the value back when a signal answers again
    // with the same raw value as before.
    if (Items[i].Answered != answered) {
      Items[i].Answered = answered;
      Items[i].Changed = 1;
    }
  }
  for (size_t i = 0; i < Items.size(); ++i) {
    Item& item = Items[i];
    if (!item.Changed) continue;
    item.Changed = 0;
    if (!item.Answered) {
      if (i + 1 < view.StringGrid.size()) view.StringGrid[i + 1][1] = CalibrateText::kNoAnswer;
      continue;
    }
    // Equal points give no usable slope, and equal voltages would divide by zero, so the corrected
    // input is shown as it is.
    if (item.Voltage0 == item.Voltage1 || item.Phys0 == item.Phys1) {
      item.Factor = 1.0;
      item.Offset = 0.0;
    } else {
      item.Factor = (item.Phys1 - item.Phys0) / (item.Voltage1 - item.Voltage0);
      item.Offset = item.Phys0 - item.Factor * item.Voltage0;
    }
    // The offset must be combined first, while Factor is still the slope of the characteristic
    // alone. Example: slope 0.05, channel factor 2 and channel offset 0.25 give offset 0.0125 and
    // factor 0.1, so raw 1000 shows 100.0125.
    item.Offset = item.Factor * item.ChannelOffset + item.Offset;
    item.Factor = item.ChannelFactor * item.Factor;
    item.Value = item.Raw * item.Factor + item.Offset;
    if (i + 1 < view.StringGrid.size())
      view.StringGrid[i + 1][1] = FormatCalibrationValue(item.Value, ValueDigits(item), DecimalSeparator);
  }
  EnableButtons();
  // Told last, when the polling is stopped and the grid and buttons behind the message box already
  // show that no values come.
  if (manager_ended) ShowManagerEnd(ended_during, ended_way_back);
}

// Unlike CloseDevice, it sends no DevClose.
void TDevCalibrateController::DropEndedHandle() {
  DeviceHandle = 0;
  if (Polling) Polling(false);
}

void TDevCalibrateController::ShowManagerEnd(const char* during, const char* way_back) {
  CurrentUserInterface().MessageBox(ManagerEndText(client_.SessionBusEnded(), during, way_back),
                                    CalibrateText::kCaption, MB_OK | MB_ICONERROR);
}

// Null for the heading row and for rows past the last item. The pointer is valid only until
// LoadDevice fills Items again.
TDevCalibrateController::Item* TDevCalibrateController::Selected() {
  if (view.Row < 1 || static_cast<size_t>(view.Row) > Items.size()) return nullptr;
  return &Items[static_cast<size_t>(view.Row - 1)];
}

std::string TDevCalibrateController::NumberText(double value) const {
  std::string text = gui::FormatGeneral(value, 15, 0);
  ReplaceFirstPoint(text, DecimalSeparator);
  return text;
}

// The captions come from the physical values copied at loading, so taking a point does not alter
// them. Without a unit a caption ends in a space.
void TDevCalibrateController::StringGridClick() {
  Item* item = Selected();
  if (!item) return;
  const std::string unit = " " + Text(item->Input->Unit);
  view.MaxButton = "y&2 = " + NumberText(item->MaxCaptionValue) + unit;
  view.MinButton = "y&1 = " + NumberText(item->MinCaptionValue) + unit;
  view.ZeroButton = "y&0 = " + NumberText(item->ZeroCaptionValue) + unit;
  EnableButtons();
}

// Depends on both the selected row and its Answered flag, so it must run after each of them
// changes. Inputs that are not tAnalogIn, such as digital ones, fail the cast and get no buttons.
void TDevCalibrateController::EnableButtons() {
  const Item* item = Selected();
  if (!item) return;
  const tAnalogIn* analog = dynamic_cast<const tAnalogIn*>(item->Input);
  if (analog && item->Answered) {
    view.MinButtonEnabled = view.MaxButtonEnabled = (analog->CalibrationOptions & kTwoPointDisabled) == 0;
    view.ZeroButtonEnabled = (analog->CalibrationOptions & kOffsetDisabled) == 0;
  } else {
    view.MinButtonEnabled = view.MaxButtonEnabled = view.ZeroButtonEnabled = false;
  }
}

// The reading on the same scale as Voltage0 and Voltage1, before the characteristic is applied:
// raw 1000 with factor 2 and offset 0.25 gives 2000.25.
double TDevCalibrateController::CurrentVoltage(const Item& item) const {
  return item.Raw * item.ChannelFactor + item.ChannelOffset;
}

void TDevCalibrateController::PointTaken(Item& item) {
  // The raw value may well stay the same, and without this mark the next Poll would skip the item
  // and leave the value of the old characteristic in the grid.
  item.Changed = 1;
  view.AutoProgramCheckBoxEnabled = true;
}

void TDevCalibrateController::MaxButtonClick() {
  Item* item = Selected();
  if (!item || !item->Answered) return;
  item->Voltage1 = CurrentVoltage(*item);
  // The two points must differ, or the slope is lost: with Voltage0 and the reading both at
  // 2000.25, Voltage1 becomes 2001.25.
  if (item->Voltage1 == item->Voltage0) item->Voltage1 += 1.0;
  PointTaken(*item);
}

void TDevCalibrateController::MinButtonClick() {
  Item* item = Selected();
  if (!item || !item->Answered) return;
  item->Voltage0 = CurrentVoltage(*item);
  // Moves down where MaxButtonClick moves up, so in both cases point 0 ends up below point 1.
  if (item->Voltage0 == item->Voltage1) item->Voltage0 -= 1.0;
  PointTaken(*item);
}

void TDevCalibrateController::ZeroButtonClick() {
  Item* item = Selected();
  if (!item || !item->Answered) return;
  // Taken before Voltage0 is overwritten. The shift keeps the slope and makes the present reading
  // show Phys0: points 0 and 1000 at a reading of 400.25 become 400.25 and 1400.25.
  const double span = item->Voltage1 - item->Voltage0;
  item->Voltage0 = CurrentVoltage(*item);
  item->Voltage1 = item->Voltage0 + span;
  PointTaken(*item);
}

// Works from Items alone, so the logger may be closed already, but the device's inputs must still
// exist because the items point into them.
void TDevCalibrateController::ApplyCalibration() {
  for (Item& item : Items) {
    auto* analog = dynamic_cast<tAnalogIn*>(item.Input);
    if (!analog) continue;
    // An exact comparison works here because LoadDevice copied these values unchanged; they differ
    // only after a button took a point.
    if (item.Voltage0 == analog->ScaleRaw0 && item.Voltage1 == analog->ScaleRaw1) continue;
    analog->SetCharacteristic(item.Phys0, item.Voltage0, item.Phys1, item.Voltage1);
    CalibrationChanged = 1;
  }
  // The device is marked once, after all inputs are written, and not at all when no point changed.
  if (CalibrationChanged && Device) Device->SetModified();
}

}  // namespace qv
