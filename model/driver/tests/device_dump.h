// Test support: a readable text dump of a device built from a driver description (its general
// settings, every item with its fields, and its branch of the tree with what each node refers to),
// compared against golden files kept beside the tests.
#pragma once

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "model/device/device.h"
#include "model/document/document.h"
#include "platform/c_numbers.h"

namespace qv::testing {

// Turns one device, with its items and the document tree around it, into stable text that a test
// can compare with a golden file. The constructor maps the addresses of the device's records to
// readable names. Text then appends one section after another to a shared stream and finishes with
// the tree, where stored item addresses are translated back through that map. Call Text once per
// object, because the stream keeps what it already holds. The device must outlive the dump, and
// its lists must not move their elements after construction, or the recorded addresses no longer
// match.
class DeviceDump {
 public:
  // The names are collected in the constructor body because names_ is declared after d_ and is
  // ready only once the member initialisers have run.
  explicit DeviceDump(const tDevice& device) : d_(device) { NameItems(); }

  // The golden files depend on the order of these calls. Tree prints from the document's devices
  // root, so the document must be the one holding this device; items of another device would come
  // out as "(unknown)".
  std::string Text(const Document& document) {
    General();
    Inputs();
    Outputs();
    Blocks();
    RecordingOptions(document);
    out_ << "[tree]\n";
    Tree(document.DevicesRoot(), 0);
    return out_.str();
  }

 private:
  // The quotes make an empty text visible as "" and show leading or trailing blanks. The explicit
  // length copies exactly that many characters.
  static std::string S(const tSimpleString& s) { return "\"" + std::string(s.text(), s.length()) + "\""; }
  // Fifteen significant digits keep rounding noise out of the golden files: 0.1 + 0.2 prints as
  // 0.3, where seventeen digits would give 0.30000000000000004.
  static std::string R(double v) { return FormatC("%.15g", v); }
  // Mantissa and exponent stay apart, so equal values stored differently remain distinguishable: 1
  // with exponent 3 prints as 1e3, but 10 with exponent 2 prints as 10e2.
  static std::string F(const tScaledFactor& f) { return R(f.mantissa) + "e" + std::to_string(f.exponent); }
  template <typename List>
  static std::string Texts(const std::unique_ptr<List>& list) {
    // A list that was not created prints as "(none)", while one that exists without entries prints
    // as "[]".
    if (!list) return "(none)";
    std::string text = "[";
    // The separator goes before each entry but the first, so "a" and "b" give [a|b]. Entries are
    // not escaped.
    for (size_t i = 0; i < list->size(); ++i) text += (i ? "|" : "") + (*list)[i];
    return text + "]";
  }
  template <typename Vector>
  static std::string Numbers(const Vector& v) {
    std::string text = "[";
    // std::to_string promotes narrow integer types, so 8-bit elements come out as numbers and not
    // as characters.
    for (size_t i = 0; i < v.size(); ++i) text += (i ? "," : "") + std::to_string(v[i]);
    return text + "]";
  }

