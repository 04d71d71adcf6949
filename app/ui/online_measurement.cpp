/*
 * Turns a signal group choice into the list of names for an online chart.
 */
#include "app/ui/online_measurement.h"

#include "model/device/device.h"

namespace qv::app {

bool OnlineSignalNames(tDevice& device, int choice, std::vector<std::string>& names) {
  device.UpdateInputList();
  device.UpdateInputNames();
  const auto& inputs = *device.InputNames;
  names.clear();
  if (inputs.size() <= 1) return false;
  const int groups = static_cast<int>(device.SignalGroups.size());
  // This order matters: with 2 groups, -1 becomes 0 and 5 becomes -1; swapped, 5 would end up as
  // group 0.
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

}  // namespace qv::app
