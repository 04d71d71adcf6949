/*
 * Keeps a tree of nodes under two fixed roots, one for devices and one for measurements, in which
 * each parent owns its children. Nodes enter through AddChild and leave through DeleteSubtree, so
 * the observer hears of a node once it is linked and again before it is destroyed. Captions and
 * item indices are derived from a node's data and position, so edits that shift positions must
 * refresh them. Lookups climb from a node towards its root until a node of the wanted kind turns
 * up.
 */
#include "model/document.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "model/device.h"
#include "model/measurement.h"

namespace qv {

// A node does not store its position: it is searched by address among the siblings on every call,
// at a cost linear in their number. A root gives 0.
size_t TreeNode::Index() const {
  if (!parent_) return 0;
  const auto& siblings = parent_->children_;
  auto it = std::find_if(siblings.begin(), siblings.end(), [this](const auto& n) { return n.get() == this; });
  return static_cast<size_t>(std::distance(siblings.begin(), it));
}

Document::Document() {
  devices_.reset(new TreeNode(nullptr, NodeFixedCaption(NodeKind::Devices),
                              std::make_unique<tTreeNodeData>(NodeKind::Devices, 0)));
  measurements_.reset(new TreeNode(nullptr, NodeFixedCaption(NodeKind::Measurements),
                                   std::make_unique<tTreeNodeData>(NodeKind::Measurements, 0)));
}

Document::~Document() {
  // Children before parents and data before its node, as for an explicit delete; no observer is
  // told about a document that goes away as a whole.
  observer_ = nullptr;
  DeleteNode(measurements_.get());
  DeleteNode(devices_.get());
}

TreeNode* Document::AddChild(TreeNode* parent, std::string caption, std::unique_ptr<tTreeNodeData> data) {
  std::unique_ptr<TreeNode> node(new TreeNode(parent, std::move(caption), std::move(data)));
  // Taken before the move leaves node empty; from then on the parent's list is the owner.
  TreeNode* added = node.get();
  parent->children_.push_back(std::move(node));
  if (observer_) observer_->NodeAdded(added);
  return added;
}

void Document::DeleteNode(TreeNode* node) {
  // The roots are only emptied, so both stay usable until the document itself goes.
  if (node == devices_.get() || node == measurements_.get()) {
    while (node->ChildCount() > 0) DeleteSubtree(node->children_.back().get());
    return;
  }
  DeleteSubtree(node);
}

// Works depth first and from the last child, so that each erase has no later sibling to shift.
void Document::DeleteSubtree(TreeNode* node) {
  while (!node->children_.empty()) DeleteSubtree(node->children_.back().get());
  // The node still has its data and parent here, but its children are already gone.
  if (observer_) observer_->NodeRemoving(node);
  if (selected_ == node) selected_ = nullptr;
  node->data_.reset();
  // Erasing the owning pointer destroys the node, so this has to come last.
  DetachFromParent(node);
}

void Document::DetachFromParent(TreeNode* node) {
  auto& siblings = node->parent_->children_;
  siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(node->Index()));
}

void Document::SetCaption(TreeNode* node, std::string caption) {
  // An unchanged caption causes no notification.
  if (node->caption_ == caption) return;
  node->caption_ = std::move(caption);
  if (observer_) observer_->CaptionChanged(node);
}

namespace {

std::string NumberedCaption(const char* prefix, uint64_t number, const std::string& name) {
  std::string caption = prefix + std::to_string(number);
  if (!name.empty()) caption += ": " + name;
  return caption;
}

}  // namespace

void Document::UpdateNodeCaption(TreeNode* node) {
  const tTreeNodeData* data = node->Data();
  if (!data) return;
  if (const char* fixed = NodeFixedCaption(data->Kind)) {
    SetCaption(node, fixed);
  } else if (data->Kind == NodeKind::Measurement) {
    if (const auto* measurement = dynamic_cast<const tMeasurementNode*>(data)) {
      // Numbers are shown from 1: index 0 named "Idle" gives "M1: Idle", and without a name just
      // "M1". Adding in 64 bits keeps the largest 32-bit index from wrapping to 0.
      SetCaption(node, NumberedCaption("M", uint64_t(measurement->ItemIndex()) + 1, measurement->Name));
    }
  } else if (data->Kind == NodeKind::MeasSignal) {
    if (const auto* signal = data->ItemAs<const tMeasSignal>()) {
      SetCaption(node, NumberedCaption("S", uint64_t(signal->Number) + 1, signal->Name));
    }
  }
}