  // Assignment lets the later call win when two objects share an address, as a struct and its
  // first member can. Reordering the calls in NameItems may therefore change the dump.
  void Name(const void* p, const std::string& name) { names_[p] = name; }
  template <typename List>
  void NameList(const List& list, const std::string& prefix) {
    // The address of the element itself is the key, so the list must be taken by reference; a copy
    // would yield addresses that no tree node holds.
    for (size_t i = 0; i < list.size(); ++i) Name(&list[i], prefix + "[" + std::to_string(i) + "]");
  }
  // A record that a tree node can refer to needs an entry here, or Tree prints it as "(unknown)".
  // The sub-channels in AnalogInMpx get no entry, so a node holding the address of one prints that
  // way.
  void NameItems() {
    Name(&d_, "device");
    NameList(d_.AnalogIn, "AnalogIn");
    NameList(d_.DigitalIn, "DigitalIn");
    NameList(d_.GPS.Inputs, "GPS.Inputs");
    NameList(d_.RS232.Inputs, "RS232.Inputs");
    NameList(d_.LogicIn, "LogicIn");
    NameList(d_.AnalogOut, "AnalogOut");
    NameList(d_.DigitalOut, "DigitalOut");
    NameList(d_.LogicOut, "LogicOut");
    NameList(d_.PortOut, "PortOut");
    NameList(d_.Display.Items, "Display.Items");
    NameList(d_.Record.Triggers, "Record.Triggers");
    // A bus gets three names: its own and one for each of its two frame lists. Single frames are
    // not named. The second bus, b = 1, yields CAN[1], CAN[1].InFrames and CAN[1].OutFrames.
    for (size_t b = 0; b < d_.CAN.size(); ++b) {
      const std::string bus = "CAN[" + std::to_string(b) + "]";
      Name(&d_.CAN[b], bus);
      Name(&d_.CAN[b].InFrames, bus + ".InFrames");
      Name(&d_.CAN[b].OutFrames, bus + ".OutFrames");
    }
    for (size_t b = 0; b < d_.LIN.size(); ++b) {
      const std::string bus = "LIN[" + std::to_string(b) + "]";
      Name(&d_.LIN[b], bus);
      Name(&d_.LIN[b].InFrames, bus + ".InFrames");
      Name(&d_.LIN[b].OutFrames, bus + ".OutFrames");
    }
    // Whole blocks are named as well as their elements, since a folder node may refer to the block
    // itself.
    Name(&d_.GPS, "GPS");
    Name(&d_.RS232, "RS232");
    Name(&d_.Display, "Display");
    Name(&d_.Record, "Record");
    Name(&d_.Record.FastRec, "Record.FastRec");
    Name(&d_.Record.SlowRec, "Record.SlowRec");
    Name(&d_.Calc, "Calc");
    Name(&d_.SignalGroups, "SignalGroups");
  }

