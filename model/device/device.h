// One configured data logger in a document: the settings the user edits and documents store
// (tDeviceUserData), the limits and channel lists the driver description announces, and the working
// lists that the editor, the parameter-file writer and the read-out use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "model/base/scaled_factor.h"
#include "model/base/simple_vector.h"
#include "model/base/tree_node_data.h"
#include "model/device/device_buses.h"
#include "model/device/device_items.h"
#include "tool/simple_string.h"

namespace qv {

class DeviceDocument;

// A list of texts for choice boxes and name lists.
using tStringList = std::vector<std::string>;

// Serial interface.
struct tRS232 {
  uint32_t Baudrate = 57600;
  SimpleVector<tRS232In> Inputs;
  std::unique_ptr<tStringList> BaudrateList;  // absent until the driver description provides it
};

// GPS receiver. Filled from the driver description.
struct tGPS {
  uint8_t Enabled = 0;
  uint32_t Baudrate = 0;
  uint32_t MessageCode = 0;
  uint32_t TriggerCode = 0;
  uint32_t Rate = 0;
  // 1 "&Update GPS signals as fast as possible", 2 "&Set missing message fields to zero",
  // 4 "Auto-up&date real time clock with GPS time".
  uint32_t Options = 0;
  double CutoffFreq = 0.0;
  uint32_t FilterOrder = 0;
  SimpleVector<tGPSIn> Inputs;
  uint32_t EditorValue1 = 0, EditorValue2 = 0;  // working values of the editor's GPS page
  std::unique_ptr<tStringList> BaudrateList;
  std::unique_ptr<tStringList> MessageList;
  std::unique_ptr<tStringList> TriggerList;
  std::unique_ptr<tStringList> RateList;
  std::unique_ptr<tStringList> CutoffFreqList;
  std::unique_ptr<tStringList> FilterOrderList;
  SimpleVector<unsigned int> MessageCodes;  // codes of the MessageList entries, same order
  SimpleVector<unsigned int> TriggerCodes;  // codes of the TriggerList entries, same order
};

struct tDisplay {
  tSimpleString InfoText;
  SimpleVector<tDisplayItem> Items;
  uint32_t MatrixRows = 0;
  uint32_t MatrixColumns = 0;
  uint32_t InfoTextSize[2] = {};
  // Display modes; a display item's Mode indexes it. Created with the device.
  std::unique_ptr<tStringList> ModeList;
};

struct tRecord {
  uint32_t MemorySize = 0;  // bytes; 0 means all memory
  uint8_t RingBuffer = 0;
  uint8_t StartTrigger = 0;
  uint32_t MultiBlock = 0;
  double StopTime = 0.0;
  std::vector<tOutput> FastRec;  // signals recorded in the fast cycle
  std::vector<tOutput> SlowRec;  // signals recorded in the slow cycle
  uint8_t EnableExtTrigger = 0;
  uint8_t StaticTrigger = 0;  // 1 external static trigger, 0 dynamic trigger
  uint8_t InvertedStaticTrigger = 0;
  uint8_t EnableStartStop = 0;
  uint8_t EnableClear = 0;
  SimpleVector<tTriggerItem> Triggers;
};

// Everything a document stores of a device.
struct tDeviceUserData {
  tDeviceUserData();

  tSimpleString Id;
  tSimpleString Port;  // empty: not bound to a port
  tSimpleString ShortName;
  tSimpleString LongName;
  tSimpleString Driver;
  uint32_t F6BProtocol = 0;
  tSimpleString Name;
  tTimerIn SampleCounter;  // its time base is the sampling interval
  uint32_t RateRatio = 10;  // slow cycle / fast cycle
  uint8_t ActivateUnusedInput = 0;
  uint8_t IgnoreCalibration = 0;
  tScaledFactor CalcCycle{10.0, -3};  // seconds
  uint8_t MpxEnabled = 0;
  uint8_t MpxSlowMode = 0;
  uint32_t MpxTimeSlots = 16;
  uint32_t MpxSlotChannel[16];  // slot i: channel i
  uint32_t MpxSlotSettings[16] = {};
  tInput MpxChannelCounter;
  tTimerIn ClockTimer;
  SimpleVector<tAnalogIn> AnalogIn;
  SimpleVector<SimpleVector<tAnalogIn>> AnalogInMpx;  // per analog input, its multiplexed sub-inputs
  SimpleVector<tAnalogOut> AnalogOut;
  SimpleVector<tDigitalIn> DigitalIn;
  SimpleVector<tDigitalOut> DigitalOut;
  tRS232 RS232;
  tGPS GPS;
  SimpleVector<tCAN> CAN;
  SimpleVector<tCAN> LIN;  // at most one
  tDisplay Display;
  SimpleVector<tPortOut> PortOut;
  std::vector<tCalc> Calc;  // labelled "F" followed by their number
  uint8_t CerAvailable = 0;
  uint8_t CerEnabled = 0;
  double CerStartThr = 0.0;
  double CerStopThr = 0.0;
  double CerDelay = 0.0;
  double CerSlowSamplingRate = 0.0;
  uint32_t CerMaxSlowSamples = 0;
  uint16_t CerDistanceDivisor = 0;
  uint16_t CerEventSaveCounter = 0;
  tSimpleString Comment;
  tRecord Record;
  std::vector<tSignalGroup> SignalGroups;
  SimpleVector<tLogicIn> LogicIn;
  SimpleVector<tLogicOut> LogicOut;
};

// The 25 calculation operations: the text the editor shows and the channel flags.
inline constexpr uint32_t kCalcOperationCount = 25;
// The operation writes into one of its sources and needs no channel of its own.
inline constexpr uint32_t kCalcFlagWritesSource = 0x10;
// The operation needs a second channel.
inline constexpr uint32_t kCalcFlagSecondChannel = 0x04;
extern const char* const CalcOperationNames[kCalcOperationCount];
// The flags of an operation; 0 for an index of 25 or more.
uint32_t CalcOperationFlags(uint32_t operation);

class tDevice : public tTreeNodeData, public tDeviceUserData {
 public:
  tDevice();
  ~tDevice() override;

