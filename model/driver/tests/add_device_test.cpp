/*
 * Runs driver descriptions through a fake device manager client and a DriverDirectory, and checks
 * the device that AddDevice makes of them in a document. Two drivers are compared as whole dumps
 * with golden files; most other tests hand Build just the property lines they are about.
 * Descriptions must be added before the driver list is read, since AddDevice looks the Id up in
 * that list. Within one test, devices from earlier Build calls stay in the document, which matters
 * where the first device is treated differently. The last tests feed damaged, oversized and random
 * descriptions and expect a usable device or a refusal with an error text.
 */
#include "model/driver/add_device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "model/driver/tests/device_dump.h"
#include "model/driver/tests/driver_test_support.h"

namespace qv {
namespace {

using testing::Description;
using testing::DriverFixture;

const std::string kSourceDir = QV_SOURCE_DIR;
const std::string kFixtures = kSourceDir + "/model/driver/tests/fixtures/";
const std::string kGolden = kSourceDir + "/model/driver/tests/golden/";

using testing::SimpleText;

std::vector<std::string> Labels(const std::vector<tInput*>& inputs) {
  std::vector<std::string> labels;
  for (const tInput* in : inputs) labels.push_back(SimpleText(in->Label));
  return labels;
}

// Direct children only, in tree order, so a comparison checks both which folders exist and how
// they are sorted.
std::vector<std::string> ChildCaptions(const TreeNode* node) {
  std::vector<std::string> captions;
  for (size_t i = 0; i < node->ChildCount(); ++i) captions.push_back(node->Child(i)->Caption());
  return captions;
}

// Compares the dump with its golden file; QV_UPDATE_GOLDEN=1 writes the file instead.
void ExpectGolden(const std::string& dump, const std::string& name) {
  const std::string path = kGolden + name;
  // Only a value that begins with "1" writes the file; an empty value or "0" leaves the golden
  // file alone.
  if (const char* update = std::getenv("QV_UPDATE_GOLDEN"); update && *update == '1') {
    // The temporary stream is closed at the end of this statement, so the comparison below, which
    // also runs in an update, reads back the complete new file.
    std::ofstream(path, std::ios::binary) << dump;
  }
  EXPECT_EQ(dump, testing::ReadGolden(path)) << "golden file " << path;
}

// Keeps the expanded nodes in the order they were reported and counts removals. The removal count
// lets a test see that a node was created and taken away again, which the finished tree no longer
// shows.
class ExpansionObserver : public DocumentObserver {
 public:
  void NodeAdded(TreeNode*) override {}
  void NodeRemoving(TreeNode*) override { ++removed; }
  void CaptionChanged(TreeNode*) override {}
  void NodeExpanded(TreeNode* node) override { expanded.push_back(node); }
  std::vector<TreeNode*> expanded;
  int removed = 0;
};

class AddDeviceTest : public DriverFixture {};

TEST_F(AddDeviceTest, FullDriverMatchesItsGoldenDump) {
  // The wanted driver is added second, so picking the first entry instead of the one with the
  // matching Id would show up in the dump.
  client.AddDriverFile(kFixtures + "info_only.dat");
  client.AddDriverFile(kFixtures + "full.dat");
  ReadDrivers();
  ExpansionObserver observer;
  doc.SetObserver(&observer);
  TreeNode* node = AddDevice(doc, drivers, "FULL100");
  // Detached before the first ASSERT, which may leave the test early: the document belongs to the
  // fixture and outlives this local observer, so it must not keep the pointer.
  doc.SetObserver(nullptr);
  ASSERT_NE(node, nullptr);
  tDevice* device = doc.GetDevice(node);
  ASSERT_NE(device, nullptr);
  ExpectGolden(testing::DeviceDump(*device).Text(doc), "full.txt");

  // Every value came from one locked description, and the lock is given back.
  EXPECT_EQ(client.reads_outside_lock, 0);
  EXPECT_EQ(client.open_locks(), 0);
  EXPECT_EQ(doc.Modified, 0);
  // The order counts: the new device's node is expanded first, then the root that holds it.
  EXPECT_EQ(observer.expanded, (std::vector<TreeNode*>{node, doc.DevicesRoot()}));
  EXPECT_EQ(device->Window, &doc);
  // The flat lists as device creation leaves them: timers, sub-channels before the main channels.
  const std::vector<std::string> labels = Labels(device->Inputs);
  // Fatal on purpose, because the three lines below index the list without a check.
  ASSERT_GE(labels.size(), 3u);
  EXPECT_EQ(labels[0], "");  // the sample counter carries no label
  EXPECT_EQ(labels[1], "MpxCode");
  EXPECT_EQ(labels[2], "AI1.1");
}

TEST_F(AddDeviceTest, InfoOnlyDriverMatchesItsGoldenDump) {
  client.AddDriverFile(kFixtures + "info_only.dat");
  ReadDrivers();
  TreeNode* node = AddDevice(doc, drivers, "INFO1");
  ASSERT_NE(node, nullptr);
  tDevice* device = doc.GetDevice(node);
  ExpectGolden(testing::DeviceDump(*device).Text(doc), "info_only.txt");
  // Nothing but the signal groups; a rate ratio of 0 from a maximum of 0.
  EXPECT_EQ(ChildCaptions(node), (std::vector<std::string>{"Signal Groups"}));
  EXPECT_EQ(device->RateRatio, 0u);
  EXPECT_EQ(device->SampleCounter.TimeBase, (tScaledFactor{}));
}

TEST_F(AddDeviceTest, UnknownDriverCreatesNothing) {
  client.AddDriverFile(kFixtures + "full.dat");
  ReadDrivers();
  // Taken after the driver list was read, so an unchanged count later proves that an unknown Id is
  // refused without reading a single text from a description.
  const int reads = client.reads;
  EXPECT_EQ(AddDevice(doc, drivers, "full100", &error), nullptr);  // Ids compare with case
  EXPECT_EQ(AddDevice(doc, drivers, "", &error), nullptr);
  EXPECT_EQ(doc.DevicesRoot()->ChildCount(), 0u);
  EXPECT_EQ(client.reads, reads);
  EXPECT_EQ(client.open_locks(), 0);
  // The text is from the second call: the message quotes the Id that was asked for, so an empty Id
  // shows as a pair of quotation marks.
  EXPECT_NE(error.find("\"\""), std::string::npos) << error;
}

// A default of 0 counts like a missing one: the ratio is then 10, or the second number of
// SubSamplingRateRatio when that is smaller. So "1,64" gives 10 and "1,4" gives 4, while a default
// of 7 stays 7 even beside "1,4". Of a default that is no clean integer, the leading digits are
// used: "12abc" gives 12 and "2.5" gives 2.
TEST_F(AddDeviceTest, RateRatioTakesTheDefaultOrTenBoundedByTheLargestRatio) {
  struct Case {
    const char* properties;
    uint32_t ratio;
  } cases[] = {
      {"DefaultSubSamplingRateRatio=0\nSubSamplingRateRatio=1,64\n", 10},
      {"DefaultSubSamplingRateRatio=0\nSubSamplingRateRatio=1,4\n", 4},
      {"SubSamplingRateRatio=1,4\n", 4},
      {"DefaultSubSamplingRateRatio=7\nSubSamplingRateRatio=1,4\n", 7},  // taken without comparing
      {"DefaultSubSamplingRateRatio=12abc\n", 12},
      {"DefaultSubSamplingRateRatio=2.5\n", 2},
      // A negative largest ratio is a huge one in the unsigned comparison.
      {"SubSamplingRateRatio=1,-1\n", 10},
  };
  for (const Case& c : cases) {
    tDevice* device = Build(c.properties);
    ASSERT_NE(device, nullptr) << c.properties;
    EXPECT_EQ(device->RateRatio, c.ratio) << c.properties;
  }
}

TEST_F(AddDeviceTest, TimersSetTheSampleCounterAndTheClock) {
  // Each entry is channel, mantissa, exponent. Timer0 with both factors 0 becomes the sample
  // counter; Timer2, with mantissa 0 but exponent 5, does not replace it. Timer1 and Timer3 both
  // qualify as the clock.
  tDevice* device = Build("TimerCount=4\nTimer0=3,0,0\nTimer1=7,100,-3\nTimer2=9,0,5\nTimer3=8,2.5,1.9\n");
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->SampleCounter.Channel, 3u);
  EXPECT_EQ(device->SampleCounter.TypeCode, InputType::Timer);
  // The later entry wins; its mantissa stays a real, its exponent is cut to an integer.
  EXPECT_EQ(device->ClockTimer.Channel, 8u);
  EXPECT_EQ(device->ClockTimer.TimeBase, (tScaledFactor{2.5, 1}));