  void General() {
    out_ << "[device]\n";
    out_ << "Id=" << S(d_.Id) << " ShortName=" << S(d_.ShortName) << " LongName=" << S(d_.LongName)
         << " Driver=" << S(d_.Driver) << " Port=" << S(d_.Port) << " F6BProtocol=" << d_.F6BProtocol << "\n";
    // The int casts make flags and small enumerations print as numbers; an 8-bit type would
    // otherwise be streamed as a raw character.
    out_ << "CommOptions=" << d_.CommOptions << " MaxOnlineChannels=" << d_.MaxOnlineChannels
         << " MultiBlockSupport=" << int(d_.MultiBlockSupport) << " StopTimer=" << int(d_.StopTimer)
         << " InvExtStaticTrigger=" << int(d_.InvExtStaticTrigger) << " StartTriggerMode=" << int(d_.StartTriggerMode)
         << " RemovableMedia=" << int(d_.RemovableMedia) << "\n";
    out_ << "SamplingRateMin=" << F(d_.SamplingRateMin) << " SamplingRateMax=" << F(d_.SamplingRateMax)
         << " SamplingRateStep=" << F(d_.SamplingRateStep) << "\n";
    out_ << "SubSamplingRateRatioMin=" << d_.SubSamplingRateRatioMin << " SubSamplingRateRatioMax="
         << d_.SubSamplingRateRatioMax << " SubSamplingRateScale=" << F(d_.SubSamplingRateScale)
         << " RateRatio=" << d_.RateRatio << "\n";
    out_ << "CalcCycleRateMin=" << F(d_.CalcCycleRateMin) << " CalcCycleRateMax=" << F(d_.CalcCycleRateMax)
         << " MaxLinFrames=" << d_.MaxLinFrames << " MaxLinScheduleItems=" << d_.MaxLinScheduleItems << "\n";
    out_ << "MaxMpxMode=" << d_.MaxMpxMode << " MpxAlwaysOverlayChannelNumber=" << int(d_.MpxAlwaysOverlayChannelNumber)
         << " MpxUseRawAnalogIn=" << int(d_.MpxUseRawAnalogIn) << "\n";
    out_ << "MpcChannels=" << Numbers(d_.MpcChannels) << " PortOutChannels=" << Numbers(d_.PortOutChannels)
         << " ConstChannels=" << Numbers(d_.ConstChannels) << "\n";
    out_ << "VirtualSignalBaseAddress=" << d_.VirtualSignalBaseAddress << " VirtualSignalCount="
         << d_.VirtualSignalCount << " UseDeviceCalibration=" << d_.UseDeviceCalibration
         << " IgnoreCalibration=" << int(d_.IgnoreCalibration) << " ActivateUnusedInput="
         << int(d_.ActivateUnusedInput) << "\n";
    Timer("SampleCounter", d_.SampleCounter);
    Timer("ClockTimer", d_.ClockTimer);
    out_ << "MpxChannelCounter: label=" << S(d_.MpxChannelCounter.Label) << " name=" << S(d_.MpxChannelCounter.Name)
         << " channel=" << d_.MpxChannelCounter.Channel << " type=" << d_.MpxChannelCounter.TypeCode << "\n";
    out_ << "Cer: available=" << int(d_.CerAvailable) << " enabled=" << int(d_.CerEnabled) << " start="
         << R(d_.CerStartThr) << " stop=" << R(d_.CerStopThr) << " delay=" << R(d_.CerDelay) << " slow="
         << R(d_.CerSlowSamplingRate) << " maxslow=" << d_.CerMaxSlowSamples << " divisor=" << d_.CerDistanceDivisor
         << " counter=" << d_.CerEventSaveCounter << "\n";
    // Only the sizes are printed, so a changed entry does not show here while the count stays the
    // same. InputNames must be set, as it is dereferenced.
    out_ << "lists: inputs=" << d_.Inputs.size() << " outputs=" << d_.Outputs.size()
         << " input names=" << d_.InputNames->size() << "\n";
  }

  void Timer(const char* name, const tTimerIn& t) {
    out_ << name << ": channel=" << t.Channel << " type=" << t.TypeCode << " timebase=" << F(t.TimeBase) << "\n";
  }

  // Writes the fields shared by the input types and leaves the line open, so each caller has to
  // end it. The callers do so by starting their own part with a newline.
  void Input(const tInput& in) {
    // Calibration is printed as pairs of points, raw value before physical value: raw 0 for 0 and
    // raw 1000 for 5 give scale=0:0,1000:5.
    out_ << in.Label.text() << ": name=" << S(in.Name) << " channel=" << in.Channel << " type=" << in.TypeCode
         << " pos=" << in.Position << " marker=" << in.Marker << " unit=" << S(in.Unit) << " range=" << R(in.Range0)
         << ".." << R(in.Range100) << " scale=" << R(in.ScaleRaw0) << ":" << R(in.ScalePhys0) << ","
         << R(in.ScaleRaw1) << ":" << R(in.ScalePhys1) << " ref=" << R(in.RefRaw0) << ":" << R(in.RefValue0) << ","
         << R(in.RefRaw1) << ":" << R(in.RefValue1) << " " << S(in.RefUnit);
  }

