// Reordering a device's items in the configuration tree. Most items stand for hardware channels in
// an order the device fixes, so a move exchanges the settings of two neighbouring items of one kind
// and leaves every record, label, channel number and node where it is; signal groups, which are no
// channels, exchange their whole records.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "model/device/device.h"
#include "model/device/item_settings.h"
#include "model/document/document.h"

namespace qv {

namespace {

template <typename Item>
bool ExchangeRecords(const TreeNode* node, const TreeNode* next) {
  auto* a = node->Data()->ItemAs<Item>();
  auto* b = next->Data()->ItemAs<Item>();
  if (!a || !b) return false;
  ExchangeSettings(*a, *b);
  return true;
}

bool NamesSourceOf(const tCalc& user, const tCalc& used) {
  if (used.Name.empty()) return false;
  for (const tOutput& source : user.Sources) {
    if (source.Source == used.Name) return true;
  }
  return false;
}

// A digital input and the digital output of the same index share their hardware: an input whose
// output has a source stays where it is.
bool DigitalInMayMove(const tDigitalIn& input, const tDevice& device) {
  return input.Position >= device.DigitalOut.size() || device.DigitalOut[input.Position].Source.empty();
}

// An output may only use a channel whose digital input is a switch (mode 1), or that has none.
bool DigitalOutMayMove(const tDigitalOut& output, const tDevice& device) {
  return output.Position >= device.DigitalIn.size() || device.DigitalIn[output.Position].Mode == 1;
}

}  // namespace

bool Document::MoveItemDown(TreeNode* node) {
  if (!node || !node->Parent()) return false;
  TreeNode* parent = node->Parent();
  const size_t index = node->Index();
  if (index + 1 >= parent->ChildCount()) return false;
  TreeNode* next = parent->Child(index + 1);
  if (!node->Data() || !next->Data() || node->Kind() != next->Kind()) return false;
  tDevice* device = GetDevice(node);
  if (!device) return false;

  bool exchanged = false;
  switch (node->Kind()) {
    case NodeKind::AnalogIn:
      return MoveAnalogIn(node, next, *device);
    case NodeKind::Calc:
      return MoveCalculation(node, next, *device);
    case NodeKind::SignalGroup:
      return MoveSignalGroup(node, next, *device);
    case NodeKind::DigitalIn: {
      auto* a = node->Data()->ItemAs<tDigitalIn>();
      auto* b = next->Data()->ItemAs<tDigitalIn>();
      if (!a || !b || !DigitalInMayMove(*a, *device) || !DigitalInMayMove(*b, *device)) return false;
      ExchangeSettings(*a, *b);
      exchanged = true;
      break;
    }
    case NodeKind::DigitalOut: {
      auto* a = node->Data()->ItemAs<tDigitalOut>();
      auto* b = next->Data()->ItemAs<tDigitalOut>();
      if (!a || !b || !DigitalOutMayMove(*a, *device) || !DigitalOutMayMove(*b, *device)) return false;
      ExchangeSettings(*a, *b);
      exchanged = true;
      break;
    }
    case NodeKind::SerialIn: exchanged = ExchangeRecords<tRS232In>(node, next); break;
    case NodeKind::AnalogOut: exchanged = ExchangeRecords<tAnalogOut>(node, next); break;
    case NodeKind::PortOut: exchanged = ExchangeRecords<tPortOut>(node, next); break;
    case NodeKind::DisplayItem: exchanged = ExchangeRecords<tDisplayItem>(node, next); break;
    default: return false;
  }
  if (!exchanged) return false;
  device->SetModified();
  UpdateNodeCaption(node);
  UpdateNodeCaption(next);
  return true;
}

// Main channels take their multiplexed sub-inputs along when both channels have as many; two
// sub-inputs of one channel exchange their own settings only.
bool Document::MoveAnalogIn(TreeNode* node, TreeNode* next, tDevice& device) {
  auto* a = node->Data()->ItemAs<tAnalogIn>();
  auto* b = next->Data()->ItemAs<tAnalogIn>();
  if (!a || !b) return false;
  // Updating a main channel may add or remove the nodes of its sub-inputs.
  ExchangeSettings(*a, *b);
  const bool main_channels = node->Parent()->Kind() != NodeKind::AnalogIn;
  const size_t lists = device.AnalogInMpx.size();
  if (main_channels && a->Position < lists && b->Position < lists) {
    SimpleVector<tAnalogIn>& subs_a = device.AnalogInMpx[a->Position];
    SimpleVector<tAnalogIn>& subs_b = device.AnalogInMpx[b->Position];
    if (subs_a.size() == subs_b.size()) {
      for (size_t k = 0; k < subs_a.size(); ++k) ExchangeSettings(subs_a[k], subs_b[k]);
    }
  }
  device.SetModified();
  device.UpdateInputList();
  UpdateSubtreeCaptions(node);
  UpdateSubtreeCaptions(next);
  return true;
}

// Neither of two calculated signals may pass the other while it uses the other's result.
bool Document::MoveCalculation(TreeNode* node, TreeNode* next, tDevice& device) {
  if (node->Parent()->Kind() != NodeKind::CalculationFolder) return false;
  const uint32_t i = node->Data()->ItemIndex();
  const uint32_t j = next->Data()->ItemIndex();
  if (i >= device.Calc.size() || j >= device.Calc.size() || i == j) return false;
  tCalc& a = device.Calc[i];
  tCalc& b = device.Calc[j];
  if (NamesSourceOf(b, a) || NamesSourceOf(a, b)) return false;
  ExchangeSettings(a, b);
  device.SetModified();
  UpdateNodeCaption(node);
  UpdateNodeCaption(next);
  return true;
}

bool Document::MoveSignalGroup(TreeNode* node, TreeNode* next, tDevice& device) {
  if (node->Parent()->Kind() != NodeKind::SignalGroupFolder) return false;
  const uint32_t i = node->Data()->ItemIndex();
  const uint32_t j = next->Data()->ItemIndex();
  if (i >= device.SignalGroups.size() || j >= device.SignalGroups.size() || i == j) return false;
  std::swap(device.SignalGroups[i], device.SignalGroups[j]);
  device.SetModified();
  UpdateNodeCaption(node);
  UpdateNodeCaption(next);
  // The output list points at the members, which changed places.
  device.UpdateOutputList();
  return true;
}

}  // namespace qv
