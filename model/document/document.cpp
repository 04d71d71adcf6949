#include "model/document/document.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <type_traits>

#include "model/device/calc_sources.h"
#include "model/device/device.h"
#include "model/document/node_captions.h"
#include "model/files/temporary_file.h"
#include "model/measurement/measurement.h"
#include "model/settings/settings.h"
#include "model/textdata/lookup_table.h"
#include "platform/paths.h"

namespace qv {

Document::Document() {
  devices_.reset(new TreeNode(nullptr, NodeFixedCaption(NodeKind::Devices),
                              std::make_unique<tTreeNodeData>(NodeKind::Devices, 0)));
  measurements_.reset(new TreeNode(nullptr, NodeFixedCaption(NodeKind::Measurements),
                                   std::make_unique<tTreeNodeData>(NodeKind::Measurements, 0)));
}

Document::~Document() {
  // The converted file belongs to this document alone; failing to remove it is not reported.
  if (!TemporaryFileName.empty()) RemoveTemporaryFile(TemporaryFileName);
  // Children before parents and data before its node, as for an explicit delete, the devices
  // before the measurements; no observer is told about a document that goes away as a whole.
  observer_ = nullptr;
  DeleteNode(devices_.get());
  DeleteNode(measurements_.get());
}

TreeNode* Document::AddChild(TreeNode* parent, std::string caption, std::unique_ptr<tTreeNodeData> data) {
  TreeNode::Children::value_type node(new TreeNode(parent, std::move(caption), std::move(data)));
  TreeNode* added = node.get();
  parent->MutableChildren().push_back(std::move(node));
  if (observer_) observer_->NodeAdded(added);
  return added;
}

void Document::DeleteNode(TreeNode* node) {
  if (node == devices_.get() || node == measurements_.get()) {
    while (node->ChildCount() > 0) DeleteSubtree(node->Child(node->ChildCount() - 1));
    return;
  }
  DeleteSubtree(node);
}

void Document::DeleteSubtree(TreeNode* node) {
  while (node->ChildCount() > 0) DeleteSubtree(node->Child(node->ChildCount() - 1));
  if (observer_) observer_->NodeRemoving(node);
  if (selected_ == node) selected_ = nullptr;
  if (EditNode == node) EditNode = nullptr;
  node->ResetData();
  DetachFromParent(node);
}

void Document::ClearNodeData(TreeNode* node) {
  if (!node) return;
  for (size_t i = 0; i < node->ChildCount(); ++i) ClearNodeData(node->Child(i));
  node->ResetData();
}

void Document::DetachFromParent(TreeNode* node) {
  // Erasing destroys the node.
  TreeNode* parent = node->Parent();
  TreeNode::Children& siblings = parent->MutableChildren();
  siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(node->Index()));
  // A node without children holds no list.
  parent->DropEmptyExtra();
}

void Document::SetCaption(TreeNode* node, std::string caption) {
  if (node->SetStoredCaption(caption) && observer_) observer_->CaptionChanged(node);
}

void Document::UpdateNodeCaption(TreeNode* node) {
  if (!node) return;
  // Data that make their caption when asked hold no caption to compare with: the window reads it anew.
  std::string made;
  if (node->data_ && node->data_->MakeCaption(made)) {
    if (observer_) observer_->CaptionChanged(node);
    return;
  }
  if (std::optional<std::string> caption = ItemNodeCaption(*node)) SetCaption(node, std::move(*caption));
}

void Document::UpdateSubtreeCaptions(TreeNode* node) {
  for (size_t i = node->ChildCount(); i-- > 0;) UpdateSubtreeCaptions(node->Child(i));
  UpdateNodeCaption(node);
}

