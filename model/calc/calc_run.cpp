#include "model/calc/calc_run.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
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

// Where a run keeps its records while its modules compute: each record as the cache holds it, the
// source signals' values (64-bit floats) followed by the new signals' values, 0.0 where a module has
// not written yet. The run goes through the same passes with either store: conversion (the source's
// records made ready), module pass (each module's values chunk by chunk into its column, while the
// record callback reads whole records), storing pass (the kept columns of each record).
class tCalcRecordStore {
 public:
  virtual ~tCalcRecordStore() = default;

  // Makes the first `records` source records ready; returns how many of them it holds: a record that
  // cannot be read ends the data, and the run goes on with the records before it.
  virtual uint32_t Convert(uint32_t records) = 0;

  // Opens the module pass, chunks of at most window_records records; false when the store cannot.
  virtual bool OpenWindow(uint32_t window_records) = 0;
  // Record n into buffer; false when it cannot be read.
  virtual bool Load(uint32_t n, double* buffer) = 0;
  // Where module k computes the chunk of count records from first: the first chunk of a module finds
  // it cleared, every later one holding the chunk before (as a module's value buffer would).
  virtual double* ChunkBuffer(uint32_t k, uint32_t first, uint32_t count) = 0;
  // Takes in the chunk the module computed into ChunkBuffer; false when it cannot be kept.
  virtual bool KeepChunk(uint32_t k, uint32_t first, uint32_t count) = 0;
  // Ends the module pass (after the modules are unloaded); false when what they wrote is lost.
  virtual bool CloseWindow() = 0;

  // Opens the storing pass for records read front to back, each as the kept columns.
  virtual bool StartReading(std::span<const tCalcOutputColumn> columns) = 0;
  // The kept columns' values of record r into out; false when the record cannot be read.
  virtual bool ReadKept(uint32_t r, double* out) = 0;
};

// The records in a temporary cache file: the conversion writes every record, the modules work
// through a window of the file, and the storing pass reads it back.
class tCacheFileRecords final : public tCalcRecordStore {
 public:
  tCacheFileRecords(const tMeasurement& source, tDoubleSample& input, uint32_t source_count, uint32_t record_size,
                    tTemporaryFile& cache)
      : source_(source), input_(input), source_count_(source_count), record_size_(record_size), cache_(cache) {}

  uint32_t Convert(uint32_t records) override {
    tBinaryFile input;
    const bool opened = OpenSampleData(input, source_);
    std::vector<unsigned char> row(record_size_, 0);
    const double* values = input_.Values.get();
    unsigned char* const record = input_.Record.get();
    uint32_t converted = 0;
    while (opened && converted < records && input.Read(record, input_.RecordSize)) {
      input_.SampleNumber = converted;
      input_.Decode();
      for (uint32_t i = 0; i < source_count_; ++i) StoreLEDouble(row.data() + 8 * i, values[i]);
      cache_.Write(row.data(), record_size_);
      ++converted;
    }
    input.Close();
    return converted;
  }

  bool OpenWindow(uint32_t window_records) override {
    window_records_ = window_records;
    values_.reset(new (std::nothrow) double[window_records]);
    return values_ && window_.Open(cache_.GetName()) && window_.LoadWindow(0, window_records * record_size_);
  }
  bool Load(uint32_t n, double* buffer) override {
    const uint8_t* record = window_.Map(n * record_size_, record_size_);
    if (!record) return false;
    for (uint32_t i = 0; i < record_size_ / 8; ++i) buffer[i] = LoadLEDouble(record + 8 * i);
    return true;
  }
  double* ChunkBuffer(uint32_t, uint32_t first, uint32_t) override {
    if (first == 0) std::fill(values_.get(), values_.get() + window_records_, 0.0);
    return values_.get();
  }
  bool KeepChunk(uint32_t k, uint32_t first, uint32_t count) override {
    uint8_t* mapped = window_.Map(first * record_size_, count * record_size_);
    if (!mapped) return false;
    const uint32_t column_offset = 8 * (source_count_ + k);
    for (uint32_t i = 0; i < count; ++i) StoreLEDouble(mapped + size_t{i} * record_size_ + column_offset, values_[i]);
    window_.MarkWindowChanged();
    return true;
  }
  bool CloseWindow() override {
    values_.reset();
    return !window_.IsOpen() || window_.Close();
  }

