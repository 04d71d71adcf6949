#include "model/devicerecord/device_import.h"

#include <optional>

#include "model/device/device.h"
#include "model/devicerecord/device_record.h"
#include "model/document/document_format.h"
#include "model/driver/add_device.h"
#include "model/settings/settings.h"
#include "model/tff/file_header.h"
#include "model/tff/typed_fields.h"
#include "model/ui/ui_services.h"

namespace qv {

namespace {

// What one stored device builds in memory while it is listed: its line.
constexpr uint64_t kListedDeviceMemory = 64;

bool Fail(std::string* error, const char* text) {
  if (error) *error = text;
  return false;
}

// Opens the document's root record and steps into its device array, checking the header as the
// document reader does. False for anything else, and for an empty device array, with error saying
// which. count receives the number of stored devices.
bool EnterDeviceArray(TffObject& object, uint32_t& count, std::string* error = nullptr) {
  if (!object.CheckMagic()) return Fail(error, "The file is not a document: its first bytes are wrong.");
  if (!object.ReadFormat() || !EnterRecord(object)) return Fail(error, "The document's format cannot be read.");
  if (object.FindField(DocumentField::Header)) {
    TffInfo info;
    if (!info.Read(object) || !CheckDocumentHeader(info)) {
      return Fail(error, "The document was not written by this program or by a version it can read.");
    }
  }
  if (!object.FindField(DocumentField::Devices) || !object.current ||
      object.current->ValueClass() != TffValueClass::kRecordArray)
    return Fail(error, "The document holds no devices.");
  count = object.GetElementCount();
  if (TffReadOk(object) && count == 0) return Fail(error, "The document holds no devices.");
  return (TffReadOk(object) && object.Enter()) || Fail(error, "The document's device list cannot be read.");
}

// Steps into the general record of the stored device at the cursor and over its driver Id; the Id
// is read into id when given.
bool EnterGeneralRecord(TffObject& object, std::string* id) {
  if (!object.FindField(1) || !EnterRecord(object) || !object.FindField(1)) return false;
  return id ? ReadTextValue(object, *id) : object.Skip();
}

}  // namespace

bool ListDocumentDevices(TffObject& object, PortListControl& list, std::string* error) {
  uint32_t count = 0;
  if (!EnterDeviceArray(object, count, error)) return false;
  for (uint32_t k = 0; k < count; ++k) {
    std::string id;
    const bool listed = object.Charge(kListedDeviceMemory) && EnterGeneralRecord(object, &id);
    if (listed) list.Add(std::to_string(k + 1) + ": " + id);
    if (!listed || !LeaveRecord(object)) return Fail(error, "The document's device list cannot be read.");
    object.SkipFields();  // the rest of the device record
    if (!TffReadOk(object)) return Fail(error, "The document's device list cannot be read.");
  }
  return true;
}

bool ReadImportDeviceSettings(const std::string& file_name, Document& document, int index, TreeNode* node) {
  if (index < 0) return false;
  TffObject object;
  uint32_t count = 0;
  if (!object.Open(file_name) || !EnterDeviceArray(object, count)) return false;
  if (static_cast<uint32_t>(index) >= count) return false;
  for (int k = 0;; ++k) {
    if (!EnterGeneralRecord(object, nullptr)) return false;
    if (k == index) return ReadDeviceSettings(object, document, node);
    // Devices before the chosen one are passed over whole, items and buses included.
    if (!LeaveRecord(object)) return false;
    object.SkipFields();
    if (!TffReadOk(object)) return false;
  }
}

DeviceSettingsImport::DeviceSettingsImport(Document& document, const DriverDirectory& drivers, DialogFactory dialogs)
    : document_(document), drivers_(drivers), dialogs_(std::move(dialogs)) {}

bool DeviceSettingsImport::ImportDeviceSettings(std::string* error) {
  tFileDialog dialog;
  dialog.title = kImportDialogTitle;
  dialog.filter = kImportDialogFilter;
  dialog.initial_dir = GetDirectory("Data");
  dialog.file_must_exist = true;
  if (!CurrentUserInterface().OpenFileDialog(dialog)) return false;
  const std::string file_name = dialog.file_name;
  file_name_ = file_name;

  int entry = -1;
  const int index = SelectImportDevice(file_name, entry, error);
  if (index < 0 || entry < 0 || static_cast<size_t>(entry) >= import_entries_.size()) return false;

  // The entry shown on the chosen line, whatever the device list holds by now.
  const tDeviceLinkage linkage = import_entries_[static_cast<size_t>(entry)];
  const std::string driver_id(linkage.DriverId.text(), linkage.DriverId.length());
  TreeNode* node = AddDevice(document_, drivers_, driver_id);
  if (!node) return false;
  if (tDevice* device = document_.GetDevice(node)) device->Port = linkage.Port;

  const bool ok = ReadImportDeviceSettings(file_name, document_, index, node);
  // The device was added in any case; when its stored settings could not be read it keeps its
  // driver's preset.
  document_.MarkModified();
  return ok || Fail(error, "The stored settings of the chosen device cannot be read.");
}

int DeviceSettingsImport::SelectImportDevice(const std::string& file_name, int& entry, std::string* error) {
  TffObject object;
  if (!object.Open(file_name)) {
    Fail(error, "The file cannot be read.");
    return -1;
  }
  if (!dialogs_) return -1;
  std::unique_ptr<SelectDeviceParDialog> dialog = dialogs_();
  if (!dialog) return -1;
  dialog->SetFileName(file_name);
  PortListControl& list = dialog->ListBox();
  if (!ListDocumentDevices(object, list, error)) return -1;

  int result = -1;
  list.SetItemIndex(0);
  open_dialog_ = dialog.get();
  UpdateDevicePortList();
  if (dialog->ShowModal() == SelectDeviceParDialog::kModalOk) {
    result = list.ItemIndex();
    entry = dialog->DevListBox().ItemIndex();
  }
  open_dialog_ = nullptr;
  return result;
}

void DeviceSettingsImport::UpdateDevicePortList(uint32_t reported_config) {
  PortListControl* list = open_dialog_ ? &open_dialog_->DevListBox() : nullptr;
  const int chosen = list ? list->ItemIndex() : -1;
  std::optional<tDeviceLinkage> was;
  if (chosen >= 0 && static_cast<size_t>(chosen) < import_entries_.size()) was = import_entries_[static_cast<size_t>(chosen)];
  qv::UpdateDevicePortList(document_, drivers_, device_port_, list, reported_config);
  if (!list) return;
  import_entries_.clear();
  for (size_t i = 0; i < drivers_.Lines.size() && i < drivers_.Devices.size(); ++i) {
    import_entries_.push_back(drivers_.Devices[i]);
    if (was && import_entries_.back() == *was) list->SetItemIndex(static_cast<int>(i));
  }
}

}  // namespace qv