bool Document::InsertItem(TreeNode* node) {
  if (!node) return false;
  switch (node->Kind()) {
    case NodeKind::Devices:
      if (!add_device_dialog_) return false;
      add_device_dialog_->Execute(*this);
      return true;
    case NodeKind::Measurements:
      if (!measurement_import_) return false;
      measurement_import_->Execute(*this);
      return true;
    case NodeKind::CalculationFolder:
      return InsertCalculation(node);
    case NodeKind::SignalGroupFolder:
      return InsertSignalGroup(node);
    default:
      return false;
  }
}

// A new calculated signal starts as the constant 0 in "bit" over the whole 16-bit range. Inserting
// it does not mark the device changed.
bool Document::InsertCalculation(TreeNode* folder) {
  tDevice* device = GetDevice(folder);
  if (!device) return false;
  const auto index = static_cast<uint32_t>(device->Calc.size());
  tCalc& calc = device->Calc.emplace_back();
  calc.Unit = tSimpleString("bit");
  calc.Operation = 2;
  calc.Const1 = calc.Const2 = calc.Const3 = 0.0;
  calc.Phys0 = 0.0, calc.Bit0 = 0.0, calc.Phys1 = 1.0, calc.Bit1 = 1.0;
  calc.Range0 = 0.0, calc.Range100 = 65535.0;
  calc.Update();
  AddChild(folder, "", std::make_unique<tTreeNodeData>(NodeKind::Calc, index));
  RenumberChildNodes(folder);
  // Growing the calculation list may have moved every calculated signal.
  device->UpdateInputList();
  device->UpdateOutputList();
  // The document holds something its file does not, so closing asks to save it.
  MarkModified();
  return true;
}

bool Document::InsertSignalGroup(TreeNode* folder) {
  tDevice* device = GetDevice(folder);
  if (!device) return false;
  const auto index = static_cast<uint32_t>(device->SignalGroups.size());
  device->SignalGroups.emplace_back();
  device->SetModified();
  UpdateNodeCaption(AddChild(folder, "", std::make_unique<tTreeNodeData>(NodeKind::SignalGroup, index)));
  device->UpdateOutputList();
  return true;
}

void Document::RenumberChildNodes(TreeNode* folder) {
  if (!folder) return;
  const int32_t kind = folder->Kind();
  if (kind == NodeKind::CalculationFolder) {
    // The calculated signal at each position is labelled by it, so that labels and node indices
    // stay equal to list positions.
    tDevice* device = GetDevice(folder);
    for (size_t i = 0; i < folder->ChildCount(); ++i) {
      if (tTreeNodeData* data = folder->Child(i)->Data()) data->SetItemIndex(static_cast<uint32_t>(i));
      if (device && i < device->Calc.size()) {
        tCalc& calc = device->Calc[i];
        calc.Label = tSimpleString(("F" + std::to_string(i + 1)).c_str());
        calc.TypeCode = InputType::Calculated;
        calc.Position = static_cast<uint32_t>(i);
      }
    }
  }
  if (kind == NodeKind::CalculationFolder || kind == NodeKind::GPS) {
    for (size_t i = 0; i < folder->ChildCount(); ++i) UpdateNodeCaption(folder->Child(i));
  }
}

tDevice* Document::GetDevice(TreeNode* node) const {
  for (; node; node = node->Parent()) {
    if (node->Kind() == NodeKind::Device) return dynamic_cast<tDevice*>(node->Data());
  }
  return nullptr;
}

tMeasurementNode* Document::GetMeasurement(TreeNode* node) const {
  for (; node; node = node->Parent()) {
    if (node->Kind() == NodeKind::Measurement) return dynamic_cast<tMeasurementNode*>(node->Data());
  }
  return nullptr;
}

tDevice* Document::GetFirstDevice() const {
  return devices_->ChildCount() > 0 ? dynamic_cast<tDevice*>(devices_->Child(0)->Data()) : nullptr;
}

tMeasurementNode* Document::GetFirstMeasurement() const {
  return measurements_->ChildCount() > 0 ? dynamic_cast<tMeasurementNode*>(measurements_->Child(0)->Data())
                                         : nullptr;
}