  void NodeHook(tTreeNodeData* other) override;

  // Marks the device as changed since its last programming, and its document as modified.
  void SetModified();

  // --- item lists and names ---
  void UpdateInputList();
  void UpdateOutputList();
  void UpdateInputNames();
  tInput* FindInput(const tSimpleString& name) const;
  bool IsUniqueInputName(const tInput* input, const tSimpleString& name) const;
  // Renames the input and every output source that named it.
  void RenameInput(tInput* input, const tSimpleString& name);
  void TryRenameInput(tInput* input, const tSimpleString& name);
  // The main analog input of the channel whose multiplexed sub-input the given input is, or null.
  tAnalogIn* FindMpxBaseInput(const tInput* input);

  // --- channels (0 means no channel) ---
  // activate_unused: every named input is recorded, as with ActivateUnusedInput, whatever the
  // device's own setting says (the online chart of a device without signal groups).
  void AssignChannels(bool activate_unused = false);
  void ResetChannels();
  bool IsChannelUsed(int channel) const;
  int NextChannel();
  int NextFreeChannel();
  int NextConstChannel();
  int NextFreeConstChannel();

  DeviceDocument* Window = nullptr;  // not owned
  SimpleVector<int> MpcChannels;
  SimpleVector<int> PortOutChannels;
  SimpleVector<int> ConstChannels;
  std::vector<int> UsedChannels;
  uint32_t MaxOnlineChannels = 0;
  uint8_t MultiBlockSupport = 0;
  uint8_t InvExtStaticTrigger = 0;
  uint8_t StopTimer = 0;
  uint8_t StartTriggerMode = 0;
  uint8_t RemovableMedia = 0;
  uint32_t CommOptions = 0;
  uint32_t UseDeviceCalibration = 0;
  uint32_t VirtualSignalBaseAddress = 0;
  uint32_t VirtualSignalCount = 0;  // non-zero: channels come from the virtual range
  tScaledFactor SamplingRateStep;
  tScaledFactor SamplingRateMin, SamplingRateMax;
  uint32_t SubSamplingRateRatioMin = 0, SubSamplingRateRatioMax = 0;
  tScaledFactor SubSamplingRateScale;
  tScaledFactor CalcCycleRateMin, CalcCycleRateMax;  // a zero minimum: no calculation cycle
  uint32_t MaxLinFrames = 0;
  uint32_t MaxLinScheduleItems = 0;
  uint32_t MaxMpxMode = 0;  // 0: no multiplexer
  uint8_t MpxAlwaysOverlayChannelNumber = 0;
  uint8_t MpxUseRawAnalogIn = 0;
  std::vector<tInput*> Inputs;    // every input; not owned
  std::vector<tOutput*> Outputs;  // every output; not owned
  std::unique_ptr<tStringList> InputNames;  // an empty entry, then every named input
  double LastProgramTime = 0.0;  // 0.0: not programmed since the last change
  uint8_t LastProgramActivateUnused = 0;
  // The device manager's configuration handle whose device table that programming saw (0: none): a
  // notification of that same configuration reports nothing the programming did not know.
  uint32_t LastProgramConfig = 0;
  tSimpleString CompatibleId, CompatiblePlugInId;
  size_t MpcCursor = 0, ConstCursor = 0;  // next unused element of MpcChannels and ConstChannels
  uint32_t VirtualCursor = 0;  // virtual channels handed out
  uint32_t ChannelShortage = 0;  // channel requests that found no channel
  uint32_t ConstTaken = 0;  // channels taken from ConstChannels

 private:
  // The highest channel that NextChannel and NextConstChannel can hand out.
  int64_t HighestChannelOffered() const;
};

// Expands a name template: the first "<src>" becomes the source name; a first `<src del="d">`
// becomes the source name cut at the first occurrence of d.
void ExpandSrcTemplate(const tSimpleString& pattern, const tSimpleString& source, tSimpleString& result);

// --- tables and numbers of the parameter file ---

struct tUnsignedPoint {
  uint16_t X = 0;  // raw input value
  uint16_t Y = 0;  // raw output value

  friend bool operator==(const tUnsignedPoint&, const tUnsignedPoint&) = default;
};
using tUnsignedPointTable = std::vector<tUnsignedPoint>;
using tUnsignedPointTables = std::deque<tUnsignedPointTable>;

// Linear interpolation over the points (x ascending), extrapolating from the first and last
// segments.
double InterpolateTable(const std::vector<tTablePair>& points, double x);
// The table as a 16-bit point table for raw input = a x value + b and raw output = c x value + d,
// added to the collection unless an equal one is there; returns its index in the collection.
size_t MakeUnsignedPointTable(tUnsignedPointTables& tables, const tTableData& table, double a, double b, double c,
                              double d);
// The number as "%.14g" gives it in the C locale.
void FormatParameterNumber(double value, std::string& text);

}  // namespace qv
