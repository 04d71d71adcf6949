// The device parameter file: the exact bytes for small devices, and the failures that leave an
// existing file alone.
#include "deviceops/paramfile/parameter_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "model/device/device.h"
#include "platform/file_io.h"
#include "platform/scoped_override.h"
#include "testing/device_builder.h"
#include "testing/scratch_directory.h"

namespace qv {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Channels(SimpleVector<int>& list, std::initializer_list<int> values) {
  list.SetSize(values.size());
  size_t i = 0;
  for (int v : values) list[i++] = v;
}

void Head(tDevice& d) {
  d.Name = tSimpleString("Test rig");
  d.Port = tSimpleString("LPT1");
  d.Id = tSimpleString("MX40P");
  d.CompatibleId = tSimpleString("MX40");
  d.CompatiblePlugInId = tSimpleString("MX40P");
  d.SampleCounter.TimeBase = tScaledFactor{1.0, -3};
  d.RateRatio = 10;
}

const char* const kHead =
    "[Parameters]\r\nLangID=eng\r\nFileName=/data/rig.krx\r\nFileData=/tmp/DriverTemp/DEVICE.P02\r\nDevNo=2\r\n"
    "Name=Test rig\r\nPort=LPT1\r\nId=MX40P\r\nCompatibleId=MX40\r\nCompatiblePlugInId=MX40P\r\n"
    "SamplingRate=0.001\r\nRateRatio=10\r\nIgnoreCalibration=0\r\n";

std::string Write(tDevice& d) {
  d.UpdateInputList();
  d.UpdateOutputList();
  d.AssignChannels();
  std::ostringstream out;
  WriteParameterLines(d, out, "/data/rig.krx", "/tmp/DriverTemp/DEVICE.P02", 2);
  return out.str();
}

TEST(ParameterFile, DeviceWithoutItemsWritesCountsAndAnEmptyInputSection) {
  tDevice d;
  Head(d);
  EXPECT_EQ(Write(d), std::string(kHead) +
                          "AnalogInCount=0\r\nTableSignalCount=0\r\nTableCount=0\r\nDigitalInCount=0\r\n"
                          "SerialInBaudrate=57600\r\nSerialInCount=0\r\nCalcCount=0\r\nAnalogOutCount=0\r\n"
                          "DigitalOutCount=0\r\nPortOutCount=0\r\nInitText=\r\nDisplayCount=0\r\n\r\n[Input]\r\n"
                          "InCount=0\r\n\r\n[ExParameters]\r\nCalcCycleTime=10\r\n"
                          "AnalogInSuppressionDurationCount=0\r\nMpxOverlay=0\r\nSerialMode=0\r\nGPSBaudrate=0\r\n"
                          "GPSFlags=0\r\nGPSMessages=0\r\nGPSTrigger=0\r\nGPSDataSize=0\r\n");
}

TEST(ParameterFile, ItemsWriteTheirLines) {
  tDevice d;
  Head(d);
  Channels(d.MpcChannels, {5, 6, 7, 8});
  d.AnalogIn.SetSize(2);
  for (uint32_t i = 0; i < 2; ++i) {
    testing::NameInput(d.AnalogIn[i], i ? "unused" : "oil", InputType::Analog, i);
    d.AnalogIn[i].Device = &d;
    d.AnalogIn[i].Channel = 5 + i;
  }
  // 0..65535 raw is 0..100 degC, falling the other way for the trigger test below.
  tAnalogIn& oil = d.AnalogIn[0];
  oil.ScaleRaw0 = 0, oil.ScalePhys0 = 100, oil.ScaleRaw1 = 65535, oil.ScalePhys1 = 0;
  oil.Unit = tSimpleString("\xb0" "C");
  d.RS232.Inputs.SetSize(1);
  testing::NameInput(d.RS232.Inputs[0], "", InputType::Serial);
  d.RS232.Inputs[0].Address = 0x7f;
  d.Calc.resize(1);
  testing::NameInput(d.Calc[0], "a,b", InputType::Calculated);
  d.Record.FastRec.resize(1);
  testing::NameOutput(d.Record.FastRec[0], "oil");
  d.Record.Triggers.SetSize(2);
  testing::NameOutput(d.Record.Triggers[0], "oil", 0);
  d.Record.Triggers[0].Condition = 1;
  d.Record.Triggers[0].Threshold = 150;  // beyond the range: raw below 0
  d.Record.RingBuffer = 1;
  d.Record.InvertedStaticTrigger = 1;
  d.Record.MemorySize = 4096;
  std::string text = Write(d);

  EXPECT_NE(text.find("AnalogInCount=2\r\nAnalogIn0=1\r\nAnalogIn1=0\r\nTableSignalCount=0\r\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("SerialInCount=1\r\nSerialIn0=0,7f\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("CalcCount=1\r\nCalc0=0,0,0,,0,0,0,0,0,0,0,0,0\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("FastRec=5\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("SlowRec="), std::string::npos);
  EXPECT_NE(text.find("MultipleSegments=1\r\nStopTimer=0\r\nStartTriggerMode=0\r\nRecSize=4096\r\n"
                      "RecControlFlags=37\r\nTriggerCount=2\r\nTrigger0=2,5,0\r\nTrigger1=0,0,0\r\n"),
            std::string::npos)
      << text;
  // The degree sign is escaped and so quoted; the falling characteristic has slope -100/65535. An
  // input that is not in use still has its channel and its name.
  EXPECT_NE(text.find("[Input]\r\nInCount=2\r\nIn0=5,oil,-0.0015259021896696,100,\"\\260C\",0,65535\r\n"
                      "In1=6,unused,1,0,,0,65535\r\n\r\n"),
            std::string::npos)
      << text;
}

tCanDataChan Layout(const char* name, uint8_t start, uint8_t length, uint8_t order = 0, uint8_t format = 0) {
  tCanDataChan c;
  c.Name = tSimpleString(name);
  c.StartBit = start, c.BitLength = length, c.ByteOrder = order, c.Format = format;
  c.Factor = 1.0;
  return c;
}

tCanDataFrameDescription FrameOf(const char* name, uint32_t id, uint8_t length, uint8_t type = 0) {
  tCanDataFrameDescription f;
  f.Name = tSimpleString(name);
  f.Identifier = id, f.Length = length, f.Type = type;
  return f;
}

void AddIn(tCANInFrame& frame, const char* name, tCanDataChan layout) {
  frame.Signals.emplace_back();
  testing::NameInput(frame.Signals.back(), name, InputType::CANSignal, uint32_t(frame.Signals.size() - 1));
  frame.Signals.back().Signal = layout;
}

void AddOut(tCANOutFrame& frame, const char* source, tCanDataChan layout) {
  frame.Signals.emplace_back();
  testing::NameOutput(frame.Signals.back(), source, uint32_t(frame.Signals.size() - 1));
  frame.Signals.back().Signal = layout;
}

// Two buses: the first with a received frame whose signals are all out of use, a frame with a plain
// and a multiplexed signal and its counter, an extended frame, a transmitted frame with one signal
// whose source resolves and one whose does not, and a transmitted frame with no source at all; the
// second bus writes nothing but its baud rate and counts.
TEST(ParameterFile, CanBusesWriteTheirNumbersAndNames) {
  tDevice d;
  Head(d);
  Channels(d.MpcChannels, {5, 6, 7, 8, 9, 10, 11, 12});
  d.AnalogIn.SetSize(1);
  testing::NameInput(d.AnalogIn[0], "oil", InputType::Analog, 0);
  d.AnalogIn[0].Device = &d;
  d.AnalogIn[0].Channel = 5;
  d.AnalogIn[0].ScaleRaw0 = 0, d.AnalogIn[0].ScalePhys0 = 0, d.AnalogIn[0].ScaleRaw1 = 65535;
  d.AnalogIn[0].ScalePhys1 = 100;

  d.CAN.SetSize(2);
  tCAN& bus = d.CAN[0];
  bus.BusType = BusType::CAN;
  bus.Description.Baudrate = 500000;
  bus.InFrames.resize(3);
  bus.InFrames[0].Frame = FrameOf("Idle", 0x100, 8);
  AddIn(bus.InFrames[0], "idle", Layout("Idle.a", 0, 8));
  tCANInFrame& engine = bus.InFrames[1];
  engine.Frame = FrameOf("Engine", 0x1a0, 8);
  testing::NameInput(engine.FrameInput, "engine.counter", InputType::FrameCounter);
  AddIn(engine, "rpm", Layout("Engine.rpm", 0, 16));
  AddIn(engine, "temp", Layout("Engine.temp", 16, 8));
  tCanDataChan mode = Layout("Engine.mode", 23, 8, 1, 1);
  mode.MpxName = tSimpleString("Engine.mux");
  mode.MpxId = 3000000000u;
  AddIn(engine, "mode", mode);
  engine.Signals.back().MpxSignal = Layout("Engine.mux", 8, 4);
  bus.InFrames[2].Frame = FrameOf("Ext", 0x18ff0001, 4, 1);
  AddIn(bus.InFrames[2], "ext", Layout("Ext.v", 0, 32));
  bus.OutFrames.resize(2);
  bus.OutFrames[0].Frame = FrameOf("Cmd", 0x200, 2);
  // Signed with factor 0.1: raw 32768 is 0, so 1.0 is 32778.
  tCanDataChan cmd = Layout("Cmd.oil", 0, 16, 0, 1);
  cmd.Factor = 0.1;
  AddOut(bus.OutFrames[0], "nothing", Layout("Cmd.none", 16, 8));
  AddOut(bus.OutFrames[0], "oil", cmd);
  bus.OutFrames[0].Signals.back().Phys0 = 0, bus.OutFrames[0].Signals.back().Ref0 = 1.0;
  bus.OutFrames[0].Signals.back().Phys1 = 50, bus.OutFrames[0].Signals.back().Ref1 = 2.0;
  bus.OutFrames[1].Frame = FrameOf("Dead", 0x300, 1);
  AddOut(bus.OutFrames[1], "nothing", Layout("Dead.x", 0, 8));
  d.CAN[1].BusType = BusType::CAN;
  d.CAN[1].Description.Baudrate = 250000;
  d.CAN[1].InFrames.resize(1);
  AddIn(d.CAN[1].InFrames[0], "spare", Layout("Spare.x", 0, 8));
  d.Record.FastRec.resize(4);
  const char* recorded[] = {"rpm", "mode", "ext", "engine.counter"};
  for (uint32_t i = 0; i < 4; ++i) testing::NameOutput(d.Record.FastRec[i], recorded[i], i);

  std::string text = Write(d);
  uint32_t counter = engine.FrameInput.Channel, rpm = engine.Signals[0].Channel;
  uint32_t mpx = engine.Signals[2].Channel, ext = bus.InFrames[2].Signals[0].Channel;
  ASSERT_NE(counter, 0u);
  ASSERT_NE(ext, 0u);
  std::ostringstream numbers;
  numbers << "SerialInCount=0\r\nCANCount=2\r\nCAN0Baudrate=500000\r\n"
          << "CAN0Frame0=S,1a0,8,R," << counter << "\r\n"
          << "CAN0InChan0=" << rpm << ",0,0,0,16,0,0,0,0\r\n"
          << "CAN0InChan1=" << mpx << ",0,3,23,8,0,8,4,3000000000\r\n"
          << "CAN0Frame1=X,18ff0001,4,R,0\r\n"
          << "CAN0InChan2=" << ext << ",1,0,0,32,0,0,0,0\r\n"
          << "CAN0Frame2=S,200,2,T\r\n"
          << "CAN0OutChan0=5,0,32778,32767.5,32788,2,2,0,16\r\n"
          << "CAN0FrameCount=3\r\nCAN0InChanCount=3\r\nCAN0OutChanCount=1\r\n"
          << "CAN1Baudrate=250000\r\nCAN1FrameCount=0\r\nCAN1InChanCount=0\r\nCAN1OutChanCount=0\r\n"
          << "CalcCount=0\r\n";
  EXPECT_NE(text.find(numbers.str()), std::string::npos) << text;
  const std::string names =
      "\r\n[CAN]\r\nCANCount=2\r\nCAN0Frame0=Engine\r\nCAN0InChan0=Engine.rpm\r\nCAN0InChan1=Engine.mode\r\n"
      "CAN0Frame1=Ext\r\nCAN0InChan2=Ext.v\r\nCAN0Frame2=Cmd\r\nCAN0OutChan0=Cmd.oil\r\nCAN0FrameCount=3\r\n"
      "CAN0InChanCount=3\r\nCAN0OutChanCount=1\r\nCAN1FrameCount=0\r\nCAN1InChanCount=0\r\nCAN1OutChanCount=0\r\n"
      "\r\n";
  size_t tail = text.find("[ExParameters]\r\n");
  ASSERT_GE(tail, names.size());
  EXPECT_EQ(text.substr(tail - names.size(), names.size()), names) << text;
}

// The tail: groups made from the device unless the comment's block sets their key, then the user's
// section and the whole block with the copied lines commented out.
TEST(ParameterFile, ExtraParametersFollowTheDeviceAndTheCommentsBlock) {
  tDevice d;
  Head(d);
  Channels(d.MpcChannels, {5, 6, 7, 8, 9, 10});
  d.CalcCycle = tScaledFactor{20.0, -3};
  d.AnalogIn.SetSize(2);
  for (uint32_t i = 0; i < 2; ++i) {
    testing::NameInput(d.AnalogIn[i], i ? "b" : "a", InputType::Analog, i);
    d.AnalogIn[i].Device = &d;
    d.AnalogIn[i].Channel = 5 + i;
    d.AnalogIn[i].MpxOverlayChannel = 1;
  }
  // Both inputs are used (b recorded, a and b conditions) and overlaid. Falling characteristic of b:
  // ">=" becomes "<=" on raw values; 25 is raw 75.
  d.AnalogIn[1].ScaleRaw0 = 0, d.AnalogIn[1].ScalePhys0 = 100, d.AnalogIn[1].ScaleRaw1 = 100;
  d.AnalogIn[1].ScalePhys1 = 0;
  d.Record.FastRec.resize(1);
  testing::NameOutput(d.Record.FastRec[0], "b");
  d.MpxEnabled = 1, d.MpxSlowMode = 1, d.MpxTimeSlots = 2;
  d.MpxSlotSettings[1] = 1, d.MpxSlotChannel[0] = 0, d.MpxSlotChannel[1] = 15;
  d.AnalogInMpx.SetSize(2);
  d.AnalogInMpx[1].SetSize(2);
  d.CAN.SetSize(1);
  tCAN& bus = d.CAN[0];
  bus.InFrames.resize(2);
  bus.InFrames[0].Frame.Name = tSimpleString("Ask");
  bus.InFrames[0].TransmitRemote = 1;
  bus.InFrames[1].Frame.Name = tSimpleString("Quiet");
  bus.OutFrames.resize(6);
  const char* names[] = {"Cycle", "Slow", "Fast", "Remote", "Above", "Changed"};
  for (size_t i = 0; i < 6; ++i) bus.OutFrames[i].Frame.Name = tSimpleString(names[i]);
  bus.OutFrames[1].SendMode = 1, bus.OutFrames[1].Rate = 30;  // exactly 1.5 cycles: every 2nd
  bus.OutFrames[2].SendMode = 1, bus.OutFrames[2].Rate = 29;  // rounds to every cycle
  bus.OutFrames[3].SendMode = 2;
  bus.OutFrames[4].SendMode = 3, bus.OutFrames[4].ConditionOp = 1, bus.OutFrames[4].ConditionValue = 25;
  testing::NameOutput(bus.OutFrames[4].Condition, "b");
  bus.OutFrames[5].SendMode = 3, bus.OutFrames[5].ConditionOp = 3;
  testing::NameOutput(bus.OutFrames[5].Condition, "a");
  d.GPS.Enabled = 1, d.GPS.Baudrate = 9600, d.GPS.Options = 3, d.GPS.MessageCode = 7, d.GPS.TriggerCode = 2;
  d.Comment = tSimpleString("notes\r\n<DPF>\r\n[ExParameters]\r\nGPSFlags=9\r\n\r\n  SerialMode = 2\r\nx=[y]\r\n"
                            "MpxOverlayNot=1\r\n</DPF> end\r\nafter");

  std::string text = Write(d);
  size_t tail = text.find("[ExParameters]\r\n");
  ASSERT_NE(tail, std::string::npos) << text;
  std::string expected =
      "[ExParameters]\r\nCalcCycleTime=20\r\nCan0FrameRequest0=Ask\r\nCan0FrameRequestCount=1\r\n"
      "AnalogInSuppressionDuration0=0\r\nAnalogInSuppressionDuration1=0\r\nAnalogInSuppressionDurationCount=2\r\n"
      "MpxOverlay=3\r\nMpxMode=2\r\nMpxCode=00 1f\r\nAnalogInMpx0=\r\nAnalogInMpx1=ff ff\r\nAnalogInMpxCount=2\r\n"
      "MpxSignalCount=0\r\n";
  std::ostringstream cond;
  cond << "CAN0FrameCond0=Slow,,2," << "@" << ",2\r\nCAN0FrameCond1=Remote,,1,-1,0\r\n"
       << "CAN0FrameCond2=Above,b,4,-1,75\r\nCAN0FrameCond3=Changed,a,5,@,0\r\nCAN0FrameCondCount=4\r\n";
  expected += cond.str();
  expected +=
      "GPSFlags=9\r\n  SerialMode = 2\r\n;[ExParameters]\r\n;GPSFlags=9\r\n\r\n;  SerialMode = 2\r\nx=[y]\r\n"
      "MpxOverlayNot=1\r\n";
  // The two condition channels are the next free channels handed out while writing.
  std::string got = text.substr(tail);
  for (size_t at = expected.find('@'); at != std::string::npos; at = expected.find('@')) {
    size_t end = got.find_first_not_of("0123456789", at);
    ASSERT_NE(end, at) << got;
    expected.replace(at, 1, got.substr(at, end - at));
  }
  EXPECT_EQ(got, expected);
}

// LIN lines count on across buses; a frame's counter line follows its frame line; the schedule is
// the first bus's. The LIN group is left out when the first bus has no baud rate.
TEST(ParameterFile, LinBusesWriteTheirLinesOnce) {
  tDevice d;
  Head(d);
  Channels(d.MpcChannels, {5, 6, 7, 8});
  d.AnalogIn.SetSize(1);
  testing::NameInput(d.AnalogIn[0], "a", InputType::Analog, 0);
  d.AnalogIn[0].Device = &d;
  d.AnalogIn[0].Channel = 5;
  d.LIN.SetSize(2);
  d.LIN[0].Description.Baudrate = 19200;
  d.LIN[0].InFrames.resize(1);
  d.LIN[0].InFrames[0].Frame = FrameOf("In", 0x21, 2);
  testing::NameInput(d.LIN[0].InFrames[0].FrameInput, "in.counter", InputType::FrameCounter);
  AddIn(d.LIN[0].InFrames[0], "lin.v", Layout("In.v", 0, 8));
  d.LIN[0].Schedule.resize(1);
  d.LIN[0].Schedule[0].Frame = FrameOf("In", 0x21, 2);
  d.LIN[0].Schedule[0].Delay = 12.5;
  d.LIN[1].OutFrames.resize(1);
  d.LIN[1].OutFrames[0].Frame = FrameOf("Out", 0x3c, 8);
  AddOut(d.LIN[1].OutFrames[0], "a", Layout("Out.a", 8, 8));
  d.Record.FastRec.resize(2);
  testing::NameOutput(d.Record.FastRec[0], "lin.v", 0);
  testing::NameOutput(d.Record.FastRec[1], "in.counter", 1);

  std::string text = Write(d);
  const tCANInFrame& in = d.LIN[0].InFrames[0];
  std::ostringstream lin;
  lin << "CalcCycleTime=10\r\nLinBaudrate=19200\r\nLinFrame0=S,21,2,R\r\nLinFrameCounter0=" << in.FrameInput.Channel
      << ",0\r\nLinInChan0=" << in.Signals[0].Channel << ",0,0,0,8,0,0,0,0\r\nLinFrame1=S,3c,8,T\r\n"
      << "LinOutChan0=5,0,0,0,0,1,0,8,8\r\nLinFrameCount=2\r\nLinInChanCount=1\r\nLinOutChanCount=1\r\n"
      << "LinFrameCounterCount=1\r\nLinSchedule0=21,2,12.5\r\nLinScheduleCount=1\r\nAnalogInSuppressionDuration0=0\r\n";
  EXPECT_NE(text.find(lin.str()), std::string::npos) << text;
  d.LIN[0].Description.Baudrate = 0;
  EXPECT_EQ(Write(d).find("Lin"), std::string::npos);
}

// A list count in the comment that cannot be read writes no file at all, none of the old one lost,
// and says which line is at fault.
TEST(ParameterFile, ABadListCountInTheCommentWritesNothingAndNamesTheLine) {
  testing::ScratchDirectory dir;
  std::string path = dir.File(kParameterFileName);
  tDevice d;
  Head(d);
  for (const char* count : {"many", "2147483647"}) {
    d.Comment = tSimpleString((std::string("<DPF>\n[ExParameters]\nStringCount=") + count + "\n</DPF>").c_str());
    std::string error;
    EXPECT_FALSE(WriteParameterFile(d, path, "", "", 0, false, &error));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(error.rfind(std::string("Line 3 of the device's comment: StringCount=") + count, 0), 0u) << error;
    { std::ofstream(path, std::ios::binary) << "old"; }
    EXPECT_FALSE(WriteParameterFile(d, path, "", "", 0));
    EXPECT_EQ(ReadAll(path), "old");
    std::filesystem::remove(path);
  }
}

// A document may hold a bus signal beyond its frame, taken from a damaged CAN library: the logger
// would take its bits from outside the frame (a Motorola signal at start bit 60 of a 2-byte frame
// landed at bit 108 of the card program's 8-byte window). No file is written, the old one stays, and
// the sentence names the signal. Signals the file does not carry do not stop it.
TEST(ParameterFile, ABusSignalBeyondItsFrameWritesNothingAndIsNamed) {
  enum class Beyond { Nothing, Received, Multiplexer, Transmitted, Lin, LongFrame };
  const auto make = [](tDevice& d, Beyond beyond) {
    Head(d);
    Channels(d.MpcChannels, {5, 6, 7, 8, 9, 10, 11, 12});
    d.AnalogIn.SetSize(1);
    testing::NameInput(d.AnalogIn[0], "oil", InputType::Analog, 0);
    d.AnalogIn[0].Device = &d;
    d.AnalogIn[0].Channel = 5;
    d.CAN.SetSize(1);
    tCAN& bus = d.CAN[0];
    bus.BusType = BusType::CAN;
    bus.Description.Baudrate = 500000;
    bus.InFrames.resize(1);
    tCANInFrame& in = bus.InFrames[0];
    in.Frame = FrameOf("Short", 0x100, beyond == Beyond::LongFrame ? 9 : 2);
    AddIn(in, "far", Layout("Short.far", beyond == Beyond::Received ? 60 : 8, 8, 1));
    tCanDataChan sub = Layout("Short.sub", 0, 4);
    sub.MpxName = tSimpleString("Short.mux");
    AddIn(in, "sub", sub);
    in.Signals.back().MpxSignal = Layout("Short.mux", beyond == Beyond::Multiplexer ? 14 : 12, 4);
    AddIn(in, "idle", Layout("Short.idle", 200, 8));  // out of use
    bus.OutFrames.resize(1);
    bus.OutFrames[0].Frame = FrameOf("Out", 0x200, 1);
    AddOut(bus.OutFrames[0], "oil", Layout("Out.far", beyond == Beyond::Transmitted ? 4 : 0, 8));
    AddOut(bus.OutFrames[0], "nothing", Layout("Out.none", 60, 8));  // no source
    d.LIN.SetSize(1);
    d.LIN[0].BusType = BusType::LIN;
    d.LIN[0].Description.Baudrate = 19200;
    d.LIN[0].InFrames.resize(1);
    d.LIN[0].InFrames[0].Frame = FrameOf("Lin", 0x21, 1);
    AddIn(d.LIN[0].InFrames[0], "lin", Layout("Lin.far", beyond == Beyond::Lin ? 1 : 0, 8));
    d.Record.FastRec.resize(3);
    const char* recorded[] = {"far", "sub", "lin"};
    for (uint32_t i = 0; i < 3; ++i) testing::NameOutput(d.Record.FastRec[i], recorded[i], i);
    d.UpdateInputList();
    d.UpdateOutputList();
  };
  struct Case {
    Beyond beyond;
    const char* sentence;
  } cases[] = {
      {Beyond::Received, "The signal \"Short.far\" of the message \"Short\" does not lie within the message's 2 data "
                         "bytes (start bit 60, bit length 8). The parameter file is not written"},
      {Beyond::Multiplexer, "The signal \"Short.mux\" of the message \"Short\" does not lie within the message's 2 "
                            "data bytes (start bit 14, bit length 4)."},
      {Beyond::Transmitted, "The signal \"Out.far\" of the message \"Out\" does not lie within the message's 1 data "
                            "bytes (start bit 4, bit length 8)."},
      {Beyond::Lin, "The signal \"Lin.far\" of the message \"Lin\" does not lie within the message's 1 data bytes "
                    "(start bit 1, bit length 8)."},
      // No message holds more than 8 data bytes: the logger's window ends there.
      {Beyond::LongFrame, "The signal \"Short.far\" of the message \"Short\" does not lie within the message's data "
                          "bytes: the message claims 9, more than the 8 a message holds (start bit 8, bit length 8)."},
  };
  testing::ScratchDirectory dir;
  const std::string path = dir.File(kParameterFileName);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sentence);
    tDevice d;
    make(d, c.beyond);
    { std::ofstream(path, std::ios::binary) << "old"; }
    std::string error;
    EXPECT_FALSE(WriteParameterFile(d, path, "", "", 0, false, &error));
    EXPECT_EQ(ReadAll(path), "old");
    EXPECT_EQ(error.rfind(c.sentence, 0), 0u) << error;
    std::string text = "unchanged";
    EXPECT_FALSE(MakeParameterText(d, text, "", "", 0));
    EXPECT_TRUE(text.empty());
  }
  // With the signals it carries within their frames the file is written, the others as they are.
  tDevice d;
  make(d, Beyond::Nothing);
  std::string error;
  ASSERT_TRUE(WriteParameterFile(d, path, "", "", 0, false, &error)) << error;
  EXPECT_NE(ReadAll(path).find("CAN0InChanCount=2\r\nCAN0OutChanCount=1\r\n"), std::string::npos) << ReadAll(path);
}

TEST(ParameterFile, FailuresLeaveAnExistingFileAlone) {
  testing::ScratchDirectory dir;
  std::string path = dir.File(kParameterFileName);
  { std::ofstream(path, std::ios::binary) << "old"; }
  tDevice d;
  Head(d);
  d.Port = tSimpleString("");
  EXPECT_FALSE(WriteParameterFile(d, path, "", "", 0));
  EXPECT_EQ(ReadAll(path), "old");
  Head(d);
  EXPECT_FALSE(WriteParameterFile(d, dir.File("missing/DEVICE.P01"), "", "", 0));
  {
    // A full disk: no empty or cut file is left behind a success.
    ScopedOverride<FileCallFailure> full(SetFileCallFailure, [](FileCall call, const char*) {
      return call == FileCall::kWrite ? ENOSPC : 0;
    });
    EXPECT_FALSE(WriteParameterFile(d, path, "/data/rig.krx", "/tmp/DriverTemp/DEVICE.P02", 2));
    EXPECT_FALSE(WriteParameterText(dir.File("new.P01"), std::string(1 << 20, 'x')));
  }
  EXPECT_EQ(ReadAll(path), "old");
  EXPECT_FALSE(std::filesystem::exists(dir.File("new.P01")));
  ASSERT_TRUE(WriteParameterFile(d, path, "/data/rig.krx", "/tmp/DriverTemp/DEVICE.P02", 2));
  EXPECT_EQ(ReadAll(path).rfind(kHead, 0), 0u);
}

}  // namespace
}  // namespace qv
