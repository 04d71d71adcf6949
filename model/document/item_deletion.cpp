// Deleting items from the configuration tree: devices, CAN signals, calculated signals,
// measurements and signal groups, each with its record and the index fix-up of the nodes after it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/device/device.h"
#include "model/document/document.h"
#include "model/ui/ui_services.h"

namespace qv {

namespace {

// Every sibling after the node stands one place further forward in its list from now on.
void MoveFollowingIndicesDown(const TreeNode* node) {
  const TreeNode* parent = node->Parent();
  for (size_t i = node->Index() + 1; i < parent->ChildCount(); ++i) {
    if (tTreeNodeData* data = parent->Child(i)->Data()) data->SetItemIndex(data->ItemIndex() - 1);
  }
}

// Removes the CAN signal of the node from its frame, or the whole frame when the signal is its only
// one, and returns the node that goes with the record; null, with nothing removed, when the indices
// of the node and its frame node do not name a signal of the list.
template <typename Frame>
TreeNode* RemoveCANSignal(std::vector<Frame>& frames, TreeNode* signal_node) {
  TreeNode* frame_node = signal_node->Parent();
  const uint32_t f = frame_node->Data()->ItemIndex();
  const uint32_t s = signal_node->Data()->ItemIndex();
  if (f >= frames.size() || s >= frames[f].Signals.size()) return nullptr;
  if (frames[f].Signals.size() == 1) {
    frames.erase(frames.begin() + static_cast<std::ptrdiff_t>(f));
    MoveFollowingIndicesDown(frame_node);
    return frame_node;
  }
  auto& signals = frames[f].Signals;
  signals.erase(signals.begin() + static_cast<std::ptrdiff_t>(s));
  MoveFollowingIndicesDown(signal_node);
  return signal_node;
}

}  // namespace

bool Document::DeleteItem(TreeNode* node, bool silent) {
  if (!node || !node->Data()) return false;
  switch (node->Kind()) {
    case NodeKind::Device: return DeleteDevice(node);
    case NodeKind::CANIn:
    case NodeKind::CANOut: return DeleteCANSignal(node);
    case NodeKind::Calc: return DeleteCalculation(node);
    case NodeKind::Measurement: return DeleteMeasurement(node, silent);
    case NodeKind::SignalGroup: return DeleteSignalGroup(node);
    default: return false;
  }
}

// The device's item nodes go before the device record, which they point into.
bool Document::DeleteDevice(TreeNode* node) {
  DeleteNode(node);
  MarkModified();
  return true;
}

bool Document::DeleteCANSignal(TreeNode* node) {
  const bool received = node->Kind() == NodeKind::CANIn;
  TreeNode* frame_node = node->Parent();
  TreeNode* folder = frame_node ? frame_node->Parent() : nullptr;
  TreeNode* bus_node = folder ? folder->Parent() : nullptr;
  const int32_t frame_kind = received ? NodeKind::CANInFrame : NodeKind::CANOutFrame;
  if (!bus_node || bus_node->Kind() != NodeKind::Bus || frame_node->Kind() != frame_kind) return false;
  auto* bus = bus_node->Data()->ItemAs<tCAN>();
  if (!bus) return false;
  TreeNode* doomed = received ? RemoveCANSignal(bus->InFrames, node) : RemoveCANSignal(bus->OutFrames, node);
  if (!doomed) return false;
  DeleteNode(doomed);
  if (tDevice* device = GetDevice(bus_node)) {
    device->SetModified();
    if (received) {
      device->UpdateInputList();
    } else {
      device->UpdateOutputList();
    }
  }
  return true;
}

bool Document::DeleteCalculation(TreeNode* node) {
  TreeNode* folder = node->Parent();
  tDevice* device = GetDevice(node);
  const uint32_t index = node->Data()->ItemIndex();
  if (!device || folder->Kind() != NodeKind::CalculationFolder || index >= device->Calc.size()) return false;
  device->Calc.erase(device->Calc.begin() + static_cast<std::ptrdiff_t>(index));
  DeleteNode(node);
  RenumberChildNodes(folder);
  device->UpdateInputList();
  device->UpdateOutputList();
  device->SetModified();
  return true;
}

// Deleting a measurement marks the document modified, so that closing it asks to save the change.
bool Document::DeleteMeasurement(TreeNode* node, bool silent) {
  if (!silent) {
    const std::string question = "Really erase measurement block " + node->Caption() + "?";
    if (CurrentUserInterface().MessageBox(question, "Erase measurement block", MB_YESNO) != IDYES) return true;
  }
  TreeNode* root = node->Parent();
  MoveFollowingIndicesDown(node);
  // The measurement's own destructor removes its temporary sample file.
  DeleteNode(node);
  UpdateSubtreeCaptions(root);
  MarkModified();
  return true;
}

// The record at the node's position among its siblings goes. The device keeps its programmed state
// (the logger's own settings are unchanged), but the document is marked modified.
bool Document::DeleteSignalGroup(TreeNode* node) {
  TreeNode* folder = node->Parent();
  tDevice* device = GetDevice(node);
  const size_t position = node->Index();
  if (!device || folder->Kind() != NodeKind::SignalGroupFolder || position >= device->SignalGroups.size()) {
    return false;
  }
  device->SignalGroups.erase(device->SignalGroups.begin() + static_cast<std::ptrdiff_t>(position));
  MoveFollowingIndicesDown(node);
  DeleteNode(node);
  UpdateSubtreeCaptions(folder);
  // The output list points into the group lists that just changed.
  device->UpdateOutputList();
  MarkModified();
  return true;
}

}  // namespace qv
