#include "app/exchange/measurement_merge.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <vector>

#include "app/exchange/export_output_internal.h"
#include "app/exchange/export_writers.h"
#include "model/files/binary_file.h"
#include "model/files/temporary_file.h"
#include "model/measurement/double_sample.h"
#include "platform/desktop_text.h"

namespace qv::app {

namespace {

// Signals of this kind hold states, not a course: they are resampled stepwise.
constexpr uint32_t kKindStepwise = 5;
// Source files are read ahead in smaller buffers than the default, as there may be many of them.
constexpr uint32_t kSourceBufferSize = 262144;

std::string Describe(const tMeasurement& m, size_t index) {
  return "measurement " + std::to_string(index + 1) + " (\"" + m.Name + "\")";
}

double IntervalSeconds(const tMeasurement& m) { return m.SampleInterval.Get(0); }

// What the merge relies on, checked before anything is created.
std::string CheckMeasurement(const tMeasurement* m, size_t index) {
  if (!m) return "measurement " + std::to_string(index + 1) + " is missing";
  const double interval = IntervalSeconds(*m);
  if (!(std::isfinite(interval) && interval > 0.0)) return Describe(*m, index) + " has no sample interval";
  if (m->Signals.empty() || m->Signals[0].DataType != SampleType::Counter || m->Signals[0].SampleSize != 0)
    return Describe(*m, index) + " does not begin with a computed time signal";
  if (index != 0 && m->SampleCount == 0) return Describe(*m, index) + " has no samples";
  if (uint64_t{m->SampleCount} * m->RowSize() > m->Data.DataSize)
    return "the sample data of " + Describe(*m, index) + " hold fewer than its " + std::to_string(m->SampleCount) +
           " samples";
  return {};
}

// The sample records of one source, read front to back.
class SourceRecords {
 public:
  std::string Open(const tMeasurement& m, size_t index) {
    const std::string& name = m.Data.DataFile();
    if (m.Data.DataFileRewritten()) return "the sample data of " + Describe(m, index) + " cannot be read: " + m.Data.RewrittenReason();
    if (!file_.OpenRead(name) || !file_.SetBufferSize(kSourceBufferSize))
      return "the sample data of " + Describe(m, index) + " cannot be opened (\"" +
             TextFromDesktopName(DesktopName(name)) + "\")";
    file_.Seek(static_cast<int32_t>(m.Data.DataOffset), 0);
    if (!file_.Ok())
      return "the sample data of " + Describe(m, index) + " cannot be read (\"" +
             TextFromDesktopName(DesktopName(name)) + "\")";
    return {};
  }
  bool Read(void* record, uint32_t size) { return file_.Read(record, size); }

 private:
  tBinaryFile file_;
};

// A later measurement on the first one's time base: two decoded samples around the current output
// sample, interpolated between and encoded back into the measurement's own record layout.
class Resampler {
 public:
  Resampler(const tMeasurement& m, double first_interval)
      : m_(m), last_(m.SampleCount - 1) {
    sample_.SetLayout(std::span<const tMeasSignal>(m.Signals.begin(), m.Signals.end()), m.IgnoreCalibration);
    previous_.resize(sample_.ChannelCount);
    next_.resize(sample_.ChannelCount);
    const double interval = IntervalSeconds(m);
    ratio_ = first_interval / interval;
    // The last output sample that this measurement still covers.
    limit_ = std::trunc(interval * static_cast<double>(last_) / first_interval);
  }

  std::string Start(size_t index) {
    std::string error = records_.Open(m_, index);
    if (!error.empty()) return error;
    if (!ReadInto(previous_)) return ReadError(index);
    if (last_ == 0) {
      next_ = previous_;
    } else if (!ReadInto(next_)) {
      return ReadError(index);
    }
    return {};
  }

