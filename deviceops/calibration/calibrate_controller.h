// The logic of the "Calibrate Signals" dialog: the signals of one configured device against its
// connected logger. The user sets a known quantity at a sensor and presses a button; the logger's
// live reading of the signal becomes the new characteristic point. OK writes the changed points into
// the device's analog inputs. The logger is reached through the client interface; the live values
// come from UpdateValues, which the form calls every 100 ms while the logger is open (the Polling
// hook tells it when to start and stop). The Qt form shows the view below and forwards its events.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "deviceops/readout/logger_client.h"
#include "deviceops/readout/logger_routines.h"
#include "model/device/device.h"
#include "model/driver/driver_directory.h"

namespace qv {

namespace CalibrateText {
inline constexpr char kCaption[] = "Calibrate Device";
inline constexpr char kNoSignals[] = "ERROR: No input signals defined!";
// What the user does about it, on the line after kNoSignals.
inline constexpr char kNoSignalsHelp[] =
    "Calibration takes the named inputs that the logger records: give the inputs to calibrate a name on "
    "their pages, record them in the \"Fast Cycle\" or \"Slow Cycle\" under \"Memory\", then choose "
    "Calibrate Device again.";
inline constexpr char kNoResponse[] = "ERROR: Device does not respond!";
// What the end of the device manager while the window showed the live values cut short, and what
// the user does then (ManagerEndText).
inline constexpr char kManagerEndedDuring[] = ", so the values shown are no longer live";
inline constexpr char kManagerEndedWayBack[] =
    "Close this window and choose Calibrate Device again: the device manager is started again.";
// The same when the manager ended before the window showed: it does not show then.
inline constexpr char kManagerEndedOpening[] = " while the logger was being opened for calibration";
inline constexpr char kManagerEndedOpeningWayBack[] =
    "Choose Calibrate Device again: the device manager is started again.";
inline constexpr char kSignalName[] = "Signal name";
inline constexpr char kValue[] = "Value";
inline constexpr char kUnit[] = "Unit";
// The Value cell of a signal that the logger did not give in the last exchange.
inline constexpr char kNoAnswer[] = "no answer";
}  // namespace CalibrateText

// Number text for the Value column: digits > 0 gives that many significant digits ("%#.*g"),
// otherwise -digits decimals ("%.*f"); the first '.' becomes the separator.
std::string FormatCalibrationValue(double value, int digits, char separator = '.');

class TDevCalibrateController {
 public:
  // Logger memory read for the dialog's text: two lines of 20 characters.
  static constexpr uint32_t kLoggerTextAddress = 0x5D0;
  static constexpr uint32_t kLoggerTextSize = 0x28;
  // Calibration bits of an analog input.
  static constexpr uint32_t kTwoPointDisabled = 0x1;
  static constexpr uint32_t kOffsetDisabled = 0x2;

  // One signal of the grid.
  struct Item {
    tInput* Input = nullptr;  // not owned
    uint8_t Changed = 0;      // the shown value must be recomputed
    double Factor = 1.0;      // raw value to physical value
    double Offset = 0.0;
    uint32_t Raw = 0;         // last 16-bit value received
    bool Answered = false;    // the last exchange gave this signal's value
    double Value = 0.0;       // last physical value shown
    double Voltage0 = 0.0, Voltage1 = 0.0;  // input side of the two points
    double Phys0 = 0.0, Phys1 = 0.0;        // physical side
    double ChannelFactor = 1.0;  // the logger's internal calibration of the channel
    double ChannelOffset = 0.0;
    double MinCaptionValue = 0.0;
    double MaxCaptionValue = 0.0;
    double ZeroCaptionValue = 0.0;
  };

  // What the dialog's controls show.
  struct View {
    // The grid's cells, row by row, three columns; one empty row until a device is loaded.
    std::vector<std::array<std::string, 3>> StringGrid{std::array<std::string, 3>{}};
    int FixedRows = 0;
    int Row = 0;  // the selected row
    std::string MemoGroupBox;
    std::string Memo;  // lines end with "\r\n"
    std::string MaxButton, MinButton, ZeroButton;
    bool MaxButtonEnabled = true, MinButtonEnabled = true, ZeroButtonEnabled = true;
    bool AutoProgramCheckBox = true;
    bool AutoProgramCheckBoxEnabled = false;
    bool AutoProgramCheckBoxVisible = true;
    int ModalResult = 0;
  };

  TDevCalibrateController(DriverDirectory& directory, LoggerClient& client);
  ~TDevCalibrateController();
  TDevCalibrateController(const TDevCalibrateController&) = delete;
  TDevCalibrateController& operator=(const TDevCalibrateController&) = delete;

  // Prepares the dialog for the device: its signals, the logger connection, the logger's text and
  // channel table. The grid keeps its single row when there is nothing to calibrate, the logger
  // does not answer or the device manager ended meanwhile (after the message box).
  void LoadDevice(tDevice& device);
  // Closes the logger and stops the polling; safe to call twice.
  void CloseDevice();
  // Writes the changed points into the device's analog inputs.
  void ApplyCalibration();
  // One exchange with the logger and the refresh of the Value column. A signal the exchange did not
  // give (the logger went silent or was pulled) shows "no answer", and its buttons are disabled
  // until it answers again: a point is never taken from a reading the logger no longer confirms. A
  // device manager that ended under it stops the polling, leaves the logger closed and says so once.
  void UpdateValues();

  void StringGridClick();
  void MaxButtonClick();
  void MinButtonClick();
  void ZeroButtonClick();
  void Button4Click() { view.ModalResult = 1; }
  void Button6Click() { view.ModalResult = 2; }

  // The signals LoadDevice takes: named, used, and on a channel of 0x60 or above unless the device
  // is of the driver "F6B".
  static std::vector<tInput*> CalibrationSignals(const tDevice& device);
  // False when no input of the device has a name, so that nothing can be calibrated whatever
  // programming records; the device's list of inputs is brought up to date first.
  static bool HasNamedInput(tDevice& device);
  // The error that there is nothing to calibrate, with what the user does about it.
  static void ShowNoSignals();

  // Told true once the logger is open and its first values are read (poll UpdateValues from now on),
  // and false when it closed.
  std::function<void(bool running)> Polling;
  // The decimal separator of the numbers shown.
  char DecimalSeparator = '.';

  View view;
  std::vector<Item> Items;
  std::string Request;  // per item: its channel, 0xF6
  SimpleVector<tCalItem> ChannelTable;
  uint32_t DeviceHandle = 0;
  uint8_t CalibrationChanged = 0;
  tDevice* Device = nullptr;  // not owned

 private:
  bool OpenDevice();
  // UpdateValues, naming an end of the manager with these texts.
  void Poll(const char* ended_during, const char* ended_way_back);
  // The manager ended under the open logger: its handle went with it and is never used again.
  void DropEndedHandle();
  void ShowManagerEnd(const char* during, const char* way_back);
  Item* Selected();
  // The three buttons for the selected signal: analog, its calibration allowed, and answering.
  void EnableButtons();
  double CurrentVoltage(const Item& item) const;
  // Enables the check box that programs the device again, after a button took a point.
  void PointTaken(Item& item);
  std::string NumberText(double value) const;

  DriverDirectory& directory_;
  LoggerClient& client_;
};

}  // namespace qv
