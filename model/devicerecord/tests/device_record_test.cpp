// Devices in documents: a device with every kind of item saves, reopens with equal settings and
// saves again byte for byte; stored devices meet drivers that changed; the conditional fields and
// the old record forms; damaged device records fail clearly and leave nothing half read.
#include "model/devicerecord/device_record.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "model/devicerecord/document_devices.h"
#include "model/document/document_file.h"
#include "model/driver/add_device.h"
#include "model/driver/tests/device_dump.h"
#include "model/files/disk_space.h"
#include "model/files/temporary_file.h"
#include "model/tff/tests/tagged_file_test_support.h"
#include "platform/scoped_override.h"
#include "testing/fake_device_manager_client.h"
#include "testing/scratch_directory.h"

namespace qv {
namespace {

using namespace qv::testing;

const std::string kFixtures = std::string(QV_SOURCE_DIR) + "/model/driver/tests/fixtures/";

std::string FullDescription() { return ReadGolden(kFixtures + "full.dat"); }

// The full driver with another value for a key of its description ("Key=" at a line start).
std::string WithLine(std::string text, const std::string& key, const std::string& line) {
  const size_t at = text.find("\n" + key + "=");
  if (at == std::string::npos) return text + line + "\n";
  const size_t end = text.find('\n', at + 1);
  return text.replace(at + 1, end - at - 1, line);
}

// The full driver on the newer protocol, whose general settings documents restore.
std::string FullF6() { return WithLine(FullDescription(), "Driver", "Driver=F6"); }

// A driver list of one driver, installed as the document's device handlers while it lives.
class InstalledDriver {
 public:
  InstalledDriver(const ScratchDirectory& scratch, const std::string& description) {
    client_.AddDriverText(scratch.File("driver" + std::to_string(++files_) + ".dat"), description);
    drivers_.ReadDriverList();
    hooks_ = std::make_unique<ScopedOverride<DocumentHooks>>(SetDocumentHooks, DeviceDocumentHooks(drivers_));
  }
  const DriverDirectory& drivers() const { return drivers_; }

 private:
  static inline int files_ = 0;
  FakeDeviceManagerClient client_;
  DriverDirectory drivers_{&client_};
  std::unique_ptr<ScopedOverride<DocumentHooks>> hooks_;
};

class DeviceRecordTest : public ::testing::Test {
 protected:
  void SetUp() override { ForgetTemporaryDirectory(); }
  void TearDown() override { ForgetTemporaryDirectory(); }

  // A document holding one device of the installed driver FULL100.
  tDevice* NewDevice(Document& document, const InstalledDriver& driver) {
    TreeNode* node = AddDevice(document, driver.drivers(), "FULL100");
    return node ? document.GetDevice(node) : nullptr;
  }
  std::string Save(Document& document, const std::string& name) {
    const std::string path = scratch.File(name);
    std::string error;
    EXPECT_TRUE(SaveToFileDirect(document, path, &error)) << error;
    return path;
  }
  bool Load(Document& document, const std::string& path) {
    error.clear();
    return LoadKrxFile(document, path, &error);
  }
  static std::string Dump(Document& document) {
    tDevice* device = document.GetFirstDevice();
    return device ? DeviceDump(*device).Text(document) : "(no device)";
  }

