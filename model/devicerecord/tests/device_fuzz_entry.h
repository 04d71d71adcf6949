// Test support for devices in documents, shared by the device record tests and the document fuzz
// target: a driver with every item kind (two CAN buses and a LIN bus, GPS, serial, logic, the
// multiplexer, the conditional event block) installed as the documents' device handlers, a filling
// of every setting of its device, and seed documents written by the program's own writer.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/device/device.h"
#include "model/devicerecord/document_devices.h"
#include "model/document/document.h"
#include "model/document/document_file.h"
#include "model/document/tests/document_fuzz_entry.h"
#include "model/driver/add_device.h"
#include "model/driver/driver_directory.h"
#include "platform/scoped_override.h"
#include "testing/fake_device_manager_client.h"

namespace qv::testing {

// The description of the driver "FULL100".
inline const char* FullDriverDescription() {
  // The counts here must cover the indexes that FillDevice uses, such as two analog, digital and
  // serial inputs, two CAN buses, five display items and two triggers. MaxMpxMode has to stay
  // above 0, or the analog records carry no multiplexer fields. The doubled backslashes put the
  // escape sequences themselves into the driver text, not the bytes they name.
  return
    "[Info]\n"
    "Id=FULL100\n"
    "Driver=F6\n"
    "Compatible=FULL90,FULL80\n"
    "PlugInCompatible=FULL90\n"
    "Language=English\n"
    "[English]\n"
    "ShortName=Full 100\n"
    "LongName=Full Logger 100\n"
    "Units=V,mV,degC,bar,\"1/min\"\n"
    "[Properties]\n"
    "CommOptions=3\n"
    "DefaultSamplingRate=1,-3\n"
    "SamplingRate=1,-4,1,0\n"
    "SamplingRateStep=5,-4\n"
    "SubSamplingRateRatio=1,64,1,-3\n"
    "DefaultSubSamplingRateRatio=0\n"
    "TimerCount=2\n"
    "Timer0=3,0,0\n"
    "Timer1=7,100,-3\n"
    "MaxOnlineChannels=32\n"
    "MultiBlockSupport=1\n"
    "StopTimer=1\n"
    "InvExtStaticTrigger=1\n"
    "StartTriggerMode=1\n"
    "CalcCycleRate=1,-3,1,0\n"
    "MaxLinFrames=16\n"
    "MaxLinScheduleItems=32\n"
    "MaxMpxMode=2\n"
    "MpxAlwaysOverlayChannelNumber=1\n"
    "MpxUseRawAnalogIn=1\n"
    "MpxIndexAddress=200\n"
    "MPC=\"\\x40\\x41\\x42\\x43\"\n"
    "PortOut=\"\\x50\\x51\\xF2\"\n"
    "Const=\"\\x60\\x61\"\n"
    "VirtualSignalBaseAddress=300\n"
    "VirtualSignalCount=8\n"
    "UseDeviceCalibration=1\n"
    "RemovableMedia=1\n"
    "AnalogInCount=2\n"
    "AnalogIn0=1,unused,0,0,65535,10,0,0,100,10,3,0,100\n"
    "AnalogIn1=2,unused,0,-5,65535,5,-50,-5,150,5,9,-50,150\n"
    "DigitalInCount=2\n"
    "DigitalIn0=20,,,,,,,,,,,0xFFFF,,,,,,0.5,DIRes\n"
    "DigitalIn1=21,,,,,,,,,,,100,,,,,,2.5,\n"
    "DIRes=1,2,0x10\n"
    "GPSChanCount=2\n"
    "GPSChan0=1,80,Speed,0,0,65535,300,km/h,0,300\n"
    "GPSChan1=256,0,Heading,0,0,1,1,deg,0,360\n"
    "GPSBaud=4800,9600,38400\n"
    "GPSDefBaudrate=9600\n"
    "GPSRate=1,5,10\n"
    "GPSDefRate=5\n"
    "GPSCutoffFreq=2.50,5,0.125\n"
    "GPSDefCutoffFreq=2.5\n"
    "GPSFilterOrder=1,2.7,4\n"
    "GPSDefFilterOrder=2\n"
    "GPSMessageCount=2\n"
    "GPSMessage0=100,GGA\n"
    "GPSMessage1=200,RMC\n"
    "GPSMessageDefIdx=1\n"
    "GPSTriggerCount=2\n"
    "GPSTrigger0=1,Time\n"
    "GPSTrigger1=2,Distance\n"
    "GPSTriggerDefIdx=0\n"
    "RS232ChanCount=2\n"
    "RS232Chan0=30\n"
    "RS232Chan1=31\n"
    "RS232Baud=9600,19200,57600\n"
    "RS232DefBaudrate=19200\n"
    "LogicIn=2,5,6\n"
    "CANCount=2\n"
    "MaxCANFrames=64\n"
    "MaxLINFrames=16\n"
    "AnalogOutCount=1\n"
    "AnalogOut0=40,0,4095,0,10,-10,10\n"
    "DigitalOutCount=2\n"
    "LogicOut=1,7,8\n"
    "PortOutDef=5,0,255,0,5,0,5,\"V,%\",1.5,2.5\n"
    "Clutch=1\n"
    "DisplayCount=8\n"
    "InfoText=20,4\n"
    "DisplayMatrix=2,4\n"
    "TrigCount=2\n";
}

// A driver list of the driver whose description is given, written as a file at path; installed as
// the documents' device handlers while the object lives.
class InstalledDriver {
 public:
  // The driver text has to be with the client before the directory reads its list, otherwise the
  // list lacks this driver.
  InstalledDriver(const std::string& path, const std::string& description) {
    client_.AddDriverText(path, description);
    devices_.drivers().ReadDriverList();
  }
  const DriverDirectory& drivers() const { return devices_.drivers(); }