  // The indent goes before both lines, and the second gets two more blanks. A sub-channel passed
  // with two blanks thus has its details at four.
  void Analog(const tAnalogIn& in, const char* indent) {
    out_ << indent;
    Input(in);
    // Pointers are reduced to yes or no because addresses differ from run to run. The device check
    // also confirms that the input points back to the dumped device and not merely to some device.
    out_ << "\n" << indent << "  converter=" << R(in.ConverterRaw0) << ":" << R(in.ConverterVolt0) << ","
         << R(in.ConverterRaw1) << ":" << R(in.ConverterVolt1) << " sensor=" << R(in.Phys0) << ":" << R(in.Volt0)
         << "," << R(in.Phys1) << ":" << R(in.Volt1) << " calibration=" << in.CalibrationOptions
         << " table=" << S(in.Table.TableName) << " tableunit=" << S(in.TableUnit) << " tablephys0="
         << R(in.TablePhys0) << " tablebit0=" << R(in.TableBit0) << " tablerange=" << R(in.TableRange0) << ".."
         << R(in.TableRange100) << " mpx=" << int(in.MpxSignal) << "," << int(in.MpxAutoCalc) << ","
         << int(in.MpxOverlayChannel) << " settling=" << R(in.MpxSettlingTime)
         << " node=" << (in.TreeNode ? "yes" : "no") << " device=" << (in.Device == &d_ ? "yes" : "no") << "\n";
  }

  void Inputs() {
    out_ << "[analog inputs]\n";
    // AnalogInMpx is read with the same index as AnalogIn, so it needs an entry for each analog
    // input.
    for (size_t i = 0; i < d_.AnalogIn.size(); ++i) {
      Analog(d_.AnalogIn[i], "");
      // The first and last sub-channel stand for all sixteen; the count is checked too.
      const SimpleVector<tAnalogIn>& subs = d_.AnalogInMpx[i];
      // The count is written before the check for an empty list, so an input without sub-channels
      // still shows sub-channels=0.
      out_ << "  sub-channels=" << subs.size() << "\n";
      // With no entries, size() - 1 would wrap around to a huge index. With exactly one, the same
      // sub-channel is printed twice.
      if (!subs.empty()) {
        Analog(subs[0], "  ");
        Analog(subs[subs.size() - 1], "  ");
      }
    }
    out_ << "[digital inputs]\n";
    for (const tDigitalIn& in : d_.DigitalIn) {
      Input(in);
      // The leading newline ends the line that Input left open; the same pattern serves the GPS,
      // serial and logic inputs below.
      out_ << "\n  driverchannel=" << in.DriverChannel << " mode=" << in.Mode << " phys=" << R(in.Phys0) << ":"
           << R(in.Freq0) << "," << R(in.Phys1) << ":" << R(in.Freq1) << " pulses=" << R(in.Pulses)
           << " resolution=" << R(in.Resolution) << " frequnit=" << in.FreqUnit << " circumference="
           << R(in.Circumference) << " prescale=" << R(in.Prescale) << " filter=" << R(in.Filter)
           << " dynamiclevel=" << R(in.DynamicLevel) << " edge=" << in.FallingEdge << " highlevel=" << in.HighLevel
           << " error=" << in.ErrorValue << "/" << in.ErrorValueMax << " pulseunit=" << in.PulseUnit
           << " pulseresolution=" << R(in.PulseResolution) << " base=" << R(in.PulseResolutionBase)
           << " steps=" << Numbers(in.ResolutionSteps) << " countfactor=" << R(in.CountFactor) << "\n";
    }
    out_ << "[gps inputs]\n";
    for (const tGPSIn& in : d_.GPS.Inputs) {
      Input(in);
      out_ << "\n  id=" << in.GpsValueId << " gps=" << R(in.GpsRaw0) << ":" << R(in.GpsRef0) << "," << R(in.GpsRaw1)
           << ":" << R(in.GpsRef1) << " refunit=" << S(in.GpsRefUnit) << " phys=" << R(in.Phys0) << ":" << R(in.Ref0)
           << "," << R(in.Phys1) << ":" << R(in.Ref1) << "\n";
    }
    out_ << "[serial inputs]\n";
    for (const tRS232In& in : d_.RS232.Inputs) {
      Input(in);
      out_ << "\n  address=" << in.Address << " phys=" << R(in.Phys0) << ":" << R(in.Bit0) << "," << R(in.Phys1)
           << ":" << R(in.Bit1) << "\n";
    }
    out_ << "[logic inputs]\n";
    for (const tLogicIn& in : d_.LogicIn) {
      Input(in);
      out_ << "\n  addr=" << in.AddrLow << "," << in.AddrHigh << " driver=" << in.DriverValue1 << ","
           << in.DriverValue2 << "\n";
    }
  }