  // Puts output sample i into record (RecordSize bytes); false when a source read fails.
  bool Produce(uint32_t i, unsigned char* record) {
    const double position = static_cast<double>(i) * ratio_;
    const double whole = std::trunc(position);
    const double fraction = position - whole;
    // One record per step is enough while the first measurement has the shortest interval.
    while (whole > static_cast<double>(current_)) {
      ++current_;
      previous_.swap(next_);
      if (current_ < last_) {
        if (!ReadInto(next_)) return false;
      } else {
        next_ = previous_;
      }
    }
    double* values = sample_.Values.get();
    const bool covered = static_cast<double>(i) <= limit_;
    for (uint32_t j = sample_.ChannelCount - 1; j >= 1; --j) {
      double v = 0.0;
      if (covered) {
        if (m_.Signals[j].Kind == kKindStepwise) {
          v = fraction > 0.5 ? next_[j] : previous_[j];
        } else {
          v = (1.0 - fraction) * previous_[j] + fraction * next_[j];
        }
      }
      values[j] = v;
    }
    // Values outside a type's range leave the bytes of the record as they were.
    sample_.Encode();
    if (sample_.RecordSize != 0) std::memcpy(record, sample_.Record.get(), sample_.RecordSize);
    return true;
  }

  uint32_t RecordSize() const { return sample_.RecordSize; }

 private:
  bool ReadInto(std::vector<double>& values) {
    if (!records_.Read(sample_.Record.get(), sample_.RecordSize)) return false;
    sample_.Decode();
    std::copy(sample_.Values.get(), sample_.Values.get() + sample_.ChannelCount, values.begin());
    return true;
  }
  std::string ReadError(size_t index) const {
    return "the sample data of " + Describe(m_, index) + " cannot be read (\"" +
           TextFromDesktopName(DesktopName(m_.Data.DataFile())) + "\")";
  }

