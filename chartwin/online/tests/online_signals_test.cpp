/*
 * Checks how a measurement's signals are filled from a device's inputs and a calibration table
 * before going online. The test builds four inputs and six signals that refer to inputs by the
 * "Signal" property, calls BuildOnlineSignals once and then looks at the signals in order. Between
 * them the signals cover the time signal, a used analog and digital input, a name clash, an unused
 * input and a missing one.
 */
#include "chartwin/online/online_signals.h"

#include <gtest/gtest.h>

namespace qv::chartwin {
namespace {

void Name(tInput& input, const char* name, uint32_t type, uint32_t channel, bool used) {
  input.Name = tSimpleString(name);
  input.TypeCode = type;
  input.Channel = channel;
  input.Used = used ? 1 : 0;
}

TEST(OnlineSignals, SignalsComeFromTheDevicesInputsAndTheLoggersCalibration) {
  tDevice device;
  tAnalogIn speed, also_t, spare;
  tDigitalIn door;
  Name(speed, "speed", InputType::Analog, 0x61, true);
  speed.ScalePhys0 = 0, speed.ScaleRaw0 = 0, speed.ScalePhys1 = 250, speed.ScaleRaw1 = 10;
  speed.Unit = tSimpleString("km/h");
  speed.Range0 = 0, speed.Range100 = 250;
  Name(door, "door", InputType::Digital, 0x62, true);
  door.Mode = 2;
  Name(also_t, "t", InputType::Analog, 0x63, true);
  Name(spare, "spare", InputType::Analog, 0x64, false);
  device.Inputs = {&speed, &door, &also_t, &spare};

  tMeasurement m;
  m.Signals.SetSize(6);
  const char* inputs[6] = {"", "speed", "door", "t", "spare", "missing"};
  // Starts at 1: signal 0 names no input and becomes the time signal.
  for (int i = 1; i < 6; ++i) m.Signals[i].Properties[tVariant("Signal")] = tVariant(inputs[i]);
  m.Signals[2].Properties[tVariant("Name")] = tVariant("Door");
  m.Signals[5].Name = "kept";
  // The table has an entry for channel 0x61 alone, with offset 0.5 and factor 0.01, so speed is
  // calibrated while door keeps factor 1.
  const std::vector<uint8_t> online = BuildOnlineSignals(m, device, {{0x61, 0.5, 0.01}}, 0.01, 0xE0);

  EXPECT_EQ(online, (std::vector<uint8_t>{1, 0, 0, 0, 0, 0}));
  const tMeasSignal& time = m.Signals[0];
  EXPECT_EQ(time.Name, "t2");  // "t" is taken by an input's signal
  EXPECT_EQ(time.Unit, "s");
  EXPECT_EQ(time.ScalePoints[2], 0.01);
  EXPECT_EQ(time.Range[1], 10);
  EXPECT_EQ(time.Channel, 0xE0u);
  EXPECT_EQ(time.DataType, SampleType::Counter);
  EXPECT_EQ(time.SampleSize, 0u);

  const tMeasSignal& v = m.Signals[1];
  EXPECT_EQ(v.Name, "speed");
  EXPECT_EQ(v.Unit, "km/h");
  EXPECT_EQ(v.ScalePoints[2], 250);
  EXPECT_EQ(v.ScalePoints[3], 10);
  EXPECT_EQ(v.Channel, 0x61u);
  EXPECT_EQ(v.Factor, 0.01);  // from the channel table
  EXPECT_EQ(v.Offset, 0.5);
  EXPECT_EQ(v.Kind, 4u);
  EXPECT_EQ(v.DataType, SampleType::U16);

  EXPECT_EQ(m.Signals[2].Name, "Door");
  EXPECT_EQ(m.Signals[2].Kind, 7u);  // digital, mode 2
  EXPECT_EQ(m.Signals[2].Factor, 1.0);
  EXPECT_EQ(m.Signals[3].Name, "t");
  // The input exists but its Used is 0; 0x100 lies just above what a one-byte channel number can
  // hold.
  EXPECT_EQ(m.Signals[4].Channel, 0x100u);  // not recorded
  EXPECT_EQ(m.Signals[5].Name, "kept");     // no such input
}

}  // namespace
}  // namespace qv::chartwin
