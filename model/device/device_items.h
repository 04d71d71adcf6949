// The items of a device: inputs (every signal the device measures or derives) and outputs (every
// use of a signal: hardware outputs, display, triggers, CAN frames, recording lists, operands).
//
// Items refer to each other by user name. The plain pointers between them (an output's source
// input, a table signal's owner, an input's tree node) are never owned and are valid only until the
// device's item lists change.
//
// Items live by value in their device's containers and are always destroyed as their own class; the
// leaf classes are final, and tOutput, also used plainly, has a virtual destructor.
#pragma once

#include <cstdint>
#include <vector>

#include "model/base/scaled_factor.h"
#include "model/base/simple_vector.h"
#include "model/can/can_description.h"
#include "tool/simple_string.h"

namespace qv {

class TreeNode;
class tDevice;
class tInput;

// ---- outputs ------------------------------------------------------------------------------------

struct tOutputData {
  uint8_t Reserved = 0;  // cleared at creation, carried unchanged
  tSimpleString Source;  // user name of the source input; empty: no source
};

// Also used plainly as a signal reference: recording lists, signal groups, calculation operands.
class tOutput : public tOutputData {
 public:
  tOutput() = default;
  tOutput(const tOutput&) = default;
  tOutput(tOutput&&) = default;
  tOutput& operator=(const tOutput&) = default;
  tOutput& operator=(tOutput&&) = default;
  virtual ~tOutput() = default;

  virtual void Update() {}

  tSimpleString Label;  // "AO", "DO", "LO", "PO", "D" or "T" followed by numbers
  uint32_t TypeCode = 0;  // 1 analog, 2 digital, 3 display item, 6 port, 9 logic output
  uint32_t Position = 0;  // index in its list
  tInput* SourceInput = nullptr;  // found by channel assignment; not owned
};

struct tAnalogOutUserData {
  uint32_t Reserved = 0;
  uint32_t UnitType = 0;  // 0 "V", 1 "%"
  double Phys0 = 0.0, Volt0 = 0.0, Phys1 = 0.0, Volt1 = 0.0;
};

class tAnalogOut : public tOutput, public tAnalogOutUserData {
 public:
  uint32_t Channel = 0;
  double ConverterRaw0 = 0.0, ConverterRaw1 = 0.0, ConverterVolt0 = 0.0, ConverterVolt1 = 0.0;
  double VoltMin = 0.0, VoltMax = 0.0;
};

struct tDigitalOutUserData {
  uint32_t Reserved = 0;
  double Phys0 = 0.0, Freq0 = 0.0, Phys1 = 0.0, Freq1 = 0.0, MinFreq = 0.0, MaxFreq = 0.0;
};

class tDigitalOut : public tOutput, public tDigitalOutUserData {
 public:
  uint32_t Reserved2 = 0;
  double Freq0Min = 0.0;  // lower limit of Freq0
  double Freq1Max = 0.0;  // upper limit of Freq1
};

struct tLogicOutUserData {
  int32_t AddrLow = -1;  // -1: none chosen
  int32_t AddrHigh = -1;
};

class tLogicOut : public tOutput, public tLogicOutUserData {
 public:
  // Fields 1 and 2 of the driver description's line for the output; carried unchanged.
  uint32_t DriverValue1 = 0;
  uint32_t DriverValue2 = 0;
};

struct tPortOutUserData {
  uint32_t Reserved = 0;
  uint32_t UnitType = 0;  // 0 "V", 1 "%"
  double Phys0 = 0.0, Volt0 = 0.0, Phys1 = 0.0, Volt1 = 0.0;
};

class tPortOut : public tOutput, public tPortOutUserData {
 public:
  uint32_t Channel = 0;
  double ConverterRaw0 = 0.0, ConverterRaw1 = 0.0, ConverterVolt0 = 0.0, ConverterVolt1 = 0.0;
  double VoltMin = 0.0, VoltMax = 0.0;
  double Extra1 = 0.0, Extra2 = 0.0;  // carried unchanged
  tSimpleString UnitText;
};

struct tDisplayItemUserData {
  uint32_t Mode = 0;    // index into the display's mode list; 1 shows Text
  tSimpleString Text;
  int32_t Digits = 0;   // -1 "auto", 0 "none", 1 to 5 decimals
};

class tDisplayItem : public tOutput, public tDisplayItemUserData {};

class tTriggerItem : public tOutput {
 public:
  // 0 none; 1 "Start, if S >= T", 2 "Start, if S <= T", 3 "Stop, if S >= T", 4 "Stop, if S <= T".
  uint32_t Condition = 0;
  double Threshold = 0.0;
};

// A signal sent in a transmitted CAN or LIN frame.
class tCANOut final : public tOutput {
 public:
  // The source's physical value and the CAN signal's physical value at two points.
  double Phys0 = 0.0, Ref0 = 0.0, Phys1 = 0.0, Ref1 = 0.0;
  tCanDataChan Signal;
};

// ---- inputs -------------------------------------------------------------------------------------

// Signal kinds (tInput::TypeCode).
namespace InputType {
constexpr uint32_t Timer = 1;
constexpr uint32_t Analog = 2;
constexpr uint32_t Digital = 3;
constexpr uint32_t Serial = 4;
constexpr uint32_t CANSignal = 5;
constexpr uint32_t Calculated = 6;
constexpr uint32_t Table = 8;
constexpr uint32_t Logic = 9;
constexpr uint32_t MpxCode = 10;
constexpr uint32_t MpxAnalog = 11;
constexpr uint32_t FrameCounter = 12;
constexpr uint32_t GPS = 13;
}  // namespace InputType

struct tInputUserData {
  tSimpleString Name;  // user name; empty: unnamed, neither offered as a source nor found by name
  tSimpleString Note1;
  uint32_t Marker = 0;  // 1 for inputs made from a driver description
  // The active characteristic: raw ScaleRaw0 means ScalePhys0, raw ScaleRaw1 means ScalePhys1.
  double ScaleRaw0 = 0.0, ScalePhys0 = 0.0, ScaleRaw1 = 1.0, ScalePhys1 = 1.0;
  tSimpleString Note2;
  tSimpleString Unit;
  // What a raw value means in the input's reference quantity (volts, hertz, seconds, table values).
  double RefRaw0 = 0.0, RefValue0 = 0.0, RefRaw1 = 1.0, RefValue1 = 1.0;
  tSimpleString RefUnit;
  double Range0 = 0.0, Range100 = 65535.0;  // physical values shown as 0 % and 100 %
  tSimpleString Note3;
};

class tInput : public tInputUserData {
 public:
  // Recomputes the derived fields from the item's own settings.
  virtual void Update() {}
  // Takes two measured points of a linear characteristic (used by calibration).
  virtual void SetCharacteristic(double phys0, double raw0, double phys1, double raw1) {
    (void)phys0, (void)raw0, (void)phys1, (void)raw1;
  }

