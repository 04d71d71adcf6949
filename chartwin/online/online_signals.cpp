/*
 * Fills a measurement's signals in place, with signal 0 as the time axis and the others taken from
 * the device's inputs. Each input is looked up by the signal's "Signal" property; scaling, units
 * and range come from it, and the calibration table is applied on top. The time signal's name is
 * settled last, because it must differ from names the loop may just have assigned.
 */
#include "chartwin/online/online_signals.h"

#include <algorithm>
#include <string>

#include "platform/c_numbers.h"

namespace qv::chartwin {

namespace {

// One above the largest byte value, so it equals no channel number of the table; narrowed to a
// byte it would become 0.
constexpr uint32_t kNotRecordable = 0x100;
constexpr uint32_t kTimeKind = 1;
constexpr uint32_t kAnalogKind = 4;

// A property that holds anything but text reads as empty, which the callers treat as not set.
std::string Property(const tMeasSignal& signal, const char* key) {
  const tVariant& value = FindVariant(signal.Properties, tVariant(key));
  return value.kind == tVariant::kText ? value.text : std::string();
}

std::string Text(const tSimpleString& s) { return std::string(s.text(), s.length()); }

// Mode indexes the table only after the check against 4: mode 2 gives 7, while mode 4 or a failed
// cast gives 0.
uint32_t KindOf(const tInput& input) {
  if (input.TypeCode == InputType::Analog || input.TypeCode == InputType::MpxAnalog) return kAnalogKind;
  if (input.TypeCode == InputType::Digital) {
    static constexpr uint32_t kByMode[4] = {2, 5, 7, 6};
    const auto* digital = dynamic_cast<const tDigitalIn*>(&input);
    return digital != nullptr && digital->Mode < 4 ? kByMode[digital->Mode] : 0;
  }
  return 0;
}

}  // namespace

std::vector<uint8_t> BuildOnlineSignals(tMeasurement& m, tDevice& device, const std::vector<ChannelCalibration>& table,
                                        double period_s, uint32_t time_channel) {
  const size_t n = m.Signals.size();
  std::vector<uint8_t> online(n, 0);
  if (n == 0) return online;
  tMeasSignal& time = m.Signals[0];
  time.Name = Property(time, "Name");
  // Scale points run physical, raw, physical, raw. The second pair says that raw count 1 is one
  // period, such as 0.02 s; the first pair is left as it was.
  time.ScalePoints[2] = period_s;
  time.ScalePoints[3] = 1.0;
  time.ScalePoints2[2] = period_s;
  time.ScalePoints2[3] = 1.0;
  time.Unit = time.Unit2 = "s";
  time.Range[0] = 0;
  // The span of a thousand periods: 0.02 s gives 20 s.
  time.Range[1] = period_s * 1000;
  time.Channel = time_channel;
  time.DataType = SampleType::Counter;
  time.SampleSize = 0;
  time.Kind = kTimeKind;
  // Until samples arrive the time axis shows the first second, the right way up; it then follows
  // the newest sample.
  if (!time.HasValueRange()) {
    time.Minimum = 0;
    time.Maximum = 1;
  }
  online[0] = 1;
  for (size_t i = 1; i < n; ++i) {
    tMeasSignal& s = m.Signals[i];
    const std::string input_name = Property(s, "Signal");
    tInput* input = input_name.empty() ? nullptr : device.FindInput(tSimpleString(input_name.c_str()));
    // The signal keeps its old name, which still counts when the time signal's name is chosen.
    if (input == nullptr) continue;
    const std::string name = Property(s, "Name");
    s.Name = name.empty() ? input_name : name;
    s.ScalePoints[0] = input->ScalePhys0;
    s.ScalePoints[1] = input->ScaleRaw0;
    s.ScalePoints[2] = input->ScalePhys1;
    s.ScalePoints[3] = input->ScaleRaw1;
    s.Unit = Text(input->Unit);
    s.ScalePoints2[0] = input->RefValue0;
    s.ScalePoints2[1] = input->RefRaw0;
    s.ScalePoints2[2] = input->RefValue1;
    s.ScalePoints2[3] = input->RefRaw1;
    s.Unit2 = Text(input->RefUnit);
    s.Range[0] = input->Range0;
    s.Range[1] = input->Range100;
    // Until values arrive (or without a connection) the signal spans the input's working range, so
    // that its axis shows that range; the values seen widen it.
    if (!s.HasValueRange() && input->Range0 < input->Range100) {
      s.Minimum = input->Range0;
      s.Maximum = input->Range100;
    }
    s.Channel = input->Used != 0 ? input->Channel : kNotRecordable;
    // Reset first, so that a channel without a record does not keep the calibration of an earlier
    // connection.
    s.Factor = 1.0;
    s.Offset = 0.0;
    s.DataType = SampleType::U16;
    s.SampleSize = 2;
    s.Kind = KindOf(*input);
    // The logger's calibration of the channel; a multiplexed input is calibrated on its main input.
    uint32_t channel = input->Channel;
    if (const tAnalogIn* base = device.FindMpxBaseInput(input)) channel = base->Channel;
    const auto record = std::find_if(table.begin(), table.end(), [channel](const ChannelCalibration& c) {
      // Only the low byte is compared, as the table stores channels in one byte: 0x102 finds
      // record 2. The first matching record wins.
      return c.channel == static_cast<uint8_t>(channel & 0xFF);
    });
    if (record != table.end()) {
      s.Factor = record->factor;
      s.Offset = record->offset;
    }
  }
  // The time signal needs a name of its own.
  if (time.Name.empty()) {
    auto taken = [&m](const std::string& candidate) {
      for (size_t i = 1; i < m.Signals.size(); ++i) {
        if (m.Signals[i].Name == candidate) return true;
      }
      return false;
    };
    // Tries "t", then "t2", "t3" and so on; the signals are finite, so a free name turns up.
    std::string candidate = "t";
    for (int k = 2; taken(candidate); ++k) candidate = "t" + std::to_string(k);
    time.Name = candidate;
  }
  return online;
}

}  // namespace qv::chartwin
