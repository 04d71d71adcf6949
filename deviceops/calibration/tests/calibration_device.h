// Devices for the calibration tests: analog inputs whose input side is the converter value itself,
// and the small "F6B" device the window and the device-manager tests calibrate.
#pragma once

#include <cstdint>

#include "model/device/device.h"

namespace qv::testing {

// An analog input, used, unit "bar", whose input side is the converter value itself, with the
// characteristic (v0, p0), (v1, p1).
inline void CalibrationAnalogIn(tAnalogIn& in, const char* name, uint32_t channel, double v0, double p0, double v1,
                                double p1) {
  in.Name = tSimpleString(name);
  in.Unit = tSimpleString("bar");
  in.Channel = channel;
  in.Used = 1;
  in.ConverterRaw0 = 0.0, in.ConverterVolt0 = 0.0, in.ConverterRaw1 = 1.0, in.ConverterVolt1 = 1.0;
  in.Volt0 = v0, in.Phys0 = p0, in.Volt1 = v1, in.Phys1 = p1;
  in.Update();
}

// An "MX40R" of the driver "F6B" on the port: the analog input "oil" (0 to 1000 giving 0 to 10 bar)
// and the digital input "speed", both used, on the given channels.
inline void MakeCalibrationDevice(tDevice& device, const char* port, uint32_t oil_channel, uint32_t speed_channel) {
  device.Id = tSimpleString("MX40R");
  device.Driver = tSimpleString("F6B");
  device.Port = tSimpleString(port);
  device.AnalogIn.SetSize(1);
  CalibrationAnalogIn(device.AnalogIn[0], "oil", oil_channel, 0.0, 0.0, 1000.0, 10.0);
  device.DigitalIn.SetSize(1);
  device.DigitalIn[0].Name = tSimpleString("speed");
  device.DigitalIn[0].Channel = speed_channel;
  device.DigitalIn[0].Used = 1;
  device.UpdateInputList();
}

}  // namespace qv::testing