  tSimpleString Label;  // "AI1", "DI2", "AI1.3", "MpxCode", "F4", ...
  uint32_t Channel = 0;   // channel in the device's data; 0: none
  uint32_t TypeCode = 0;  // InputType
  uint32_t Position = 0;  // index in its list
  qv::TreeNode* TreeNode = nullptr;  // not owned
  tDevice* Device = nullptr;  // set for the device's analog inputs only
  uint8_t Used = 0;           // recorded, as decided by channel assignment
};

// map(v; a0 -> b0, a1 -> b1); v itself when a0 and a1 are equal.
double MapLinear(double v, double a0, double b0, double a1, double b1);

class tTimerIn : public tInput {
 public:
  void Update() override;

  tScaledFactor TimeBase;  // seconds per count
};

struct tTablePair {
  double x = 0.0;
  double y = 0.0;
};

// A characteristic-curve table assigned to an analog input.
struct tTableData {
  tSimpleString TableName;  // empty: no table
  tSimpleString TableText1;
  tSimpleString TableXUnit;
  std::vector<tTablePair> Points;  // x ascending
  double TableScale1[4] = {};
  double TableScale2[4] = {};  // x0, y0, x1, y1
  double TableRange[2] = {};
  uint32_t Value1 = 0, Value2 = 0;  // carried unchanged
};

class tAnalogIn;

// The signal that an analog input's table derives from it.
class tAnalogTableIn : public tInput {
 public:
  tAnalogIn* Owner = nullptr;
};

struct tAnalogInUserData {
  uint32_t Reserved = 0;
  double Phys0 = 0.0, Volt0 = 0.0, Phys1 = 0.0, Volt1 = 0.0;  // the sensor at two points
  uint32_t CalibrationOptions = 0;  // bit 1 two-point, bit 2 offset calibration disabled
  tTableData Table;
  tSimpleString TableSignalName;  // name template of the table signal ("<src>")
  tSimpleString TableUnit;
  double TablePhys0 = 0.0, TableBit0 = 0.0, TablePhys1 = 0.0, TableBit1 = 0.0;
  double TableRange0 = 0.0, TableRange100 = 0.0;
  uint8_t MpxSignal = 0;  // the channel carries multiplexed sub-inputs
  uint8_t MpxAutoCalc = 0;
  uint8_t MpxOverlayChannel = 0;
  double MpxSettlingTime = 0.0;
};

class tAnalogIn : public tInput, public tAnalogInUserData {
 public:
  tAnalogIn();
  // The table signal points back at its owner, so an analog input stays where it was made.
  tAnalogIn(const tAnalogIn&) = delete;
  tAnalogIn& operator=(const tAnalogIn&) = delete;