tMeasurementNode* Document::GetMeasurementByIndex(int n) const {
  if (measurements_->ChildCount() == 0) return nullptr;
  const size_t index = n > 0 ? size_t(n) : 0;
  if (index >= measurements_->ChildCount()) return nullptr;
  return dynamic_cast<tMeasurementNode*>(measurements_->Child(index)->Data());
}

int Document::GetMeasurementIndex(const tMeasurementNode* measurement) const {
  if (!measurement) return -1;
  for (size_t i = 0; i < measurements_->ChildCount(); ++i) {
    if (measurements_->Child(i)->Data() == measurement) return static_cast<int>(i);
  }
  return -1;
}

bool Document::IsValidCalcSource(const std::vector<tCalc>& calculations, int32_t n, const std::string& name,
                                 int32_t operation, int32_t operand) const {
  return qv::IsValidCalcSource(GetDevice(selected_), calculations, n, name, operation, operand);
}

TreeNode* Document::AddMeasurement(uint32_t signal_count) {
  auto measurement = std::make_unique<tMeasurementNode>();
  tMeasurementNode* data = measurement.get();
  data->SetItemIndex(static_cast<uint32_t>(measurements_->ChildCount()));
  TreeNode* node = AddChild(measurements_.get(), "", std::move(measurement));
  data->Node = node;
  UpdateNodeCaption(node);
  CreateMeasurementSignals(node, signal_count);
  return node;
}

bool Document::CreateMeasurementSignals(TreeNode* measurement_node, uint32_t signal_count) {
  SimpleVector<tMeasSignal> signals;
  signals.SetSize(signal_count);
  return CreateMeasurementSignals(measurement_node, std::move(signals));
}

bool Document::CreateMeasurementSignals(TreeNode* measurement_node, std::vector<tMeasSignal>&& signal_list) {
  SimpleVector<tMeasSignal> moved;
  moved.SetMoved(signal_list.begin(), signal_list.end());
  return CreateMeasurementSignals(measurement_node, std::move(moved));
}

bool Document::CreateMeasurementSignals(TreeNode* measurement_node, SimpleVector<tMeasSignal>&& signal_list) {
  if (signal_list.empty()) return true;
  auto* measurement = dynamic_cast<tMeasurementNode*>(measurement_node->Data());
  if (!measurement || !measurement->Signals.empty()) return false;
  measurement->Signals = std::move(signal_list);
  measurement_node->AppendChildren(measurement->Signals.size(), [&](TreeNode& node, size_t i) {
    tMeasSignal& signal = measurement->Signals[i];
    signal.Number = static_cast<uint32_t>(i);
    // The signal's node holds its data in itself; its caption is made from the signal when asked,
    // so it is whole when the node is added.
    node.EmplaceData<tMeasSignalNodeData>(&signal);
    if (observer_) observer_->NodeAdded(&node);
  });
  return true;
}

// ---- CAN nodes ----------------------------------------------------------------------------------

namespace {

std::string Text(const tSimpleString& s) { return std::string(s.text(), s.length()); }

// Frame nodes hold the frame's position in its list and signal nodes the signal's position in its
// frame, so that deleting a signal only moves the positions of the nodes after it.
template <typename Frame>
void AddFrameNodes(Document& document, TreeNode* folder, std::vector<Frame>& frames, int32_t frame_kind,
                   int32_t signal_kind) {
  for (size_t f = 0; f < frames.size(); ++f) {
    Frame& frame = frames[f];
    auto frame_data = std::make_unique<tTreeNodeData>(frame_kind, f);
    TreeNode* frame_node = document.AddChild(folder, Text(frame.Frame.Name), std::move(frame_data));
    for (size_t s = 0; s < frame.Signals.size(); ++s) {
      auto& signal = frame.Signals[s];
      auto signal_data = std::make_unique<tTreeNodeData>(signal_kind, s);
      TreeNode* signal_node = document.AddChild(frame_node, Text(signal.Signal.Name), std::move(signal_data));
      if constexpr (std::is_base_of_v<tInput, std::decay_t<decltype(signal)>>) signal.TreeNode = signal_node;
    }
  }
}

}  // namespace

