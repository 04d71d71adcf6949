/*
 * Checks how the input items turn the scaling a user enters into the common characteristic held in
 * tInput: two scale points from raw to physical values, two reference points and a reference unit.
 * Each test fills an item's own fields, runs its Update (or a call that includes it) and compares
 * the tInput part with numbers worked out by hand. Update also repairs or resets some entered
 * fields, so several tests preset unusual values first and check what is left of them.
 */
#include "model/device/device_items.h"

#include <gtest/gtest.h>

#include <memory>

#include "model/device/device.h"

namespace qv {
namespace {

// Brace lists in the tests rely on this member order: both scale points, then both reference
// points, raw before value in each, and the unit last.
struct Characteristic {
  double scaleRaw0, scalePhys0, scaleRaw1, scalePhys1;
  double refRaw0, refValue0, refRaw1, refValue1;
  const char* refUnit;
};

// Takes the base type so that any input item, table signals included, can be passed. Doubles are
// compared with a tolerance of a few units in the last place, as many expected values come from
// divisions.
void ExpectCharacteristic(const tInput& in, const Characteristic& c) {
  EXPECT_DOUBLE_EQ(in.ScaleRaw0, c.scaleRaw0);
  EXPECT_DOUBLE_EQ(in.ScalePhys0, c.scalePhys0);
  EXPECT_DOUBLE_EQ(in.ScaleRaw1, c.scaleRaw1);
  EXPECT_DOUBLE_EQ(in.ScalePhys1, c.scalePhys1);
  EXPECT_DOUBLE_EQ(in.RefRaw0, c.refRaw0);
  EXPECT_DOUBLE_EQ(in.RefValue0, c.refValue0);
  EXPECT_DOUBLE_EQ(in.RefRaw1, c.refRaw1);
  EXPECT_DOUBLE_EQ(in.RefValue1, c.refValue1);
  EXPECT_STREQ(in.RefUnit.text(), c.refUnit);
}

TEST(InputItems, NewItemsHoldTheirDefaults) {
  tInput plain;
  EXPECT_TRUE(plain.Name.empty());
  ExpectCharacteristic(plain, {0, 0, 1, 1, 0, 0, 1, 1, ""});
  EXPECT_EQ(plain.Range0, 0.0);
  EXPECT_EQ(plain.Range100, 65535.0);
  EXPECT_EQ(plain.TreeNode, nullptr);
  EXPECT_EQ(plain.Device, nullptr);

  tAnalogIn analog;
  // The table signal is a member of the analog input, so its Owner has to be the address of this
  // very object.
  EXPECT_EQ(analog.TableInput.Owner, &analog);
  EXPECT_EQ(analog.TableInput.TypeCode, InputType::Table);
  EXPECT_TRUE(analog.Table.TableName.empty());
  EXPECT_TRUE(analog.Table.Points.empty());

  tCalc calc;
  // -1 stands for "no fixed channel"; 0 would not do, since parsing a channel number can give 0.
  EXPECT_EQ(calc.FixedChannelFirst, -1);
  EXPECT_EQ(calc.FixedChannelLast, -1);

  tCANInFrame frame;
  EXPECT_EQ(frame.FrameInput.TypeCode, InputType::FrameCounter);
  EXPECT_EQ(frame.TransmitRemote, 0);
  EXPECT_TRUE(frame.Signals.empty());
}

TEST(InputItems, TimerReferenceIsItsTimeBase) {
  tTimerIn timer;
  // Unit and Range100 get values that a timer doesn't keep, to show that Update resets them.
  timer.Unit = tSimpleString("x");
  timer.Range100 = 5.0;
  // Exponent -3 and factor 2 make 2 * 10^-3 = 0.002 s per count, which becomes the second
  // reference value.
  timer.TimeBase.Set(-3, 2.0);
  timer.Update();
  ExpectCharacteristic(timer, {0, 0, 1, 1, 0, 0, 1, 0.002, "s"});
  EXPECT_TRUE(timer.Unit.empty());
  EXPECT_EQ(timer.Range100, 65535.0);
}

TEST(InputItems, DigitalUpdateByModeAndUnit) {
  struct Case {
    const char* what;
    uint32_t mode, freqUnit;
    double pulses, resolution, circumference;
    int32_t pulseUnit;
    double pulseResolution;
    // expected
    double pulsesAfter, resolutionAfter, circumferenceAfter, countFactor;
    Characteristic c;
  };
  // Pulses per second at 1 km/h: dividing by 3.6 gives m/s, dividing by 1.96 m gives turns per
  // second, and 36 pulses a turn give about 5.102.
  const double kph = 36.0 / (1.96 * 3.6);
  // In mode 0 the scale points are the frequencies divided by the resolution, and the reference
  // runs from 0 to Pulses and Pulses * CountFactor. The rpm case: 60 / 60 * 2 = 2 as count factor,
  // 10 / 2 = 5 as first raw value, and 60 * 2 = 120 as reference.
  const Case cases[] = {
      {"pulses 0 and resolution -2 become 1", 0, 0, 0.0, -2.0, 0.0, 0, 0.0, 1.0, 1.0, 0.0, 1.0,
       {10, 100, 20, 200, 0, 0, 1, 1, "Hz"}},
      {"kph with no circumference takes 1.96", 0, 2, 36.0, 1.0, 0.0, 0, 0.0, 36.0, 1.0, 1.96, kph,
       {10, 100, 20, 200, 0, 0, 36, 36 * kph, "Hz"}},
      {"rpm divides by 60", 0, 1, 60.0, 2.0, 0.0, 0, 0.0, 60.0, 2.0, 0.0, 2.0,
       {5, 100, 10, 200, 0, 0, 60, 120, "Hz"}},
      {"m/s divides by the circumference", 0, 3, 4.0, 1.0, 2.0, 0, 0.0, 4.0, 1.0, 2.0, 2.0,
       {10, 100, 20, 200, 0, 0, 4, 8, "Hz"}},
      {"switch", 1, 0, 1.0, 1.0, 0.0, 0, 0.0, 1.0, 1.0, 0.0, 1.0, {10, 100, 20, 200, 0, 0, 1, 1, ""}},
      {"pulse duration in ms", 3, 0, 1.0, 1.0, 0.0, -3, 2.0, 1.0, 1.0, 0.0, 1.0,
       {10.0 / 2000, 100, 20.0 / 2000, 200, 0, 0, 1, 2, "s"}},
      {"pulse duration with an unknown unit", 3, 0, 1.0, 1.0, 0.0, 5, 2.0, 1.0, 1.0, 0.0, 1.0,
       {5, 100, 10, 200, 0, 0, 1, 2, "s"}},
      {"up-down counter keeps its reference", 4, 0, 1.0, 1.0, 0.0, 0, 0.0, 1.0, 1.0, 0.0, 1.0,
       {10, 100, 20, 200, 0, 0, 7, 8, "old"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tDigitalIn in;
    in.Mode = c.mode;
    in.FreqUnit = c.freqUnit;
    in.Pulses = c.pulses;
    in.Resolution = c.resolution;
    in.Circumference = c.circumference;
    in.PulseUnit = c.pulseUnit;
    in.PulseResolution = c.pulseResolution;
    in.Phys0 = 100, in.Freq0 = 10, in.Phys1 = 200, in.Freq1 = 20;
    // A leftover reference shows which modes write one: only the up-down counter case expects 7, 8
    // and "old" to survive.
    in.RefRaw1 = 7, in.RefValue1 = 8, in.RefUnit = tSimpleString("old");
    in.Update();
    EXPECT_DOUBLE_EQ(in.Pulses, c.pulsesAfter);
    EXPECT_DOUBLE_EQ(in.Resolution, c.resolutionAfter);
    EXPECT_DOUBLE_EQ(in.Circumference, c.circumferenceAfter);
    EXPECT_DOUBLE_EQ(in.CountFactor, c.countFactor);
    ExpectCharacteristic(in, c.c);
  }
}

// Returns its argument so that Update or SetCharacteristic can be chained to it.
tAnalogIn& MakeAnalog(tAnalogIn& in) {
  // A 0 to 10 V converter over the raw range 0 to 65535; a sensor giving 0 at 2 V and 100 at 8 V.
  in.ConverterRaw0 = 0, in.ConverterVolt0 = 0, in.ConverterRaw1 = 65535, in.ConverterVolt1 = 10;
  in.Phys0 = 0, in.Volt0 = 2, in.Phys1 = 100, in.Volt1 = 8;
  return in;
}

TEST(InputItems, AnalogMapsVoltsThroughTheConverter) {
  tAnalogIn in;
  MakeAnalog(in).Update();
  // 2 V is a fifth of the 10 V span, so 0.2 * 65535 = 13107, and 8 V gives 52428. The reference
  // points are the converter's own line.
  ExpectCharacteristic(in, {13107, 0, 52428, 100, 0, 0, 65535, 10, "V"});

  // Equal converter voltages: the volts are taken as raw values.
  in.ConverterVolt1 = 0;
  // Both converter voltages are now 0, so the converter line can't be inverted without dividing by
  // zero.
  in.Update();
  EXPECT_EQ(in.ScaleRaw0, 2.0);
  EXPECT_EQ(in.ScaleRaw1, 8.0);

  // Calibration: two measured converter values become the sensor's volts.
  tAnalogIn calibrated;
  // 6553.5 is a tenth of the raw range and so 1 V; 32767.5 is half of it, 5 V. No Update follows,
  // so SetCharacteristic has to refresh the scale points itself.
  MakeAnalog(calibrated).SetCharacteristic(-5, 6553.5, 50, 32767.5);
  EXPECT_EQ(calibrated.Phys0, -5.0);
  EXPECT_DOUBLE_EQ(calibrated.Volt0, 1.0);
  EXPECT_DOUBLE_EQ(calibrated.Volt1, 5.0);
  EXPECT_DOUBLE_EQ(calibrated.ScaleRaw0, 6553.5);
  EXPECT_EQ(calibrated.ScalePhys1, 50.0);
}

TEST(InputItems, AnalogTablePreparesTheTableSignal) {
  tAnalogIn in;
  MakeAnalog(in);
  in.Name = tSimpleString("Oil");
  in.Position = 3;
  // The blanks around the template are trimmed and the tag takes the input's name, which gives
  // "Oil_t".
  in.TableSignalName = tSimpleString(" <src>_t ");
  in.TableUnit = tSimpleString("bar");
  in.Table.TableXUnit = tSimpleString("V");
  in.TablePhys0 = 25, in.TablePhys1 = 75, in.TableBit0 = 1000, in.TableBit1 = 3000;
  in.TableRange0 = -1, in.TableRange100 = 99;
  // The order is x0, y0, x1, y1: physical 0 lies at raw 0 and physical 100 at raw 65535.
  const double scale[4] = {0, 0, 100, 65535};
  std::copy(scale, scale + 4, in.Table.TableScale2);

  in.Update();  // no table assigned: the table signal is left alone
  EXPECT_TRUE(in.TableInput.Name.empty());

  in.Table.TableName = tSimpleString("oil.tab");
  in.Update();
  const tAnalogTableIn& t = in.TableInput;
  EXPECT_STREQ(t.Name.text(), "Oil_t");
  EXPECT_STREQ(t.Unit.text(), "bar");
  EXPECT_EQ(t.TypeCode, InputType::Table);
  EXPECT_EQ(t.Position, 3u);
  // 25 of 100 is a quarter of the raw range, 16383.75, and 75 is three quarters, 49151.25.
  ExpectCharacteristic(t, {16383.75, 25, 49151.25, 75, 0, 0, 65535, 100, "V"});
  EXPECT_EQ(t.Range0, -1.0);
  EXPECT_EQ(t.Range100, 99.0);

  // A second scale with x0 = x1 spans the raw range between the two table bits.
  in.Table.TableScale2[2] = 0;
  in.Update();
  // The bits 1000 to 3000 now cover the raw range, so 25 lands at (25 - 1000) * 65535 / 2000 =
  // -31948.3125. Scale points may lie outside the raw range; they aren't clamped.
  ExpectCharacteristic(t, {(25.0 - 1000) * 65535 / 2000, 25, (75.0 - 1000) * 65535 / 2000, 75, 0, 1000, 65535, 3000,
                           "V"});
}

TEST(InputItems, SerialCalculatedAndGpsScales) {
  tRS232In serial;
  serial.Phys0 = 1, serial.Bit0 = 2, serial.Phys1 = 3, serial.Bit1 = 4;
  serial.Update();
  ExpectCharacteristic(serial, {2, 1, 4, 3, 0, 0, 1, 1, ""});

  tCalc calc;
  calc.Phys0 = 5, calc.Bit0 = 6, calc.Phys1 = 7, calc.Bit1 = 8;
  calc.Update();
  ExpectCharacteristic(calc, {6, 5, 8, 7, 0, 0, 1, 1, ""});

  tGPSIn gps;
  gps.GpsRaw0 = 0, gps.GpsRef0 = 0, gps.GpsRaw1 = 1000, gps.GpsRef1 = 10;
  gps.GpsRefUnit = tSimpleString("m");
  gps.Ref0 = 2, gps.Ref1 = 4, gps.Phys0 = 20, gps.Phys1 = 40;
  gps.Update();
  // The entered reference values go back through the GPS line: 2 m of 10 m is raw 200 of 1000, and
  // 4 m is raw 400.
  ExpectCharacteristic(gps, {200, 20, 400, 40, 0, 0, 1000, 10, "m"});
}

// Format 0 inverts factor and offset: (60 - 10) / 0.5 = 100. Format 2 gives the same points
// shifted up by 32768. Format 9 takes the values as raw ones and ignores factor and offset, but
// keeps the unit.
TEST(InputItems, CanSignalScalesByItsFormat) {
  struct Case {
    uint8_t format;
    Characteristic c;
  };
  // Factor 0.5, offset 10; the input's points are the CAN values 10 and 60.
  for (const Case& c : {Case{0, {0, 1, 100, 2, 0, 10, 1, 10.5, "km/h"}},
                        Case{2, {32768, 1, 32868, 2, 32768, 10, 32769, 10.5, "km/h"}},
                        Case{9, {10, 1, 60, 2, 0, 0, 1, 1, "km/h"}}}) {
    SCOPED_TRACE(int(c.format));
    tCANIn in;
    in.Signal.Format = c.format;
    in.Signal.Factor = 0.5;
    in.Signal.Offset = 10;
    in.Signal.Unit = tSimpleString("km/h");
    in.Ref0 = 10, in.Ref1 = 60, in.Phys0 = 1, in.Phys1 = 2;
    in.Update();
    ExpectCharacteristic(in, c.c);
  }
}

}  // namespace
}  // namespace qv