  // Starts the line for every kind of output, and for display items and triggers too. It writes no
  // newline, so the caller adds its own fields and ends the line.
  void Output(const tOutput& out) {
    out_ << out.Label.text() << ": source=" << S(out.Source) << " type=" << out.TypeCode << " pos=" << out.Position
         << " reserved=" << int(out.Reserved);
  }

  // Being a template, it asks only that the type has these field names; it is used for analog and
  // port outputs. It also leaves the line open.
  template <typename Out>
  void Voltage(const Out& out) {
    out_ << " channel=" << out.Channel << " converter=" << R(out.ConverterRaw0) << ":" << R(out.ConverterVolt0) << ","
         << R(out.ConverterRaw1) << ":" << R(out.ConverterVolt1) << " volt=" << R(out.VoltMin) << ".."
         << R(out.VoltMax) << " values=" << R(out.Phys0) << ":" << R(out.Volt0) << "," << R(out.Phys1) << ":"
         << R(out.Volt1) << " unittype=" << out.UnitType;
  }

  void Outputs() {
    out_ << "[analog outputs]\n";
    for (const tAnalogOut& out : d_.AnalogOut) {
      Output(out);
      Voltage(out);
      out_ << "\n";
    }
    out_ << "[digital outputs]\n";
    for (const tDigitalOut& out : d_.DigitalOut) {
      Output(out);
      // Each frequency is followed by the limit belonging to it, so 10 with a minimum of 5 and 200
      // with a maximum of 400 read as freq=10(min 5),200(max 400).
      out_ << " freq=" << R(out.Freq0) << "(min " << R(out.Freq0Min) << ")," << R(out.Freq1) << "(max "
           << R(out.Freq1Max) << ") range=" << R(out.MinFreq) << ".." << R(out.MaxFreq) << "\n";
    }
    out_ << "[logic outputs]\n";
    for (const tLogicOut& out : d_.LogicOut) {
      Output(out);
      out_ << " addr=" << out.AddrLow << "," << out.AddrHigh << " driver=" << out.DriverValue1 << ","
           << out.DriverValue2 << "\n";
    }
    out_ << "[port outputs]\n";
    for (const tPortOut& out : d_.PortOut) {
      Output(out);
      Voltage(out);
      out_ << " unittext=" << S(out.UnitText) << " extra=" << R(out.Extra1) << "," << R(out.Extra2) << "\n";
    }
    out_ << "[display items]\n";
    for (const tDisplayItem& item : d_.Display.Items) {
      Output(item);
      out_ << " mode=" << item.Mode << " digits=" << item.Digits << "\n";
    }
    out_ << "[triggers]\n";
    for (const tTriggerItem& trigger : d_.Record.Triggers) {
      Output(trigger);
      out_ << " condition=" << trigger.Condition << " threshold=" << R(trigger.Threshold) << "\n";
    }
  }