  // The same Timer1 without a later rival: now channel 7 stays the clock, which shows that the
  // first device took channel 8 because of the order alone.
  device = Build("TimerCount=2\nTimer0=3,0,0\nTimer1=7,100,-3\n");
  EXPECT_EQ(device->ClockTimer.Channel, 7u);
  EXPECT_EQ(device->ClockTimer.TimeBase, (tScaledFactor{100.0, -3}));

  device = Build("");
  EXPECT_EQ(device->SampleCounter.Channel, 0u);
}

TEST_F(AddDeviceTest, ScaledPairsAndTheSamplingStep) {
  // SamplingRate holds two pairs, the minimum 1,-4 and the maximum 5,0. The default's mantissa 2.9
  // is cut to 2, unlike a clock timer's mantissa, which keeps its fraction.
  tDevice* device = Build("DefaultSamplingRate=2.9,-3\nSamplingRate=1,-4,5,0\n");
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->SampleCounter.TimeBase, (tScaledFactor{2.0, -3}));  // the mantissa is a number
  EXPECT_EQ(device->SamplingRateMin, (tScaledFactor{1.0, -4}));
  EXPECT_EQ(device->SamplingRateMax, (tScaledFactor{5.0, 0}));
  EXPECT_EQ(device->SamplingRateStep, device->SamplingRateMin);  // absent: a copy of the minimum

