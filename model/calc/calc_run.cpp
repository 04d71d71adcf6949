#include "model/calc/calc_run.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "model/calc/calc_demux.h"
#include "model/calc/calc_progress.h"
#include "model/calc/calc_rules.h"
#include "model/files/disk_space.h"
#include "model/files/temporary_file.h"
#include "model/measurement/double_sample.h"
#include "model/settings/settings.h"
#include "platform/byte_order.h"
#include "platform/file_io.h"

namespace qv {
namespace {

// The stored records of a measurement, read from its data file a block at a time: by the record
// callback (any record, mostly in order) and by the storing pass (front to back).
class tStoredRecords {
 public:
  tStoredRecords() = default;
  ~tStoredRecords() {
    if (fd_ >= 0) CloseFile(fd_);
  }
  tStoredRecords(const tStoredRecords&) = delete;
  tStoredRecords& operator=(const tStoredRecords&) = delete;

  // Opens the file the measurement's samples are read from, for records of record_size bytes.
  bool Open(const tMeasurement& measurement, uint32_t record_size) {
    fd_ = OpenFile(measurement.Data.DataFile().c_str(), O_RDONLY | O_CLOEXEC);
    offset_ = measurement.Data.DataOffset;
    size_ = record_size;
    block_records_ = std::max<uint32_t>(kBlockBytes / record_size, 1);
    block_.reset(new (std::nothrow) unsigned char[size_t{block_records_} * record_size]);
    return fd_ >= 0 && block_;
  }
  // Of the first `records` records, how many lie whole in the file.
  uint32_t Whole(uint32_t records) const {
    struct stat st;
    if (::fstat(fd_, &st) != 0 || uint64_t(st.st_size) <= offset_) return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(records, (uint64_t(st.st_size) - offset_) / size_));
  }
  // Record n's bytes, valid until the next call; null when it cannot be read.
  const unsigned char* Record(uint32_t n) {
    if (n - first_ < loaded_) return block_.get() + size_t{n - first_} * size_;
    first_ = n;
    const IoCount read = ReadAllAt(fd_, block_.get(), size_t{block_records_} * size_, offset_ + uint64_t{n} * size_);
    loaded_ = read.ok ? static_cast<uint32_t>(read.bytes / size_) : 0;
    return loaded_ != 0 ? block_.get() : nullptr;
  }