  bool StartReading(std::span<const tCalcOutputColumn> columns) override {
    columns_ = columns;
    row_.resize(record_size_);
    return reader_.OpenRead(cache_.GetName());
  }
  bool ReadKept(uint32_t, double* out) override {
    if (!reader_.Read(row_.data(), record_size_)) return false;
    for (size_t j = 0; j < columns_.size(); ++j) out[j] = LoadLEDouble(row_.data() + 8 * size_t{columns_[j].column});
    return true;
  }

 private:
  const tMeasurement& source_;
  tDoubleSample& input_;
  const uint32_t source_count_;
  const uint32_t record_size_;
  tTemporaryFile& cache_;
  // The module pass: the window over the cache file and the modules' value buffer.
  tInOutBinaryFile window_;
  uint32_t window_records_ = 0;
  std::unique_ptr<double[]> values_;
  // The storing pass.
  tBinaryFile reader_;
  std::vector<unsigned char> row_;
  std::span<const tCalcOutputColumn> columns_;
};

// The records held in memory: the new signals' values, one column of records a new signal, and the
// stored source records read from the measurement's file as they are needed. No cache file is
// written and read back: a record is decoded when the callback or the storing pass asks for it.
class tMemoryRecords final : public tCalcRecordStore {
 public:
  // A store for records records of rule_count new values each; null when the memory is not there.
  static std::unique_ptr<tMemoryRecords> Make(const tMeasurement& source, tDoubleSample& input, uint32_t source_count,
                                              uint32_t rule_count, uint32_t records) {
    // Cleared: a column reads as 0.0 until its module writes it.
    std::unique_ptr<double[]> columns(new (std::nothrow) double[std::max<size_t>(size_t{records} * rule_count, 1)]());
    if (!columns) return nullptr;
    return std::unique_ptr<tMemoryRecords>(
        new tMemoryRecords(source, input, source_count, rule_count, records, std::move(columns)));
  }

  uint32_t Convert(uint32_t records) override {
    // The records the file holds whole.
    return stored_.Open(source_, input_.RecordSize) ? stored_.Whole(records) : 0;
  }

  bool OpenWindow(uint32_t window_records) override {
    window_records_ = window_records;
    return true;
  }
  bool Load(uint32_t n, double* buffer) override {
    if (!Decode(n)) return false;
    std::copy(input_.Values.get(), input_.Values.get() + source_count_, buffer);
    for (uint32_t k = 0; k < rule_count_; ++k) {
      const bool computed = k < computed_ || (k == computed_ && n < filled_);
      buffer[source_count_ + k] = computed ? columns_[size_t{k} * records_ + n] : 0.0;
    }
    return true;
  }
  double* ChunkBuffer(uint32_t k, uint32_t first, uint32_t count) override {
    // The module writes straight into its column.
    double* const buffer = columns_.get() + size_t{k} * records_ + first;
    if (first == 0) {
      computed_ = k;
      filled_ = 0;
    } else {
      std::memcpy(buffer, buffer - window_records_, size_t{count} * sizeof(double));
    }
    return buffer;
  }
  bool KeepChunk(uint32_t, uint32_t first, uint32_t count) override {
    filled_ = first + count;
    return true;
  }
  bool CloseWindow() override { return true; }

