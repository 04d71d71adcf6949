#include "deviceops/readout/read_measurement_controller.h"

#include <algorithm>
#include <cstring>

#include "model/settings/settings.h"
#include "platform/byte_order.h"

namespace qv {

TDevReadMeasurementController::TDevReadMeasurementController(DriverDirectory& directory, LoggerClient& client)
    : directory_(directory), client_(client) {}

TDevReadMeasurementController::~TDevReadMeasurementController() {
  CloseDevice();
  FormDestroy();
}

void TDevReadMeasurementController::FormCreate() {
  DialogState = -1;
  DeviceHandle = 0;
  UpdateDeviceList();
  directory_.NotifyTarget = [this] { UpdateDeviceList(); };
  registered_ = true;
}

void TDevReadMeasurementController::FormDestroy() {
  if (!registered_) return;
  directory_.NotifyTarget = nullptr;
  registered_ = false;
}

void TDevReadMeasurementController::SetDialogState(int state) {
  switch (state) {
    case 0:
    case 1:
      view.UpdateButton = state == 1;
      view.ReadButton = false;
      view.ClearButton = false;
      view.NotebookPage = "Empty";
      view.OneFileCheckBoxVisible = false;
      break;
    case 2:
    case 3:
      view.UpdateButton = true;
      view.ReadButton = state == 3;
      view.ClearButton = state == 3 && (Description.StateFlags & LoggerMemory::kStateErased) == 0;
      view.NotebookPage = "Info";
      view.OneFileCheckBoxVisible = Description.BlockHeader.BlockMode != 0;
      break;
    default:
      break;
  }
  DialogState = state;
}

void TDevReadMeasurementController::UpdateDeviceList() {
  CloseDevice();
  SetDialogState(0);
  view.DeviceListBox.clear();
  TypeText.clear();
  PortName.clear();
  const SimpleVector<tDeviceLinkage>& devices = directory_.Devices;
  for (size_t i = 0; i < devices.size(); ++i) {
    if (devices[i].Port.empty()) break;
    if (i == 0) {
      TypeText = devices[i].DriverId.text();
      PortName = devices[i].Port.text();
    }
    view.DeviceListBox.push_back(i < directory_.Lines.size() ? directory_.Lines[i] : std::string());
  }
  view.ItemIndex = -1;
  if (!view.DeviceListBox.empty()) {
    view.ItemIndex = 0;
    DeviceListBoxClick();
  }
}

void TDevReadMeasurementController::DeviceListBoxClick() {
  if (DialogState < 1) SetDialogState(1);
  TypeText.clear();
  PortName.clear();
  const SimpleVector<tDeviceLinkage>& devices = directory_.Devices;
  if (static_cast<unsigned>(view.ItemIndex) < devices.size()) {
    TypeText = devices[static_cast<size_t>(view.ItemIndex)].DriverId.text();
    PortName = devices[static_cast<size_t>(view.ItemIndex)].Port.text();
  }
  UpdateButtonClick();
}

void TDevReadMeasurementController::UpdateButtonClick() {
  const std::string memtest = ReadSettingString("Options", "Memtest");
  if (!memtest.empty() && view.Comment.compare(0, memtest.size(), memtest) == 0) {
    if (RunMemoryTest) RunMemoryTest();
    return;
  }
  Description.DescriptionValid = 0;
  Description.MeasurementPresent = 0;
  if (OpenDevice()) {
    ReadMemoryDescription(DeviceHandle);
    CloseDevice();
  }
  if (Description.DescriptionValid && Description.MeasurementPresent) {
    SetDialogState(3);
  } else if (Description.DescriptionValid) {
    SetDialogState(2);
  } else {
    SetDialogState(1);
  }
}

uint16_t TDevReadMeasurementController::Version() const {
  return LoadLE16(LoggerIdentity.data() + kIdentityVersionOffset);
}

bool TDevReadMeasurementController::OpenDevice() {
  if (DeviceHandle != 0) CloseDevice();
  if (TypeText.starts_with("MX40R")) {
    MX40P = 0;
    MX40RS = TypeText.starts_with("MX40RS") ? 1 : 0;
  } else if (TypeText.starts_with("MX40P")) {
    MX40P = 1;
    MX40RS = 0;
  } else {
    return false;
  }
  const std::span<const tF6DeviceInfo> table = client_.DeviceTable();
  size_t index = 0;
  while (index < table.size() && table[index].PortName() != PortName) ++index;
  if (index == table.size()) return false;
  if (std::memcmp(table[index].bytes.data(), "F6B", 3) != 0) return false;
  DeviceHandle = client_.DevOpen(static_cast<uint32_t>(index));
  if (DeviceHandle == 0) return false;
  client_.DevF6PutDword(DeviceHandle, "SY", 1);
  std::string record;
  if (!client_.DevReadInfo(DeviceHandle, record) && !client_.DevReadInfo(DeviceHandle, record)) record.clear();
  LoggerIdentity.fill(0);
  LoggerName.clear();
  // The record is 493 bytes; a shorter one is taken as far as it goes, the rest stays zero.
  if (!record.empty()) {
    std::memcpy(LoggerIdentity.data(), record.data(), std::min(record.size(), kIdentitySize));
    const char* name = reinterpret_cast<const char*>(LoggerIdentity.data() + kIdentityNameOffset);
    LoggerName.assign(name, strnlen(name, kIdentitySize - kIdentityNameOffset));
  }
  if (LoggerName != TypeText) CloseDevice();
  return DeviceHandle != 0;
}

void TDevReadMeasurementController::CloseDevice() {
  if (DeviceHandle == 0) return;
  client_.DevF6PutDword(DeviceHandle, "SY", 0);
  client_.DevClose(DeviceHandle);
  DeviceHandle = 0;
}

void TDevReadMeasurementController::ReadMemoryDescription(uint32_t handle) {
  tLoggerModel model;
  model.MX40P = MX40P != 0;
  model.MX40RS = MX40RS != 0;
  model.Version = Version();
  tMemoryDescriptionOptions options;
  options.RescueTimestamps = ReadSettingInteger("Options", "", "RescueTimestamps", 0) != 0;
  qv::ReadMemoryDescription(client_, handle, model, options, Description);
}

bool TDevReadMeasurementController::SaveMeasurement(const MX40BlockData2* first, uint32_t count,
                                                   const std::vector<std::string>& names, bool run_script) {
  tSaveMeasurementRequest request;
  request.Client = &client_;
  request.Handle = DeviceHandle;
  request.MX40P = MX40P != 0;
  request.Source.Description = &Description;
  request.Source.Comment = view.Comment;
  request.Source.OneFile = OneFile;
  request.Source.SavedTime = SavedTime;
  request.First = first;
  request.Count = count;
  request.Names = names;
  request.RunScript = run_script;
  request.ScriptRunner = ScriptRunner;
  return SaveLoggerMeasurement(request);
}

}  // namespace qv