 private:
  // Declared before devices_, which takes its address: members are built in this order and
  // destroyed in reverse, so the client outlives the directory that uses it.
  FakeDeviceManagerClient client_;
  DocumentDevices devices_{&client_};
};

// With no multiplexer name the result is a plain signal. The other settings are the same for each
// call, so signals made here differ only in name and multiplexer.
inline tCanDataChan Chan(const char* name, const char* mpx = "", uint32_t mpx_id = 0) {
  tCanDataChan c;
  c.Name = tSimpleString(name);
  c.Unit = tSimpleString("rpm");
  c.MpxName = tSimpleString(mpx);
  c.MpxId = mpx_id;
  c.StartBit = 8;
  c.BitLength = 12;
  c.Format = 1;
  c.Factor = 0.25;
  c.Offset = -10;
  c.Max = 1000;
  return c;
}

inline tCanDataFrameDescription Frame(const char* name, uint32_t identifier) {
  tCanDataFrameDescription f;
  f.Name = tSimpleString(name);
  f.Identifier = identifier;
  f.Length = 8;
  f.Access = 3;
  return f;
}

// Two received frames (one with two signals sharing a multiplexer) and two transmitted ones (timed
// and conditional); a schedule for the LIN bus.
inline void FillBus(tCAN& bus, const std::string& prefix, bool schedule) {
  // The prefix goes into the bus name and the signal names, which keeps items of different buses
  // apart: "can1" gives "can1_speed", "can1_gear" and "can1_mode".
  bus.Name = tSimpleString((prefix + ".can").c_str());
  bus.Description.Name = tSimpleString(prefix.c_str());
  bus.Description.Baudrate = 250000;
  bus.InFrames.resize(2);
  bus.InFrames[0].Frame = Frame("Engine", 0x100);
  bus.InFrames[0].TransmitRemote = 1;
  bus.InFrames[0].FrameInput.Name = tSimpleString((prefix + "_count").c_str());
  bus.InFrames[0].Signals.resize(3);
  const char* names[3] = {"speed", "gear", "mode"};
  for (size_t i = 0; i < 3; ++i) {
    tCANIn& s = bus.InFrames[0].Signals[i];
    s.Name = tSimpleString((prefix + "_" + names[i]).c_str());
    // The first signal is plain; the other two name "mux" with the ids 1 and 2. The frame thus has
    // two users of one multiplexer, whose description is to be stored once.
    s.Signal = i == 0 ? Chan(names[i]) : Chan(names[i], "mux", uint32_t(i));
    // Set for the plain signal as well, though it names no multiplexer and so adds no description
    // to the stored list.
    s.MpxSignal = Chan("mux");
    s.Unit = tSimpleString("x");
    // Phys1 becomes 3, 4 and 5 for the three signals, so signals read back in the wrong order can
    // be told apart.
    s.Phys0 = 1, s.Ref0 = 2, s.Phys1 = 3 + double(i), s.Ref1 = 4;
    s.Range0 = -1, s.Range100 = 99;
  }
  // This frame gets no signals, which covers an empty signal list.
  bus.InFrames[1].Frame = Frame("Quiet", 0x101);
  bus.OutFrames.resize(2);
  bus.OutFrames[0].Frame = Frame("Timed", 0x200);
  bus.OutFrames[0].SendMode = 1;
  bus.OutFrames[0].Rate = 20;
  bus.OutFrames[0].RespondToRemote = 1;
  bus.OutFrames[0].Signals.resize(1);
  bus.OutFrames[0].Signals[0].Source = tSimpleString("Speed");
  bus.OutFrames[0].Signals[0].Signal = Chan("out");
  bus.OutFrames[0].Signals[0].Phys1 = 5;
  bus.OutFrames[1].Frame = Frame("OnCondition", 0x201);
  bus.OutFrames[1].SendMode = 3;
  // Refers to the analog input that FillDevice names "oil"; the two names must stay equal.
  bus.OutFrames[1].Condition.Source = tSimpleString("oil");
  bus.OutFrames[1].ConditionOp = 2;
  bus.OutFrames[1].ConditionValue = 7.5;
  if (schedule) {
    bus.Schedule.resize(2);
    bus.Schedule[0].Delay = 10;
    // The entries hold frame descriptions of their own, with the same names and identifiers as the
    // first received and the first transmitted frame above.
    bus.Schedule[0].Frame = Frame("Engine", 0x100);
    bus.Schedule[1].Delay = 15.5;
    bus.Schedule[1].Frame = Frame("Timed", 0x200);
  }
}

// Gives every item kind of the device settings other than its driver defaults.
inline bool FillDevice(Document& document, tDevice& d) {
  d.Name = tSimpleString("Test bench");
  d.Comment = tSimpleString("every item");
  d.Port = tSimpleString("/dev/ttyS3");
  d.SampleCounter.TimeBase.Set(-3, 5.0);
  d.SampleCounter.Name = tSimpleString("ticks");
  d.RateRatio = 7;
  d.ActivateUnusedInput = 1;
  d.CalcCycle.Set(-3, 50.0);
  d.MpxEnabled = 1;
  d.MpxSlowMode = 1;
  d.MpxTimeSlots = 12;
  // The channels run from 15 down to 0 and the settings from 0 up to 45 in steps of 3, so a
  // shifted index or a mix-up of the two lists shows.
  for (uint32_t i = 0; i < 16; ++i) {
    d.MpxSlotChannel[i] = 15 - i;
    d.MpxSlotSettings[i] = i * 3;
  }
  d.MpxChannelCounter.Name = tSimpleString("mpxcode");

  tAnalogIn& oil = d.AnalogIn[0];
  // Other settings name this input as their source: the conditional bus frames, a calculation, the
  // signal group, an analog output, a display item, a fast recording and a trigger. Renaming it
  // means changing them all.
  oil.Name = tSimpleString("oil");
  oil.Unit = tSimpleString("degC");
  oil.Phys0 = -40, oil.Volt0 = 0.5, oil.Phys1 = 150, oil.Volt1 = 4.5;
  oil.Range0 = -40, oil.Range100 = 150;
  oil.CalibrationOptions = 2;
  // Without a table name the writer leaves out the whole table, points included.
  oil.Table.TableName = tSimpleString("oil");
  oil.Table.TableText1 = tSimpleString("curve");
  oil.Table.TableXUnit = tSimpleString("V");
  oil.Table.Points = {{0, 1}, {1, 4}, {2, 9}};
  oil.Table.TableScale2[2] = 2, oil.Table.TableScale2[3] = 9;
  oil.Table.Value1 = 11, oil.Table.Value2 = 12;
  oil.TableSignalName = tSimpleString("<src>_t");
  oil.TableUnit = tSimpleString("bar");
  oil.TableBit1 = 2;
  oil.TableRange100 = 9;
  tAnalogIn& mux = d.AnalogIn[1];
  mux.Name = tSimpleString("mux");
  // This flag makes the writer store the sub-inputs filled below; with it clear they would be
  // missing from the document.
  mux.MpxSignal = 1;
  mux.MpxOverlayChannel = 1;
  mux.MpxSettlingTime = 0.002;
  for (size_t i = 0; i < d.AnalogInMpx[1].size(); ++i) {
    d.AnalogInMpx[1][i].Name = tSimpleString(("m" + std::to_string(i)).c_str());
    // Phys1 equals the index, so each sub-input can be recognised after reading.
    d.AnalogInMpx[1][i].Phys1 = double(i);
  }
  for (tAnalogIn& in : d.AnalogIn) in.Update();

  d.DigitalIn[0].Name = tSimpleString("pulse");
  // Mode 3 is the one in which the four pulse settings below are written at all.
  d.DigitalIn[0].Mode = 3;
  d.DigitalIn[0].PulseResolution = 0.001;
  d.DigitalIn[0].HighLevel = 2;
  d.DigitalIn[0].ErrorValue = 77;
  // A negative value needs the sign extension of TakeI16; read as unsigned it would come back as
  // 65530.
  d.DigitalIn[0].PulseUnit = -6;
  d.DigitalIn[1].Name = tSimpleString("Speed");
  d.DigitalIn[1].Pulses = 60;
  d.DigitalIn[1].FreqUnit = 1;
  d.DigitalIn[1].Circumference = 2.1;
  d.RS232.Baudrate = 57600;
  d.RS232.Inputs[1].Name = tSimpleString("serial");
  // 513 is 0x0201, two different bytes, so swapped bytes would give 258 instead.
  d.RS232.Inputs[1].Address = 513;
  d.LogicIn[0].Name = tSimpleString("switch");
  d.LogicIn[0].AddrLow = 3, d.LogicIn[0].AddrHigh = 4;

  d.GPS.Enabled = 1;
  d.GPS.Baudrate = 38400;
  d.GPS.Options = 7;
  d.GPS.CutoffFreq = 0.125;
  d.GPS.Inputs[0].Name = tSimpleString("gps_speed");
  d.GPS.Inputs[0].Phys1 = 2;
  d.GPS.Inputs[1].Unit = tSimpleString("rad");

  FillBus(d.CAN[0], "can1", false);
  FillBus(d.CAN[1], "can2", false);
  // Cuts the second bus to one received frame, so that the two CAN buses differ in their counts.
  d.CAN[1].InFrames.resize(1);
  FillBus(d.LIN[0], "lin", true);

  TreeNode* device_node = d.Node;
  for (size_t i = 0; i < device_node->ChildCount(); ++i) {
    TreeNode* child = device_node->Child(i);
    // The frames must be in place before this call, which brings the nodes below the bus in line
    // with them.
    if (child->Kind() == NodeKind::Bus) document.RebuildCANNodes(child);
    if (child->Kind() == NodeKind::CalculationFolder) {
      // Two insertions here and one below make the two calculated signals and the one signal group
      // that the next check expects.
      document.InsertItem(child);
      document.InsertItem(child);
    }
    if (child->Kind() == NodeKind::SignalGroupFolder) document.InsertItem(child);
  }
  // Guards the indexing that follows: Calc[1] and SignalGroups[0] exist only if the insertions
  // worked.
  if (d.Calc.size() != 2 || d.SignalGroups.size() != 1) return false;
  tCalc& calc = d.Calc[0];
  calc.Name = tSimpleString("power");
  calc.Operation = 5;
  calc.Sources[0].Source = tSimpleString("oil");
  calc.Sources[2].Source = tSimpleString("Speed");  // the second stays empty
  calc.Const1 = 1.5, calc.Const3 = -2;
  // A line break and a bracketed line, much like a section of the driver text, have to come back
  // as plain comment text.
  calc.Comment = tSimpleString("[Parameters]\nDeviceAddr=1");
  d.Calc[1].Name = tSimpleString("const");
  d.SignalGroups[0].Name = tSimpleString("engine");
  d.SignalGroups[0].Signals.resize(2);
  d.SignalGroups[0].Signals[0].Source = tSimpleString("oil");
  // The name that FillBus gives the first signal of the first CAN bus, built from its prefix and
  // "speed".
  d.SignalGroups[0].Signals[1].Source = tSimpleString("can1_speed");

  d.AnalogOut[0].Source = tSimpleString("oil");
  d.AnalogOut[0].Phys1 = 150, d.AnalogOut[0].Volt1 = 10;
  d.DigitalOut[1].Source = tSimpleString("Speed");
  d.DigitalOut[1].MaxFreq = 500;
  d.PortOut[2].Source = tSimpleString("mux");
  d.PortOut[2].UnitType = 1;
  d.LogicOut[0].Source = tSimpleString("switch");
  d.LogicOut[0].AddrLow = 9;
  d.Display.InfoText = tSimpleString("hello");
  d.Display.Items[3].Mode = 1;
  d.Display.Items[3].Text = tSimpleString("T");
  // A negative number, which covers the sign of this member.
  d.Display.Items[3].Digits = -1;
  d.Display.Items[4].Source = tSimpleString("oil");
  d.Record.MemorySize = 4096;
  d.Record.RingBuffer = 1;
  d.Record.StaticTrigger = 1;
  d.Record.InvertedStaticTrigger = 1;
  d.Record.MultiBlock = 3;
  d.Record.StopTime = 12.5;
  d.Record.StartTrigger = 2;
  d.Record.FastRec.resize(2);
  d.Record.FastRec[0].Source = tSimpleString("oil");
  d.Record.FastRec[1].Source = tSimpleString("oil_t");
  d.Record.SlowRec.resize(1);
  d.Record.SlowRec[0].Source = tSimpleString("serial");
  // The second of the two triggers of the driver; the first keeps its defaults.
  d.Record.Triggers[1].Source = tSimpleString("oil");
  d.Record.Triggers[1].Condition = 3;
  d.Record.Triggers[1].Threshold = 99.5;
  d.CerEnabled = 1;
  d.CerMaxSlowSamples = 5;
  d.CerEventSaveCounter = 2;
  // Rebuilt before the loop below walks d.Inputs, because frames, signals and calculations have
  // been added since the device was created.
  d.UpdateInputList();
  // Every item recomputes what it derives from its settings, as the editor's pages leave it.
  for (tInput* in : d.Inputs) in->Update();
  // The sub-inputs live in a list of their own and are updated there.
  for (tAnalogIn& sub : d.AnalogInMpx[1]) sub.Update();
  // Built again after the Update calls, so that the lists, then the names and last the captions
  // rest on the recomputed items.
  d.UpdateInputList();
  d.UpdateOutputList();
  d.UpdateInputNames();
  if (d.Node) document.UpdateSubtreeCaptions(d.Node);
  return true;
}

}  // namespace qv::testing