  bool StartReading(std::span<const tCalcOutputColumn> columns) override {
    columns_read_ = columns;
    any_source_ = false;
    for (const tCalcOutputColumn& column : columns) any_source_ |= column.column < source_count_;
    return true;
  }
  bool ReadKept(uint32_t r, double* out) override {
    if (any_source_ && !Decode(r)) return false;
    const double* const decoded = input_.Values.get();
    for (size_t j = 0; j < columns_read_.size(); ++j) {
      const uint32_t c = columns_read_[j].column;
      out[j] = c < source_count_ ? decoded[c] : columns_[size_t{c - source_count_} * records_ + r];
    }
    return true;
  }

 private:
  tMemoryRecords(const tMeasurement& source, tDoubleSample& input, uint32_t source_count, uint32_t rule_count,
                 uint32_t records, std::unique_ptr<double[]> columns)
      : source_(source),
        input_(input),
        source_count_(source_count),
        rule_count_(rule_count),
        records_(records),
        columns_(std::move(columns)) {}

  // Stored record n decoded into the input sample's values.
  bool Decode(uint32_t n) {
    const unsigned char* stored = stored_.Record(n);
    if (!stored) return false;
    std::memcpy(input_.Record.get(), stored, input_.RecordSize);
    input_.SampleNumber = n;
    input_.Decode();
    return true;
  }

  const tMeasurement& source_;
  tDoubleSample& input_;
  const uint32_t source_count_;
  const uint32_t rule_count_;
  const uint32_t records_;
  std::unique_ptr<double[]> columns_;
  tStoredRecords stored_;
  uint32_t window_records_ = 0;
  // The first `computed_` columns and the first `filled_` records of the next one hold values.
  uint32_t computed_ = 0;
  uint32_t filled_ = 0;
  std::span<const tCalcOutputColumn> columns_read_;
  bool any_source_ = false;
};

// What the record callback answers from: modules call back without an argument, so the run whose
// modules are working is found here, one run at a time.
struct tRecordCallback {
  tCalcContext* context = nullptr;
  uint32_t record_size = 0;
  uint32_t record_count = 0;
  tCalcRecordStore* store = nullptr;
};

tRecordCallback* g_record_callback = nullptr;

// Makes a run's records the callback's for the run's life, on every path.
class tRecordCallbackScope {
 public:
  explicit tRecordCallbackScope(tRecordCallback& callback) { g_record_callback = &callback; }
  ~tRecordCallbackScope() { g_record_callback = nullptr; }
  tRecordCallbackScope(const tRecordCallbackScope&) = delete;
  tRecordCallbackScope& operator=(const tRecordCallbackScope&) = delete;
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

// The course of a new signal's values: its range and whether they never fall or never rise. A value
// its module could not compute (infinite, as after a division by zero, or not a number) takes no
// part: an infinite range would leave the signal without a scaling and nothing could show it.
struct tValueCourse {
  double minimum = 1e300;
  double maximum = -1e300;
  double last_rising = -1e300;
  double last_falling = 1e300;
  bool rising = true;
  bool falling = true;
  bool only_non_finite = false;  // values came, none of them finite

