// Test support: a document device made the way the program makes one, from a driver description
// (written here as text and served by the fake device-manager client), that holds every kind of
// item and so every node kind of a device branch: analog inputs with multiplexed sub-inputs,
// digital, GPS, serial and logic inputs, two CAN buses and a LIN bus with received and transmitted
// frames and signals, calculated signals, analog, digital, logic and port outputs, clutch events,
// display lines, recording memory with both cycles, trigger items and signal groups. The editor and
// read-out tests share it. Header only, so that the test support library needs no link to the
// model.
#pragma once

#include <memory>
#include <string>

#include "model/device/device.h"
#include "model/document/document.h"
#include "model/driver/add_device.h"
#include "model/driver/driver_directory.h"
#include "testing/fake_device_manager_client.h"
#include "testing/scratch_directory.h"

namespace qv::testing {

// The driver Id of the description below.
inline constexpr const char* kEveryItemDriverId = "EVERY100";

// A description that announces every item a device can have (and every other key a description
// may hold).
inline std::string EveryItemDescription() {
  return R"([Info]
Id=EVERY100
Driver=F6B
Compatible=EVERY90
PlugInCompatible=EVERY90
Language=English

[English]
ShortName=Every 100
LongName=Every Item Logger 100
Units=V,mV,degC,bar,"1/min"

[Properties]
CommOptions=3
DefaultSamplingRate=1,-3
SamplingRate=1,-4,1,0
SamplingRateStep=5,-4
SubSamplingRateRatio=1,64,1,-3
DefaultSubSamplingRateRatio=0
TimerCount=2
Timer0=3,0,0
Timer1=7,100,-3
MaxOnlineChannels=32
MultiBlockSupport=1
StopTimer=1
InvExtStaticTrigger=1
StartTriggerMode=1
CalcCycleRate=1,-3,1,0
MaxLinFrames=16
MaxLinScheduleItems=32
MaxMpxMode=2
MpxIndexAddress=200
MPC="\x40\x41\x42\x43"
PortOut="\x50\x51"
Const="\x60\x61"
AnalogInCount=2
AnalogIn0=1,unused,0,0,65535,10,0,0,100,10,3,0,100
AnalogIn1=2,unused,0,-5,65535,5,-50,-5,150,5,9,-50,150
DigitalInCount=2
DigitalIn0=20,,,,,,,,,,,0xFFFF,,,,,,0.5,
DigitalIn1=21,,,,,,,,,,,100,,,,,,2.5,
GPSChanCount=2
GPSChan0=1,80,Speed,0,0,65535,300,km/h,0,300
GPSChan1=256,0,Heading,0,0,1,1,deg,0,360
GPSBaud=4800,9600
GPSDefBaudrate=9600
RS232ChanCount=2
RS232Chan0=30
RS232Chan1=31
RS232Baud=9600,19200
RS232DefBaudrate=19200
LogicIn=2,5,6
CANCount=2
MaxCANFrames=64
MaxLINFrames=16
AnalogOutCount=1
AnalogOut0=40,0,4095,0,10,-10,10
DigitalOutCount=2
LogicOut=1,7,8
PortOutDef=5,0,255,0,5,0,5,"V,%",1.5,2.5
Clutch=1
DisplayCount=4
InfoText=20,4
DisplayMatrix=2,2
TrigCount=2
)";
}

// Owns the fake client, the driver directory and the folder holding the description.
class DescribedDeviceMaker {
 public:
  DescribedDeviceMaker() {
    client.AddDriverText(scratch.File("every.dat"), EveryItemDescription());
    drivers.ReadDriverList();
  }

  // Adds the device to the document, then gives it what a description cannot: named inputs, the
  // first analog input's multiplexed sub-inputs, frames with signals on every bus, two calculated
  // signals and a signal group, each with its nodes. Null when the device cannot be made.
  tDevice* Add(Document& document) {
    TreeNode* node = AddDevice(document, drivers, kEveryItemDriverId, &error);
    if (!node) return nullptr;
    tDevice* device = document.GetDevice(node);
    tDevice& d = *device;

    d.AnalogIn[0].Name = tSimpleString("oil");
    d.DigitalIn[0].Name = tSimpleString("speed");
    d.AnalogIn[0].MpxSignal = 1;
    d.MpxEnabled = 1;  // as the input page sets it for a multiplexed input
    d.AnalogIn[0].Update();  // hangs the sub-input nodes below the channel's node

    for (tCAN* bus : {&d.CAN[0], &d.CAN[1], &d.LIN[0]}) {
      bus->InFrames.resize(1);
      bus->InFrames[0].Frame.Name = tSimpleString("rx");
      bus->InFrames[0].Signals.resize(2);
      bus->InFrames[0].Signals[0].Signal.Name = tSimpleString("rx.a");
      bus->InFrames[0].Signals[1].Signal.Name = tSimpleString("rx.b");
      bus->OutFrames.resize(1);
      bus->OutFrames[0].Frame.Name = tSimpleString("tx");
      bus->OutFrames[0].Signals.resize(1);
      bus->OutFrames[0].Signals[0].Signal.Name = tSimpleString("tx.a");
      document.RebuildCANNodes(bus->BusNode);
    }

    TreeNode* calc_folder = FindChild(node, NodeKind::CalculationFolder);
    TreeNode* group_folder = FindChild(node, NodeKind::SignalGroupFolder);
    if (calc_folder) {
      document.InsertItem(calc_folder);
      document.InsertItem(calc_folder);
    }
    if (group_folder) document.InsertItem(group_folder);
    d.UpdateInputList();
    d.UpdateInputNames();
    d.UpdateOutputList();
    // As the editor does after renaming items.
    document.UpdateSubtreeCaptions(node);
    return device;
  }

  static TreeNode* FindChild(TreeNode* node, int32_t kind) {
    for (size_t i = 0; i < node->ChildCount(); ++i) {
      if (node->Child(i)->Kind() == kind) return node->Child(i);
    }
    return nullptr;
  }

  ScratchDirectory scratch;
  FakeDeviceManagerClient client;
  DriverDirectory drivers{&client};
  std::string error;
};

}  // namespace qv::testing
