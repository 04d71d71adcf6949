/*
 * Ties an online chart to the document and the device. A measurement is created for the chosen
 * input names, the names are read back from its signals, and it is taken out again with the
 * document's modified flag untouched. In between, live values shift axes and widen signal ranges,
 * ApplyRecordedRange sets an axis from those same ranges, and changed scalings go back to the
 * device's inputs. The functions keep no state of their own.
 */
#include "chartwin/online/online_live.h"

#include <algorithm>
#include <cmath>

#include "model/device/device_items.h"

namespace qv::chartwin {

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
    // A signal left out shifts the rest: with signal 2 of 3 marked, the second name returned
    // belongs to signal 3.
    if (signal.Channel == 0x100) continue;
    names.push_back(VariantToString(FindVariant(signal.Properties, tVariant("Signal"))));
  }
  return names;
}

void DropOnlineMeasurement(Document& document, TreeNode* node) {
  const uint8_t modified = document.Modified;
  document.DeleteItem(node, true);
  document.Modified = modified;
}

// Moves by whole steps, so the view jumps now and then instead of creeping with each value. Axis
// [0, 10] and v = 23 with half steps of 5: ceil(13 / 5) = 3 steps, giving [15, 25]; with whole
// steps it becomes [20, 30].
bool FollowLiveValue(double v, bool whole_span, chart::TQvChartAxis& axis) {
  double min = std::min(axis.Min, axis.Max), max = std::max(axis.Min, axis.Max);
  // Written as a negation so that NaN, for which both comparisons are false, leaves the axis
  // alone.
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
  // A range of a single value, as WidenToLiveValue sets for the first sample, has no width to show
  // and counts as unknown.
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
    // Equal scalings are skipped, so a transfer without differences does not mark the device
    // modified.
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