  void Add(double v) {
    if (!std::isfinite(v)) {
      only_non_finite = minimum > maximum;
      return;
    }
    only_non_finite = false;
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


// The bytes of the cache window the setting (in MiB) allows.
uint64_t CacheBytes(int32_t cache_size_setting) {
  uint32_t mib = static_cast<uint32_t>(cache_size_setting);
  if (mib == 0) mib = kCalcCacheSizeForZero;
  if (mib > kCalcCacheSizeMax) mib = kCalcCacheSizeMax;
  return uint64_t{mib} << 20;
}

// The measurement the run calculates: the source, or the one its de-multiplexing rules make of it
// (kept in made).
const tMeasurement* DemultiplexedSource(const tMeasurement& source, const tCalcRuleFile& rules,
                                        std::unique_ptr<tMeasurement>& made) {
  const uint32_t cycle_size = static_cast<uint32_t>(rules.mpx_cycle_size);
  if (cycle_size <= 1) return &source;
  const std::vector<tDempxSignal> signals = AcceptDempxSignals(source, rules.dempx_rules);
  if (!signals.empty()) made = DemultiplexMeasurement(source, signals, cycle_size);
  return made ? made.get() : &source;
}

// The rules' modules with their parameters' document properties expanded.
std::vector<tCalcModuleRule> ModuleRules(const Document& document, const tCalcRuleFile& rules) {
  std::vector<tCalcModuleRule> module_rules;
  module_rules.reserve(rules.def_rules.size());
  for (const tCalcDefRule& rule : rules.def_rules) {
    tCalcModuleRule expanded{rule.name, rule.module, {}};
    for (const std::string& parameter : rule.parameters)
      expanded.parameters.push_back(ExpandRuleParameter(document.Properties, parameter));
    module_rules.push_back(std::move(expanded));
  }
  return module_rules;
}

// Conversion pass: the cache file checked for room and created, and the source's records made ready
// in the store; records becomes the number it holds. The file is made whichever store holds the
// records, so that questions and failures are the same for both. 0 or the run's error.
int32_t ConvertSource(tCalcRecordStore& store, tTemporaryFile& cache, uint64_t record_size, uint32_t& records) {
  if (record_size * records > UINT32_MAX || cache.GetName().empty()) return kCalcErrorCacheFile;
  if (!CheckDiskSpace(cache.GetName(), static_cast<uint32_t>(record_size * records))) return kCalcErrorDiskSpace;
  if (!cache.Create()) return kCalcErrorCacheFile;
  records = store.Convert(records);
  return cache.Close() ? 0 : kCalcErrorDiskSpace;
}

// Module pass: each rule's module computes its signal chunk by chunk into the store, and the signal's
// range and course are noted in its record. 0 or the run's error.
int32_t RunModules(tCalcModuleHost& host, tCalcRecordStore& store, uint32_t records, uint32_t window_records,
                   tCalcProgress& progress) {
  const uint32_t source_count = host.source_count();
  const uint32_t rule_count = host.rule_count();
  int32_t error = 0;
  for (uint32_t k = 0; k < rule_count && error == 0; ++k) {
    progress.RuleStarted(k + 1, rule_count);
    host.SelectModule(k);
    tValueCourse course;
    for (uint32_t first = 0; first < records;) {
      const uint32_t chunk = std::min(records - first, window_records);
      double* const values = store.ChunkBuffer(k, first, chunk);
      error = host.CallArray(k, first, chunk, values);
      if (error != 0) break;
      for (uint32_t i = 0; i < chunk; ++i) course.Add(values[i]);
      if (!store.KeepChunk(k, first, chunk)) {
        error = kCalcErrorCacheFile;
        break;
      }
      first += chunk;
    }
    tCalcSignalInfo& info = host.signal(source_count + k);
    // A signal of no computable value at all gets the range of 0, not the empty start values, from
    // which a scaling fitted to the range would be no number either.
    info.Minimum = course.only_non_finite ? 0.0 : course.minimum;
    info.Maximum = course.only_non_finite ? 0.0 : course.maximum;
    info.Flags = course.Flags();
    if (error == 0) host.header()->SignalCount = source_count + k + 1;
  }
  return error;
}

// The kept signals' columns: copies of source signals, or new ones, as the rules include them.
std::vector<tCalcOutputColumn> KeptColumns(const tMeasurement& source, const tCalcRuleFile& rules,
                                           const std::vector<tCalcModuleRule>& module_rules) {
  std::vector<std::string> source_names;
  source_names.reserve(source.Signals.size());
  for (const tMeasSignal& signal : source.Signals) source_names.push_back(signal.Name);
  std::vector<std::string> new_names;
  new_names.reserve(module_rules.size());
  for (const tCalcModuleRule& rule : module_rules) new_names.push_back(rule.name.substr(0, tCalcRuleFile::kMaxNameLength));
  return ResolveCalcOutputColumns(BuildCalcOutputNames(rules.include, rules.exclude, source_names, new_names),
                                  source_names, new_names);
}

// Storing pass: the kept columns of every record encoded into a stored record of the output file.
// 0 or the run's error.
int32_t StoreResult(tCalcRecordStore& store, std::span<const tCalcOutputColumn> columns, tDoubleSample& output_sample,
                    uint32_t records, tTemporaryFile& output) {
  const uint32_t stored_size = output_sample.RecordSize;
  if (stored_size == 0) return kCalcErrorNoData;
  const uint64_t output_bytes = uint64_t{stored_size} * records;
  if (output_bytes > UINT32_MAX || output.GetName().empty()) return kCalcErrorCacheFile;
  if (!CheckDiskSpace(output.GetName(), static_cast<uint32_t>(output_bytes))) return kCalcErrorDiskSpace;
  if (!output.Create()) return kCalcErrorCacheFile;
  int32_t error = records > 0 && !store.StartReading(columns) ? kCalcErrorCacheFile : 0;
  double* const values = output_sample.Values.get();
  const unsigned char* const encoded = output_sample.Record.get();
  for (uint32_t r = 0; r < records && error == 0; ++r) {
    if (!store.ReadKept(r, values)) {
      error = kCalcErrorCacheFile;
      break;
    }
    output_sample.Encode();
    output.Write(encoded, stored_size);
  }
  if (!output.Close() && error == 0) error = kCalcErrorDiskSpace;
  return error;
}

// Adds the new measurement to the document: the source's header, the kept signals and the output
// file as its data. 0 or kCalcErrorNotAdded.
int32_t AddResult(Document& document, const tMeasurement& source, std::vector<tMeasSignal> outputs, uint32_t records,
                  bool shortened, const tCalcRuleFile& rules, tTemporaryFile& output, uint32_t data_size) {
  TreeNode* node = AddMeasurementNode(document);
  auto* measurement = node ? dynamic_cast<tMeasurementNode*>(node->Data()) : nullptr;
  if (!measurement) return kCalcErrorNotAdded;
  measurement->CopyHeader(source);
  if (shortened) measurement->SampleCount = std::min(measurement->SampleCount, records);
  if (!document.CreateMeasurementSignals(node, std::move(outputs))) {
    document.DeleteNode(node);
    return kCalcErrorNotAdded;
  }
  measurement->Data.DataOffset = 0;
  measurement->Data.DataSize = data_size;
  measurement->Data.SourceFileName.clear();
  measurement->Data.DataFileName = output.GetName();
  measurement->Data.OwnsDataFile = true;
  output.SetKeep(true);
  document.UpdateSubtreeCaptions(node);
  if (rules.has_comment) measurement->Comment = rules.comment;
  document.MarkModified();
  return 0;
}

}  // namespace

uint32_t CalcWindowRecords(int32_t cache_size_setting, uint32_t record_size, uint32_t sample_count) {
  if (record_size == 0) return 1;
  const uint64_t records = std::min<uint64_t>(CacheBytes(cache_size_setting) / record_size, sample_count);
  return static_cast<uint32_t>(std::max<uint64_t>(records, 1));
}

tCalcAddMeasurement SetCalcAddMeasurement(tCalcAddMeasurement add) {
  return std::exchange(AddMeasurementOperation(), std::move(add));
}

uint32_t GetCalcRecord(uint32_t n) {
  const tRecordCallback* run = g_record_callback;
  if (!run || !run->store || n >= run->record_count || run->record_size == 0) return 0;
  return run->store->Load(n, run->context->RecordBuffer) ? 1 : 0;
}

int32_t CalculateMeasurement(Document& document, const std::string& rule_file, tMeasurementNode* source_node) {
  if (!source_node) return kCalcErrorNoSource;
  std::unique_ptr<tCalcProgress> progress = CreateCalcProgress();

  // A file that cannot be read, or has no "Include", keeps no signal: the run ends with error 9.
  tCalcRuleFile rules;
  rules.Read(rule_file);
  std::unique_ptr<tMeasurement> demultiplexed;
  const tMeasurement& source = *DemultiplexedSource(*source_node, rules, demultiplexed);
  progress->DemultiplexDone();

  // The modules, and the records they work on: the source signals' values, then the new signals'.
  const std::vector<tCalcModuleRule> module_rules = ModuleRules(document, rules);
  tCalcModuleHost host(source, module_rules, GetDirectory("Calc"), GetDirectory("CalcBin"), &GetCalcRecord);
  const uint32_t source_count = host.source_count();
  const uint32_t rule_count = host.rule_count();
  const uint64_t record_size64 = (uint64_t{source_count} + rule_count) * 8;
  const uint32_t record_size = record_size64 > UINT32_MAX ? 0 : static_cast<uint32_t>(record_size64);
  tRecordCallback callback{&host.context(), record_size, source.SampleCount, nullptr};
  const tRecordCallbackScope callback_scope(callback);
  int32_t error = host.LoadModules();

  // The store: in memory when the new signals' values fit into what the cache setting allows (the
  // stored records are then read from the measurement's file as they are needed), else the cache file.
  // After an error the passes have nothing left to prepare: no measurement will be added.
  progress->ConversionStarted();
  tDoubleSample input_sample;
  input_sample.SetLayout(SignalsOf(source), source.IgnoreCalibration);
  const uint32_t stored_input_size = input_sample.RecordSize;
  const uint32_t source_records = stored_input_size == 0 ? 0 : source.Data.DataSize / stored_input_size;
  uint32_t records = source_records;
  const int32_t cache_setting =
      record_size == 0 ? 0 : ReadSettingInteger(kCalcCacheSizeKey, "", kCalcCacheSizeName, kCalcCacheSizeDefault);
  tTemporaryFile cache;
  std::unique_ptr<tCalcRecordStore> store;
  if (error == 0 && record_size != 0 && stored_input_size != 0 && records != 0 &&
      uint64_t{records} * rule_count * 8 <= CacheBytes(cache_setting))
    store = tMemoryRecords::Make(source, input_sample, source_count, rule_count, records);
  if (!store) store = std::make_unique<tCacheFileRecords>(source, input_sample, source_count, record_size, cache);

  // Conversion pass.
  if (error == 0 && record_size64 != 0) error = ConvertSource(*store, cache, record_size64, records);
  const bool shortened = records < source_records;
  if (shortened) host.header()->SampleCount = std::min(host.header()->SampleCount, records);
  callback.record_count = std::min(source.SampleCount, records);

  // Module pass, in chunks of one cache window.
  uint32_t window_records = 0;
  if (error == 0 && record_size != 0) {
    window_records = std::min(CalcWindowRecords(cache_setting, record_size, source.SampleCount), std::max(records, 1u));
    if (!store->OpenWindow(window_records)) error = kCalcErrorCacheFile;
  }
  if (error == 0) callback.store = store.get();
  progress->ModulePassStarted();
  host.header()->SignalCount = source_count;
  if (error == 0) error = RunModules(host, *store, records, window_records, *progress);
  host.UnloadModules();
  if (!store->CloseWindow() && error == 0) error = kCalcErrorDiskSpace;
  callback.store = nullptr;

  // Storing pass.
  const std::vector<tCalcOutputColumn> columns = KeptColumns(source, rules, module_rules);
  std::vector<tMeasSignal> outputs;
  outputs.reserve(columns.size());
  for (const tCalcOutputColumn& column : columns)
    outputs.push_back(column.is_new ? NewSignal(host.signal(column.column)) : source.Signals[column.index]);
  progress->StoringStarted();
  tDoubleSample output_sample;
  output_sample.SetLayout(outputs, source.IgnoreCalibration);
  tTemporaryFile output;
  if (error == 0) error = StoreResult(*store, columns, output_sample, records, output);
  progress.reset();
  if (error != 0) return error;

  return AddResult(document, source, std::move(outputs), records, shortened, rules, output,
                   output_sample.RecordSize * records);
}

}  // namespace qv