  void Update() override;
  void SetCharacteristic(double phys0, double raw0, double phys1, double raw1) override;

  // Raw converter value and voltage at two points, from the driver.
  double ConverterRaw0 = 0.0, ConverterVolt0 = 0.0, ConverterRaw1 = 0.0, ConverterVolt1 = 0.0;
  tAnalogTableIn TableInput;

 private:
  void UpdateTableInput();
  void UpdateMpxNodes();
};

struct tDigitalInUserData {
  // 0 "Frequency Signal", 1 "Switch", 2 "Quadrature Signal", 3 "Pulse Duration Signal",
  // 4 "Up-Down Counter".
  uint32_t Mode = 0;
  double Phys0 = 0.0, Freq0 = 0.0, Phys1 = 0.0, Freq1 = 0.0;
  double CountFactor = 0.0;  // derived by Update
  double Pulses = 0.0;
  double Resolution = 0.0;
  double Circumference = 0.0;
  double Prescale = 0.0;
  double Filter = 0.0;
  double DynamicLevel = 0.0;
  uint32_t FreqUnit = 0;  // 0 "Hz", 1 "rpm", 2 "kph", 3 "m/s"
  // The counted edge: 1 the rising edge, 2 the falling one (as device creation and the parameter
  // file read it).
  uint32_t FallingEdge = 0;
  double PulseResolution = 0.0;
  int32_t PulseUnit = 0;  // decimal exponent of the pulse-duration unit: -9, -6, -3 or 0
  uint32_t HighLevel = 0;
  uint32_t ErrorValue = 0;
};

class tDigitalIn : public tInput, public tDigitalInUserData {
 public:
  void Update() override;

  uint32_t DriverChannel = 0;  // the channel the driver announces
  uint32_t ErrorValueMax = 0;
  double PulseResolutionBase = 0.0;
  SimpleVector<unsigned int> ResolutionSteps;
};

struct tLogicInUserData {
  int32_t AddrLow = -1;  // -1: none chosen
  int32_t AddrHigh = -1;
};

class tLogicIn : public tInput, public tLogicInUserData {
 public:
  // Fields 1 and 2 of the driver description's line for the input; carried unchanged.
  uint32_t DriverValue1 = 0;
  uint32_t DriverValue2 = 0;
};

struct tRS232InUserData {
  uint32_t Reserved = 0;
  double Phys0 = 0.0, Bit0 = 0.0, Phys1 = 0.0, Bit1 = 0.0;
  uint32_t Address = 0;  // position of the value in the serial record (stored as 16 bits)
};

class tRS232In : public tInput, public tRS232InUserData {
 public:
  void Update() override;
};

struct tGPSInUserData {
  double Phys0 = 0.0, Ref0 = 0.0, Phys1 = 0.0, Ref1 = 0.0;
};

class tGPSIn : public tInput, public tGPSInUserData {
 public:
  void Update() override;

  uint32_t GpsValueId = 0;  // which GPS quantity the signal carries
  double GpsRaw0 = 0.0, GpsRef0 = 0.0, GpsRaw1 = 0.0, GpsRef1 = 0.0;
  tSimpleString GpsRefUnit;
};

struct tCalcUserData {
  tSimpleString Comment;  // may carry a "[Parameters]" section with "DeviceAddr"
  uint32_t Operation = 0;  // index into the calculation operations
  double Const1 = 0.0, Const2 = 0.0, Const3 = 0.0;
  tOutput Sources[3];  // S1, S2, S3
  tSimpleString Text;  // carried unchanged
  double Phys0 = 0.0, Bit0 = 0.0, Phys1 = 0.0, Bit1 = 0.0;
};

class tCalc final : public tInput, public tCalcUserData {
 public:
  void Update() override;
  // Reads the fixed channel range from a "DeviceAddr" line of the comment's parameters.
  void ParseDeviceAddr();

  uint32_t SecondChannel = 0;
  int32_t FixedChannelFirst = -1;  // -1: not fixed
  int32_t FixedChannelLast = -1;
};

// A signal of a received CAN or LIN frame.
class tCANIn final : public tInput {
 public:
  void Update() override;

  // The input's physical value and the CAN signal's physical value at two points.
  double Phys0 = 0.0, Ref0 = 0.0, Phys1 = 0.0, Ref1 = 0.0;
  tCanDataChan Signal;
  tCanDataChan MpxSignal;  // the multiplexer signal it depends on
};

}  // namespace qv