 private:
  static constexpr uint32_t kBlockBytes = 1048576;
  int fd_ = -1;
  uint64_t offset_ = 0;
  uint32_t size_ = 1;
  uint32_t block_records_ = 1;
  std::unique_ptr<unsigned char[]> block_;
  uint32_t first_ = 0;
  uint32_t loaded_ = 0;
};

// What the record callback needs while modules run: the context whose record buffer it fills and
// the cache file seen through its window. Modules call back without an argument, so there is one
// instance for the program, and one run at a time.
struct TCGS_class {
  tCalcContext* context = nullptr;
  tInOutBinaryFile cache;
  uint32_t record_size = 0;
  uint32_t record_count = 0;
  // When the run holds the new signals' values in memory instead of the cache file: the stored
  // source records and the sample that decodes them, and the new values, one column of records per
  // new signal, of which the first `computed` columns and `filled` records of the next one are
  // stored (the rest reads as 0.0, as in a cache record not yet written).
  tStoredRecords* stored = nullptr;
  tDoubleSample* sample = nullptr;
  const double* new_values = nullptr;
  uint32_t records = 0;
  uint32_t source_count = 0;
  uint32_t computed = 0;
  uint32_t filled = 0;
};

TCGS_class TCGS;

// Points the callback at a run for the run's life and closes the cache window at its end, on every
// path.
class tCalcRecordScope {
 public:
  tCalcRecordScope(tCalcContext& context, uint32_t record_size, uint32_t record_count) {
    TCGS.context = &context;
    TCGS.record_size = record_size;
    TCGS.record_count = record_count;
  }
  ~tCalcRecordScope() {
    TCGS.cache.Close();
    TCGS.context = nullptr;
    TCGS.record_size = 0;
    TCGS.record_count = 0;
    TCGS.stored = nullptr;
    TCGS.sample = nullptr;
    TCGS.new_values = nullptr;
    TCGS.records = 0;
    TCGS.source_count = 0;
    TCGS.computed = 0;
    TCGS.filled = 0;
  }
  tCalcRecordScope(const tCalcRecordScope&) = delete;
  tCalcRecordScope& operator=(const tCalcRecordScope&) = delete;
};

tCalcAddMeasurement& AddMeasurementOperation() {
  static tCalcAddMeasurement add;
  return add;
}

TreeNode* AddMeasurementNode(Document& document) {
  try {
    const tCalcAddMeasurement& add = AddMeasurementOperation();
    return add ? add(document, 0) : document.AddMeasurement(0);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// A text field of a module record, which the module may have left without its closing NUL.
template <size_t N>
std::string Text(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// The stored signal of a new signal, from the record its module left.
tMeasSignal NewSignal(const tCalcSignalInfo& info) {
  tMeasSignal signal;
  signal.Clear();
  signal.Name = Text(info.Name);
  signal.Unit = Text(info.Unit);
  signal.Unit2 = Text(info.Unit2);
  signal.DataType = info.DataType;
  signal.SampleSize = info.SampleSize;
  signal.Flags = info.Flags;
  signal.Kind = info.Kind;
  signal.Minimum = info.Minimum;
  signal.Maximum = info.Maximum;
  double factor = info.ScaleFactor;
  double offset = info.ScaleOffset;
  // A factor of 0 asks for the stored type's range to be fitted to the values.
  if (factor == 0.0) GetTypeScaling(info.DataType, info.Minimum, info.Maximum, factor, offset);
  double factor2 = info.ScaleFactor2;
  double offset2 = info.ScaleOffset2;
  if (factor2 == 0.0) {
    factor2 = 1.0;
    offset2 = 0.0;
  }
  double low = info.RangeLow;
  double high = info.RangeHigh;
  if (low == high) {
    low = info.Minimum;
    high = info.Maximum;
    if (low == high) high = low + 1.0;
  }
  signal.ScalePoints[0] = offset;
  signal.ScalePoints[1] = 0.0;
  signal.ScalePoints[2] = factor + offset;
  signal.ScalePoints[3] = 1.0;
  signal.ScalePoints2[0] = offset2;
  signal.ScalePoints2[1] = 0.0;
  signal.ScalePoints2[2] = factor2 + offset2;
  signal.ScalePoints2[3] = 1.0;
  signal.Range[0] = low;
  signal.Range[1] = high;
  return signal;
}

std::span<const tMeasSignal> SignalsOf(const tMeasurement& measurement) {
  return {measurement.Signals.begin(), measurement.Signals.end()};
}

// The course of a new signal's values: its range and whether they never fall or never rise.
struct tValueCourse {
  double minimum = 1e300;
  double maximum = -1e300;
  double last_rising = -1e300;
  double last_falling = 1e300;
  bool rising = true;
  bool falling = true;

  void Add(double v) {
    if (v < minimum) minimum = v;
    if (v > maximum) maximum = v;
    if (!(v < last_rising)) {
      last_rising = v;
    } else {
      rising = false;
    }
    if (!(v > last_falling)) {
      last_falling = v;
    } else {
      falling = false;
    }
  }
  uint32_t Flags() const {
    return (rising ? tMeasSignal::kNeverDecreasing | 1u : 0u) | (falling ? tMeasSignal::kNeverIncreasing | 1u : 0u);
  }
};

}  // namespace

uint32_t CalcWindowRecords(int32_t cache_size_setting, uint32_t record_size, uint32_t sample_count) {
  uint32_t mib = static_cast<uint32_t>(cache_size_setting);
  if (mib == 0) mib = kCalcCacheSizeForZero;
  if (mib > kCalcCacheSizeMax) mib = kCalcCacheSizeMax;
  if (record_size == 0) return 1;
  const uint64_t records = std::min<uint64_t>((uint64_t{mib} << 20) / record_size, sample_count);
  return static_cast<uint32_t>(std::max<uint64_t>(records, 1));
}

tCalcAddMeasurement SetCalcAddMeasurement(tCalcAddMeasurement add) {
  return std::exchange(AddMeasurementOperation(), std::move(add));
}

uint32_t GetCalcRecord(uint32_t n) {
  if (!TCGS.context || n >= TCGS.record_count || TCGS.record_size == 0) return 0;
  if (TCGS.stored) {
    // The record as the cache would hold it: the source values decoded from the stored record, then
    // the new signals' values (0.0 where not yet computed).
    const unsigned char* stored = TCGS.stored->Record(n);
    if (!stored) return 0;
    tDoubleSample& sample = *TCGS.sample;
    std::memcpy(sample.Record.get(), stored, sample.RecordSize);
    sample.SampleNumber = n;
    sample.Decode();
    double* buffer = TCGS.context->RecordBuffer;
    std::copy(sample.Values.get(), sample.Values.get() + TCGS.source_count, buffer);
    const uint32_t new_count = TCGS.record_size / 8 - TCGS.source_count;
    for (uint32_t k = 0; k < new_count; ++k) {
      const bool stored_value = k < TCGS.computed || (k == TCGS.computed && n < TCGS.filled);
      buffer[TCGS.source_count + k] = stored_value ? TCGS.new_values[size_t{k} * TCGS.records + n] : 0.0;
    }
    return 1;
  }
  const uint8_t* record = TCGS.cache.Map(n * TCGS.record_size, TCGS.record_size);
  if (!record) return 0;
  double* buffer = TCGS.context->RecordBuffer;
  for (uint32_t i = 0; i < TCGS.record_size / 8; ++i) buffer[i] = LoadLEDouble(record + 8 * i);
  return 1;
}

int32_t CalculateMeasurement(Document& document, const std::string& rule_file, tMeasurementNode* source_node) {
  if (!source_node) return kCalcErrorNoSource;
  std::unique_ptr<tCalcProgress> progress = CreateCalcProgress();

  // A file that cannot be read, or has no "Include", keeps no signal: the run ends with error 9.
  tCalcRuleFile rules;
  rules.Read(rule_file);

  // De-multiplexing: when it makes a measurement, that one is the source from here on.
  const tMeasurement* source = source_node;
  std::unique_ptr<tMeasurement> demultiplexed;
  const uint32_t cycle_size = static_cast<uint32_t>(rules.mpx_cycle_size);
  if (cycle_size > 1) {
    const std::vector<tDempxSignal> signals = AcceptDempxSignals(*source, rules.dempx_rules);
    if (!signals.empty()) demultiplexed = DemultiplexMeasurement(*source, signals, cycle_size);
    if (demultiplexed) source = demultiplexed.get();
  }
  progress->DemultiplexDone();

  // The module context, the header and the modules.
  std::vector<tCalcModuleRule> module_rules;
  module_rules.reserve(rules.def_rules.size());
  for (const tCalcDefRule& rule : rules.def_rules) {
    tCalcModuleRule expanded{rule.name, rule.module, {}};
    for (const std::string& parameter : rule.parameters)
      expanded.parameters.push_back(ExpandRuleParameter(document.Properties, parameter));
    module_rules.push_back(std::move(expanded));
  }
  tCalcModuleHost host(*source, module_rules, GetDirectory("Calc"), GetDirectory("CalcBin"), &GetCalcRecord);
  const uint32_t source_count = host.source_count();
  const uint32_t rule_count = host.rule_count();
  const uint64_t record_size64 = (uint64_t{source_count} + rule_count) * 8;
  const uint32_t record_size = record_size64 > UINT32_MAX ? 0 : static_cast<uint32_t>(record_size64);
  tCalcRecordScope record_scope(host.context(), record_size, source->SampleCount);
  int32_t error = host.LoadModules();

  // Conversion pass: every stored record decoded into a cache record, the new signals' values 0.
  // After an error the passes have nothing left to prepare: no measurement will be added.
  progress->ConversionStarted();
  tDoubleSample input_sample;
  input_sample.SetLayout(SignalsOf(*source), source->IgnoreCalibration);
  const uint32_t stored_input_size = input_sample.RecordSize;
  uint32_t records = stored_input_size == 0 ? 0 : source->Data.DataSize / stored_input_size;
  bool shortened = false;
  // When the new signals' values fit into the memory the cache setting allows, the run keeps them
  // in memory and reads the stored records from the measurement's file as it needs them: the cache
  // records are then made on demand (for the record callback), each module writes its values
  // straight into its column, and the storing pass decodes and encodes each record in one go, with
  // no cache file written and read back. Questions, chunks and results are those of the cache file.
  const int32_t cache_setting =
      record_size == 0 ? 0 : ReadSettingInteger(kCalcCacheSizeKey, "", kCalcCacheSizeName, kCalcCacheSizeDefault);
  bool in_memory = false;
  // Zeroed by the system as it hands the memory over: the columns read as 0.0 before their module
  // writes them, with no pass that zeroes them first.
  std::unique_ptr<double[], decltype(&std::free)> new_values(nullptr, &std::free);
  tStoredRecords stored;
  if (error == 0 && record_size != 0 && stored_input_size != 0 && records != 0) {
    uint64_t budget_mib = static_cast<uint32_t>(cache_setting);
    if (budget_mib == 0) budget_mib = kCalcCacheSizeForZero;
    budget_mib = std::min<uint64_t>(budget_mib, kCalcCacheSizeMax);
    const uint64_t new_count = uint64_t{records} * rule_count;
    if (new_count * 8 <= (budget_mib << 20)) {
      new_values.reset(static_cast<double*>(std::calloc(std::max<uint64_t>(new_count, 1), sizeof(double))));
      in_memory = new_values != nullptr;
    }
  }
  tTemporaryFile cache;
  if (error == 0 && record_size64 != 0) {
    if (record_size64 * records > UINT32_MAX || cache.GetName().empty()) {
      error = kCalcErrorCacheFile;
    } else if (!CheckDiskSpace(cache.GetName(), static_cast<uint32_t>(record_size64 * records))) {
      error = kCalcErrorDiskSpace;
    } else if (!cache.Create()) {
      error = kCalcErrorCacheFile;
    } else {
      uint32_t converted = 0;
      if (in_memory) {
        // The records the file holds whole; the run goes on with those.
        if (stored.Open(*source, stored_input_size)) converted = stored.Whole(records);
      } else {
        tBinaryFile input;
        const bool opened = OpenSampleData(input, *source);
        std::vector<unsigned char> row(record_size, 0);
        const double* values = input_sample.Values.get();
        unsigned char* const record = input_sample.Record.get();
        // A record that cannot be read ends the data: the run goes on with the records before it
        // rather than with a stale record repeated into the result.
        while (opened && converted < records && input.Read(record, stored_input_size)) {
          input_sample.SampleNumber = converted;
          input_sample.Decode();
          for (uint32_t i = 0; i < source_count; ++i) StoreLEDouble(row.data() + 8 * i, values[i]);
          cache.Write(row.data(), record_size);
          ++converted;
        }
        input.Close();
      }
      if (!cache.Close()) error = kCalcErrorDiskSpace;
      if (converted < records) {
        records = converted;
        shortened = true;
        host.header()->SampleCount = std::min(host.header()->SampleCount, records);
      }
    }
  }
  TCGS.record_count = std::min(source->SampleCount, records);
  if (in_memory && error == 0) {
    TCGS.stored = &stored;
    TCGS.sample = &input_sample;
    TCGS.new_values = new_values.get();
    TCGS.records = records;
    TCGS.source_count = source_count;
  }

  // The cache window and the value buffer.
  uint32_t window_records = 0;
  std::unique_ptr<double[]> values;
  if (error == 0 && record_size != 0) {
    window_records = std::min(CalcWindowRecords(cache_setting, record_size, source->SampleCount), std::max(records, 1u));
    if (!in_memory) {
      values.reset(new (std::nothrow) double[window_records]);
      if (!values || !TCGS.cache.Open(cache.GetName()) || !TCGS.cache.LoadWindow(0, window_records * record_size))
        error = kCalcErrorCacheFile;
    }
  }

  // Module pass: each rule's module computes its signal chunk by chunk into its cache column.
  progress->ModulePassStarted();
  host.header()->SignalCount = source_count;
  for (uint32_t k = 0; k < rule_count && error == 0; ++k) {
    progress->RuleStarted(k + 1, rule_count);
    host.SelectModule(k);
    tValueCourse course;
    if (in_memory) {
      // The module writes into its column: the part of one window that a chunk covers is the value
      // buffer, which the first chunk finds cleared and every later one holding the chunk before.
      double* const column = new_values.get() + size_t{k} * records;
      TCGS.computed = k;
      TCGS.filled = 0;
      for (uint32_t first = 0; first < records;) {
        const uint32_t chunk = std::min(records - first, window_records);
        double* const buffer = column + first;
        if (first != 0) std::memcpy(buffer, buffer - window_records, size_t{chunk} * sizeof(double));
        error = host.CallArray(k, first, chunk, buffer);
        if (error != 0) break;
        for (uint32_t i = 0; i < chunk; ++i) course.Add(buffer[i]);
        first += chunk;
        TCGS.filled = first;
      }
    } else {
      std::fill(values.get(), values.get() + window_records, 0.0);
      const uint32_t column_offset = 8 * (source_count + k);
      for (uint32_t first = 0; first < records;) {
        const uint32_t chunk = std::min(records - first, window_records);
        error = host.CallArray(k, first, chunk, values.get());
        if (error != 0) break;
        uint8_t* mapped = TCGS.cache.Map(first * record_size, chunk * record_size);
        if (!mapped) {
          error = kCalcErrorCacheFile;
          break;
        }
        for (uint32_t i = 0; i < chunk; ++i) {
          const double v = values[i];
          StoreLEDouble(mapped + size_t{i} * record_size + column_offset, v);
          course.Add(v);
        }
        TCGS.cache.MarkWindowChanged();
        first += chunk;
      }
    }
    tCalcSignalInfo& info = host.signal(source_count + k);
    info.Minimum = course.minimum;
    info.Maximum = course.maximum;
    info.Flags = course.Flags();
    if (error == 0) host.header()->SignalCount = source_count + k + 1;
  }
  host.UnloadModules();
  if (TCGS.cache.IsOpen() && !TCGS.cache.Close() && error == 0) error = kCalcErrorDiskSpace;
  values.reset();

  // The kept signals: copies of source signals, or stored forms of new ones.
  std::vector<std::string> source_names;
  source_names.reserve(source_count);
  for (const tMeasSignal& signal : source->Signals) source_names.push_back(signal.Name);
  std::vector<std::string> new_names;
  new_names.reserve(rule_count);
  for (const tCalcModuleRule& rule : module_rules) new_names.push_back(rule.name.substr(0, tCalcRuleFile::kMaxNameLength));
  const std::vector<tCalcOutputColumn> columns = ResolveCalcOutputColumns(
      BuildCalcOutputNames(rules.include, rules.exclude, source_names, new_names), source_names, new_names);
  std::vector<tMeasSignal> outputs;
  outputs.reserve(columns.size());
  for (const tCalcOutputColumn& column : columns)
    outputs.push_back(column.is_new ? NewSignal(host.signal(column.column)) : source->Signals[column.index]);

  // Storing pass: the kept columns of every cache record encoded into a stored record.
  progress->StoringStarted();
  tDoubleSample output_sample;
  output_sample.SetLayout(outputs, source->IgnoreCalibration);
  const uint32_t stored_output_size = output_sample.RecordSize;
  const uint64_t output_bytes = uint64_t{stored_output_size} * records;
  tTemporaryFile output;
  if (error == 0 && stored_output_size == 0) {
    error = kCalcErrorNoData;
  } else if (error == 0) {
    if (output_bytes > UINT32_MAX || output.GetName().empty()) {
      error = kCalcErrorCacheFile;
    } else if (!CheckDiskSpace(output.GetName(), static_cast<uint32_t>(output_bytes))) {
      error = kCalcErrorDiskSpace;
    } else if (!output.Create()) {
      error = kCalcErrorCacheFile;
    } else if (in_memory) {
      // Each stored record decoded, its kept values and the new ones encoded into the output.
      const double* const decoded = input_sample.Values.get();
      double* const out_values = output_sample.Values.get();
      const unsigned char* const encoded = output_sample.Record.get();
      bool any_source = false;
      for (const tCalcOutputColumn& column : columns) any_source |= column.column < source_count;
      for (uint32_t r = 0; r < records && error == 0; ++r) {
        if (any_source) {
          const unsigned char* record = stored.Record(r);
          if (!record) {
            error = kCalcErrorCacheFile;
            break;
          }
          std::memcpy(input_sample.Record.get(), record, stored_input_size);
          input_sample.SampleNumber = r;
          input_sample.Decode();
        }
        for (size_t j = 0; j < columns.size(); ++j) {
          const uint32_t c = columns[j].column;
          out_values[j] = c < source_count ? decoded[c] : new_values[size_t{c - source_count} * records + r];
        }
        output_sample.Encode();
        output.Write(encoded, stored_output_size);
      }
      if (!output.Close() && error == 0) error = kCalcErrorDiskSpace;
    } else {
      tBinaryFile input;
      if (records > 0 && !input.OpenRead(cache.GetName())) error = kCalcErrorCacheFile;
      std::vector<unsigned char> row(record_size);
      double* const out_values = output_sample.Values.get();
      const unsigned char* const stored = output_sample.Record.get();
      for (uint32_t r = 0; r < records && error == 0; ++r) {
        if (!input.Read(row.data(), record_size)) {
          error = kCalcErrorCacheFile;
          break;
        }
        for (size_t j = 0; j < columns.size(); ++j) out_values[j] = LoadLEDouble(row.data() + 8 * size_t{columns[j].column});
        output_sample.Encode();
        output.Write(stored, stored_output_size);
      }
      input.Close();
      if (!output.Close() && error == 0) error = kCalcErrorDiskSpace;
    }
  }
  progress.reset();
  if (error != 0) return error;

  // The new measurement.
  TreeNode* node = AddMeasurementNode(document);
  auto* measurement = node ? dynamic_cast<tMeasurementNode*>(node->Data()) : nullptr;
  if (!measurement) return kCalcErrorNotAdded;
  measurement->CopyHeader(*source);
  if (shortened) measurement->SampleCount = std::min(measurement->SampleCount, records);
  if (!document.CreateMeasurementSignals(node, std::move(outputs))) {
    document.DeleteNode(node);
    return kCalcErrorNotAdded;
  }
  measurement->Data.DataOffset = 0;
  measurement->Data.DataSize = static_cast<uint32_t>(output_bytes);
  measurement->Data.SourceFileName.clear();
  measurement->Data.DataFileName = output.GetName();
  measurement->Data.OwnsDataFile = true;
  output.SetKeep(true);
  document.UpdateSubtreeCaptions(node);
  if (rules.has_comment) measurement->Comment = rules.comment;
  document.MarkModified();
  return 0;
}

}  // namespace qv