void Document::UpdateSubtreeCaptions(TreeNode* node) {
  for (size_t i = node->ChildCount(); i-- > 0;) UpdateSubtreeCaptions(node->Child(i));
  UpdateNodeCaption(node);
}

void Document::DeleteItem(TreeNode* node) {
  // Parent and kind are read first because DeleteNode destroys the node.
  TreeNode* parent = node->Parent();
  const int32_t kind = node->Kind();
  if (kind == NodeKind::SignalGroup && parent) {
    // Later groups move down by one while the node can still tell its position: with indices 0, 1,
    // 2, deleting the second turns 2 into 1.
    for (size_t i = node->Index() + 1; i < parent->ChildCount(); ++i) {
      tTreeNodeData* data = parent->Child(i)->Data();
      if (data && data->Kind == NodeKind::SignalGroup) data->SetItemIndex(data->ItemIndex() - 1);
    }
  }
  DeleteNode(node);
  if (kind == NodeKind::Calc && parent) RenumberChildNodes(parent);
}

void Document::RenumberChildNodes(TreeNode* folder) {
  const int32_t kind = folder->Kind();
  if (kind == NodeKind::CalculationFolder) {
    // The calculated signal at each position is labelled by it, so that labels and node indices
    // stay equal to list positions.
    auto* device = dynamic_cast<tDevice*>(GetDevice(folder));
    for (size_t i = 0; i < folder->ChildCount(); ++i) {
      if (tTreeNodeData* data = folder->Child(i)->Data()) data->SetItemIndex(static_cast<uint32_t>(i));
      // The calculation list may be shorter than the folder; surplus nodes get their index only.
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

// The search starts at the node itself, and a null node gives null.
tTreeNodeData* Document::GetDevice(TreeNode* node) const {
  for (; node; node = node->Parent()) {
    if (node->Kind() == NodeKind::Device) return node->Data();
  }
  return nullptr;
}

tMeasurementNode* Document::GetMeasurement(TreeNode* node) const {
  for (; node; node = node->Parent()) {
    if (node->Kind() == NodeKind::Measurement) return dynamic_cast<tMeasurementNode*>(node->Data());
  }
  return nullptr;
}

tTreeNodeData* Document::GetFirstDevice() const {
  return devices_->ChildCount() > 0 ? devices_->Child(0)->Data() : nullptr;
}

tMeasurementNode* Document::GetFirstMeasurement() const {
  return measurements_->ChildCount() > 0 ? dynamic_cast<tMeasurementNode*>(measurements_->Child(0)->Data())
                                         : nullptr;
}

TreeNode* Document::AddMeasurement(uint32_t signal_count) {
  auto measurement = std::make_unique<tMeasurementNode>();
  tMeasurementNode* data = measurement.get();
  // The child count before adding is the position the new node will get.
  data->SetItemIndex(static_cast<uint32_t>(measurements_->ChildCount()));
  TreeNode* node = AddChild(measurements_.get(), "", std::move(measurement));
  data->Node = node;
  UpdateNodeCaption(node);
  CreateMeasurementSignals(node, signal_count);
  return node;
}

bool Document::CreateMeasurementSignals(TreeNode* measurement_node, uint32_t signal_count) {
  if (signal_count == 0) return true;
  auto* measurement = dynamic_cast<tMeasurementNode*>(measurement_node->Data());
  // A measurement gets its signals once; a second call would disturb elements that existing nodes
  // point to.
  if (!measurement || !measurement->Signals.empty()) return false;
  // Sized in full before any node takes an element's address, since growing the list later could
  // move the elements.
  measurement->Signals.SetSize(signal_count);
  for (uint32_t i = 0; i < signal_count; ++i) measurement->Signals[i].Number = i;
  for (tMeasSignal& signal : measurement->Signals) {
    auto data = std::make_unique<tTreeNodeData>(NodeKind::MeasSignal, 0);
    data->SetItem(&signal);
    UpdateNodeCaption(AddChild(measurement_node, "", std::move(data)));
  }
  return true;
}

}  // namespace qv