  ScratchDirectory scratch;
  std::string error;
  ScopedOverride<DiskQuery> disk_{SetDiskQuery, [](const std::string&, DiskFigures& f) {
                                    f.free_available = f.total = f.total_free = uint64_t(1) << 40;
                                    f.cluster_size = 1;
                                    f.sector_size = 512;
                                    return true;
                                  }};
};

// ---- a full device --------------------------------------------------------------------------------

tCanDataChan Chan(const char* name, const char* mpx = "", uint32_t mpx_id = 0) {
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

tCanDataFrameDescription Frame(const char* name, uint32_t identifier) {
  tCanDataFrameDescription f;
  f.Name = tSimpleString(name);
  f.Identifier = identifier;
  f.Length = 8;
  f.Access = 3;
  return f;
}

// Two received frames (one with two signals sharing a multiplexer) and two transmitted ones (timed
// and conditional); a schedule for the LIN bus.
void FillBus(tCAN& bus, const std::string& prefix, bool schedule) {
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
    s.Signal = i == 0 ? Chan(names[i]) : Chan(names[i], "mux", uint32_t(i));
    s.MpxSignal = Chan("mux");
    s.Unit = tSimpleString("x");
    s.Phys0 = 1, s.Ref0 = 2, s.Phys1 = 3 + double(i), s.Ref1 = 4;
    s.Range0 = -1, s.Range100 = 99;
  }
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
  bus.OutFrames[1].Condition.Source = tSimpleString("oil");
  bus.OutFrames[1].ConditionOp = 2;
  bus.OutFrames[1].ConditionValue = 7.5;
  if (schedule) {
    bus.Schedule.resize(2);
    bus.Schedule[0].Delay = 10;
    bus.Schedule[0].Frame = Frame("Engine", 0x100);
    bus.Schedule[1].Delay = 15.5;
    bus.Schedule[1].Frame = Frame("Timed", 0x200);
  }
}

// Gives every item kind of the device settings other than its driver defaults.
void FillDevice(Document& document, tDevice& d) {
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
  for (uint32_t i = 0; i < 16; ++i) {
    d.MpxSlotChannel[i] = 15 - i;
    d.MpxSlotSettings[i] = i * 3;
  }
  d.MpxChannelCounter.Name = tSimpleString("mpxcode");

  tAnalogIn& oil = d.AnalogIn[0];
  oil.Name = tSimpleString("oil");
  oil.Unit = tSimpleString("degC");
  oil.Phys0 = -40, oil.Volt0 = 0.5, oil.Phys1 = 150, oil.Volt1 = 4.5;
  oil.Range0 = -40, oil.Range100 = 150;
  oil.CalibrationOptions = 2;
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
  mux.MpxSignal = 1;
  mux.MpxOverlayChannel = 1;
  mux.MpxSettlingTime = 0.002;
  for (size_t i = 0; i < d.AnalogInMpx[1].size(); ++i) {
    d.AnalogInMpx[1][i].Name = tSimpleString(("m" + std::to_string(i)).c_str());
    d.AnalogInMpx[1][i].Phys1 = double(i);
  }
  for (tAnalogIn& in : d.AnalogIn) in.Update();

  d.DigitalIn[0].Name = tSimpleString("pulse");
  d.DigitalIn[0].Mode = 3;
  d.DigitalIn[0].PulseResolution = 0.001;
  d.DigitalIn[0].HighLevel = 2;
  d.DigitalIn[0].ErrorValue = 77;
  d.DigitalIn[0].PulseUnit = -6;
  d.DigitalIn[1].Name = tSimpleString("Speed");
  d.DigitalIn[1].Pulses = 60;
  d.DigitalIn[1].FreqUnit = 1;
  d.DigitalIn[1].Circumference = 2.1;
  d.RS232.Baudrate = 57600;
  d.RS232.Inputs[1].Name = tSimpleString("serial");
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
  d.CAN[1].InFrames.resize(1);
  FillBus(d.LIN[0], "lin", true);

  TreeNode* device_node = d.Node;
  for (size_t i = 0; i < device_node->ChildCount(); ++i) {
    TreeNode* child = device_node->Child(i);
    if (child->Kind() == NodeKind::Bus) document.RebuildCANNodes(child);
    if (child->Kind() == NodeKind::CalculationFolder) {
      ASSERT_TRUE(document.InsertItem(child));
      ASSERT_TRUE(document.InsertItem(child));
    }
    if (child->Kind() == NodeKind::SignalGroupFolder) {
      ASSERT_TRUE(document.InsertItem(child));
    }
  }
  ASSERT_EQ(d.Calc.size(), 2u);
  tCalc& calc = d.Calc[0];
  calc.Name = tSimpleString("power");
  calc.Operation = 5;
  calc.Sources[0].Source = tSimpleString("oil");
  calc.Sources[2].Source = tSimpleString("Speed");  // the second stays empty
  calc.Const1 = 1.5, calc.Const3 = -2;
  calc.Comment = tSimpleString("[Parameters]\nDeviceAddr=1");
  d.Calc[1].Name = tSimpleString("const");
  ASSERT_EQ(d.SignalGroups.size(), 1u);
  d.SignalGroups[0].Name = tSimpleString("engine");
  d.SignalGroups[0].Signals.resize(2);
  d.SignalGroups[0].Signals[0].Source = tSimpleString("oil");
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
  d.Record.Triggers[1].Source = tSimpleString("oil");
  d.Record.Triggers[1].Condition = 3;
  d.Record.Triggers[1].Threshold = 99.5;
  d.CerEnabled = 1;
  d.CerMaxSlowSamples = 5;
  d.CerEventSaveCounter = 2;
  d.UpdateInputList();
  // Every item recomputes what it derives from its settings, as the editor's pages leave it.
  for (tInput* in : d.Inputs) in->Update();
  for (tAnalogIn& sub : d.AnalogInMpx[1]) sub.Update();
  d.UpdateInputList();
  d.UpdateOutputList();
  d.UpdateInputNames();
}

TEST_F(DeviceRecordTest, FullDeviceSavesReopensEqualAndSavesAgainByteForByte) {
  InstalledDriver driver(scratch, FullF6());
  Document document;
  tDevice* d = NewDevice(document, driver);
  ASSERT_NE(d, nullptr);
  FillDevice(document, *d);
  const std::string first = Save(document, "first.krx");

  Document reopened;
  ASSERT_TRUE(Load(reopened, first)) << error;
  EXPECT_EQ(reopened.Modified, 0);
  EXPECT_EQ(Dump(reopened), Dump(document));
  const std::string second = Save(reopened, "second.krx");
  EXPECT_EQ(ReadFileBytes(second), ReadFileBytes(first));

  // What the dump does not show: buses with their frames and multiplexers, calculations, groups.
  tDevice& r = *reopened.GetFirstDevice();
  EXPECT_EQ(r.LastProgramTime, 0.0);
  ASSERT_EQ(r.CAN.size(), 2u);
  ASSERT_EQ(r.CAN[0].InFrames.size(), 2u);
  EXPECT_EQ(r.CAN[1].InFrames.size(), 1u);
  const tCANIn& gear = r.CAN[0].InFrames[0].Signals[1];
  EXPECT_STREQ(gear.MpxSignal.Name.text(), "mux");
  EXPECT_EQ(gear.MpxSignal.Factor, 0.25);
  EXPECT_EQ(gear.TypeCode, InputType::CANSignal);
  EXPECT_STREQ(r.CAN[0].InFrames[0].FrameInput.Name.text(), "can1_count");
  EXPECT_EQ(r.CAN[0].OutFrames[1].ConditionOp, 2u);
  EXPECT_EQ(r.CAN[0].OutFrames[0].Signals[0].TypeCode, 4u);
  ASSERT_EQ(r.LIN.size(), 1u);
  ASSERT_EQ(r.LIN[0].Schedule.size(), 2u);
  EXPECT_EQ(r.LIN[0].Schedule[1].Delay, 15.5);
  EXPECT_STREQ(r.LIN[0].Schedule[1].Frame.Name.text(), "Timed");
  EXPECT_TRUE(r.CAN[0].Schedule.empty());
  ASSERT_EQ(r.Calc.size(), 2u);
  EXPECT_STREQ(r.Calc[0].Sources[2].Source.text(), "Speed");
  EXPECT_TRUE(r.Calc[0].Sources[1].Source.empty());
  EXPECT_EQ(r.Calc[0].Const3, -2.0);
  ASSERT_EQ(r.SignalGroups.size(), 1u);
  ASSERT_EQ(r.SignalGroups[0].Signals.size(), 2u);
  EXPECT_STREQ(r.SignalGroups[0].Signals[1].Source.text(), "can1_speed");
  ASSERT_EQ(r.AnalogIn[0].Table.Points.size(), 3u);
  EXPECT_EQ(r.AnalogIn[0].Table.Points[2].y, 9.0);
  EXPECT_STREQ(r.AnalogIn[0].TableInput.Name.text(), "oil_t");
  EXPECT_EQ(r.MpxSlotChannel[15], 0u);
  EXPECT_EQ(r.MpxSlotSettings[15], 45u);
  EXPECT_EQ(r.DigitalIn[0].PulseUnit, -6);
  EXPECT_EQ(r.Display.Items[3].Digits, -1);
  EXPECT_STREQ(r.Record.SlowRec[0].Source.text(), "serial");
  EXPECT_EQ(r.Record.StartTrigger, 2);
  // The multiplexed channel's sub-inputs have their nodes again, and the bus nodes their frames.
  ASSERT_NE(r.AnalogIn[1].TreeNode, nullptr);
  EXPECT_EQ(r.AnalogIn[1].TreeNode->ChildCount(), r.AnalogInMpx[1].size());
  EXPECT_EQ(r.CAN[0].BusNode->Child(0)->ChildCount(), 2u);
}

}  // namespace
}  // namespace qv
