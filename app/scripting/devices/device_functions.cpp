#include "app/scripting/devices/device_functions.h"

#include <algorithm>

#include "app/scripting/host_module.h"
#include "deviceops/readout/read_measurement_controller.h"
#include "model/device/device.h"
#include "model/document/document.h"
#include "platform/day_count_date.h"

namespace qv::app {
namespace {

ScriptDeviceHost*& InstalledHost() {
  static ScriptDeviceHost* host = nullptr;
  return host;
}

// The device node of the active document at the index in argument 0; null without a document or
// for an index outside the device list (negative indexes included).
TreeNode* DeviceNodeAt(HostCall& call) {
  ScriptDeviceHost* host = InstalledHost();
  Document* document = host ? host->ActiveDocument() : nullptr;
  if (!document) return nullptr;
  std::vector<TreeNode*> nodes = DocumentDeviceNodes(*document);
  uint32_t index = call.Index(0);
  return index < nodes.size() ? nodes[index] : nullptr;
}

tDevice* DeviceAt(HostCall& call) {
  TreeNode* node = DeviceNodeAt(call);
  return node ? dynamic_cast<tDevice*>(node->Data()) : nullptr;
}

std::string Text(const tSimpleString& s) { return std::string(s.text(), s.length()); }

// Whether the logger reports several memory blocks (sub-measurements), as the dialog's own Save
// command decides it.
bool SeveralBlocks(const TDevReadMeasurementController& c) { return c.Description.BlockHeader.BlockMode != 0; }

// 12: the number of devices of the active document.
void DeviceCount(HostCall& call) {
  ScriptDeviceHost* host = InstalledHost();
  Document* document = host ? host->ActiveDocument() : nullptr;
  if (document) call.SetNumber(static_cast<double>(DocumentDeviceNodes(*document).size()));
}

// 13: programs device d unconditionally; 1 on success.
void ProgramDevice(HostCall& call) {
  if (TreeNode* node = DeviceNodeAt(call)) call.SetNumber(InstalledHost()->ProgramDevice(node) ? 1 : 0);
}

// 14: calibrates device d; 1 when the calibration was confirmed.
void CalibrateDevice(HostCall& call) {
  if (TreeNode* node = DeviceNodeAt(call))
    call.SetNumber(InstalledHost()->CalibrateDevice(node, call.Flag(1)) ? 1 : 0);
}

// 15: device d's port name; a second argument then sets it (the result is the name before).
void DevicePort(HostCall& call) {
  tDevice* device = DeviceAt(call);
  if (!device) return;
  call.SetText(Text(device->Port));
  if (call.Has(1)) {
    const std::string port = call.Text(1);
    device->Port = tSimpleString(port.data(), static_cast<uint32_t>(port.size()));
  }
}

// 16: device d's flag "Activate &unused input signals" (0 or 1); a second argument then sets it (the
// result is the flag before).
void ActivateUnusedInputs(HostCall& call) {
  tDevice* device = DeviceAt(call);
  if (!device) return;
  call.SetNumber(device->ActivateUnusedInput != 0 ? 1 : 0);
  const uint8_t flag = call.Flag(1) ? 1 : 0;
  if (!call.Has(1) || flag == device->ActivateUnusedInput) return;
  // A setting the logger needs, as on the device page: the device is to be programmed again and
  // its document is modified.
  device->ActivateUnusedInput = flag;
  device->SetModified();
}

// 26: device d's driver identifier.
void DeviceDriver(HostCall& call) {
  if (tDevice* device = DeviceAt(call)) call.SetText(Text(device->Id));
}

// 27: a new read-out dialog, not shown; its handle, 0 when none could be made.
void CreateReadOut(HostCall& call) {
  ScriptDeviceHost* host = InstalledHost();
  call.SetHandle(host ? host->CreateReadOutDialog() : static_cast<ScriptReadOutDialog*>(nullptr));
}

// 28: destroys the dialog of a live handle; any other number does nothing.
void DestroyReadOut(HostCall& call) {
  ScriptReadOutDialog* dialog = call.Handle<ScriptReadOutDialog>(0);
  ScriptDeviceHost* host = InstalledHost();
  if (!dialog || !host) return;
  ScriptHandles().Forget(dialog);
  host->DestroyReadOutDialog(dialog);
}

// 29: [entry text, sub-measurements, memory use %, recorded bytes, 0, stored settings block] of list
// entry i, which becomes the selected one; the default array for an entry that is not in the list.
void LoggerInformation(HostCall& call) {
  ScriptReadOutDialog* dialog = call.Handle<ScriptReadOutDialog>(0);
  if (!dialog) return;
  TDevReadMeasurementController& c = dialog->Controller();
  const uint32_t index = call.Index(1);
  if (index >= c.view.DeviceListBox.size()) return;
  if (c.view.ItemIndex != static_cast<int>(index)) {
    c.view.ItemIndex = static_cast<int>(index);
    c.DeviceListBoxClick();
    dialog->ShowState();
  }
  // The click handler may have refilled the list.
  if (index >= c.view.DeviceListBox.size()) return;
  std::vector<ScriptValue> info = {ScriptValue(c.view.DeviceListBox[index]), ScriptValue(0.0), ScriptValue(0.0),
                                   ScriptValue(0.0), ScriptValue(0.0), ScriptValue(std::string_view())};
  const tLoggerMemoryDescription& d = c.Description;
  if (d.DescriptionValid) {
    info[1] = ScriptValue(SeveralBlocks(c) ? static_cast<double>(d.Blocks.size()) : 1.0);
    info[2] = ScriptValue(static_cast<double>(std::min<uint32_t>(d.FillPercentage, 100)));
    info[3] = ScriptValue(static_cast<double>(d.UsedBytes));
    if (c.OpenDevice()) {
      std::string block;
      if (dialog->Client().DevF6ReadBlock(c.DeviceHandle, d.ParameterDocumentAddress, d.ParameterDocumentLength,
                                          block))
        info[5] = ScriptValue(block);
      c.CloseDevice();
    }
  }
  call.SetValue(ScriptValue::Array(info));
}

// 30: saves the selected logger's measurement under the names without further questions and marks
// it saved in the logger; 1 on success.
void SaveLoggerMeasurement(HostCall& call) {
  ScriptReadOutDialog* dialog = call.Handle<ScriptReadOutDialog>(0);
  if (!dialog) return;
  const ScriptValue names(call.Argument(1));
  TDevReadMeasurementController& c = dialog->Controller();
  if (!c.Description.DescriptionValid) return;
  c.SavedTime = c.Hooks.Now ? c.Hooks.Now() : LocalNowDayCount();
  if (!c.OpenDevice()) return;
  const bool several = SeveralBlocks(c);
  const uint32_t count = several ? static_cast<uint32_t>(c.Description.Blocks.size()) : 1;
  ReadOutTargets targets = ReadOutTargetNames(names.get(), several, count);
  c.OneFile = targets.one_file;
  c.view.OneFileCheckBox = targets.one_file;
  const MX40BlockData2* first = several ? c.Description.Blocks.data() : &c.Description.WholeMemory;
  const bool saved = c.SaveMeasurement(first, count, targets.names, false);
  if (saved) c.WriteMeasurementState(c.Description.StateFlags | LoggerMemory::kStateSaved);
  c.CloseDevice();
  dialog->ShowState();
  call.SetNumber(saved ? 1 : 0);
}

}  // namespace

std::vector<TreeNode*> DocumentDeviceNodes(const Document& document) {
  std::vector<TreeNode*> nodes;
  TreeNode* root = document.DevicesRoot();
  if (!root) return nodes;
  for (size_t i = 0; i < root->ChildCount(); ++i) {
    TreeNode* child = root->Child(i);
    if (child && dynamic_cast<tDevice*>(child->Data())) nodes.push_back(child);
  }
  return nodes;
}

ReadOutTargets ReadOutTargetNames(const pcVariable* names, bool several, uint32_t count) {
  ReadOutTargets targets;
  const bool text = names->tag == pcString;
  if (!several) {
    targets.names.push_back(text ? ScriptText(names)
                                 : pcbVariableGetSize(names) > 0 ? ScriptText(pcbVariableGetConstElt(names, 0))
                                                                 : std::string());
    return targets;
  }
  if (text) {
    targets.names.push_back(ScriptText(names));
    return targets;
  }
  targets.one_file = false;
  const uint32_t given = pcbVariableGetSize(names);
  for (uint32_t i = 0; i < count; ++i)
    targets.names.push_back(i < given ? ScriptText(pcbVariableGetConstElt(names, i)) : std::string());
  return targets;
}

ScriptDeviceHost* SetScriptDeviceHost(ScriptDeviceHost* host) {
  ScriptDeviceHost* previous = InstalledHost();
  InstalledHost() = host;
  return previous;
}

void InstallDeviceFunctions() {
  SetHostFunction(kHostDeviceCount, DeviceCount);
  SetHostFunction(kHostProgramDevice, ProgramDevice);
  SetHostFunction(kHostCalibrateDevice, CalibrateDevice);
  SetHostFunction(kHostDevicePort, DevicePort);
  SetHostFunction(kHostActivateUnusedInputs, ActivateUnusedInputs);
  SetHostFunction(kHostDeviceDriver, DeviceDriver);
  SetHostFunction(kHostCreateReadOut, CreateReadOut);
  SetHostFunction(kHostDestroyReadOut, DestroyReadOut);
  SetHostFunction(kHostLoggerInformation, LoggerInformation);
  SetHostFunction(kHostSaveLoggerMeasurement, SaveLoggerMeasurement);
}

}  // namespace qv::app