void Document::RebuildCANNodes(TreeNode* bus_node) {
  if (!bus_node || bus_node->Kind() != NodeKind::Bus) return;
  tCAN* bus = bus_node->Data()->ItemAs<tCAN>();
  if (!bus) return;
  // The bus node's first child holds the received frames, its second the transmitted ones.
  TreeNode* in_folder = bus_node->ChildCount() > 0 ? bus_node->Child(0) : nullptr;
  TreeNode* out_folder = bus_node->ChildCount() > 1 ? bus_node->Child(1) : nullptr;
  for (TreeNode* folder : {in_folder, out_folder}) {
    if (!folder) continue;
    while (folder->ChildCount() > 0) DeleteNode(folder->Child(folder->ChildCount() - 1));
  }
  if (in_folder) AddFrameNodes(*this, in_folder, bus->InFrames, NodeKind::CANInFrame, NodeKind::CANIn);
  if (out_folder) AddFrameNodes(*this, out_folder, bus->OutFrames, NodeKind::CANOutFrame, NodeKind::CANOut);
  if (tDevice* device = GetDevice(bus_node)) {
    device->UpdateInputList();
    device->UpdateOutputList();
    device->SetModified();
  }
}

// ---- characteristic-curve tables ---------------------------------------------------------------

namespace {

// The scale of a column's second mapping as the table data keep it: (curve value, raw value) at two
// points. The mapping runs from the raw value (its source) to the curve value (its target); an
// invalid mapping gives zeros.
void TakeScale(const tTableMap& map, double (&scale)[4]) {
  if (!map.Valid) {
    std::fill(std::begin(scale), std::end(scale), 0.0);
    return;
  }
  scale[0] = map.Y1, scale[1] = map.X1, scale[2] = map.Y2, scale[3] = map.X2;
}

}  // namespace

bool Document::LoadAnalogInTable(const std::string& name, tTableData& table) const {
  if (name.empty()) {
    // No table: the input column's scale stays as it was.
    table.TableName = tSimpleString();
    table.TableText1 = tSimpleString();
    table.TableXUnit = tSimpleString();
    table.Points.clear();
    const double identity[4] = {0.0, 0.0, 1.0, 1.0};
    std::copy(std::begin(identity), std::end(identity), table.TableScale2);
    table.TableRange[0] = 0.0, table.TableRange[1] = 1.0;
    table.Value1 = table.Value2 = 0;
    return true;
  }
  std::string file = FindFileByName(GetDirectory("Calc"), name, ".tab");
  if (file.empty()) file = FindFileByName(GetDirectory("CalcBin"), name, ".tab");
  tTable handle;
  if (file.empty() || !handle.Load(file.c_str())) return false;
  const tBaseTable& loaded = *handle.table();
  table.Points.clear();
  const size_t count = std::min({size_t(loaded.PointCount), loaded.X.size(), loaded.Y.size()});
  for (size_t i = 0; i < count; ++i) table.Points.push_back({loaded.X[i], loaded.Y[i]});
  table.TableName = tSimpleString(name.c_str());
  table.TableText1 = loaded.Channels[0].ChanUnit;
  table.TableXUnit = loaded.Channels[1].ChanUnit;
  table.Value1 = table.Value2 = 0;
  TakeScale(loaded.Channels[0].Maps[1], table.TableScale1);
  TakeScale(loaded.Channels[1].Maps[1], table.TableScale2);
  table.TableRange[0] = loaded.Channels[1].Maps[1].Extra1;
  table.TableRange[1] = loaded.Channels[1].Maps[1].Extra2;
  return true;
}

}  // namespace qv
