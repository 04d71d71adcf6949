#include "model/calc/calc_demux.h"

#include <climits>
#include <span>

#include "model/files/disk_space.h"
#include "model/files/temporary_file.h"
#include "model/measurement/double_sample.h"
#include "platform/byte_order.h"

namespace qv {

bool OpenSampleData(tBinaryFile& file, const tMeasurement& measurement) {
  if (!file.OpenRead(measurement.Data.DataFile())) return false;
  // The file's seek takes signed 32-bit distances.
  uint32_t offset = measurement.Data.DataOffset;
  int origin = 0;
  while (offset > INT32_MAX) {
    file.Seek(INT32_MAX, origin);
    origin = 1;
    offset -= INT32_MAX;
  }
  file.Seek(static_cast<int32_t>(offset), origin);
  return file.Ok();
}

std::vector<tDempxSignal> AcceptDempxSignals(const tMeasurement& source, const std::vector<tCalcDempxRule>& rules) {
  std::vector<tDempxSignal> accepted;
  if (source.Signals.empty()) return accepted;
  const tMeasSignal& first = source.Signals[0];
  if (first.DataType != SampleType::Counter || first.SampleSize != 0) return accepted;
  for (const tCalcDempxRule& rule : rules) {
    const tMeasSignal* found = nullptr;
    bool name_taken = false;
    for (const tMeasSignal& signal : source.Signals) {
      if (signal.Name == rule.source_name) found = &signal;
      if (signal.Name == rule.new_name) name_taken = true;
    }
    if (!found || name_taken || found->DataType != SampleType::U16 || found->SampleSize != 2) continue;
    // The bytes are read at the first signal of the name (the type is checked on the last, which
    // lies at or behind it, so the two bytes always lie inside a record).
    uint32_t offset = 0;
    for (const tMeasSignal& signal : source.Signals) {
      if (signal.Name == rule.source_name) break;
      offset += signal.SampleSize;
    }
    tDempxSignal signal;
    signal.NewName = rule.new_name;
    signal.SourceName = rule.source_name;
    signal.Position = rule.position;
    signal.Source = found;
    signal.Offset = offset;
    accepted.push_back(std::move(signal));
  }
  return accepted;
}

std::unique_ptr<tMeasurement> DemultiplexMeasurement(const tMeasurement& source,
                                                     const std::vector<tDempxSignal>& signals,
                                                     uint32_t cycle_size) {
  if (cycle_size <= 1 || signals.empty() || source.Signals.empty()) return nullptr;
  const uint32_t rules = static_cast<uint32_t>(signals.size());

  auto result = std::make_unique<tMeasurement>();
  result->CopyHeader(source);
  const uint32_t cycles = source.SampleCount / cycle_size;
  result->MemorySampleCount = source.MemorySampleCount / cycle_size;
  result->SampleCount = cycles;
  result->SampleInterval.Set(-6, source.SampleInterval.Get(-6) * cycle_size);
  result->Signals.SetSize(size_t{rules} + 1);
  tMeasSignal& counter = result->Signals[0];
  counter = source.Signals[0];
  counter.ScalePoints[2] *= cycle_size;
  counter.ScalePoints2[2] *= cycle_size;
  counter.Number = 0;
  for (uint32_t k = 0; k < rules; ++k) {
    tMeasSignal& signal = result->Signals[k + 1];
    signal = *signals[k].Source;
    signal.Name = signals[k].NewName;
    signal.Number = k + 1;
  }

  const uint32_t out_size = 2 * rules;
  const uint64_t bytes = uint64_t{out_size} * cycles;
  tTemporaryFile output;
  // A data file beyond 32-bit sizes cannot be described; like a declined disk, the run then goes on
  // with the source.
  if (bytes > UINT32_MAX || output.GetName().empty()) return nullptr;
  if (!CheckDiskSpace(output.GetName(), static_cast<uint32_t>(bytes))) return nullptr;
  if (!output.Create()) return nullptr;

  tBinaryFile input;
  const bool opened = OpenSampleData(input, source);
  tDoubleSample layout;
  layout.SetLayout(std::span<const tMeasSignal>(source.Signals.begin(), source.Signals.end()),
                   source.IgnoreCalibration);
  unsigned char* const record = layout.Record.get();
  const uint32_t record_size = layout.RecordSize;
  std::vector<unsigned char> out(out_size, 0);

  // A record that cannot be read ends the data at the last whole cycle: repeating a stale record
  // would put values into the result that the source never held.
  uint32_t done = 0;
  bool reading = opened;
  while (reading && done < cycles) {
    for (uint32_t i = 0; i < cycle_size; ++i) {
      if (!input.Read(record, record_size)) {
        reading = false;
        break;
      }
      for (uint32_t k = 0; k < rules; ++k) {
        const tDempxSignal& rule = signals[k];
        const uint16_t sample = LoadLE16(record + rule.Offset);
        if (static_cast<int64_t>(sample & rule.ChannelMask) == rule.Position)
          StoreLE16(out.data() + 2 * k, static_cast<uint16_t>(sample & rule.ValueMask));
      }
    }
    if (!reading) break;
    output.Write(out.data(), out_size);
    ++done;
  }
  input.Close();
  // A data file that could not be written whole is no de-multiplexed measurement.
  if (!output.Close()) return nullptr;

  result->SampleCount = done;
  result->Data.DataOffset = 0;
  result->Data.DataSize = out_size * done;
  result->Data.DataFileName = output.GetName();
  result->Data.OwnsDataFile = true;
  output.SetKeep(true);
  CompactTimeStamps(result->TimeStamps, cycle_size);
  return result;
}

void CompactTimeStamps(tMeasTimeStampVector& stamps, uint32_t cycle_size) {
  if (stamps.empty() || cycle_size == 0) return;
  std::vector<tMeasTimeStamp> kept;
  kept.reserve(stamps.size());
  for (const tMeasTimeStamp& stamp : stamps) {
    const uint32_t index = stamp.SampleIndex / cycle_size;
    if (!kept.empty() && kept.back().SampleIndex == index) continue;
    kept.push_back({index, stamp.Time});
  }
  stamps.SetSize(kept.size());
  std::copy(kept.begin(), kept.end(), stamps.begin());
}

}  // namespace qv
