// What each node of a document's configuration tree stands for: its kind and where its thing lives.
// Devices and measurement nodes derive from tTreeNodeData, so their node data is the object itself;
// every other node carries a separate tTreeNodeData.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

class TreeNode;

// Node kinds of the configuration tree. 0, 1 and 37 are never used; 38 and 39 have an editing page
// but no node of these kinds is ever created.
namespace NodeKind {
constexpr int32_t None = 0;
constexpr int32_t Devices = 2;            // root of all devices
constexpr int32_t Device = 3;             // the node data is the device
constexpr int32_t AnalogInFolder = 4;
constexpr int32_t AnalogIn = 5;           // also a multiplexed analog input below its channel
constexpr int32_t AnalogOutFolder = 6;
constexpr int32_t AnalogOut = 7;
constexpr int32_t DigitalInFolder = 8;
constexpr int32_t DigitalIn = 9;
constexpr int32_t DigitalOutFolder = 10;
constexpr int32_t DigitalOut = 11;
constexpr int32_t Serial = 12;            // serial interface with its inputs
constexpr int32_t SerialIn = 13;
constexpr int32_t Bus = 14;               // a CAN bus or a LIN bus
constexpr int32_t ReceivedFrames = 15;
constexpr int32_t CANInFrame = 16;
constexpr int32_t CANIn = 17;
constexpr int32_t TransmittedFrames = 18;
constexpr int32_t CANOutFrame = 19;
constexpr int32_t CANOut = 20;
constexpr int32_t PortOutFolder = 21;
constexpr int32_t PortOut = 22;
constexpr int32_t Display = 23;
constexpr int32_t DisplayItem = 24;
constexpr int32_t CalculationFolder = 25;
constexpr int32_t Calc = 26;              // Item is an index into the calculation list
constexpr int32_t RecordingFolder = 27;
constexpr int32_t Memory = 28;
constexpr int32_t MemoryCycle = 29;       // fast-cycle or slow-cycle signal list
constexpr int32_t Control = 30;
constexpr int32_t Trigger = 31;
constexpr int32_t Measurements = 32;      // root of all measurements
constexpr int32_t Measurement = 33;       // the node data is the measurement node
constexpr int32_t MeasSignal = 34;
constexpr int32_t SignalGroupFolder = 35;
constexpr int32_t SignalGroup = 36;       // Item is an index into the signal-group list
constexpr int32_t SignalGroupPage = 38;
constexpr int32_t SignalGroupItemPage = 39;
constexpr int32_t ClutchEvents = 40;
constexpr int32_t LogicInFolder = 41;
constexpr int32_t LogicIn = 42;
constexpr int32_t LogicOutFolder = 43;
constexpr int32_t LogicOut = 44;
constexpr int32_t GPS = 45;
constexpr int32_t GPSIn = 46;
}  // namespace NodeKind

// The fixed caption of a folder-like node, or null when the caption comes from the node's item
// (kinds 14 and 29 choose between two texts by their item and so have none here).
const char* NodeFixedCaption(int32_t kind);
// The short prefix that an item node's caption starts with, or null.
const char* NodeItemPrefix(int32_t kind);
// The name of the editor page that shows a node of this kind, or null when the node only groups.
const char* NodeEditingPage(int32_t kind);

class tTreeNodeData {
 public:
  tTreeNodeData() = default;
  tTreeNodeData(int32_t kind, uintptr_t item) : Kind(kind), Item(item) {}
  tTreeNodeData(const tTreeNodeData&) = delete;
  tTreeNodeData& operator=(const tTreeNodeData&) = delete;
  virtual ~tTreeNodeData() = default;

  // Takes another node's data; has no effect here.
  virtual void NodeHook(tTreeNodeData*) {}
  // Data that make their node's caption from their item on each request put it into caption and
  // return true, so that the node stores none; the others return false.
  virtual bool MakeCaption(std::string& caption) const {
    (void)caption;
    return false;
  }

  int32_t Kind = NodeKind::None;
  TreeNode* Node = nullptr;  // set for device and measurement nodes when their node is added
  // A pointer or an index by kind (see NodeKind); readers test Kind before interpreting it.
  uintptr_t Item = 0;

  template <typename T>
  T* ItemAs() const { return reinterpret_cast<T*>(Item); }
  void SetItem(const void* item) { Item = reinterpret_cast<uintptr_t>(item); }
  uint32_t ItemIndex() const { return static_cast<uint32_t>(Item); }
  void SetItemIndex(uint32_t index) { Item = index; }
};

}  // namespace qv