  const tMeasurement& m_;
  SourceRecords records_;
  tDoubleSample sample_;
  std::vector<double> previous_, next_;
  double ratio_ = 1.0;
  double limit_ = 0.0;
  uint64_t current_ = 0;
  uint64_t last_;
};

MergeResult Failure(std::string error) {
  MergeResult result;
  result.status = MergeResult::Status::Failed;
  result.error = std::move(error);
  return result;
}

// The merged header and signals: the first measurement's signals, then every later one's without
// its time signal.
std::unique_ptr<tMeasurement> MergedDescription(std::span<const tMeasurement* const> measurements) {
  auto merged = std::make_unique<tMeasurement>();
  merged->CopyHeader(*measurements[0]);
  size_t total = 0;
  for (size_t k = 0; k < measurements.size(); ++k) total += measurements[k]->Signals.size() - (k == 0 ? 0 : 1);
  merged->Signals.SetSize(total);
  size_t to = 0;
  for (size_t k = 0; k < measurements.size(); ++k) {
    const auto& signals = measurements[k]->Signals;
    for (size_t j = k == 0 ? 0 : 1; j < signals.size(); ++j, ++to) {
      merged->Signals[to] = signals[j];
      merged->Signals[to].Number = static_cast<uint32_t>(to);
    }
  }
  return merged;
}

MergeResult Merge(std::span<const tMeasurement* const> measurements) {
  for (size_t k = 0; k < measurements.size(); ++k) {
    std::string error = CheckMeasurement(measurements[k], k);
    if (!error.empty()) return Failure(std::move(error));
  }
  const tMeasurement& first = *measurements[0];
  std::unique_ptr<tMeasurement> merged = MergedDescription(measurements);
  const uint64_t record_size = merged->RowSize();
  const uint32_t first_size = static_cast<uint32_t>(first.RowSize());
  const uint32_t n = first.SampleCount;
  if (record_size * n > UINT32_MAX) return Failure("the merged sample data would exceed 4 GiB");

  const uint64_t count = measurements.size();
  detail::RecordProgress progress("analyzed", uint64_t{n} * count, count * 1024);

  SourceRecords first_records;
  std::string error = first_records.Open(first, 0);
  if (!error.empty()) return Failure(std::move(error));
  std::vector<std::unique_ptr<Resampler>> later;
  for (size_t k = 1; k < count; ++k) {
    later.push_back(std::make_unique<Resampler>(*measurements[k], IntervalSeconds(first)));
    error = later.back()->Start(k);
    if (!error.empty()) return Failure(std::move(error));
  }

  tTemporaryFile target;
  if (!target.Create()) return Failure("no temporary file can be created for the merged samples");
  std::vector<unsigned char> record(record_size);
  error = {};
  progress.Run([&] {
    for (uint32_t i = 0; i < n; ++i) {
      if (!progress.Step(i, uint64_t{i} * count)) break;
      if (!first_records.Read(record.data(), first_size)) {
        error = "the sample data of " + Describe(first, 0) + " cannot be read (\"" +
                TextFromDesktopName(DesktopName(first.Data.DataFile())) + "\")";
        return false;
      }
      size_t at = first_size;
      for (size_t k = 0; k < later.size(); ++k) {
        if (!later[k]->Produce(i, record.data() + at)) {
          error = "the sample data of " + Describe(*measurements[k + 1], k + 1) + " cannot be read (\"" +
                  TextFromDesktopName(DesktopName(measurements[k + 1]->Data.DataFile())) + "\")";
          return false;
        }
        at += later[k]->RecordSize();
      }
      if (!target.Write(record.data(), static_cast<uint32_t>(record_size))) break;
    }
    return true;
  });
  if (!error.empty()) return Failure(std::move(error));
  if (progress.Cancelled()) {
    MergeResult result;
    result.status = MergeResult::Status::Cancelled;
    return result;  // the temporary file goes with its object
  }
  if (!target.Close())
    return Failure("the merged samples cannot be written to \"" + TextFromDesktopName(DesktopName(target.GetName())) +
                   "\"");

  target.SetKeep(true);
  merged->Data.DataFileName = target.GetName();
  merged->Data.DataOffset = 0;
  merged->Data.DataSize = static_cast<uint32_t>(record_size * n);
  merged->Data.OwnsDataFile = true;
  MergeResult result;
  result.status = MergeResult::Status::Merged;
  result.measurement = std::move(merged);
  return result;
}

}  // namespace

MergeResult MergeMeasurementsChecked(std::span<const tMeasurement* const> measurements) {
  if (measurements.size() < 2) return {};
  try {
    return Merge(measurements);
  } catch (const std::exception&) {
    return Failure("there is not enough memory to merge the measurements");
  }
}

std::unique_ptr<tMeasurement> MergeMeasurements(const tMeasurement* const* measurements, int32_t count) {
  if (!measurements || count < 2) return nullptr;
  return MergeMeasurementsChecked(std::span<const tMeasurement* const>(measurements, static_cast<size_t>(count)))
      .measurement;
}

bool WriteMergedExportFile(std::span<const tMeasurement* const> measurements, const tMeasurement& alone,
                           const std::string& fileName, int32_t filterIndex, ExportedFile* exported) {
  MergeResult merge = MergeMeasurementsChecked(measurements);
  if (merge.status == MergeResult::Status::Failed) {
    // The merge says why: a source that cannot be read, measurements that do not fit together.
    if (exported) exported->failure = std::move(merge.error);
    return false;
  }
  // The user's confirmed Cancel ends the export: writing the first measurement alone instead would
  // take as long again and put a file the user did not ask for over the chosen one.
  if (merge.status == MergeResult::Status::Cancelled) {
    if (exported) exported->cancelled = true;
    return false;
  }
  if (merge.measurement) return WriteExportFile(merge.measurement.get(), fileName, filterIndex, exported);
  return WriteExportFile(&alone, fileName, filterIndex, exported);
}

}  // namespace qv::app
