// Importing the device settings stored in another ".krx" document: the user picks the document, one
// of its stored devices and an entry of the add-device dialog's device list ("Import as"); a new
// device is added for that entry's driver on that entry's port, and the stored settings are laid
// over its driver preset. The stored driver Id is only shown, so settings can be carried over to
// another model.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/document/document.h"
#include "model/driver/device_port_list.h"
#include "model/driver/driver_directory.h"
#include "model/tff/tagged_file.h"

namespace qv {

// The selection dialog "Import Parameter Set" as the import sees it. Its "OK" ends it with 1 only
// when both lists have a selected line, "Cancel" with 2.
class SelectDeviceParDialog {
 public:
  static constexpr int32_t kModalOk = 1;
  static constexpr int32_t kModalCancel = 2;

  virtual ~SelectDeviceParDialog() = default;
  // The label that shows the chosen document.
  virtual void SetFileName(const std::string& file_name) = 0;
  // The stored devices.
  virtual PortListControl& ListBox() = 0;
  // The add-device dialog's device entries.
  virtual PortListControl& DevListBox() = 0;
  // Shows the dialog modally and returns how it ended.
  virtual int32_t ShowModal() = 0;
};

// Texts of the import's file dialog.
inline constexpr const char* kImportDialogTitle = "Import Device Settings";
inline constexpr const char* kImportDialogFilter = "KORAX Files|*.krx|All Files|*.*";

// Fills list with one line per stored device of the document open in object: its running number
// from 1, ": " and its driver Id. False for a file that is not a document of a readable version, a
// document without devices, or a device record without its driver Id; error says which.
bool ListDocumentDevices(TffObject& object, PortListControl& list, std::string* error = nullptr);

// Reads the settings of stored device index (from 0) of the file into the device of node, which was
// just added. False when the file cannot be read, holds fewer devices, or the record is damaged.
bool ReadImportDeviceSettings(const std::string& file_name, Document& document, int index, TreeNode* node);

// The import command of one document window, which keeps the pointer to the open selection dialog
// so that a change of the device manager's devices refills its "Import as" list.
class DeviceSettingsImport {
 public:
  using DialogFactory = std::function<std::unique_ptr<SelectDeviceParDialog>()>;

  // drivers is the add-device dialog's directory; both must outlive the import.
  DeviceSettingsImport(Document& document, const DriverDirectory& drivers, DialogFactory dialogs);

  // The window's device-page port box, which a refresh fills as well; null for none.
  void SetDevicePortControl(PortListControl* device_port) { device_port_ = device_port; }

  // The command: file dialog in the "Data" folder, selection, new device, stored settings. The
  // document is marked modified once the device was added, also when its settings cannot be read.
  // False after a cancel, for a file without devices, when no device can be added, or when the
  // stored settings cannot be read; error then says why, except after a cancel.
  bool ImportDeviceSettings(std::string* error = nullptr);

  // Shows the selection for the file; the chosen stored device (from 0) and in entry the chosen line
  // of "Import as", or -1 (file unreadable, no devices, cancelled); error says why the file lists
  // no device.
  int SelectImportDevice(const std::string& file_name, int& entry, std::string* error = nullptr);

  // The window's refresh after the device manager reported a change (UpdateDevicePortList of
  // model/driver/device_port_list.h), including the open selection dialog's list. The line chosen
  // in "Import as" stays chosen where its entry (driver and port) is still listed. reported_config:
  // the configuration handle of the manager's notification, 0 for none.
  void UpdateDevicePortList(uint32_t reported_config = 0);

  // The open selection dialog, or null.
  SelectDeviceParDialog* OpenDialog() const { return open_dialog_; }
  // The file chosen in the file dialog; empty before.
  const std::string& FileName() const { return file_name_; }

 private:
  Document& document_;
  const DriverDirectory& drivers_;
  DialogFactory dialogs_;
  PortListControl* device_port_ = nullptr;
  SelectDeviceParDialog* open_dialog_ = nullptr;
  // The entries of the "Import as" lines shown, in their order: what a chosen line stands for.
  std::vector<tDeviceLinkage> import_entries_;
  std::string file_name_;
};

}  // namespace qv
