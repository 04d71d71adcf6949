/*
 * Creates a device in a document from the description its driver gives. AddDevice looks up the
 * driver, hands a new tDevice to the document's tree and fills it while the description is locked.
 * DescriptionReader fetches values by key as text, and DeviceBuilder turns them first into device
 * settings and then into inputs, outputs, buses and other items with their tree nodes.
 * ReadDeviceSettings has to run before BuildItems, which uses the units and the port output
 * channels read there. An excessive count does not stop the building; it is remembered, and
 * AddDevice removes the device again at the end.
 */
#include "model/driver/add_device.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "model/device/device.h"
#include "platform/c_numbers.h"
#include "tool/field_line.h"

namespace qv {

namespace {

// ---- reading forms ------------------------------------------------------------------------------

int32_t NumberOf(const char* text) { return StrToInt32C(text, nullptr, 10); }
double RealOf(const char* text) { return StrToDoubleC(text); }
// Base 0 follows the C convention that the prefix of the text chooses the base, so "0x10" gives
// 16; NumberOf reads in base 10 and stops at the x.
uint32_t UnsignedOf(const char* text) { return StrToUInt32C(text, nullptr, 0); }

// A real cut to an integer and kept in 16 bits (as a 16-bit field stores it); values beyond the
// 32-bit range and NaN give the limit or 0 instead of an undefined conversion.
int16_t TruncatedExponent(double value) {
  // Tested first because comparisons with NaN are false: it would pass both limits below and reach
  // the cast.
  if (std::isnan(value)) return 0;
  const double t = std::trunc(value);
  const int32_t n = t >= 2147483647.0 ? INT32_MAX : t <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(t);
  // Keeps the low 16 bits: 70000 becomes 4464, and a value cut to INT32_MAX becomes -1.
  return static_cast<int16_t>(n);
}

// The mantissa is the number of field k as a real, the exponent the number of field k+1.
tScaledFactor ScaledPair(const tCStringArray& line, uint32_t k) {
  tScaledFactor f;
  // Set takes the exponent first, while the line has the mantissa first: the fields 5 and -3 give
  // mantissa 5, exponent -3. The mantissa passes through NumberOf, so a fraction in its text is
  // dropped.
  f.Set(static_cast<int16_t>(NumberOf(line.GetCStr(k + 1))), static_cast<double>(NumberOf(line.GetCStr(k))));
  return f;
}

tSimpleString Field(const tCStringArray& line, uint32_t k) { return tSimpleString(line.GetCStr(k)); }

std::string Numbered(const char* prefix, size_t number) { return prefix + std::to_string(number); }

tSimpleString Label(const char* prefix, size_t number) { return tSimpleString(Numbered(prefix, number).c_str()); }

// Reads one locked driver description; all values go through one reusable string.
class DescriptionReader {
 public:
  DescriptionReader(DeviceManagerClient* client, uint32_t driver, std::string driver_id)
      : client_(client), driver_(driver), driver_id_(std::move(driver_id)) {}

  // The returned text lives in value_ and is replaced by the next call, so it has to be used or
  // copied before another value is read. Without a client or with a failed read it is empty, which
  // makes the numbers 0 and the flags false. Index -1 is passed for a key that is not read as a
  // list.
  const char* Value(const char* key, int32_t index = -1, uint32_t group = DriverGroup::Properties) {
    if (!client_ || !client_->DrvGetString(driver_, group, key, index, value_)) value_ = tSimpleString();
    return value_.text();
  }
  int32_t Number(const char* key) { return NumberOf(Value(key)); }
  double Real(const char* key) { return RealOf(Value(key)); }
  bool Flag(const char* key) { return Number(key) != 0; }
  tCStringArray Line(const char* key, int32_t index = -1, uint32_t group = DriverGroup::Properties) {
    tCStringArray line;
    line.AssignLine(Value(key, index, group));
    return line;
  }
  // Field 0 of the line decoded, one element per byte.
  void ByteString(const char* key, SimpleVector<int>& list) {
    const tCStringArray line = Line(key);
    uint32_t length = 0;
    const char* data = line.GetData(0, &length);
    list.SetSize(length);
    // The step through uint8_t keeps bytes from 128 up positive where char is signed: 0xC8 becomes
    // 200 and not -56.
    for (uint32_t i = 0; i < length; ++i) list[i] = static_cast<uint8_t>(data[i]);
  }

  // The number of values of a list.
  size_t ListSize(const char* key) {
    // List sizes go through Count as well, so an oversized list refuses the description just like
    // an oversized number. Without a client the list is empty.
    const uint32_t size = client_ ? client_->DrvGetListSize(driver_, DriverGroup::Properties, key) : 0;
    return Count(static_cast<int32_t>(size), key);
  }
  // A count read from the description: a negative one is 0. One beyond every device refuses the
  // description: it counts as 0, and the first such count is kept as the refusal.
  size_t Count(int32_t count, const char* key) {
    if (count < 0) return 0;
    if (count > kMaxDescriptionCount) {
      // A later count does not replace the first message. Returning 0 lets the building run to its
      // end without allocating for the announced entries; AddDevice asks for the refusal
      // afterwards.
      if (refusal_.empty()) {
        refusal_ = "The description of the driver \"" + driver_id_ + "\" announces " + std::to_string(count) +
                   " entries for \"" + key + "\"; a device has at most " + std::to_string(kMaxDescriptionCount) + ".";
      }
      return 0;
    }
    return static_cast<size_t>(count);
  }
  // Empty unless a count refused the description.
  const std::string& refusal() const { return refusal_; }

