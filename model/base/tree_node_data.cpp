/*
 * Translates a node kind into the fixed texts the tree needs: a caption, an item prefix or the
 * name of an editor page. The three lookups are independent switches over the same kind numbers
 * and share no state, so a new kind has to be entered in each one that should know it. A kind
 * without an entry falls to the default and gives null, which callers must test before using the
 * result as a string. The texts are string literals: they stay valid for the whole run and must
 * not be freed.
 */
#include "model/base/tree_node_data.h"

namespace qv {

// No kind listed here also appears in NodeItemPrefix, so a node gets a fixed caption or a prefix,
// never both. Kinds such as Device, CANIn and GPSIn get neither.
const char* NodeFixedCaption(int32_t kind) {
  switch (kind) {
    case NodeKind::Devices: return "Devices";
    case NodeKind::AnalogInFolder: return "Analog Input";
    case NodeKind::AnalogOutFolder: return "Analog Output";
    case NodeKind::DigitalInFolder: return "Digital Input";
    case NodeKind::DigitalOutFolder: return "Digital Output";
    case NodeKind::Serial: return "Serial Input";
    case NodeKind::ReceivedFrames: return "Input";
    case NodeKind::TransmittedFrames: return "Output";
    case NodeKind::PortOutFolder: return "Port Output";
    case NodeKind::Display: return "Display";
    case NodeKind::CalculationFolder: return "Calculation";
    case NodeKind::RecordingFolder: return "Recording";
    case NodeKind::Memory: return "Memory";
    case NodeKind::Control: return "Control";
    case NodeKind::Measurements: return "Measurement Blocks";
    case NodeKind::SignalGroupFolder: return "Signal Groups";
    case NodeKind::ClutchEvents: return "Clutch Events";
    case NodeKind::LogicInFolder: return "Logic Input";
    case NodeKind::LogicOutFolder: return "Logic Output";
    case NodeKind::GPS: return "GPS";
    default: return nullptr;
  }
}

// Each kind with a prefix also has a page in NodeEditingPage.
const char* NodeItemPrefix(int32_t kind) {
  switch (kind) {
    case NodeKind::AnalogIn: return "AI";
    case NodeKind::AnalogOut: return "AO";
    case NodeKind::DigitalIn: return "DI";
    case NodeKind::DigitalOut: return "DO";
    case NodeKind::SerialIn: return "SI";
    case NodeKind::PortOut: return "PO";
    case NodeKind::DisplayItem: return "D";
    case NodeKind::Calc: return "F";
    case NodeKind::Trigger: return "T";
    case NodeKind::LogicIn: return "LI";
    case NodeKind::LogicOut: return "LO";
    default: return nullptr;
  }
}

// Page names do not follow the kind names, so neither can be derived from the other: Control gives
// "Trigger", while Trigger gives "TriggerItem".
const char* NodeEditingPage(int32_t kind) {
  switch (kind) {
    case NodeKind::Device: return "Device";
    case NodeKind::AnalogIn: return "AnalogInItem";
    case NodeKind::AnalogOut: return "AnalogOutItem";
    case NodeKind::DigitalIn: return "DigitalInItem";
    case NodeKind::DigitalOut: return "DigitalOutItem";
    case NodeKind::Serial: return "SerialIn";
    case NodeKind::SerialIn: return "SerialInItem";
    case NodeKind::Bus: return "CAN";
    case NodeKind::CANInFrame: return "CANInFrame";
    case NodeKind::CANIn: return "CANInItem";
    case NodeKind::CANOutFrame: return "CANOutFrame";
    case NodeKind::CANOut: return "CANOutItem";
    case NodeKind::PortOut: return "PortOutItem";
    case NodeKind::Display: return "Display";
    case NodeKind::DisplayItem: return "DisplayItem";
    case NodeKind::Calc: return "CalcItem";
    case NodeKind::Memory: return "Memory";
    case NodeKind::MemoryCycle: return "MemoryBlock";
    case NodeKind::Control: return "Trigger";
    case NodeKind::Trigger: return "TriggerItem";
    case NodeKind::Measurement: return "Measurement";
    // Shares its page with MemoryCycle, so the page name alone does not tell the two kinds apart;
    // "SignalGroup" belongs to SignalGroupPage.
    case NodeKind::SignalGroup: return "MemoryBlock";
    case NodeKind::SignalGroupPage: return "SignalGroup";
    case NodeKind::SignalGroupItemPage: return "SignalGroupItem";
    case NodeKind::ClutchEvents: return "MX40P";
    case NodeKind::LogicIn: return "LogicInItem";
    case NodeKind::LogicOut: return "LogicOutItem";
    case NodeKind::GPS: return "GPS";
    case NodeKind::GPSIn: return "GPSItem";
    default: return nullptr;
  }
}

}  // namespace qv