  device = Build("SamplingRate=1,-4,5,0\nSamplingRateStep=2,-5\n");
  EXPECT_EQ(device->SamplingRateStep, (tScaledFactor{2.0, -5}));
}

TEST_F(AddDeviceTest, ThreePortOutputBytesMakeThreePortOutputs) {
  // The doubled backslashes put the escapes themselves into the description, and reading it turns
  // them into three bytes. The number of bytes decides the number of outputs. PortOutDef is
  // shared: its first number, 5, becomes the channel of all three, while the bytes themselves are
  // kept in PortOutChannels.
  tDevice* device = Build("PortOut=\"\\x01\\x02\\xFF\"\nPortOutDef=5,0,255,0,5\n");
  ASSERT_NE(device, nullptr);
  ASSERT_EQ(device->PortOutChannels.size(), 3u);
  EXPECT_EQ(device->PortOutChannels[2], 255);
  ASSERT_EQ(device->PortOut.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(device->PortOut[i].Channel, 5u);
    // Labels count from 1, the list from 0: element 2 is "PO3".
    EXPECT_EQ(SimpleText(device->PortOut[i].Label), "PO" + std::to_string(i + 1));
  }
}

TEST_F(AddDeviceTest, F6BDriversPresetTheFirstDocumentsRecordingOptions) {
  // A copy to compare with after each Build, since the options belong to the document and not to
  // the device.
  const tOnlineRecordingOptions before = doc.RecordingOptions;
  tDevice* other = Build("", "F6");
  EXPECT_EQ(other->F6BProtocol, 0u);
  EXPECT_EQ(other->ActivateUnusedInput, 0);
  EXPECT_EQ(doc.RecordingOptions, before);

  // Not the first device of the document: the device is preset, the options stay.
  tDevice* second = Build("", "F6B");
  EXPECT_EQ(second->F6BProtocol, 1u);
  EXPECT_EQ(second->ActivateUnusedInput, 1);
  EXPECT_EQ(second->IgnoreCalibration, 1);
  EXPECT_EQ(doc.RecordingOptions, before);

  // A document without devices makes the same driver its first device, the case in which the
  // options are preset. The rate of 0.5 is set beforehand to show that an existing value is
  // overwritten with 0.01.
  Document fresh;
  fresh.RecordingOptions.SamplingRate = 0.5;
  const std::string id = "DRV2";  // the F6B driver added above
  ASSERT_NE(AddDevice(fresh, drivers, id), nullptr);
  EXPECT_TRUE(fresh.RecordingOptions.ForceAsync);
  EXPECT_TRUE(fresh.RecordingOptions.UseDifferentSamplingRate);
  EXPECT_EQ(fresh.RecordingOptions.SamplingRate, 0.01);

  EXPECT_EQ(Build("", "f6b")->F6BProtocol, 0u);  // the protocol text compares with case
}