 private:
  DeviceManagerClient* client_;
  uint32_t driver_;
  std::string driver_id_;
  tSimpleString value_;
  std::string refusal_;
};

// Holds the description locked while the device is read, whatever way the reading ends.
class DescriptionLock {
 public:
  DescriptionLock(DeviceManagerClient* client, uint32_t driver) : client_(client), driver_(driver) {
    if (client_) client_->DrvLock(driver_);  // a failed lock does not stop the creation
  }
  ~DescriptionLock() { Unlock(); }
  // A copy would unlock the same description a second time.
  DescriptionLock(const DescriptionLock&) = delete;
  DescriptionLock& operator=(const DescriptionLock&) = delete;
  // Forgets the client after unlocking, so the destructor does nothing more when the lock was
  // given up earlier. A null client makes locking and unlocking empty steps.
  void Unlock() {
    if (client_) client_->DrvUnlock(driver_);
    client_ = nullptr;
  }

 private:
  DeviceManagerClient* client_;
  uint32_t driver_;
};

// ---- building -----------------------------------------------------------------------------------

class DeviceBuilder {
 public:
  DeviceBuilder(Document& document, tDevice& device, TreeNode* device_node, DescriptionReader& reader)
      : doc_(document), d_(device), device_node_(device_node), r_(reader) {}

  void ReadDeviceSettings();
  // The order of the calls is the order in which the folders are added below the device node. Each
  // step returns early when the description has nothing for it, so no empty folder appears;
  // SignalGroups is the exception and adds its folder unconditionally.
  void BuildItems() {
    AnalogInputs();
    DigitalInputs();
    GPSInputs();
    SerialInputs();
    LogicItems("LogicIn", d_.LogicIn, NodeKind::LogicInFolder, NodeKind::LogicIn, "LI", InputType::Logic);
    Buses();
    AnalogOutputs();
    DigitalOutputs();
    LogicItems("LogicOut", d_.LogicOut, NodeKind::LogicOutFolder, NodeKind::LogicOut, "LO", 9);
    PortOutputs();
    ClutchEvents();
    Displays();
    Recording();
    SignalGroups();
  }

 private:
  // The node keeps a plain pointer to the item, which lives inside the device. The vectors are
  // therefore sized before their loops and must not be resized while nodes point into them, as
  // their elements could move. The pointer is untyped, so the kind has to match the item that is
  // passed.
  TreeNode* Add(TreeNode* parent, const std::string& caption, int32_t kind, const void* item = nullptr) {
    auto data = std::make_unique<tTreeNodeData>(kind, 0);
    data->SetItem(item);
    return doc_.AddChild(parent, caption, std::move(data));
  }
  TreeNode* Folder(int32_t kind, const void* item = nullptr) {
    return Add(device_node_, NodeFixedCaption(kind), kind, item);
  }
  // An input's node, captioned by the document from the input. It starts with the input's label,
  // which is the whole caption of an input without a name, for a document that leaves input
  // captions as they are.
  TreeNode* Captioned(TreeNode* parent, int32_t kind, const tInput& in) {
    TreeNode* node = Add(parent, in.Label.text(), kind, &in);
    doc_.UpdateNodeCaption(node);
    return node;
  }

  void AnalogInputs();
  void DigitalInputs();
  void GPSInputs();
  void SerialInputs();
  template <typename Item>
  void LogicItems(const char* key, SimpleVector<Item>& items, int32_t folder_kind, int32_t item_kind,
                  const char* prefix, uint32_t type);
  void Buses();
  void AnalogOutputs();
  void DigitalOutputs();
  void PortOutputs();
  void ClutchEvents();
  void Displays();
  void Recording();
  void SignalGroups();

