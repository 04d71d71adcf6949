/*
 * Builds a tree node's caption from the record behind it. ItemNodeCaption chooses by the node's
 * kind and reaches the record in one of three ways: a measurement is the node data itself,
 * calculations and signal groups are looked up by index in the vector their parent folder refers
 * to, and the remaining captioned kinds read their record through the node's own Item. Small
 * helpers then join label, name or source. Nothing is stored here, so a caption reflects the
 * record at the time of the call.
 */
#include "model/document/node_captions.h"

#include <cstdint>
#include <vector>

#include "model/device/calc_sources.h"
#include "model/device/device.h"
#include "model/measurement/measurement.h"

namespace qv {

namespace {

// The explicit length keeps the copy independent of a terminating zero.
std::string Text(const tSimpleString& s) { return std::string(s.text(), s.length()); }

// "+ name": ": " and the name, when the name is not empty.
void AppendName(std::string& caption, const std::string& name) {
  if (!name.empty()) caption += ": " + name;
}

std::string InputCaption(const tInput& input) {
  std::string caption = Text(input.Label);
  AppendName(caption, Text(input.Name));
  return caption;
}

std::string AnalogInCaption(const tAnalogIn& input) {
  std::string caption = InputCaption(input);
  // The table signal only shows beside a named input.
  if (!input.Name.empty() && !input.Table.TableName.empty()) caption += " / " + Text(input.TableInput.Name);
  return caption;
}

std::string GPSInCaption(const tGPSIn& input) {
  // Codes from 256 on are worked out by the program from the other GPS signals.
  const std::string prefix = input.GpsValueId >= 256 ? "<AutoCalc> " : "";
  return prefix + InputCaption(input);
}

std::string OutputCaption(const tOutput& output) {
  std::string caption = Text(output.Label);
  if (!output.Source.empty()) caption += ": " + Text(output.Source);
  return caption;
}

std::string DisplayItemCaption(const tDisplayItem& item) {
  static const char* const kShown[] = {"CPU Load", "Sample Rate", "Memory Usage", "Memory Block", "Date", "Time"};
  const std::string label = Text(item.Label);
  const uint32_t mode = item.Mode;
  if (mode == 1) return label + ": " + Text(item.Text);
  if (mode >= 2 && mode <= 5) return label + ": " + Text(item.Text) + " [" + Text(item.Source) + "]";
  // Mode 6 picks entry 0, "CPU Load", and mode 11 entry 5, "Time"; the range test keeps the index
  // inside the six entries.
  if (mode >= 6 && mode <= 11) return label + ": " + kShown[mode - 6];
  return label;
}

// The element that an index node selects from the vector its parent folder refers to.
template <typename Record>
const Record* IndexedRecord(const TreeNode& node, int32_t folder_kind) {
  const TreeNode* parent = node.Parent();
  // This test must precede the cast below: the folder kind is what tells that the parent's item is
  // a vector of Record.
  if (!parent || parent->Kind() != folder_kind) return nullptr;
  const auto* records = parent->Data()->ItemAs<const std::vector<Record>>();
  const uint32_t index = node.Data()->ItemIndex();
  // An index past the end gives null, which the caller turns into no caption. The pointer refers
  // into the vector, so resizing the vector can invalidate it.
  return records && index < records->size() ? &(*records)[index] : nullptr;
}

// Indexes count from 0 but captions from 1: prefix "M", index 0 and name "Run" give "M1: Run", an
// empty name just "M1".
std::string Numbered(const char* prefix, uint64_t index, const std::string& name) {
  std::string caption = prefix + std::to_string(index + 1);
  AppendName(caption, name);
  return caption;
}

}  // namespace

std::optional<std::string> ItemNodeCaption(const TreeNode& node) {
  const tTreeNodeData* data = node.Data();
  if (!data) return std::nullopt;
  if (data->Kind == NodeKind::Measurement) {
    const auto* measurement = dynamic_cast<const tMeasurementNode*>(data);
    if (!measurement) return std::nullopt;
    return Numbered("M", measurement->ItemIndex(), measurement->Name);
  }
  if (data->Kind == NodeKind::Calc) {
    const tCalc* calc = IndexedRecord<tCalc>(node, NodeKind::CalculationFolder);
    if (!calc) return std::nullopt;
    // A procedure's name is left out of its caption.
    if (IsCalcProcedure(static_cast<int32_t>(calc->Operation))) return Text(calc->Label) + ": <Procedure>";
    return InputCaption(*calc);
  }
  if (data->Kind == NodeKind::SignalGroup) {
    const tSignalGroup* group = IndexedRecord<tSignalGroup>(node, NodeKind::SignalGroupFolder);
    if (!group) return std::nullopt;
    return Numbered("SG", data->ItemIndex(), Text(group->Name));
  }
  // Measurement, Calc and SignalGroup nodes have returned by now, so the zero test covers just the
  // kinds whose Item is read as a record below.
  if (data->Item == 0) return std::nullopt;
  switch (data->Kind) {
    case NodeKind::AnalogIn: return AnalogInCaption(*data->ItemAs<const tAnalogIn>());
    case NodeKind::DigitalIn: return InputCaption(*data->ItemAs<const tDigitalIn>());
    case NodeKind::SerialIn: return InputCaption(*data->ItemAs<const tRS232In>());
    case NodeKind::LogicIn: return InputCaption(*data->ItemAs<const tLogicIn>());
    case NodeKind::GPSIn: return GPSInCaption(*data->ItemAs<const tGPSIn>());
    case NodeKind::AnalogOut: return OutputCaption(*data->ItemAs<const tAnalogOut>());
    case NodeKind::DigitalOut: return OutputCaption(*data->ItemAs<const tDigitalOut>());
    case NodeKind::PortOut: return OutputCaption(*data->ItemAs<const tPortOut>());
    case NodeKind::LogicOut: return OutputCaption(*data->ItemAs<const tLogicOut>());
    case NodeKind::DisplayItem: return DisplayItemCaption(*data->ItemAs<const tDisplayItem>());
    case NodeKind::MeasSignal: return MeasSignalCaption(*data->ItemAs<const tMeasSignal>());
    default: return std::nullopt;
  }
}

}  // namespace qv