  void Blocks() {
    const tGPS& g = d_.GPS;
    out_ << "[gps]\nenabled=" << int(g.Enabled) << " baudrate=" << g.Baudrate << " message=" << g.MessageCode
         << " trigger=" << g.TriggerCode << " rate=" << g.Rate << " options=" << g.Options << " cutoff="
         << R(g.CutoffFreq) << " filterorder=" << g.FilterOrder << "\n";
    // These lists are held by pointer, and Texts shows a missing one as "(none)", so no check is
    // needed here.
    out_ << "baudrates=" << Texts(g.BaudrateList) << " messages=" << Texts(g.MessageList)
         << " triggers=" << Texts(g.TriggerList) << " rates=" << Texts(g.RateList)
         << " cutoffs=" << Texts(g.CutoffFreqList) << " filterorders=" << Texts(g.FilterOrderList) << "\n";
    out_ << "messagecodes=" << Numbers(g.MessageCodes) << " triggercodes=" << Numbers(g.TriggerCodes) << "\n";
    out_ << "[serial]\nbaudrate=" << d_.RS232.Baudrate << " baudrates=" << Texts(d_.RS232.BaudrateList) << "\n";
    out_ << "[buses]\n";
    // The braces need both addresses to have one type, so CAN and LIN must share a container type.
    // Pointers avoid copying the buses. CAN comes first, and the lines carry no index, so only
    // order and type tell the buses apart.
    for (const auto* buses : {&d_.CAN, &d_.LIN}) {
      for (const tCAN& bus : *buses) {
        // The bus node is shown by its caption, which is the same in each run, and a bus without a
        // node prints "(none)".
        out_ << "type=" << int(bus.BusType) << " maxframes=" << bus.MaxFrames << " baudrate="
             << bus.Description.Baudrate << " node=" << (bus.BusNode ? bus.BusNode->Caption() : "(none)") << "\n";
      }
    }
    const tDisplay& display = d_.Display;
    out_ << "[display]\ninfotext=" << display.InfoTextSize[0] << "," << display.InfoTextSize[1]
         << " matrix=" << display.MatrixRows << "x" << display.MatrixColumns << " modes=" << Texts(display.ModeList)
         << "\n";
    const tRecord& r = d_.Record;
    out_ << "[record]\nmemory=" << r.MemorySize << " ring=" << int(r.RingBuffer) << " exttrigger="
         << int(r.EnableExtTrigger) << " static=" << int(r.StaticTrigger) << " startstop=" << int(r.EnableStartStop)
         << " clear=" << int(r.EnableClear) << "\n";
  }

  // These values come from the document and not from the device, which is why Text needs the
  // document besides the device given to the constructor.
  void RecordingOptions(const Document& document) {
    const tOnlineRecordingOptions& o = document.RecordingOptions;
    out_ << "[document recording options]\nForceAsync=" << o.ForceAsync << " UseDifferentSamplingRate="
         << o.UseDifferentSamplingRate << " SamplingRate=" << R(o.SamplingRate) << "\n";
  }

  // Prints a node before its children, indented by two blanks per level, so a node at depth 2
  // starts after four. Node order is part of the output, and swapped siblings change the dump.
  void Tree(const TreeNode* node, int depth) {
    out_ << std::string(size_t(depth) * 2, ' ') << "\"" << node->Caption() << "\" kind=" << node->Kind();
    // A node without data shows only its caption and kind.
    if (const tTreeNodeData* data = node->Data()) {
      // The device's node has the device itself as its data, so the device address is used in
      // place of Item. Taking it from d_ gives the very address under which NameItems stored
      // "device"; a pointer to a base part could differ.
      const void* item = data == &d_ ? static_cast<const void*>(&d_) : reinterpret_cast<const void*>(data->Item);
      // An Item of 0 prints no reference. Any other value that is not a named address ends up as
      // "(unknown)", since the raw number could change between runs.
      if (item) {
        const auto found = names_.find(item);
        out_ << " -> " << (found == names_.end() ? std::string("(unknown)") : found->second);
      }
      // Shows whether the device's link to its node agrees with the node being printed: "other"
      // means that the two directions disagree.
      if (data == &d_) out_ << " node=" << (d_.Node == node ? "self" : "other");
    }
    out_ << "\n";
    for (size_t i = 0; i < node->ChildCount(); ++i) Tree(node->Child(i), depth + 1);
  }

  const tDevice& d_;
  // Keys are bare addresses, compared but not dereferenced.
  std::map<const void*, std::string> names_;
  std::ostringstream out_;
};

// The golden file's text; empty when it is missing.
inline std::string ReadGolden(const std::string& path) {
  // Binary mode keeps line ends as they are in the file, so a golden file with CR LF will not
  // match a dump, which writes bare line feeds.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace qv::testing
