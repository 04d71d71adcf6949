#include "app/ui/online_measurement.h"

#include "model/device/device.h"
#include "model/measurement/measurement.h"

namespace qv::app {

bool OnlineSignalNames(tDevice& device, int choice, std::vector<std::string>& names) {
  device.UpdateInputList();
  device.UpdateInputNames();
  const auto& inputs = *device.InputNames;
  names.clear();
  if (inputs.size() <= 1) return false;
  const int groups = static_cast<int>(device.SignalGroups.size());
  if (choice < 0 && groups > 0) choice = 0;
  if (choice >= groups) choice = -1;
  if (choice >= 0) {
    for (const tOutput& signal : device.SignalGroups[static_cast<size_t>(choice)].Signals) {
      names.emplace_back(signal.Source.text(), signal.Source.length());
    }
    return true;
  }
  for (size_t i = 1; i < inputs.size(); ++i) names.emplace_back(inputs[i]);
  return true;
}

tMeasurementNode* CreateOnlineMeasurement(Document& document, const std::vector<std::string>& names) {
  TreeNode* node = document.AddMeasurement(static_cast<uint32_t>(names.size() + 1));
  tMeasurementNode* measurement = node != nullptr ? document.GetMeasurement(node) : nullptr;
  if (measurement == nullptr) return nullptr;
  document.UpdateSubtreeCaptions(node);
  for (size_t k = 0; k < names.size(); ++k) {
    measurement->Signals[static_cast<uint32_t>(k + 1)].Properties[tVariant("Signal")] = tVariant(names[k]);
  }
  return measurement;
}

std::vector<std::string> RecordableOnlineSignals(const tMeasurement& measurement) {
  std::vector<std::string> names;
  for (uint32_t i = 1; i < measurement.Signals.size(); ++i) {
    const tMeasSignal& signal = measurement.Signals[i];
    if (signal.Channel == 0x100) continue;
    names.push_back(VariantToString(FindVariant(signal.Properties, tVariant("Signal"))));
  }
  return names;
}

}  // namespace qv::app