// Frames without a count still make one CAN bus, and a lone bus is called "CAN" while several are
// numbered from 1. LIN depends on MaxLINFrames alone. The Calculation folder appears in the cases
// that have a bus and is absent when negative numbers leave none.
TEST_F(AddDeviceTest, BusesAndTheCalculationFolder) {
  struct Case {
    const char* properties;
    std::vector<std::string> folders;
    size_t can;
    size_t lin;
  } cases[] = {
      {"CANCount=0\nMaxCANFrames=8\n", {"CAN", "Calculation", "Signal Groups"}, 1, 0},
      {"CANCount=2\n", {"CAN1", "CAN2", "Calculation", "Signal Groups"}, 2, 0},
      {"CANCount=2\nMaxLINFrames=4\n", {"CAN1", "CAN2", "LIN", "Calculation", "Signal Groups"}, 2, 1},
      {"MaxLINFrames=4\n", {"LIN", "Calculation", "Signal Groups"}, 0, 1},
      {"CANCount=-2\nMaxCANFrames=-8\nMaxLINFrames=-1\n", {"Signal Groups"}, 0, 0},
  };
  for (const Case& c : cases) {
    tDevice* device = Build(c.properties);
    ASSERT_NE(device, nullptr) << c.properties;
    EXPECT_EQ(ChildCaptions(device->Node), c.folders) << c.properties;
    EXPECT_EQ(device->CAN.size(), c.can) << c.properties;
    EXPECT_EQ(device->LIN.size(), c.lin) << c.properties;
    for (const tCAN& bus : device->CAN) {
      EXPECT_EQ(bus.BusType, BusType::CAN);
      ASSERT_NE(bus.BusNode, nullptr);
      EXPECT_EQ(ChildCaptions(bus.BusNode), (std::vector<std::string>{"Input", "Output"}));
    }
  }
}

TEST_F(AddDeviceTest, GPSSectionFollowsItsChannels) {
  // No channels: no GPS folder, even with messages.
  tDevice* device = Build("GPSMessageCount=1\nGPSMessage0=5,GGA\n");
  EXPECT_EQ(ChildCaptions(device->Node), (std::vector<std::string>{"Signal Groups"}));
  // Null here means that the GPS part was never set up; with channels but no messages, the list
  // below exists and is empty. Code that walks the list has to allow for both.
  EXPECT_EQ(device->GPS.MessageList, nullptr);
  EXPECT_TRUE(device->GPS.MessageCodes.empty());

  // Channels without messages: message 0, an empty message list, no trigger list.
  device = Build("GPSChanCount=1\nGPSChan0=1,2,Speed\n");
  EXPECT_EQ(ChildCaptions(device->Node), (std::vector<std::string>{"GPS", "Signal Groups"}));
  EXPECT_EQ(device->GPS.MessageCode, 0u);
  ASSERT_NE(device->GPS.MessageList, nullptr);
  EXPECT_TRUE(device->GPS.MessageList->empty());
  EXPECT_EQ(device->GPS.TriggerList, nullptr);
  EXPECT_EQ(device->GPS.Options, 1u);
}

// The first number of LogicIn and LogicOut is the count, so with 0 the values after it are
// ignored.
TEST_F(AddDeviceTest, LogicCountOfZeroMakesNothing) {
  tDevice* device = Build("LogicIn=0,1,2\nLogicOut=0,1,2\n");
  EXPECT_TRUE(device->LogicIn.empty());
  EXPECT_TRUE(device->LogicOut.empty());
  EXPECT_EQ(ChildCaptions(device->Node), (std::vector<std::string>{"Signal Groups"}));
}

// Damaged descriptions give a device with safe values, or a clear refusal that leaves nothing behind.
TEST_F(AddDeviceTest, DamagedDescriptionsGiveSafeDevices) {
  // Negative counts are 0.
  tDevice* device = Build(
      "AnalogInCount=-1\nDigitalInCount=-5\nGPSChanCount=-2\nRS232ChanCount=-1\nLogicIn=-3,1,2\nLogicOut=-1\n"
      "CANCount=-4\nAnalogOutCount=-1\nDigitalOutCount=-1\nDisplayCount=-9\nTrigCount=-1\nTimerCount=-1\n");
  ASSERT_NE(device, nullptr) << error;
  EXPECT_EQ(ChildCaptions(device->Node), (std::vector<std::string>{"Signal Groups"}));
  EXPECT_TRUE(device->AnalogIn.empty());
  EXPECT_TRUE(device->LogicIn.empty());

  // Default indexes outside their lists select the first element; a negative list is empty.
  device = Build(
      "GPSChanCount=1\nGPSMessageCount=2\nGPSMessage0=100,A\nGPSMessage1=200,B\nGPSMessageDefIdx=2\n"
      "GPSTriggerCount=2\nGPSTrigger0=7,X\nGPSTrigger1=8,Y\nGPSTriggerDefIdx=-1\n");
  // With two messages the valid indexes are 0 and 1, so index 2 falls back to the first code, 100.
  // The trigger index -1 likewise gives 7.
  EXPECT_EQ(device->GPS.MessageCode, 100u);
  EXPECT_EQ(device->GPS.TriggerCode, 7u);
  device = Build("GPSChanCount=1\nGPSMessageCount=-2\nGPSMessageDefIdx=1\n");
  EXPECT_EQ(device->GPS.MessageCode, 0u);
  EXPECT_TRUE(device->GPS.MessageCodes.empty());

  // A unit index outside the units gives the empty unit, also a negative one.
  device = Build("AnalogInCount=2\nAnalogIn0=1,,0,0,1,1,0,0,1,1,-1\nAnalogIn1=2,,0,0,1,1,0,0,1,1,99\n");
  // The last number of an AnalogIn line is the unit index, here -1 and 99: one below the list and
  // one beyond it.
  EXPECT_EQ(SimpleText(device->AnalogIn[0].Unit), "");
  EXPECT_EQ(SimpleText(device->AnalogIn[1].Unit), "");
  EXPECT_EQ(device->AnalogInMpx[1].size(), 16u);
}

