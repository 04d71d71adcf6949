/*
 * Pins down the state of a newly built device and the index checks of the bus lookups. The first
 * test reads the defaults straight after construction, before any list is built or item added. The
 * second sizes the frames and signals of a bus by hand and asks for entries inside and outside of
 * them.
 */
#include "model/device/device.h"

#include <gtest/gtest.h>

#include <memory>

#include "testing/device_builder.h"

namespace qv {
namespace {

TEST(Device, NewDeviceHoldsTheDefaults) {
  tDevice d;
  EXPECT_EQ(d.Kind, NodeKind::Device);
  EXPECT_EQ(d.RateRatio, 10u);
  EXPECT_EQ(d.CalcCycle, (tScaledFactor{10.0, -3}));
  EXPECT_EQ(d.MpxTimeSlots, 16u);
  // By default each multiplexer slot uses the channel with its own number and has no settings.
  for (uint32_t i = 0; i < 16; ++i) {
    EXPECT_EQ(d.MpxSlotChannel[i], i);
    EXPECT_EQ(d.MpxSlotSettings[i], 0u);
  }
  EXPECT_EQ(d.RS232.Baudrate, 57600u);
  EXPECT_EQ(d.RS232.BaudrateList, nullptr);
  EXPECT_EQ(d.GPS.MessageList, nullptr);
  EXPECT_EQ(d.MpxChannelCounter.TypeCode, InputType::MpxCode);
  EXPECT_STREQ(d.MpxChannelCounter.Label.text(), "MpxCode");
  EXPECT_EQ(d.ActivateUnusedInput, 0);
  EXPECT_EQ(d.IgnoreCalibration, 0);
  EXPECT_EQ(d.MpxEnabled, 0);
  EXPECT_EQ(d.CerAvailable, 0);
  EXPECT_EQ(d.Record.StartTrigger, 0);
  EXPECT_EQ(d.Record.MultiBlock, 0u);
  EXPECT_EQ(d.Record.StopTime, 0.0);
  EXPECT_TRUE(d.AnalogIn.empty() && d.AnalogInMpx.empty() && d.DigitalIn.empty() && d.AnalogOut.empty());
  EXPECT_TRUE(d.CAN.empty() && d.LIN.empty() && d.Calc.empty() && d.SignalGroups.empty());
  EXPECT_TRUE(d.LogicIn.empty() && d.LogicOut.empty() && d.PortOut.empty() && d.Display.Items.empty());
  EXPECT_TRUE(d.Inputs.empty() && d.Outputs.empty());
  // Checked before it is dereferenced. The names object exists from the start, but its leading
  // empty entry comes only when the names are built.
  ASSERT_NE(d.InputNames, nullptr);
  EXPECT_TRUE(d.InputNames->empty());
  ASSERT_NE(d.Display.ModeList, nullptr);
  EXPECT_TRUE(d.Display.ModeList->empty());
  EXPECT_EQ(d.Window, nullptr);
  EXPECT_EQ(d.LastProgramTime, 0.0);
  EXPECT_EQ(d.VirtualSignalCount, 0u);
}

TEST(Device, BusLookupsRefuseIndicesOutsideTheLists) {
  tCAN bus;
  bus.InFrames.resize(2);
  bus.InFrames[1].Signals.resize(3);
  bus.OutFrames.resize(1);
  bus.OutFrames[0].Signals.resize(1);

  EXPECT_EQ(bus.GetInFrame(1), &bus.InFrames[1]);
  EXPECT_EQ(bus.GetInSignal(1, 2), &bus.InFrames[1].Signals[2]);
  EXPECT_EQ(bus.GetOutSignal(0, 0), &bus.OutFrames[0].Signals[0]);
  struct Case {
    int32_t frame, signal;
  };
  // {0, 0} fails although frame 0 exists, because that frame has no signals. Negative indices,
  // down to INT32_MIN, have to be refused before they are used as an unsigned size.
  for (const Case& c : {Case{-1, 0}, Case{2, 0}, Case{1, -1}, Case{1, 3}, Case{0, 0}, Case{INT32_MIN, 0}}) {
    EXPECT_EQ(bus.GetInSignal(c.frame, c.signal), nullptr) << c.frame << " " << c.signal;
  }
  EXPECT_EQ(bus.GetInFrame(-1), nullptr);
  EXPECT_EQ(bus.GetInFrame(2), nullptr);
  EXPECT_EQ(bus.GetOutFrame(1), nullptr);
  EXPECT_EQ(bus.GetOutSignal(0, 1), nullptr);
  EXPECT_EQ(bus.GetOutSignal(-1, 0), nullptr);
}

}  // namespace
}  // namespace qv
