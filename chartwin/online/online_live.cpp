#include "chartwin/online/online_live.h"

#include <algorithm>
#include <cmath>

#include "model/device/device_items.h"

namespace qv::chartwin {

void BuildOnlineMeasurement(const tDevice& device, tMeasurement& measurement,
                            const std::vector<std::string>& leave_out) {
  std::vector<const tInput*> inputs;
  for (const tInput* input : device.Inputs) {
    if (input == nullptr || input->Used == 0 || input->Name.empty()) continue;
    const std::string name(input->Name.text(), input->Name.length());
    if (std::find(leave_out.begin(), leave_out.end(), name) != leave_out.end()) continue;
    inputs.push_back(input);
  }
  measurement.Signals.SetSize(static_cast<uint32_t>(inputs.size() + 1));
  for (size_t i = 0; i < inputs.size(); ++i) {
    measurement.Signals[i + 1].Properties[tVariant("Signal")] =
        tVariant(std::string(inputs[i]->Name.text(), inputs[i]->Name.length()));
  }
}

std::vector<std::string> UnstreamableInputs(const tMeasurement& measurement) {
  std::vector<std::string> names;
  for (uint32_t i = 1; i < measurement.Signals.size(); ++i) {
    const tMeasSignal& s = measurement.Signals[i];
    if (s.Channel != 0x100) continue;
    const tVariant& input = FindVariant(s.Properties, tVariant("Signal"));
    if (input.kind == tVariant::kText) names.push_back(input.text);
  }
  return names;
}

bool FollowLiveValue(double v, bool whole_span, chart::TQvChartAxis& axis) {
  double min = std::min(axis.Min, axis.Max), max = std::max(axis.Min, axis.Max);
  if (!(v < min || v > max)) return false;
  const double span = max - min;
  if (span < 1e-20) return false;
  const double step = whole_span ? span : span / 2;
  if (v < min) {
    min += std::floor((v - min) / step) * step;
    max = min + span;
  } else {
    max += std::ceil((v - max) / step) * step;
    min = max - span;
  }
  axis.Min = min;
  axis.Max = max;
  axis.UpdateLayout();
  axis.UpdateScale();
  return true;
}

bool WidenToLiveValue(double v, tMeasSignal& signal) {
  if (std::isnan(v)) return false;
  if (!signal.HasValueRange()) {
    signal.Minimum = signal.Maximum = v;
    return true;
  }
  if (v >= signal.Minimum && v <= signal.Maximum) return false;
  signal.Minimum = std::min(signal.Minimum, v);
  signal.Maximum = std::max(signal.Maximum, v);
  return true;
}

void ApplyRecordedRange(const tMeasSignal& signal, chart::TQvChartAxis& axis, double recorded_end) {
  const bool known = signal.HasValueRange() && signal.Maximum > signal.Minimum;
  axis.Min = known ? signal.Minimum : 0;
  axis.Max = known ? signal.Maximum : recorded_end > 0 ? recorded_end : 1;
  axis.UpdateLayout();
  axis.UpdateScale();
}

bool TransferScalingToDevice(const tMeasurement& measurement, tDevice& device) {
  bool changed = false;
  for (uint32_t i = 0; i < measurement.Signals.size(); ++i) {
    const tMeasSignal& s = measurement.Signals[i];
    if (s.Kind != 4) continue;
    auto* input = dynamic_cast<tAnalogIn*>(device.FindInput(tSimpleString(s.Name.c_str())));
    if (input == nullptr) continue;
    if (input->ScalePhys0 == s.ScalePoints[0] && input->ScaleRaw0 == s.ScalePoints[1] &&
        input->ScalePhys1 == s.ScalePoints[2] && input->ScaleRaw1 == s.ScalePoints[3]) {
      continue;
    }
    input->SetCharacteristic(s.ScalePoints[0], s.ScalePoints[1], s.ScalePoints[2], s.ScalePoints[3]);
    changed = true;
  }
  if (changed) device.SetModified();
  return changed;
}

}  // namespace qv::chartwin