namespace qv::fuzz {

// Documents holding a device of the driver "FULL100" from drivers (installed as the device handlers),
// written below dir: the device as created, and with every setting filled.
inline std::vector<Bytes> DeviceDocumentSeeds(const std::string& dir, const DriverDirectory& drivers) {
  std::vector<Bytes> seeds;
  // Reports 1 TiB free while the seeds are written, so saving does not depend on the disk of the
  // machine.
  ScopedOverride disk(SetDiskQuery, [](const std::string&, DiskFigures& f) {
    f.free_available = f.total = f.total_free = uint64_t(1) << 40;
    f.cluster_size = 1;
    f.sector_size = 512;
    return true;
  });
  const std::string path = dir + "/device_seed.krx";
  // Yields at most two seeds, the unfilled device first. A pass that fails is skipped, so a caller
  // that needs both has to check the number returned.
  for (bool filled : {false, true}) {
    Document document;
    TreeNode* node = AddDevice(document, drivers, "FULL100");
    // The node is tested first, as it is used to look up the device; FillDevice runs only in the
    // second pass.
    if (!node || (filled && !testing::FillDevice(document, *document.GetDevice(node)))) continue;
    if (SaveToFileDirect(document, path)) seeds.push_back(ReadWholeFile(path));
    // Removed whether or not saving worked, so the second pass cannot pick up a file left by the
    // first.
    std::remove(path.c_str());
  }
  return seeds;
}

}  // namespace qv::fuzz