  Document& doc_;
  tDevice& d_;
  TreeNode* device_node_;
  DescriptionReader& r_;
  tCStringArray units_;  // the analog inputs take their units from this line
};

// Takes the values that belong to the device as a whole. A key missing from the description reads
// as an empty text and so as 0 or false; there is no separate error for it.
void DeviceBuilder::ReadDeviceSettings() {
  d_.CommOptions = static_cast<uint32_t>(r_.Number("CommOptions"));
  // Kept in the builder because each analog input refers to its unit by an index into this line.
  units_ = r_.Line("Units", -1, DriverGroup::Texts);
  d_.SampleCounter.TimeBase = ScaledPair(r_.Line("DefaultSamplingRate"), 0);
  {
    const tCStringArray line = r_.Line("SamplingRate");
    // Fields 0 and 1 are mantissa and exponent of the minimum, fields 2 and 3 those of the
    // maximum.
    d_.SamplingRateMin = ScaledPair(line, 0);
    d_.SamplingRateMax = ScaledPair(line, 2);
  }
  // Tests for an empty text and not for the number 0: a step that is absent becomes the smallest
  // sampling rate, while a step given as 0 is taken as it stands.
  if (*r_.Value("SamplingRateStep") == 0) {
    d_.SamplingRateStep = d_.SamplingRateMin;
  } else {
    d_.SamplingRateStep = ScaledPair(r_.Line("SamplingRateStep"), 0);
  }
  {
    const tCStringArray line = r_.Line("SubSamplingRateRatio");
    d_.SubSamplingRateRatioMin = static_cast<uint32_t>(NumberOf(line.GetCStr(0)));
    d_.SubSamplingRateRatioMax = static_cast<uint32_t>(NumberOf(line.GetCStr(1)));
    // The two ratios are plain numbers in fields 0 and 1; the scale is the mantissa and exponent
    // pair behind them.
    d_.SubSamplingRateScale = ScaledPair(line, 2);
  }
  // A ratio of 0 (or none) is 10, or the largest ratio when that is below 10.
  const int32_t ratio = r_.Number("DefaultSubSamplingRateRatio");
  if (ratio != 0) {
    d_.RateRatio = static_cast<uint32_t>(ratio);
  } else {
    // With no ratio given, a largest ratio of 4 yields 4 and one of 100 yields 10.
    d_.RateRatio = d_.SubSamplingRateRatioMax < 10 ? d_.SubSamplingRateRatioMax : 10;
  }

  // Timers: an entry with mantissa and exponent 0 names the sample counter's channel; one with a
  // mantissa names the clock timer's channel and fixed time base. Later entries win.
  d_.SampleCounter.Channel = 0;
  d_.SampleCounter.TypeCode = InputType::Timer;
  const size_t timers = r_.ListSize("Timer");
  for (size_t i = 0; i < timers; ++i) {
    const tCStringArray line = r_.Line("Timer", static_cast<int32_t>(i));
    const uint32_t channel = static_cast<uint32_t>(NumberOf(line.GetCStr(0)));
    const double mantissa = RealOf(line.GetCStr(1));
    const double exponent = RealOf(line.GetCStr(2));
    // For example, channel 7 with mantissa 1 and exponent -6 sets the clock timer, and channel 3
    // with 0 and 0 the sample counter. Mantissa 0 with another exponent matches neither branch and
    // is ignored.
    if (mantissa == 0.0 && exponent == 0.0) {
      d_.SampleCounter.Channel = channel;
    } else if (mantissa != 0.0) {
      d_.ClockTimer.Channel = channel;
      d_.ClockTimer.TimeBase.Set(TruncatedExponent(exponent), mantissa);
    }
  }

  d_.MaxOnlineChannels = static_cast<uint32_t>(r_.Number("MaxOnlineChannels"));
  d_.MultiBlockSupport = r_.Flag("MultiBlockSupport");
  d_.StopTimer = r_.Flag("StopTimer");
  d_.InvExtStaticTrigger = r_.Flag("InvExtStaticTrigger");
  d_.StartTriggerMode = r_.Flag("StartTriggerMode");
  {
    const tCStringArray line = r_.Line("CalcCycleRate");
    d_.CalcCycleRateMin = ScaledPair(line, 0);
    d_.CalcCycleRateMax = ScaledPair(line, 2);
  }
  d_.MaxLinFrames = static_cast<uint32_t>(r_.Number("MaxLinFrames"));
  d_.MaxLinScheduleItems = static_cast<uint32_t>(r_.Number("MaxLinScheduleItems"));
  d_.MaxMpxMode = static_cast<uint32_t>(r_.Number("MaxMpxMode"));
  d_.MpxAlwaysOverlayChannelNumber = r_.Flag("MpxAlwaysOverlayChannelNumber");
  d_.MpxUseRawAnalogIn = r_.Flag("MpxUseRawAnalogIn");
  // This input has no list in the description: its type and label are fixed here, and the
  // description supplies just the channel.
  d_.MpxChannelCounter.TypeCode = InputType::MpxCode;
  d_.MpxChannelCounter.Label = tSimpleString("MpxCode");
  d_.MpxChannelCounter.Name = tSimpleString();
  d_.MpxChannelCounter.Channel = static_cast<uint32_t>(r_.Number("MpxIndexAddress"));
  r_.ByteString("MPC", d_.MpcChannels);
  // The number of bytes in this field later decides how many port outputs PortOutputs creates.
  r_.ByteString("PortOut", d_.PortOutChannels);
  r_.ByteString("Const", d_.ConstChannels);
  d_.VirtualSignalBaseAddress = static_cast<uint32_t>(r_.Number("VirtualSignalBaseAddress"));
  d_.VirtualSignalCount = static_cast<uint32_t>(r_.Number("VirtualSignalCount"));
  d_.UseDeviceCalibration = static_cast<uint32_t>(r_.Number("UseDeviceCalibration"));
  // Just the value 1 switches this on; for other values IgnoreCalibration keeps what it had.
  // AddDevice may still set it afterwards for the protocol.
  if (d_.UseDeviceCalibration == 1) d_.IgnoreCalibration = 1;
  d_.RemovableMedia = r_.Flag("RemovableMedia");
}

// The values an analog input and its sub-channels share: fields 2 to 12 of its line and the fixed
// presets.
void PresetAnalogInput(tAnalogIn& in, const tCStringArray& line, const tCStringArray& units) {
  // Fields 2 to 5 are two points that tie raw converter values to volts, fields 6 to 9 two points
  // that tie physical values to volts. Label, channel, type and position differ between an input
  // and its sub-channels, so the caller sets them.
  in.Marker = 1;
  in.ConverterRaw0 = RealOf(line.GetCStr(2));
  in.ConverterVolt0 = RealOf(line.GetCStr(3));
  in.ConverterRaw1 = RealOf(line.GetCStr(4));
  in.ConverterVolt1 = RealOf(line.GetCStr(5));
  in.Phys0 = RealOf(line.GetCStr(6));
  in.Volt0 = RealOf(line.GetCStr(7));
  in.Phys1 = RealOf(line.GetCStr(8));
  in.Volt1 = RealOf(line.GetCStr(9));
  // The field is an index into the units line, not a unit text. With the units "V" and "A", 1
  // gives "A", while 2 or -1 gives an empty unit. The sign is tested before the conversion to
  // unsigned.
  const int32_t unit = NumberOf(line.GetCStr(10));
  in.Unit = unit >= 0 && static_cast<uint32_t>(unit) < units.GetSize() ? Field(units, static_cast<uint32_t>(unit))
                                                                        : tSimpleString();
  in.Range0 = RealOf(line.GetCStr(11));
  in.Range100 = RealOf(line.GetCStr(12));
  in.CalibrationOptions = 0;
  std::fill(std::begin(in.Table.TableScale1), std::end(in.Table.TableScale1), 0.0);
  std::fill(std::begin(in.Table.TableScale2), std::end(in.Table.TableScale2), 0.0);
  std::fill(std::begin(in.Table.TableRange), std::end(in.Table.TableRange), 0.0);
  in.TablePhys0 = 100.0;
  in.TableBit0 = 100.0;
  in.TableUnit = tSimpleString("%");
  in.TableRange0 = 0.0;
  in.TableRange100 = 100.0;
  in.MpxSignal = 0;
  in.MpxOverlayChannel = 0;
  in.MpxSettlingTime = -1.0;
}

void DeviceBuilder::AnalogInputs() {
  const size_t n = r_.ListSize("AnalogIn");
  if (n == 0) return;
  // The two vectors run in parallel: the sub-channels of AnalogIn[i] are in AnalogInMpx[i], so
  // both need the same size.
  d_.AnalogIn.SetSize(n);
  d_.AnalogInMpx.SetSize(n);
  TreeNode* folder = Folder(NodeKind::AnalogInFolder);
  for (size_t i = 0; i < n; ++i) {
    const tCStringArray line = r_.Line("AnalogIn", static_cast<int32_t>(i));
    tAnalogIn& in = d_.AnalogIn[i];
    PresetAnalogInput(in, line, units_);
    in.Label = Label("AI", i + 1);
    in.Channel = static_cast<uint32_t>(NumberOf(line.GetCStr(0)));
    in.TypeCode = InputType::Analog;
    in.Position = static_cast<uint32_t>(i);
    in.MpxAutoCalc = 0;
    // Comes after the presets and before the caption, so that it works on the values of this line
    // and the document sees the finished input.
    in.Update();
    in.TreeNode = Captioned(folder, NodeKind::AnalogIn, in);
    in.Device = &d_;

    // Sixteen multiplexed sub-channels, without nodes until multiplexing is switched on.
    SimpleVector<tAnalogIn>& subs = d_.AnalogInMpx[i];
    subs.SetSize(16);
    for (size_t j = 0; j < subs.size(); ++j) {
      tAnalogIn& sub = subs[j];
      PresetAnalogInput(sub, line, units_);
      // The third input has the sub-channels "AI3.1" to "AI3.16".
      sub.Label = tSimpleString((Numbered("AI", i + 1) + "." + std::to_string(j + 1)).c_str());
      sub.Channel = 0;
      sub.TypeCode = InputType::MpxAnalog;
      sub.Position = static_cast<uint32_t>(j);
      sub.Update();
    }
  }
}

// Takes the channel, the error value, the base of the pulse resolution and the name of a step list
// from the line; the other settings are fixed starting values.
void DeviceBuilder::DigitalInputs() {
  const size_t n = r_.ListSize("DigitalIn");
  if (n == 0) return;
  d_.DigitalIn.SetSize(n);
  TreeNode* folder = Folder(NodeKind::DigitalInFolder);
  for (size_t i = 0; i < n; ++i) {
    const tCStringArray line = r_.Line("DigitalIn", static_cast<int32_t>(i));
    tDigitalIn& in = d_.DigitalIn[i];
    in.Marker = 1;
    in.Label = Label("DI", i + 1);
    in.Channel = in.DriverChannel = static_cast<uint32_t>(NumberOf(line.GetCStr(0)));
    in.TypeCode = InputType::Digital;
    in.Position = static_cast<uint32_t>(i);
    in.Unit = tSimpleString("1/min");
    in.Mode = 0;
    in.Phys0 = 0.0, in.Phys1 = 1.0, in.Freq0 = 0.0, in.Freq1 = 1.0;
    in.Range0 = 0.0, in.Range100 = 10000.0;
    in.Pulses = 1.0;
    in.Resolution = 1.0;
    in.FreqUnit = 1;
    in.Circumference = 1.96;
    in.Prescale = 1.0;
    in.Filter = 0.0;
    in.DynamicLevel = 0.5;
    in.FallingEdge = 1;
    // Read with UnsignedOf, so the description may give this value in hexadecimal. The largest
    // error value and the current one start out equal.
    in.ErrorValueMax = in.ErrorValue = UnsignedOf(line.GetCStr(11));
    in.HighLevel = 1;
    in.PulseUnit = -6;
    in.PulseResolutionBase = RealOf(line.GetCStr(17));
    // Field 18 names the key that lists the pulse-resolution steps.
    const std::string steps_key = line.GetCStr(18);
    if (!steps_key.empty()) {
      // A second look-up under the key just read; inputs that name the same key share one list in
      // the description. Without a key or without steps the resolution fields keep what they had.
      const tCStringArray steps = r_.Line(steps_key.c_str());
      if (steps.GetSize() != 0) {
        in.ResolutionSteps.SetSize(steps.GetSize());
        for (uint32_t k = 0; k < steps.GetSize(); ++k) in.ResolutionSteps[k] = UnsignedOf(steps.GetCStr(k));
        // The first step is the preset: step 4 with a base of 0.25 gives a resolution of 1.0.
        in.PulseResolution = in.ResolutionSteps[0] * in.PulseResolutionBase;
      }
    }
    in.Update();
    Captioned(folder, NodeKind::DigitalIn, in);
  }
}

// Each field's text, or each field read by the given form and written back as text.
template <typename Convert>
std::unique_ptr<tStringList> ListOfFields(const tCStringArray& line, Convert convert) {
  // An empty line gives an empty list and not a null one; callers that want no list at all test
  // the size of the line first.
  auto list = std::make_unique<tStringList>();
  for (uint32_t k = 0; k < line.GetSize(); ++k) list->push_back(convert(line.GetCStr(k)));
  return list;
}

std::string AsText(const char* field) { return field; }

// A list of code lines: the number of field 0 into the codes, the text of field 1 into the list;
// the default index selects the code (an index outside the list selects the first code).
void ReadCodeList(DescriptionReader& r, const char* key, const char* default_key, bool list_always,
                  SimpleVector<unsigned int>& codes, std::unique_ptr<tStringList>& texts, uint32_t& selected) {
  const size_t m = r.ListSize(key);
  codes.SetSize(m);
  // Without entries the list is made when list_always asks for it and otherwise left as it was.
  // The loop below can rely on it, since it does not run when there are no entries.
  if (list_always || m > 0) texts = std::make_unique<tStringList>();
  for (size_t k = 0; k < m; ++k) {
    const tCStringArray line = r.Line(key, static_cast<int32_t>(k));
    codes[k] = static_cast<unsigned int>(NumberOf(line.GetCStr(0)));
    texts->push_back(line.GetCStr(1));
  }
  const int32_t index = r.Number(default_key);
  if (m == 0) {
    selected = 0;
  } else {
    // The result is the code and not the index: with the codes 5, 7 and 9, index 1 selects 7, and
    // index 3 or -1 falls back to 5.
    selected = index >= 0 && static_cast<size_t>(index) < m ? codes[static_cast<size_t>(index)] : codes[0];
  }
}

// The channel list decides whether the device has GPS at all; without channels the baud rates,
// filters, messages and triggers are not read either.
void DeviceBuilder::GPSInputs() {
  const size_t n = r_.ListSize("GPSChan");
  if (n == 0) return;
  tGPS& gps = d_.GPS;
  gps.Inputs.SetSize(n);
  gps.BaudrateList = ListOfFields(r_.Line("GPSBaud"), AsText);
  gps.Baudrate = static_cast<uint32_t>(r_.Number("GPSDefBaudrate"));
  gps.Options = 1;
  // The lists for rate, cutoff frequency and filter order are made when the description has
  // entries for them; the baud rate list above is made in either case.
  if (const tCStringArray line = r_.Line("GPSRate"); line.GetSize() != 0) gps.RateList = ListOfFields(line, AsText);
  gps.Rate = static_cast<uint32_t>(r_.Number("GPSDefRate"));
  if (const tCStringArray line = r_.Line("GPSCutoffFreq"); line.GetSize() != 0) {
    // Read as a number and written anew, so the list shows one uniform notation whatever form the
    // description uses.
    gps.CutoffFreqList = ListOfFields(line, [](const char* f) { return FormatFifteenDigits(RealOf(f), 'g'); });
  }
  gps.CutoffFreq = r_.Real("GPSDefCutoffFreq");
  if (const tCStringArray line = r_.Line("GPSFilterOrder"); line.GetSize() != 0) {
    gps.FilterOrderList = ListOfFields(line, [](const char* f) { return std::to_string(NumberOf(f)); });
  }
  gps.FilterOrder = static_cast<uint32_t>(r_.Number("GPSDefFilterOrder"));

  TreeNode* folder = Add(device_node_, "GPS", NodeKind::GPS, &gps);
  for (size_t i = 0; i < n; ++i) {
    const tCStringArray line = r_.Line("GPSChan", static_cast<int32_t>(i));
    tGPSIn& in = gps.Inputs[i];
    // The label is taken from the description and not numbered here as it is for the other inputs.
    in.Label = Field(line, 2);
    in.GpsValueId = static_cast<uint32_t>(NumberOf(line.GetCStr(0)));
    in.Channel = static_cast<uint32_t>(NumberOf(line.GetCStr(1)));
    in.TypeCode = InputType::GPS;
    in.Position = static_cast<uint32_t>(i);
    in.Phys0 = 0.0, in.Ref0 = 0.0, in.Phys1 = 1.0, in.Ref1 = 1.0;
    in.GpsRaw0 = RealOf(line.GetCStr(3));
    in.GpsRef0 = RealOf(line.GetCStr(4));
    in.GpsRaw1 = RealOf(line.GetCStr(5));
    in.GpsRef1 = RealOf(line.GetCStr(6));
    // The input starts in the reference unit, which fits the points above that map 0 to 0 and 1 to
    // 1.
    in.GpsRefUnit = in.Unit = Field(line, 7);
    in.Range0 = RealOf(line.GetCStr(8));
    in.Range100 = RealOf(line.GetCStr(9));
    in.Update();
    Captioned(folder, NodeKind::GPSIn, in);
  }
  // The two calls differ in list_always: the message list exists even when it is empty, the
  // trigger list is made when it has entries.
  ReadCodeList(r_, "GPSMessage", "GPSMessageDefIdx", true, gps.MessageCodes, gps.MessageList, gps.MessageCode);
  ReadCodeList(r_, "GPSTrigger", "GPSTriggerDefIdx", false, gps.TriggerCodes, gps.TriggerList, gps.TriggerCode);
}

void DeviceBuilder::SerialInputs() {
  const size_t n = r_.ListSize("RS232Chan");
  if (n == 0) return;
  tRS232& rs232 = d_.RS232;
  rs232.Inputs.SetSize(n);
  rs232.BaudrateList = ListOfFields(r_.Line("RS232Baud"), AsText);
  rs232.Baudrate = static_cast<uint32_t>(r_.Number("RS232DefBaudrate"));
  TreeNode* folder = Folder(NodeKind::Serial, &rs232);
  for (size_t i = 0; i < n; ++i) {
    const tCStringArray line = r_.Line("RS232Chan", static_cast<int32_t>(i));
    tRS232In& in = rs232.Inputs[i];
    in.Label = Label("SI", i + 1);
    in.Channel = static_cast<uint32_t>(NumberOf(line.GetCStr(0)));
    in.TypeCode = InputType::Serial;
    in.Position = static_cast<uint32_t>(i);
    in.Address = 0;
    in.Range0 = 0.0, in.Range100 = 100.0;
    in.Phys0 = 0.0, in.Phys1 = 100.0;
    // Together with the points above, a raw value of 0 stands for 0 % and 65535, the largest
    // 16-bit value, for 100 %.
    in.Bit0 = 0.0, in.Bit1 = 65535.0;
    in.Unit = tSimpleString("%");
    in.Update();
    // The label is the caption as it stands; unlike Captioned, this does not ask the document to
    // update it.
    Add(folder, in.Label.text(), NodeKind::SerialIn, &in);
  }
}

// Logic inputs and outputs: one line of three numbers, the count and the two values every item
// carries.
template <typename Item>
void DeviceBuilder::LogicItems(const char* key, SimpleVector<Item>& items, int32_t folder_kind, int32_t item_kind,
                               const char* prefix, uint32_t type) {
  const tCStringArray line = r_.Line(key);
  // The number of items is a field here and not the size of a list, so it has to pass through
  // Count explicitly to be limited.
  const size_t n = r_.Count(NumberOf(line.GetCStr(0)), key);
  if (n == 0) return;
  items.SetSize(n);
  TreeNode* folder = Folder(folder_kind);
  for (size_t i = 0; i < n; ++i) {
    Item& item = items[i];
    item.Label = Label(prefix, i + 1);
    item.TypeCode = type;
    item.Position = static_cast<uint32_t>(i);
    item.AddrLow = item.AddrHigh = -1;
    item.DriverValue1 = static_cast<uint32_t>(NumberOf(line.GetCStr(1)));
    item.DriverValue2 = static_cast<uint32_t>(NumberOf(line.GetCStr(2)));
    Add(folder, item.Label.text(), item_kind, &item);
  }
}

void DeviceBuilder::Buses() {
  size_t buses = r_.Count(r_.Number("CANCount"), "CANCount");
  const int32_t can_frames = r_.Number("MaxCANFrames");
  const int32_t lin_frames = r_.Number("MaxLINFrames");
  // A frame limit without a bus count still means one bus: no CANCount and a MaxCANFrames of 32
  // create a single bus with the caption "CAN", while a CANCount of 2 creates "CAN1" and "CAN2".
  if (buses < 1 && can_frames > 0) buses = 1;
  // Sets up one bus and its nodes, for both bus types. The bus must already be in its final place,
  // as three nodes receive addresses inside it and the bus itself keeps its node.
  auto add_bus = [&](tCAN& bus, uint8_t type, int32_t max_frames, const std::string& caption) {
    bus.BusType = type;
    // A negative limit becomes 0 and not a huge unsigned number.
    bus.MaxFrames = max_frames > 0 ? static_cast<uint32_t>(max_frames) : 0;
    bus.Description.Baudrate = 0;
    TreeNode* node = Add(device_node_, caption, NodeKind::Bus, &bus);
    bus.BusNode = node;
    Add(node, NodeFixedCaption(NodeKind::ReceivedFrames), NodeKind::ReceivedFrames, &bus.InFrames);
    Add(node, NodeFixedCaption(NodeKind::TransmittedFrames), NodeKind::TransmittedFrames, &bus.OutFrames);
  };
  d_.CAN.SetSize(buses);
  for (size_t b = 0; b < buses; ++b) {
    add_bus(d_.CAN[b], BusType::CAN, can_frames, buses > 1 ? Numbered("CAN", b + 1) : std::string("CAN"));
  }
  if (lin_frames > 0) {
    d_.LIN.SetSize(1);
    add_bus(d_.LIN[0], BusType::LIN, lin_frames, "LIN");
  }
  // Calculations get their folder when there is at least one bus of either type, and they share
  // the one Calc block of the device.
  if (buses > 0 || lin_frames > 0) Folder(NodeKind::CalculationFolder, &d_.Calc);
}

// The channel, converter points and voltage range of an analog or port output line.
template <typename Out>
void PresetVoltageOutput(Out& out, const tCStringArray& line) {
  out.tOutputData::Reserved = 0;  // the leading byte of the output's stored data
  out.Channel = static_cast<uint32_t>(NumberOf(line.GetCStr(0)));
  out.ConverterRaw0 = RealOf(line.GetCStr(1));
  out.ConverterRaw1 = RealOf(line.GetCStr(2));
  out.ConverterVolt0 = RealOf(line.GetCStr(3));
  out.ConverterVolt1 = RealOf(line.GetCStr(4));
  // The scaling points start at the ends of the voltage range, so the same two fields fill both
  // pairs.
  out.VoltMin = out.Volt0 = RealOf(line.GetCStr(5));
  out.VoltMax = out.Volt1 = RealOf(line.GetCStr(6));
  out.UnitType = 0;
}

void DeviceBuilder::AnalogOutputs() {
  const size_t n = r_.ListSize("AnalogOut");
  if (n == 0) return;
  d_.AnalogOut.SetSize(n);
  TreeNode* folder = Folder(NodeKind::AnalogOutFolder);
  for (size_t i = 0; i < n; ++i) {
    tAnalogOut& out = d_.AnalogOut[i];
    PresetVoltageOutput(out, r_.Line("AnalogOut", static_cast<int32_t>(i)));
    out.Label = Label("AO", i + 1);
    out.TypeCode = 1;
    out.Position = static_cast<uint32_t>(i);
    Add(folder, out.Label.text(), NodeKind::AnalogOut, &out);
  }
}

void DeviceBuilder::DigitalOutputs() {
  // Just the number of entries counts here; their lines are not read, and each output gets the
  // same fixed frequency range.
  const size_t n = r_.ListSize("DigitalOut");
  if (n == 0) return;
  d_.DigitalOut.SetSize(n);
  TreeNode* folder = Folder(NodeKind::DigitalOutFolder);
  for (size_t i = 0; i < n; ++i) {
    tDigitalOut& out = d_.DigitalOut[i];
    out.tOutputData::Reserved = 0;
    out.Label = Label("DO", i + 1);
    out.TypeCode = 2;
    out.Position = static_cast<uint32_t>(i);
    out.Freq0 = out.Freq0Min = 0.0;
    out.Freq1 = out.Freq1Max = 65535.0;
    out.MinFreq = 0.0;
    out.MaxFreq = 65535.0;
    Add(folder, out.Label.text(), NodeKind::DigitalOut, &out);
  }
}

void DeviceBuilder::PortOutputs() {
  // The count comes from the channel bytes that ReadDeviceSettings stored: a field of four bytes
  // makes "PO1" to "PO4".
  const size_t n = d_.PortOutChannels.size();
  if (n == 0) return;
  d_.PortOut.SetSize(n);
  TreeNode* folder = Folder(NodeKind::PortOutFolder);
  // One line for all port outputs.
  const tCStringArray line = r_.Line("PortOutDef");
  for (size_t i = 0; i < n; ++i) {
    tPortOut& out = d_.PortOut[i];
    PresetVoltageOutput(out, line);
    out.Label = Label("PO", i + 1);
    out.TypeCode = 6;
    out.Position = static_cast<uint32_t>(i);
    out.UnitText = Field(line, 7);
    out.Extra1 = RealOf(line.GetCStr(8));
    out.Extra2 = RealOf(line.GetCStr(9));
    Add(folder, out.Label.text(), NodeKind::PortOut, &out);
  }
}

void DeviceBuilder::ClutchEvents() {
  // A device without this flag returns here, before any of the clutch settings below is touched.
  if (r_.Number("Clutch") == 0) return;
  // The editor finds the clutch-event settings through the device that owns the display block.
  Folder(NodeKind::ClutchEvents, &d_.Display);
  // Marked as available but left switched off; the values that follow are the starting settings.
  d_.CerAvailable = 1;
  d_.CerEnabled = 0;
  d_.CerStartThr = 80.0;
  d_.CerStopThr = 70.0;
  d_.CerDelay = 1.0;
  d_.CerSlowSamplingRate = 600.0;
  d_.CerMaxSlowSamples = 12100;
  d_.CerDistanceDivisor = 549;
  d_.CerEventSaveCounter = 0;
}

void DeviceBuilder::Displays() {
  const size_t n = r_.ListSize("Display");
  if (n == 0) return;
  tDisplay& display = d_.Display;
  display.Items.SetSize(n);
  {
    const tCStringArray line = r_.Line("InfoText");
    display.InfoTextSize[0] = static_cast<uint32_t>(NumberOf(line.GetCStr(0)));
    display.InfoTextSize[1] = static_cast<uint32_t>(NumberOf(line.GetCStr(1)));
  }
  {
    const tCStringArray line = r_.Line("DisplayMatrix");
    display.MatrixRows = static_cast<uint32_t>(NumberOf(line.GetCStr(0)));
    display.MatrixColumns = static_cast<uint32_t>(NumberOf(line.GetCStr(1)));
  }
  TreeNode* folder = Folder(NodeKind::Display, &display);
  // Read from the matrix line before the loop, as the labels depend on it. Zero columns count like
  // one and give "D1", "D2" and so on, which also keeps the division below from running with 0.
  const size_t columns = display.MatrixColumns;
  for (size_t i = 0; i < n; ++i) {
    tDisplayItem& item = display.Items[i];
    item.tOutputData::Reserved = 0;
    // With more than one column: row and column, "D2.1" for the fifth of four columns.
    item.Label = columns <= 1 ? Label("D", i + 1)
                              : tSimpleString((Numbered("D", i / columns + 1) + "." +
                                               std::to_string(i % columns + 1)).c_str());
    item.TypeCode = 3;
    item.Position = static_cast<uint32_t>(i);
    item.Mode = 0;
    item.Digits = -1;
    Add(folder, item.Label.text(), NodeKind::DisplayItem, &item);
  }
  // The texts are appended, so the list is created just when there is none yet.
  if (!display.ModeList) display.ModeList = std::make_unique<tStringList>();
  for (const char* mode : {"", "Text", "Source as floating point value", "Source as hex value",
                           "Source as binary value (Low-Byte)", "Source as binary value (High-Byte)", "CPU Load",
                           "Sample Rate", "Memory Usage", "Memory Block", "Date", "Time"}) {
    display.ModeList->push_back(mode);
  }
}

void DeviceBuilder::Recording() {
  // The trigger list decides about the whole recording branch: without triggers there is no memory
  // and no control node, and the record keeps its values.
  const size_t n = r_.ListSize("Trig");
  if (n == 0) return;
  tRecord& record = d_.Record;
  record.MemorySize = 0;
  record.RingBuffer = 0;
  record.EnableExtTrigger = 0;
  record.StaticTrigger = 0;
  record.EnableStartStop = 1;
  record.EnableClear = 1;
  TreeNode* recording = Folder(NodeKind::RecordingFolder);
  // The memory node and the control node further down point to the same record; their kinds tell
  // them apart. The two cycle nodes are the reverse case, with one kind and different items.
  TreeNode* memory = Add(recording, NodeFixedCaption(NodeKind::Memory), NodeKind::Memory, &record);
  Add(memory, "Fast Cycle", NodeKind::MemoryCycle, &record.FastRec);
  Add(memory, "Slow Cycle", NodeKind::MemoryCycle, &record.SlowRec);
  TreeNode* control = Add(recording, NodeFixedCaption(NodeKind::Control), NodeKind::Control, &record);
  record.Triggers.SetSize(n);
  for (size_t i = 0; i < n; ++i) {
    tTriggerItem& trigger = record.Triggers[i];
    trigger.Label = Label("T", i + 1);
    trigger.Position = static_cast<uint32_t>(i);
    trigger.Condition = 0;
    trigger.Threshold = 0.0;
    Add(control, trigger.Label.text(), NodeKind::Trigger, &trigger);
  }
}

// No count is asked here, so the folder is added for each device, as the last one the builder
// creates.
void DeviceBuilder::SignalGroups() { Folder(NodeKind::SignalGroupFolder, &d_.SignalGroups); }

}  // namespace

// Returns the node of the new device, which the document owns, or null with the reason in error
// when that is given. It fails for an unknown driver and for a refused description; without a
// client the device is still created, with empty values.
TreeNode* AddDevice(Document& document, const DriverDirectory& drivers, const std::string& driver_id,
                    std::string* error) {
  // Driver numbers start at 1 and 0 means not found, which is why the directory is indexed with
  // number - 1 below.
  const uint32_t number = drivers.FindDriver(driver_id);
  if (number == 0) {
    if (error) *error = "No driver of the Id \"" + driver_id + "\" is known.";
    return nullptr;
  }
  // Has to be asked before the new device enters the tree, or the device would find itself.
  const bool first_device = document.GetFirstDevice() == nullptr;

  auto owned = std::make_unique<tDevice>();
  // Taken before owned is moved into the tree. The object stays where it is on the heap, so the
  // reference remains good until the node is deleted.
  tDevice& device = *owned;
  device.Window = &document;
  const tDeviceInfo& info = drivers.Drivers[number - 1];
  device.Id = tSimpleString(driver_id.c_str(), static_cast<uint32_t>(driver_id.size()));
  device.ShortName = info.ShortName;
  device.LongName = info.LongName;
  device.Driver = info.Driver;
  device.F6BProtocol = std::string(device.Driver.text(), device.Driver.length()) == "F6B" ? 1 : 0;
  device.Kind = NodeKind::Device;
  // The node must exist before the building starts, because the builder adds its folders below it.
  TreeNode* node = document.AddChild(document.DevicesRoot(), driver_id, std::move(owned));
  device.Node = node;

  DeviceManagerClient* client = drivers.client();
  DescriptionReader reader(client, number, driver_id);
  {
    // The inner block ends the lock once the items are built, before the lists are updated and
    // before a refused device is deleted.
    DescriptionLock lock(client, number);
    DeviceBuilder builder(document, device, node, reader);
    builder.ReadDeviceSettings();
    builder.BuildItems();
  }
  if (!reader.refusal().empty()) {
    // The node owns the device, so device and node must not be used after this. The message is
    // still there, since it belongs to the reader.
    document.DeleteNode(node);
    if (error) *error = reader.refusal();
    return nullptr;
  }
  // These need the complete set of inputs and outputs, so they follow the building and are skipped
  // for a refused description.
  device.UpdateInputList();
  device.UpdateInputNames();
  device.UpdateOutputList();

  if (device.F6BProtocol == 1) {
    device.ActivateUnusedInput = 1;
    // Comes after ReadDeviceSettings and so holds whatever the description said about device
    // calibration.
    device.IgnoreCalibration = 1;
    // These options belong to the document and not to the device. Setting them just for the first
    // device keeps a further one from overwriting choices made since then.
    if (first_device) {
      document.RecordingOptions.ForceAsync = true;
      document.RecordingOptions.UseDifferentSamplingRate = true;
      document.RecordingOptions.SamplingRate = 0.01;
    }
  }
  document.ExpandNode(node);
  document.ExpandNode(document.DevicesRoot());
  return node;
}

}  // namespace qv
