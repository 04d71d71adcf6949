// Test support: a device holding every kind of input and output item, each input named after its
// place ("ai0", "m1.0", "can.s1", ...), with its item lists rebuilt as device creation leaves them.
// Header only, so that the test support library needs no link to the model.
#pragma once

#include <memory>
#include <string>

#include "model/device/device.h"

namespace qv::testing {

inline void NameInput(tInput& in, const char* name, uint32_t type, uint32_t position = 0) {
  in.Name = tSimpleString(name);
  in.TypeCode = type;
  in.Position = position;
}

inline void NameOutput(tOutput& out, const char* source, uint32_t position = 0) {
  out.Source = tSimpleString(source);
  out.Position = position;
}

// One bus with one received frame of the given signals and one transmitted frame of one signal.
inline void BuildBus(tCAN& bus, uint8_t type, const std::string& prefix, int signals) {
  bus.BusType = type;
  bus.InFrames.resize(1);
  tCANInFrame& in = bus.InFrames[0];
  in.FrameInput.Name = tSimpleString((prefix + ".frame").c_str());
  in.Signals.resize(static_cast<size_t>(signals));
  for (int i = 0; i < signals; ++i) {
    NameInput(in.Signals[size_t(i)], (prefix + ".s" + std::to_string(i)).c_str(), InputType::CANSignal, uint32_t(i));
  }
  bus.OutFrames.resize(1);
  tCANOutFrame& out = bus.OutFrames[0];
  NameOutput(out.Condition, "di0");
  out.Signals.resize(1);
  NameOutput(out.Signals[0], "ai0");
}

inline std::unique_ptr<tDevice> BuildFullDevice() {
  auto device = std::make_unique<tDevice>();
  tDevice& d = *device;

  NameInput(d.SampleCounter, "counter", InputType::Timer);
  d.SampleCounter.Channel = 1;
  NameInput(d.MpxChannelCounter, "mpxcode", InputType::MpxCode);
  d.MpxChannelCounter.Channel = 2;
  NameInput(d.ClockTimer, "clock", InputType::Timer);
  d.ClockTimer.Channel = 3;

  // Two analog channels; the first has a table and two multiplexed sub-inputs, the first of which
  // has a table as well.
  d.AnalogIn.SetSize(2);
  d.AnalogInMpx.SetSize(2);
  d.AnalogInMpx[0].SetSize(2);
  d.AnalogInMpx[1].SetSize(1);
  const char* analogNames[] = {"ai0", "ai1"};
  for (uint32_t i = 0; i < 2; ++i) {
    tAnalogIn& in = d.AnalogIn[i];
    NameInput(in, analogNames[i], InputType::Analog, i);
    in.Device = &d;
    in.Channel = 10 + i;
  }
  const char* subNames[2][2] = {{"m0.0", "m0.1"}, {"m1.0", nullptr}};
  for (uint32_t j = 0; j < 2; ++j) {
    for (uint32_t i = 0; i < d.AnalogInMpx[j].size(); ++i) {
      NameInput(d.AnalogInMpx[j][i], subNames[j][i], InputType::MpxAnalog, i);
    }
  }
  for (tAnalogIn* in : {&d.AnalogIn[0], &d.AnalogInMpx[0][0]}) {
    in->Table.TableName = tSimpleString("oil.tab");
    in->TableSignalName = tSimpleString("<src>_tab");
    in->Update();
  }

  d.DigitalIn.SetSize(2);
  NameInput(d.DigitalIn[0], "di0", InputType::Digital, 0);
  d.DigitalIn[0].DriverChannel = 20;
  NameInput(d.DigitalIn[1], "di1", InputType::Digital, 1);
  d.DigitalIn[1].Mode = 1;  // switch
  d.DigitalIn[1].DriverChannel = 21;

  d.RS232.Inputs.SetSize(1);
  NameInput(d.RS232.Inputs[0], "si0", InputType::Serial);

  d.GPS.Inputs.SetSize(2);
  NameInput(d.GPS.Inputs[0], "gps0", InputType::GPS, 0);
  d.GPS.Inputs[0].GpsValueId = 1;
  NameInput(d.GPS.Inputs[1], "gps1", InputType::GPS, 1);
  d.GPS.Inputs[1].GpsValueId = 256;  // not a signal of its own

  d.CAN.SetSize(1);
  BuildBus(d.CAN[0], BusType::CAN, "can", 2);
  d.LIN.SetSize(1);
  BuildBus(d.LIN[0], BusType::LIN, "lin", 1);

  d.Calc.resize(2);
  NameInput(d.Calc[0], "f0", InputType::Calculated, 0);
  d.Calc[0].Operation = 3;
  NameOutput(d.Calc[0].Sources[0], "ai1");
  NameInput(d.Calc[1], "f1", InputType::Calculated, 1);
  d.Calc[1].Operation = 2;

  d.LogicIn.SetSize(1);
  NameInput(d.LogicIn[0], "li0", InputType::Logic);

  d.AnalogOut.SetSize(1);
  NameOutput(d.AnalogOut[0], "ai0");
  d.DigitalOut.SetSize(1);
  NameOutput(d.DigitalOut[0], "di0");
  d.Display.Items.SetSize(1);
  NameOutput(d.Display.Items[0], "f0");
  d.PortOut.SetSize(1);
  NameOutput(d.PortOut[0], "ai1");
  d.Record.Triggers.SetSize(1);
  NameOutput(d.Record.Triggers[0], "ai0");
  d.Record.FastRec.resize(1);
  NameOutput(d.Record.FastRec[0], "m0.0_tab");
  d.Record.SlowRec.resize(1);
  NameOutput(d.Record.SlowRec[0], "can.s1");
  d.SignalGroups.resize(1);
  d.SignalGroups[0].Name = tSimpleString("group");
  d.SignalGroups[0].Signals.resize(2);
  NameOutput(d.SignalGroups[0].Signals[0], "gps0", 0);
  NameOutput(d.SignalGroups[0].Signals[1], "li0", 1);
  d.LogicOut.SetSize(1);
  NameOutput(d.LogicOut[0], "lin.s0");

  d.UpdateInputList();
  d.UpdateInputNames();
  d.UpdateOutputList();
  return device;
}

}  // namespace qv::testing
