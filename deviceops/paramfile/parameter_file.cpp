/*
 * Builds the text of a logger's parameter file from a device and puts it on disk.
 * WriteParameterFile has MakeParameterText assign the channels and gather the text in memory, and
 * replaces the file only when that succeeded. The lines go out in a fixed order: "[Parameters]"
 * with inputs, outputs and triggers, then "[Input]", "[CAN]" and "[ExParameters]", which also
 * carries the parameter blocks of the device comment. Many physical values are turned into raw
 * values through the two scale points of the input concerned. Channel numbers have to be assigned
 * before the lines are written, as most sections refer to them.
 */
#include "deviceops/paramfile/parameter_file.h"

#include <cmath>
#include <sstream>
#include <locale>
#include <vector>

#include "deviceops/paramfile/device_ex.h"
#include "model/device/device.h"
#include "platform/safe_file.h"
#include "tool/field_line.h"

namespace qv {
namespace {

// The parameter file's lines end in CR LF.
constexpr const char kEol[] = "\r\n";

// The text of a simple string as written: its stored bytes.
std::ostream& operator<<(std::ostream& out, const tSimpleString& s) {
  return out.write(s.text(), s.length());
}

// Raw value of the physical value v in the input's characteristic; v itself when the physical points
// are equal.
double RawOf(const tInput& in, double v) {
  // With physical points -50 and 50 at raw 0 and 1000, the value 0 gives 0 + 50 * 1000 / 100 =
  // 500. Equal physical points would mean a division by zero.
  if (in.ScalePhys1 - in.ScalePhys0 == 0.0) return v;
  return in.ScaleRaw0 + (v - in.ScalePhys0) * (in.ScaleRaw1 - in.ScaleRaw0) / (in.ScalePhys1 - in.ScalePhys0);
}

// Raw units per physical unit (c) and the raw value at physical 0 (d).
void RawPerPhysical(const tInput& in, double& c, double& d) {
  // The line form of RawOf: raw = c * v + d. The points -50 and 50 at raw 0 and 1000 give c = 10
  // and d = 500, and equal physical points give the same identity as there. A negative c tells
  // callers that the characteristic falls.
  double dy = in.ScalePhys1 - in.ScalePhys0;
  if (dy == 0.0) {
    c = 1.0, d = 0.0;
    return;
  }
  c = (in.ScaleRaw1 - in.ScaleRaw0) / dy;
  d = in.ScaleRaw0 - c * in.ScalePhys0;
}

std::string Number(double value) {
  std::string text;
  FormatParameterNumber(value, text);
  return text;
}

struct tTableSignal {
  uint32_t TableChannel = 0, InputChannel = 0;
  double Ratio = 1.0, Shift = 0.0;
  const tTableData* Table = nullptr;
  double F = 1.0, G = 0.0, H = 1.0, I = 0.0, J = 1.0, K = 0.0;
};

void AddTableSignal(std::vector<tTableSignal>& list, const tAnalogIn& in) {
  if (!in.Used || in.Table.TableName.empty()) return;
  tTableSignal r;
  r.Table = &in.Table;
  double x1 = in.ScaleRaw0, y1 = in.ScalePhys0, x2 = in.ScaleRaw1, y2 = in.ScalePhys1;
  // Physical = a * raw + b. Without two distinct points this stays the identity, so F does not
  // become zero and can be divided by below.
  double a = 1.0, b = 0.0;
  if (x1 != x2 && y1 != y2) {
    a = (y2 - y1) / (x2 - x1), b = y1 - a * x1;
    r.F = a, r.G = b;
  }
  // The table's input quantity is the input's reference quantity.
  double u1 = in.RefRaw0, w1 = in.RefValue0, u2 = in.RefRaw1, w2 = in.RefValue1;
  if (u1 != u2 && w1 != w2) {
    r.F = (w2 - w1) / (u2 - u1), r.G = w1 - r.F * u1;
    // Solves F * y + G = a * x + b for y. If raw 0 to 1000 means 0 to 10 by the scale points but 0
    // to 5 by the reference points, then a = 0.01, F = 0.005 and Ratio = 2: raw 400 becomes 800,
    // and both stand for 4.
    r.Ratio = a / r.F, r.Shift = (b - r.G) / r.F;
  }
  r.H = 1.0 / r.F, r.I = -r.G / r.F;
  const tAnalogTableIn& t = in.TableInput;
  r.J = (t.ScaleRaw1 - t.ScaleRaw0) / (t.ScalePhys1 - t.ScalePhys0);
  r.K = t.ScaleRaw0 - r.J * t.ScalePhys0;
  r.TableChannel = t.Channel;
  r.InputChannel = in.Channel;
  list.push_back(r);
}

// CAN raw value of the physical value v through the signal's scale points; v itself when the
// points have the same physical value.
double CanRawOf(const tCanDataChan& s, double v) {
  double raw0, phys0, raw1, phys1;
  s.GetScalePoints(raw0, phys0, raw1, phys1);
  if (phys1 - phys0 == 0.0) return v;
  return raw0 + (v - phys0) * (raw1 - raw0) / (phys1 - phys0);
}

// Walks the written frames and signals of one bus with the shared numbering: frames f (received
// first, then transmitted), received signals c, transmitted signals o, each going on from the value
// it comes with. A received signal is written when in use, a transmitted one when its source
// resolved; a frame only with a written signal.
template <class OnInFrame, class OnIn, class OnOutFrame, class OnOut>
void WalkCanBus(const tCAN& bus, uint32_t& f, uint32_t& c, uint32_t& o, OnInFrame in_frame, OnIn in_signal,
                OnOutFrame out_frame, OnOut out_signal) {
  // A frame gets its number when its first written signal turns up, so the frame callback runs
  // before its signal callbacks and f - 1 is the frame they belong to. Take a received frame
  // without used signals, one with two, and a transmitted frame with one: the second is frame 0
  // with signals 0 and 1, the third is frame 1 with transmitted signal 0, and the counters end at
  // f = 2, c = 2, o = 1.
  for (const tCANInFrame& frame : bus.InFrames) {
    bool first = true;
    for (const tCANIn& s : frame.Signals) {
      if (!s.Used) continue;
      if (first) in_frame(frame, f++), first = false;
      in_signal(s, f - 1, c++);
    }
  }
  for (const tCANOutFrame& frame : bus.OutFrames) {
    bool first = true;
    for (const tCANOut& s : frame.Signals) {
      if (!s.SourceInput) continue;
      if (first) out_frame(frame, f++), first = false;
      out_signal(s, f - 1, o++);
    }
  }
}

// The fields of a received signal's line and its line end.
void InSignalFields(std::ostream& out, const tCANIn& s, uint32_t frame) {
  const tCanDataChan& d = s.Signal;
  out << s.Channel << "," << frame << "," << d.GetFormatCode() << "," << unsigned(d.StartBit) << ","
      << unsigned(d.BitLength) << ",";
  // The multiplexer takes four fields either way, so a signal without one fills them with zeros
  // and the later reader finds the same number of fields.
  if (!d.MpxName.empty())
    out << s.MpxSignal.GetFormatCode() << "," << unsigned(s.MpxSignal.StartBit) << ","
        << unsigned(s.MpxSignal.BitLength) << "," << d.MpxId;
  else
    out << "0,0,0,0";
  out << "\r\n";
}

// The fields of a transmitted signal's line and its line end.
void OutSignalFields(std::ostream& out, const tCANOut& s, uint32_t frame) {
  // SourceInput must be set; WalkCanBus passes only such signals. The line holds two pairs of
  // points, each a raw value of the source input and the CAN raw value that belongs to it: Phys0
  // goes through the input's scale, Ref0 through the signal's.
  const tInput& src = *s.SourceInput;
  const tCanDataChan& d = s.Signal;
  out << src.Channel << "," << RawOf(src, s.Phys0) << "," << CanRawOf(d, s.Ref0) << "," << RawOf(src, s.Phys1) << ","
      << CanRawOf(d, s.Ref1) << "," << frame << "," << d.GetFormatCode() << "," << unsigned(d.StartBit) << ","
      << unsigned(d.BitLength) << "\r\n";
}

void FrameFields(std::ostream& out, const tCanDataFrameDescription& d, const char* direction) {
  // Type 0, identifier 0x123 and length 8 with "R" give "S,123,8,R". std::hex stays set on a
  // stream, so std::dec has to follow before the length. The caller adds the line end.
  out << (d.Type == 0 ? "S" : "X") << "," << std::hex << d.Identifier << std::dec << "," << unsigned(d.Length) << ","
      << direction;
}

void WriteCanNumbers(const tDevice& dev, std::ostream& out) {
  out << "CANCount=" << dev.CAN.size() << kEol;
  for (size_t i = 0; i < dev.CAN.size(); ++i) {
    const tCAN& bus = dev.CAN[i];
    auto b = static_cast<int32_t>(i);
    out << "CAN" << b << "Baudrate=" << bus.Description.Baudrate << kEol;
    // Fresh counters for each bus: frames and signals are numbered from 0 under the bus's own
    // prefix, and after the walk the counters are the counts written below.
    uint32_t f = 0, c = 0, o = 0;
    auto frame_line = [&](const tCanDataFrameDescription& d, uint32_t index, const char* dir) {
      out << "CAN" << b << "Frame" << index << "=" << (d.Type == 0 ? "S" : "X") << "," << std::hex << d.Identifier
          << std::dec << "," << unsigned(d.Length) << "," << dir;
    };
    WalkCanBus(
        bus, f, c, o,
        [&](const tCANInFrame& frame, uint32_t index) {
          frame_line(frame.Frame, index, "R");
          out << "," << frame.FrameInput.Channel << kEol;
        },
        [&](const tCANIn& s, uint32_t frame, uint32_t index) {
          out << "CAN" << b << "InChan" << index << "=";
          InSignalFields(out, s, frame);
        },
        [&](const tCANOutFrame& frame, uint32_t index) {
          frame_line(frame.Frame, index, "T");
          out << kEol;
        },
        [&](const tCANOut& s, uint32_t frame, uint32_t index) {
          out << "CAN" << b << "OutChan" << index << "=";
          OutSignalFields(out, s, frame);
        });
    out << "CAN" << b << "FrameCount=" << f << kEol << "CAN" << b << "InChanCount=" << c << kEol << "CAN" << b
        << "OutChanCount=" << o << kEol;
  }
}

// The "[CAN]" section: the names of the frames and signals under the keys of the numeric block.
void WriteCanNames(const tDevice& dev, std::ostream& out) {
  out << "[CAN]" << kEol << "CANCount=" << dev.CAN.size() << kEol;
  for (size_t i = 0; i < dev.CAN.size(); ++i) {
    auto b = static_cast<int32_t>(i);
    uint32_t f = 0, c = 0, o = 0;
    // The same walk as in WriteCanNumbers, so a frame or signal has one index in both blocks. A
    // change in which signals are written belongs in WalkCanBus, where it reaches both.
    WalkCanBus(
        dev.CAN[i], f, c, o,
        [&](const tCANInFrame& frame, uint32_t index) {
          out << "CAN" << b << "Frame" << index << "=" << frame.Frame.Name << kEol;
        },
        [&](const tCANIn& s, uint32_t, uint32_t index) {
          out << "CAN" << b << "InChan" << index << "=" << s.Signal.Name << kEol;
        },
        [&](const tCANOutFrame& frame, uint32_t index) {
          out << "CAN" << b << "Frame" << index << "=" << frame.Frame.Name << kEol;
        },
        [&](const tCANOut& s, uint32_t, uint32_t index) {
          out << "CAN" << b << "OutChan" << index << "=" << s.Signal.Name << kEol;
        });
    out << "CAN" << b << "FrameCount=" << f << kEol << "CAN" << b << "InChanCount=" << c << kEol << "CAN" << b
        << "OutChanCount=" << o << kEol;
  }
  out << kEol;
}

bool WriteExParameters(tDevice& dev, std::ostream& out, std::string* error);

void WriteDeviceSettings(const tDevice& dev, std::ostream& out, const std::string& document_file, const std::string& data_file,
                         uint32_t device_number) {
  // No other section header follows until WriteInputSection, so the lines of the writers called in
  // between also belong to "[Parameters]".
  out << "[Parameters]" << kEol << "LangID=eng" << kEol << "FileName=" << document_file << kEol
      << "FileData=" << data_file << kEol << "DevNo=" << device_number << kEol << "Name=" << dev.Name << kEol
      << "Port=" << dev.Port << kEol << "Id=" << dev.Id << kEol << "CompatibleId=" << dev.CompatibleId << kEol
      << "CompatiblePlugInId=" << dev.CompatiblePlugInId << kEol
      << "SamplingRate=" << dev.SampleCounter.TimeBase.Get(0) << kEol << "RateRatio=" << dev.RateRatio << kEol
      << "IgnoreCalibration=" << unsigned(dev.IgnoreCalibration) << kEol;
}

// Analog inputs and the table signals they feed, with the point tables of the signals' characteristics.
void WriteAnalogInputs(const tDevice& dev, std::ostream& out) {
  std::vector<tTableSignal> table_signals;
  out << "AnalogInCount=" << dev.AnalogIn.size() << kEol;
  for (size_t i = 0; i < dev.AnalogIn.size(); ++i) {
    out << "AnalogIn" << i << "=" << (dev.AnalogIn[i].Used ? "1" : "0") << kEol;
    AddTableSignal(table_signals, dev.AnalogIn[i]);
  }
  for (const auto& list : dev.AnalogInMpx)
    for (const auto& in : list) AddTableSignal(table_signals, in);
  tUnsignedPointTables tables;
  out << "TableSignalCount=" << table_signals.size() << kEol;
  for (size_t j = 0; j < table_signals.size(); ++j) {
    const tTableSignal& r = table_signals[j];
    // Fills tables as a side effect and returns the index of the table to use, so the signals have
    // to be processed before "TableCount" and the tables can be written.
    auto index = static_cast<int32_t>(MakeUnsignedPointTable(tables, *r.Table, r.H, r.I, r.J, r.K));
    out << "TableSignal" << j << "=" << r.TableChannel << "," << r.InputChannel << "," << index << "," << r.Ratio
        << "," << r.Shift << kEol;
  }
  out << "TableCount=" << tables.size() << kEol;
  for (size_t k = 0; k < tables.size(); ++k) {
    out << "Table" << k << "=";
    for (size_t p = 0; p < tables[k].size(); ++p)
      out << (p ? "," : "") << tables[k][p].X << "," << tables[k][p].Y;
    out << kEol;
  }
}

void WriteDigitalInputs(const tDevice& dev, std::ostream& out) {
  out << "DigitalInCount=" << dev.DigitalIn.size() << kEol;
  for (size_t i = 0; i < dev.DigitalIn.size(); ++i) {
    const tDigitalIn& in = dev.DigitalIn[i];
    out << "DigitalIn" << i << "=";
    if (!in.Used) {
      out << "0" << kEol;
      continue;
    }
    // Mode + 1 keeps mode 0 apart from the single "0" of an unused input. Mode 3 is therefore
    // written as 4, followed by three more fields at the end of the line.
    out << static_cast<int32_t>(in.Mode + 1) << "," << in.Channel << "," << in.CountFactor << "," << in.Prescale << ","
        << in.DynamicLevel << "," << in.FallingEdge << "," << in.Filter;
    if (in.Mode == 3) out << "," << in.PulseResolution << "," << in.HighLevel << "," << in.ErrorValue;
    out << kEol;
  }
}

void WriteSerialInputs(const tDevice& dev, std::ostream& out) {
  out << "SerialInBaudrate=" << dev.RS232.Baudrate << kEol << "SerialInCount=" << dev.RS232.Inputs.size() << kEol;
  for (size_t i = 0; i < dev.RS232.Inputs.size(); ++i) {
    const tRS232In& in = dev.RS232.Inputs[i];
    // The address is cut to its low 16 bits and written in hexadecimal: a used input with address
    // 31 gives "1,1f". Unused inputs keep their line and address, so the index equals the place in
    // the list.
    out << "SerialIn" << i << "=" << (in.Used ? "1," : "0,") << std::hex << static_cast<uint16_t>(in.Address)
        << std::dec << kEol;
  }
}

// Only the inputs in use, numbered without gaps; nothing without one.
void WriteLogicInputs(const tDevice& dev, std::ostream& out) {
  // The count line comes before the items, so the used inputs are counted in a pass of their own.
  // Used, unused, used gives "LogicInCount=2" with "LogicIn0" and "LogicIn1", the latter for the
  // third input.
  int32_t logic_in = 0;
  for (const auto& in : dev.LogicIn) logic_in += in.Used ? 1 : 0;
  if (logic_in) {
    out << "LogicInCount=" << logic_in << kEol;
    size_t k = 0;
    for (const auto& in : dev.LogicIn)
      if (in.Used) out << "LogicIn" << k++ << "=" << in.Channel << "," << in.AddrLow << "," << in.AddrHigh << kEol;
  }
}

void WriteCalculatedSignals(const tDevice& dev, std::ostream& out) {
  out << "CalcCount=" << dev.Calc.size() << kEol;
  for (size_t i = 0; i < dev.Calc.size(); ++i) {
    const tCalc& c = dev.Calc[i];
    // This part ends with a comma and each source starts with one, so an empty field stands
    // between the operation and the first source: channel 40, second channel 0, operation 2 and a
    // plain source on channel 5 begin with "40,0,2,,5,0".
    out << "Calc" << i << "=" << c.Channel << "," << c.SecondChannel << "," << static_cast<int32_t>(c.Operation) << ",";
    for (const tOutput& s : c.Sources) {
      // A missing source is written as 0,0, which keeps the constants in their place. The cast to
      // tCalc is valid only after the type check; for other inputs the second channel stays 0.
      int32_t channel = 0, second = 0;
      if (s.SourceInput) {
        channel = static_cast<int32_t>(s.SourceInput->Channel);
        if (s.SourceInput->TypeCode == InputType::Calculated)
          second = static_cast<int32_t>(static_cast<const tCalc*>(s.SourceInput)->SecondChannel);
      }
      out << "," << channel << "," << second;
    }
    out << "," << c.Const1 << "," << c.Const2 << "," << c.Const3 << kEol;
  }
}

void WriteAnalogOutputs(const tDevice& dev, std::ostream& out) {
  out << "AnalogOutCount=" << dev.AnalogOut.size() << kEol;
  for (size_t i = 0; i < dev.AnalogOut.size(); ++i) {
    const tAnalogOut& o = dev.AnalogOut[i];
    out << "AnalogOut" << i << "=";
    if (!o.SourceInput) {
      out << "0" << kEol;
      continue;
    }
    double v0 = o.Volt0, v1 = o.Volt1;
    // With UnitType 1 the two output values are percentages of VoltMax: 50 with a VoltMax of 10
    // becomes 5.
    if (o.UnitType == 1) v0 *= 0.01 * o.VoltMax, v1 *= 0.01 * o.VoltMax;
    out << "1," << o.SourceInput->Channel << "," << RawOf(*o.SourceInput, o.Phys0) << "," << v0 << ","
        << RawOf(*o.SourceInput, o.Phys1) << "," << v1 << kEol;
  }
}

void WriteDigitalOutputs(const tDevice& dev, std::ostream& out) {
  out << "DigitalOutCount=" << dev.DigitalOut.size() << kEol;
  for (size_t i = 0; i < dev.DigitalOut.size(); ++i) {
    const tDigitalOut& o = dev.DigitalOut[i];
    out << "DigitalOut" << i << "=";
    if (!o.SourceInput) {
      out << "0" << kEol;
      continue;
    }
    out << "1," << o.SourceInput->Channel << "," << RawOf(*o.SourceInput, o.Phys0) << "," << o.Freq0 << ","
        << RawOf(*o.SourceInput, o.Phys1) << "," << o.Freq1 << "," << o.MinFreq << "," << o.MaxFreq << kEol;
  }
}

// Only the outputs with a source, numbered without gaps; nothing without one.
void WriteLogicOutputs(const tDevice& dev, std::ostream& out) {
  int32_t logic_out = 0;
  for (const auto& o : dev.LogicOut) logic_out += o.SourceInput ? 1 : 0;
  if (logic_out) {
    out << "LogicOutCount=" << logic_out << kEol;
    size_t k = 0;
    for (const auto& o : dev.LogicOut)
      if (o.SourceInput)
        out << "LogicOut" << k++ << "=" << o.SourceInput->Channel << "," << o.AddrLow << "," << o.AddrHigh << kEol;
  }
}

void WritePortOutputs(const tDevice& dev, std::ostream& out) {
  out << "PortOutCount=" << dev.PortOut.size() << kEol;
  for (size_t i = 0; i < dev.PortOut.size(); ++i) {
    const tPortOut& o = dev.PortOut[i];
    out << "PortOut" << i << "=";
    if (!o.SourceInput) {
      out << "0,0,0" << kEol;
      continue;
    }
    const tInput& src = *o.SourceInput;
    int32_t port = i < dev.PortOutChannels.size() ? dev.PortOutChannels[i] : 0;
    double a, b;
    if (o.UnitType == 0) {
      // Volts to port codes through the port's two calibration points.
      a = MapLinear(o.Volt0, o.ConverterVolt0, o.ConverterRaw0, o.ConverterVolt1, o.ConverterRaw1);
      b = MapLinear(o.Volt1, o.ConverterVolt0, o.ConverterRaw0, o.ConverterVolt1, o.ConverterRaw1);
    } else {
      // Here Volt0 and Volt1 are percentages of the way between the two converter codes: 25
      // between codes 0 and 4000 gives 1000.
      a = o.ConverterRaw0 + o.Volt0 * (o.ConverterRaw1 - o.ConverterRaw0) / 100.0;
      b = o.ConverterRaw0 + o.Volt1 * (o.ConverterRaw1 - o.ConverterRaw0) / 100.0;
    }
    // x1 and x2 are the input's raw values at the two points, and code = g * raw + h runs through
    // both. If raw 0 to 1000 means 0 to 100 and the physical points 0 and 50 belong to codes 0 and
    // 4000, then x2 = 500, g = 8 and h = 0.
    double x1 = RawOf(src, o.Phys0), x2 = RawOf(src, o.Phys1);
    double g = 1.0, h = 0.0;
    if (x1 != x2) g = (b - a) / (x2 - x1), h = a - g * x1;
    // Extends the line to the input's whole scale to get the way back, physical = k * code + m. In
    // the same example lo = 0 and hi = 8000, so k = 100 / 8000 = 0.0125, and code 4000 gives 50
    // again. Equal codes keep k = 1 and m = 0 rather than divide by zero.
    double lo = g * src.ScaleRaw0 + h, hi = g * src.ScaleRaw1 + h;
    double k = 1.0, m = 0.0;
    if (hi != lo) k = (src.ScalePhys1 - src.ScalePhys0) / (hi - lo), m = src.ScalePhys0 - k * lo;
    tCStringArray fields;
    // The name and the unit are free text that may hold a comma, so they go through the field-line
    // codec instead of straight to the stream.
    fields.AssignData(0, src.Name.text(), static_cast<int32_t>(src.Name.length()));
    fields.AssignData(1, Number(k).c_str());
    fields.AssignData(2, Number(m).c_str());
    fields.AssignData(3, src.Unit.text(), static_cast<int32_t>(src.Unit.length()));
    fields.AssignData(4, Number(src.Range0).c_str());
    fields.AssignData(5, Number(src.Range100).c_str());
    out << port << "," << src.Channel << "," << g << "," << h << "," << fields.GetLine() << kEol;
  }
}

void WriteDisplay(const tDevice& dev, std::ostream& out) {
  tCStringArray one;
  one.AssignData(0, dev.Display.InfoText.text(), static_cast<int32_t>(dev.Display.InfoText.length()));
  out << "InitText=" << one.GetLine() << kEol << "DisplayCount=" << dev.Display.Items.size() << kEol;
  for (size_t i = 0; i < dev.Display.Items.size(); ++i) {
    const tDisplayItem& d = dev.Display.Items[i];
    one.AssignData(0, d.Text.text(), static_cast<int32_t>(d.Text.length()));
    out << "Display" << i << "=" << static_cast<int32_t>(d.Mode) << "," << one.GetLine() << ",";
    if (d.SourceInput) {
      const tInput& s = *d.SourceInput;
      out << s.Channel << "," << s.ScaleRaw0 << "," << s.ScalePhys0 << "," << s.ScaleRaw1 << "," << s.ScalePhys1;
    } else {
      out << "0,0,0,1,1";
    }
    out << "," << d.Digits << kEol;
  }
}

void WriteRecordedChannels(const tDevice& dev, std::ostream& out) {
  auto rec_list = [&](const char* key, const std::vector<tOutput>& list) {
    bool any = false;
    for (const auto& o : list) {
      if (!o.SourceInput) continue;
      // The key is written together with the first channel found, so a list without sources gives
      // no line at all, and sources on channels 3 and 7 give "FastRec=3,7".
      out << (any ? "," : key) << o.SourceInput->Channel;
      any = true;
    }
    if (any) out << kEol;
  };
  rec_list("FastRec=", dev.Record.FastRec);
  rec_list("SlowRec=", dev.Record.SlowRec);
}

// The recording control and its triggers, when the device has triggers.
void WriteTriggers(const tDevice& dev, std::ostream& out) {
  const tRecord& rec = dev.Record;
  if (!rec.Triggers.empty()) {
    // One bit for each switch, except that InvertedStaticTrigger adds 36 = 32 + 4 and so sets the
    // StaticTrigger bit as well. RingBuffer with EnableStartStop gives 1 + 8 = 9.
    uint32_t flags = (rec.RingBuffer ? 1u : 0u) | (rec.EnableExtTrigger ? 2u : 0u) | (rec.StaticTrigger ? 4u : 0u) |
                     (rec.EnableStartStop ? 8u : 0u) | (rec.EnableClear ? 16u : 0u) |
                     (rec.InvertedStaticTrigger ? 36u : 0u);
    out << "MultipleSegments=" << (dev.MultiBlockSupport ? static_cast<int32_t>(rec.MultiBlock) : 1) << kEol
        << "StopTimer=" << rec.StopTime << kEol << "StartTriggerMode=" << unsigned(rec.StartTrigger) << kEol
        << "RecSize=" << rec.MemorySize << kEol << "RecControlFlags=" << flags << kEol
        << "TriggerCount=" << rec.Triggers.size() << kEol;
    for (size_t t = 0; t < rec.Triggers.size(); ++t) {
      const tTriggerItem& tr = rec.Triggers[t];
      out << "Trigger" << t << "=";
      if (!tr.SourceInput) {
        out << "0,0,0" << kEol;
        continue;
      }
      double c, d;
      RawPerPhysical(*tr.SourceInput, c, d);
      // Codes 1 and 2 are counterparts, and so are 3 and 4; with a negative c each turns into the
      // other of its pair. Other codes pass unchanged.
      uint32_t code = tr.Condition;
      // Thresholds compare raw values: a falling characteristic swaps the comparison.
      if (c < 0 && code >= 1 && code <= 4) code = (code % 2 == 1) ? code + 1 : code - 1;
      // Rounds to the nearest raw value and holds it within 16 bits. With c = 10 and d = 500 a
      // threshold of 2.34 gives 523.4 and so 523; a threshold of -60 would give -100 and is
      // written as 0.
      double raw = std::floor(c * tr.Threshold + d + 0.5);
      if (raw < 0) raw = 0;
      if (raw > 65535) raw = 65535;
      out << code << "," << tr.SourceInput->Channel << "," << raw << kEol;
    }
  }
}

void WriteCerSettings(const tDevice& dev, std::ostream& out) {
  if (dev.CerAvailable) {
    // Both thresholds are written as -1 when the device has no analog input or when the first
    // one's characteristic does not rise, that is, when c is 0 or less.
    double start = -1, stop = -1;
    if (!dev.AnalogIn.empty()) {
      double c, d;
      RawPerPhysical(dev.AnalogIn[0], c, d);
      if (c > 0) {
        start = std::floor(c * dev.CerStartThr + d + 0.5);
        if (start < 0) start = 0;
        stop = std::floor(c * dev.CerStopThr + d + 0.5);
        if (stop > 65535) stop = 65535;
      }
    }
    out << "CerAvailable=1" << kEol << "CerEnabled=" << static_cast<int32_t>(dev.CerEnabled) << kEol
        << "CerStartThr=" << start << kEol << "CerStopThr=" << stop << kEol << "CerDelay=" << dev.CerDelay << kEol
        << "CerSlowSamplingRate=" << dev.CerSlowSamplingRate << kEol << "CerMaxSlowSamples=" << dev.CerMaxSlowSamples
        << kEol << "CerDistanceDivisor=" << dev.CerDistanceDivisor << kEol
        << "CerEventSaveCounter=" << dev.CerEventSaveCounter << kEol;
  }
}

// Every named input with a channel, with its scaling.
void WriteInputSection(const tDevice& dev, std::ostream& out) {
  // The count line stands ahead of the items, so the same test is made twice; if the two
  // conditions differed, "InCount" would no longer match the "In" lines.
  size_t in_count = 0;
  for (const tInput* in : dev.Inputs) in_count += (in->Channel != 0 && !in->Name.empty()) ? 1 : 0;
  out << kEol << "[Input]" << kEol << "InCount=" << in_count << kEol;
  size_t k = 0;
  for (const tInput* in : dev.Inputs) {
    if (in->Channel == 0 || in->Name.empty()) continue;
    double x1 = in->ScaleRaw0, y1 = in->ScalePhys0, x2 = in->ScaleRaw1, y2 = in->ScalePhys1;
    // An input without two distinct points is listed as plain raw: factor 1, offset 0 and an empty
    // unit. Otherwise physical = a * raw + b, so raw 0 to 1000 at -50 to 50 gives a = 0.1 and b =
    // -50.
    bool degenerate = x1 == x2 || y1 == y2;
    double a = degenerate ? 1.0 : (y2 - y1) / (x2 - x1);
    double b = degenerate ? 0.0 : y1 - a * x1;
    tCStringArray fields;
    fields.AssignData(0, in->Name.text(), static_cast<int32_t>(in->Name.length()));
    fields.AssignData(1, Number(a).c_str());
    fields.AssignData(2, Number(b).c_str());
    if (degenerate)
      fields.AssignData(3, "");
    else
      fields.AssignData(3, in->Unit.text(), static_cast<int32_t>(in->Unit.length()));
    fields.AssignData(4, Number(in->Range0).c_str());
    fields.AssignData(5, Number(in->Range100).c_str());
    out << "In" << k++ << "=" << in->Channel << "," << fields.GetLine() << kEol;
  }
  out << kEol;
}

// Whether every signal the file names on the device's buses lies within its frame: a received one
// in use with its multiplexer, a transmitted one with its source. A document may hold one beyond its
// frame, taken from a damaged CAN library; the logger would take its bits from outside the frame and
// record what lies there. False, with the sentence naming the first such signal, otherwise.
bool CanSignalsFitTheirFrames(const tDevice& dev, std::string* error) {
  const auto refuse = [&](const tCanDataChan& signal, const tCanDataFrameDescription& frame) {
    if (error)
      *error = CanSignalOutsideFrameText(signal, frame) +
               " The parameter file is not written: correct the signal in the CAN library and refresh the bus "
               "from it (\"Library Refresh\"), or remove the signal.";
    return false;
  };
  // LIN is checked along with CAN because WriteExParameters writes its signals in the same form.
  // The signals passed over are those WalkCanBus skips, so a signal that is not written cannot
  // stop the file.
  for (const SimpleVector<tCAN>* buses : {&dev.CAN, &dev.LIN}) {
    for (const tCAN& bus : *buses) {
      for (const tCANInFrame& frame : bus.InFrames) {
        for (const tCANIn& s : frame.Signals) {
          if (!s.Used) continue;
          if (!CanDataChanFitsFrame(s.Signal, frame.Frame)) return refuse(s.Signal, frame.Frame);
          if (!s.Signal.MpxName.empty() && !CanDataChanFitsFrame(s.MpxSignal, frame.Frame))
            return refuse(s.MpxSignal, frame.Frame);
        }
      }
      for (const tCANOutFrame& frame : bus.OutFrames) {
        for (const tCANOut& s : frame.Signals) {
          if (s.SourceInput && !CanDataChanFitsFrame(s.Signal, frame.Frame)) return refuse(s.Signal, frame.Frame);
        }
      }
    }
  }
  return true;
}

bool WriteParameters(tDevice& dev, std::ostream& out, const std::string& document_file, const std::string& data_file,
                     uint32_t device_number, std::string* error) {
  // Comes before the first line is written, so a device refused here leaves the stream untouched.
  // WriteExParameters fails only when the earlier sections are already in the stream, and the
  // caller then has to discard them.
  if (!CanSignalsFitTheirFrames(dev, error)) return false;
  WriteDeviceSettings(dev, out, document_file, data_file, device_number);
  WriteAnalogInputs(dev, out);
  WriteDigitalInputs(dev, out);
  WriteSerialInputs(dev, out);
  WriteLogicInputs(dev, out);
  if (!dev.CAN.empty()) WriteCanNumbers(dev, out);
  WriteCalculatedSignals(dev, out);
  WriteAnalogOutputs(dev, out);
  WriteDigitalOutputs(dev, out);
  WriteLogicOutputs(dev, out);
  WritePortOutputs(dev, out);
  WriteDisplay(dev, out);
  WriteRecordedChannels(dev, out);
  WriteTriggers(dev, out);
  WriteCerSettings(dev, out);
  WriteInputSection(dev, out);
  if (!dev.CAN.empty()) WriteCanNames(dev, out);
  return WriteExParameters(dev, out, error);
}

// Two lowercase hexadecimal digits at least.
void Hex2(std::ostream& out, uint32_t value) {
  out << std::hex << (value < 16 ? "0" : "") << value << std::dec;
}

// The tail from "[ExParameters]": the extra parameters the device's settings make, each group left
// out when the comment's parameter block sets its key, then the block's own lines. False, with the
// sentence, when the block holds a list count that cannot be read.
bool WriteExParameters(tDevice& dev, std::ostream& out, std::string* error) {
  std::vector<std::string> block = CollectDpfLines(std::string_view(dev.Comment.text(), dev.Comment.length()));
  out << "[ExParameters]" << kEol;
  tDeviceEx ex;
  if (!ex.ReadDpfText(std::string_view(dev.Comment.text(), dev.Comment.length()), error)) return false;
  // One property speaks for its whole group: a block that sets "SerialMode" also suppresses the
  // GPS lines made here, and "Can0FrameRequestCount" decides for all CAN buses.
  auto made = [&](size_t property) { return !ex.Properties[property].Present; };
  const double cycle = dev.CalcCycle.Get(-3);

  if (made(DeviceEx::CalcCycleTime)) out << "CalcCycleTime=" << cycle << kEol;

  if (made(DeviceEx::Can0FrameRequest)) {
    for (size_t i = 0; i < dev.CAN.size(); ++i) {
      auto b = static_cast<int32_t>(i);
      uint32_t n = 0;
      for (const tCANInFrame& frame : dev.CAN[i].InFrames)
        if (frame.TransmitRemote) out << "Can" << b << "FrameRequest" << n++ << "=" << frame.Frame.Name << kEol;
      if (n > 0) out << "Can" << b << "FrameRequestCount=" << n << kEol;
    }
  }

  // The first LIN bus decides alone: without a baud rate, or with neither frames nor a schedule,
  // none of the LIN lines is made.
  if (made(DeviceEx::LinBaudrate) && !dev.LIN.empty() && dev.LIN[0].Description.Baudrate != 0 &&
      (!dev.LIN[0].InFrames.empty() || !dev.LIN[0].OutFrames.empty() || !dev.LIN[0].Schedule.empty())) {
    out << "LinBaudrate=" << dev.LIN[0].Description.Baudrate << kEol;
    // Unlike in the CAN blocks, the counters live outside the loop over the buses, so the LIN keys
    // carry no bus number and run on: if the first bus ends at frame 2, the next one starts with
    // "LinFrame3".
    uint32_t f = 0, c = 0, o = 0, k = 0;
    for (const tCAN& bus : dev.LIN)
      WalkCanBus(
          bus, f, c, o,
          [&](const tCANInFrame& frame, uint32_t index) {
            out << "LinFrame" << index << "=";
            FrameFields(out, frame.Frame, "R");
            out << kEol;
            if (frame.FrameInput.Used)
              out << "LinFrameCounter" << k++ << "=" << frame.FrameInput.Channel << "," << index << kEol;
          },
          [&](const tCANIn& s, uint32_t frame, uint32_t index) {
            out << "LinInChan" << index << "=";
            InSignalFields(out, s, frame);
          },
          [&](const tCANOutFrame& frame, uint32_t index) {
            out << "LinFrame" << index << "=";
            FrameFields(out, frame.Frame, "T");
            out << kEol;
          },
          [&](const tCANOut& s, uint32_t frame, uint32_t index) {
            out << "LinOutChan" << index << "=";
            OutSignalFields(out, s, frame);
          });
    out << "LinFrameCount=" << f << kEol << "LinInChanCount=" << c << kEol << "LinOutChanCount=" << o << kEol
        << "LinFrameCounterCount=" << k << kEol;
    uint32_t n = 0;
    for (const tLINScheduleItem& item : dev.LIN[0].Schedule) {
      out << "LinSchedule" << n++ << "=" << std::hex << item.Frame.Identifier << std::dec << ","
          << unsigned(item.Frame.Length) << "," << item.Delay << kEol;
    }
    out << "LinScheduleCount=" << n << kEol;
  }

  if (made(DeviceEx::AnalogInSuppressionDuration)) {
    // The device keeps no suppression duration: every input writes 0.
    for (size_t i = 0; i < dev.AnalogIn.size(); ++i) out << "AnalogInSuppressionDuration" << i << "=0" << kEol;
    out << "AnalogInSuppressionDurationCount=" << dev.AnalogIn.size() << kEol;
  }

  if (made(DeviceEx::MpxOverlay)) {
    uint32_t mask = 0;
    // Bit i stands for input i, so overlays on inputs 0 and 3 give 1 + 8 = 9. The limit of 32
    // keeps the shift within the width of the mask.
    for (size_t i = 0; i < dev.AnalogIn.size() && i < 32; ++i)
      if (dev.AnalogIn[i].Used && dev.AnalogIn[i].MpxOverlayChannel) mask |= 1u << i;
    out << "MpxOverlay=" << mask << kEol;
  }

  if (made(DeviceEx::MpxMode) && dev.MpxEnabled) {
    out << "MpxMode=" << (dev.MpxSlowMode ? 2 : 1) << kEol << "MpxCode=";
    const uint32_t slots = dev.MpxTimeSlots < 16 ? dev.MpxTimeSlots : 16;
    for (uint32_t k = 0; k < slots; ++k) {
      if (k) out << " ";
      // The setting goes above the low four bits and the channel into them: setting 2 with channel
      // 5 gives 0x25, written "25".
      Hex2(out, ((dev.MpxSlotSettings[k] << 4) | dev.MpxSlotChannel[k]) & 0xffffffffu);
    }
    out << kEol;
    for (size_t i = 0; i < dev.AnalogIn.size(); ++i) {
      out << "AnalogInMpx" << i << "=";
      // An input beyond the end of AnalogInMpx keeps its line with an empty value, so the lines
      // agree with "AnalogInMpxCount".
      if (i < dev.AnalogInMpx.size()) {
        const auto& subs = dev.AnalogInMpx[i];
        for (size_t k = 0; k < subs.size(); ++k) {
          if (k) out << " ";
          Hex2(out, subs[k].Used ? subs[k].Channel : 255u);
        }
      }
      out << kEol;
    }
    out << "AnalogInMpxCount=" << dev.AnalogIn.size() << kEol << "MpxSignalCount=0" << kEol;
  }

  if (made(DeviceEx::Can0FrameCond)) {
    for (size_t i = 0; i < dev.CAN.size(); ++i) {
      auto b = static_cast<int32_t>(i);
      uint32_t k = 0;
      for (const tCANOutFrame& frame : dev.CAN[i].OutFrames) {
        // Code 1 with channel -1 and parameter 0 is the starting point and stays for a SendMode
        // other than 0, 1 and 3, and for SendMode 3 with a ConditionOp other than 1 to 3. Code 0
        // means that the frame gets no line.
        uint32_t code = 1, parameter = 0;
        int32_t channel = -1;
        if (frame.SendMode == 0) {
          code = 0;
        } else if (frame.SendMode == 1) {
          // The period as a number of calculation cycles, rounded and at least 1. A Rate of 25
          // with a cycle of 10 gives 2.5 and so 3, written as code 2 with parameter 3; a Rate of
          // 10 gives 1, which needs no condition, so the frame is left out.
          double n = cycle > 0 ? std::floor((frame.Rate > cycle ? frame.Rate : cycle) / cycle + 0.5) : 1.0;
          code = 0;
          if (n > 1) code = 2, parameter = static_cast<uint32_t>(n), channel = dev.NextFreeChannel();
        } else if (frame.SendMode == 3) {
          if (frame.ConditionOp == 1 || frame.ConditionOp == 2) {
            double c = 1.0, d = 0.0;
            if (frame.Condition.SourceInput) RawPerPhysical(*frame.Condition.SourceInput, c, d);
            code = frame.ConditionOp == 1 ? 3 : 4;
            // As with the triggers, a falling characteristic turns the comparison round: with c =
            // -10, d = 500 and a ConditionValue of 20, ConditionOp 1 becomes code 4 with parameter
            // 300.
            if (c < 0) code = code == 3 ? 4 : 3;
            double raw = std::floor(c * frame.ConditionValue + d + 0.5);
            // The range is limited before the cast, since converting a negative double to an
            // unsigned type is undefined.
            parameter = static_cast<uint32_t>(raw < 0 ? 0 : raw > 65535 ? 65535 : raw);
          } else if (frame.ConditionOp == 3) {
            code = 5, channel = dev.NextFreeChannel();
          }
        }
        if (code == 0) continue;
        out << "CAN" << b << "FrameCond" << k++ << "=" << frame.Frame.Name << "," << frame.Condition.Source << ","
            << code << "," << channel << "," << parameter << kEol;
      }
      out << "CAN" << b << "FrameCondCount=" << k << kEol;
    }
  }

  if (made(DeviceEx::SerialMode)) {
    out << "SerialMode=" << (dev.GPS.Enabled ? 1 : 0) << kEol << "GPSBaudrate=" << dev.GPS.Baudrate << kEol
        << "GPSFlags=" << dev.GPS.Options << kEol << "GPSMessages=" << dev.GPS.MessageCode << kEol
        << "GPSTrigger=" << dev.GPS.TriggerCode << kEol << "GPSDataSize=0" << kEol;
  }

  // The user's own section follows the made lines; in the block's copy below it is commented out.
  for (size_t i = 0; i < block.size(); ++i) {
    // A block of "[ExParameters]", "GPSFlags=3", "[Other]" and "A=1" puts "GPSFlags=3" right after
    // the made lines, and the copy then reads ";[ExParameters]", ";GPSFlags=3", "[Other]", "A=1".
    // Without the semicolons the file would hold a second header and the same keys twice.
    if (block[i].find("[ExParameters]") == std::string::npos) continue;
    block[i] = ";" + block[i];
    for (size_t k = i + 1; k < block.size() && block[k].find('[') == std::string::npos; ++k) {
      bool blank = true;
      for (unsigned char ch : block[k]) blank = blank && ch <= ' ';
      if (blank) continue;
      out << block[k] << kEol;
      block[k] = ";" + block[k];
    }
    // Only the first such section is moved up, in line with ReadDpfText, which takes its keys from
    // the first one as well.
    break;
  }
  for (const std::string& line : block) out << line << kEol;
  return true;
}

}  // namespace

// Assigns no channels: the device must have them already. On false, out may hold part of the text.
bool WriteParameterLines(tDevice& device, std::ostream& out, const std::string& document_file,
                         const std::string& data_file, uint32_t device_number, std::string* error) {
  // Numbers need a point as decimal sign and no digit grouping, whatever the global locale is; a
  // decimal comma would split a number into two fields. The locale stays set on the caller's
  // stream.
  out.imbue(std::locale::classic());
  return WriteParameters(device, out, document_file, data_file, device_number, error);
}

bool MakeParameterText(tDevice& device, std::string& text, const std::string& document_file,
                       const std::string& data_file, uint32_t device_number, bool activate_unused,
                       std::string* error) {
  // Cleared first, so text is empty after a failure.
  text.clear();
  if (device.Port.empty()) return false;
  device.AssignChannels(activate_unused);
  std::ostringstream out(std::ios::binary);
  // A list count in the comment's parameter block that cannot be read fails the whole text: a
  // driver script must never get a file that stops short.
  if (!WriteParameterLines(device, out, document_file, data_file, device_number, error)) return false;
  text = out.str();
  return true;
}

std::string ChannelShortageText(uint32_t count) {
  return "ERROR: Too many online-calculations or CAN signals (Count = " + std::to_string(count) + ")!";
}

bool WriteParameterText(const std::string& path, const std::string& text) {
  // Whole or not at all: a full disk or a failed write must not leave a cut file behind a success,
  // which a driver script or the card image would then take for the device's parameters.
  return ReplaceFileContents(path, text);
}

bool WriteParameterFile(tDevice& device, const std::string& path, const std::string& document_file,
                        const std::string& data_file, uint32_t device_number, bool activate_unused,
                        std::string* error) {
  if (device.Port.empty()) return false;
  std::string text;
  // The text is made in full before the path is touched, so a device that cannot be written leaves
  // an existing file as it was. When the port is empty or the write itself fails, the result is
  // false without a sentence in error.
  return MakeParameterText(device, text, document_file, data_file, device_number, activate_unused, error) &&
         WriteParameterText(path, text);
}

}  // namespace qv