// The counts range from 4097, one above the limit, to 2147483647, the largest signed 32-bit
// number, and reach the limit through different properties, so each kind of list needs its own
// check.
TEST_F(AddDeviceTest, ImpossibleCountsAreRefused) {
  for (const char* properties : {"AnalogInCount=100000\n", "LogicIn=999999999\n", "CANCount=5000\n",
                                 "GPSChanCount=1\nGPSMessageCount=2147483647\n", "TrigCount=4097\n"}) {
    ExpansionObserver observer;
    doc.SetObserver(&observer);
    // Cleared for each case, so that the message checked below cannot be left over from the one
    // before.
    error.clear();
    EXPECT_EQ(Build(properties), nullptr) << properties;
    doc.SetObserver(nullptr);
    EXPECT_NE(error.find("a device has at most 4096"), std::string::npos) << error;
    EXPECT_EQ(doc.DevicesRoot()->ChildCount(), 0u) << properties;
    // At least one node was already in the tree when the count was refused; the empty root above
    // shows that it was taken out again.
    EXPECT_GT(observer.removed, 0);
    EXPECT_EQ(client.open_locks(), 0);
  }
  // The limit itself is still a device.
  tDevice* device = Build("DisplayCount=4096\n");
  ASSERT_NE(device, nullptr) << error;
  EXPECT_EQ(device->Display.Items.size(), 4096u);
}

TEST_F(AddDeviceTest, DescriptionsOfGarbageNeverCrash) {
  // A fixed seed gives the same sequence of engine values in each run, so a failing round can be
  // repeated.
  std::mt19937 random(23);
  std::uniform_int_distribution<int> byte(0, 255);
  const std::string full = testing::ReadGolden(kFixtures + "full.dat");
  int devices = 0, files = 0;
  for (int round = 0; round < 40; ++round) {
    // Random bytes, and the full description with random bytes written over parts of it.
    std::string garbage(size_t(200 + round * 10), '\0');
    for (char& c : garbage) c = static_cast<char>(byte(random));
    std::string damaged = full;
    for (int k = 0; k < 30; ++k) damaged[random() % damaged.size()] = static_cast<char>(byte(random));
    // The third text starts with a readable Id, so the driver can be found and the random bytes
    // get as far as the property reading. Without it, many rounds might end at the lookup.
    for (const std::string& text : {garbage, damaged, "[Info]\nId=G\n[Properties]\n" + garbage}) {
      // A new client for each text holds exactly one driver, which makes Drivers[0] below the
      // description under test.
      testing::FakeDeviceManagerClient one;
      one.AddDriverText(scratch.File("garbage" + std::to_string(++files)), text);
      DriverDirectory directory(&one);
      directory.ReadDriverList();
      Document document;
      error.clear();
      TreeNode* node = AddDevice(document, directory, SimpleText(directory.Drivers[0].Id), &error);
      // Either outcome is accepted, but a refusal has to come with a message.
      EXPECT_TRUE(node != nullptr || !error.empty());
      devices += node != nullptr;
      EXPECT_EQ(one.open_locks(), 0);
    }
  }
  // Guards the test itself: if each of the 120 texts were refused, the loop would pass without
  // having built a device.
  EXPECT_GT(devices, 0);
}

}  // namespace
}  // namespace qv
