// The logic of the "Save Measurement" dialog that chooses and connects a logger: the logger list
// taken from the add-device dialog's device list, the selection, the Update command, the dialog
// state that decides which buttons and which page are available, and opening and closing a logger
// through the client. The Qt form shows the view state below and forwards its events here.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "deviceops/readout/logger_client.h"
#include "deviceops/readout/memory_description.h"
#include "deviceops/readout/save_measurement.h"
#include "model/driver/driver_directory.h"

namespace qv {

class TDevReadMeasurementController {
 public:
  static constexpr size_t kIdentitySize = tF6DeviceInfo::kIdentitySize;
  static constexpr size_t kIdentityNameOffset = 10;
  static constexpr size_t kIdentityVersionOffset = 240;

  // What the dialog's controls show.
  struct View {
    std::vector<std::string> DeviceListBox;
    int ItemIndex = -1;
    bool UpdateButton = false;
    bool ReadButton = false;
    bool ClearButton = false;
    std::string NotebookPage = "Empty";  // "Empty" or "Info"
    bool OneFileCheckBoxVisible = false;
    std::string Comment;
    int ModalResult = 0;
  };

  TDevReadMeasurementController(DriverDirectory& directory, LoggerClient& client);
  ~TDevReadMeasurementController();
  TDevReadMeasurementController(const TDevReadMeasurementController&) = delete;
  TDevReadMeasurementController& operator=(const TDevReadMeasurementController&) = delete;

  // Lists the loggers and registers with the add-device list for its changes.
  void FormCreate();
  // Removes the registration.
  void FormDestroy();
  void UpdateDeviceList();
  void DeviceListBoxClick();
  void UpdateButtonClick();
  void Button3Click() { view.ModalResult = 2; }
  // States 0 (no logger listed) to 3 (measurement present); other values change no control.
  void SetDialogState(int state);
  // Opens the selected logger and gives it "SY" = 1; false, silently, on any fault.
  bool OpenDevice();
  // Gives the logger "SY" = 0 and releases the handle; nothing when none is open.
  void CloseDevice();
  // Reads the memory description through the open handle and fills the "Info" page.
  void ReadMemoryDescription(uint32_t handle);

  // Saves the records from first (count consecutive block records, or the whole-memory record) of
  // the description through the open handle as documents under the names (SaveLoggerMeasurement),
  // with the comment, the one-file flag and the saved time below; true when every step succeeded.
  bool SaveMeasurement(const MX40BlockData2* first, uint32_t count, const std::vector<std::string>& names,
                       bool run_script);
  // The state of "OneFileCheckBox" and the moment the Save command started, set by that command.
  bool OneFile = false;
  double SavedTime = 0.0;
  // Runs the "ReadMeasurement" script on a saved document (the program's script host).
  ReadMeasurementScriptRunner ScriptRunner;

  // The logger memory test, run by Update when the comment begins with the "Memtest" setting.
  std::function<void()> RunMemoryTest;

  View view;
  int DialogState = -1;
  uint32_t DeviceHandle = 0;
  std::string TypeText;
  std::string PortName;
  std::array<uint8_t, kIdentitySize> LoggerIdentity{};
  std::string LoggerName;
  uint8_t MX40P = 0;
  uint8_t MX40RS = 0;
  tLoggerMemoryDescription Description;

  uint16_t Version() const;

 private:
  DriverDirectory& directory_;
  LoggerClient& client_;
  bool registered_ = false;
};

}  // namespace qv
