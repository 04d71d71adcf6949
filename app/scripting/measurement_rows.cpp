/*
 * Turns a measurement's sample records into script values. Both entry points check their range
 * first, then build a reader on the stack; it fetches each record through a window over the data
 * file, copies it into the sample and decodes it there. One decoded record is held at a time, so
 * values needed later must be copied out before the next decode. A record that cannot be read
 * abandons the whole request instead of giving a partial answer.
 */
#include "app/scripting/measurement_rows.h"

#include <fcntl.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "platform/file_io.h"

namespace qv::app {
namespace {

// Decodes the rows from first to last - 1.
ScriptValue WholeRows(MeasurementRecordReader& reader, uint32_t first, uint32_t last) {
  const uint32_t n = reader.SignalCount();
  std::vector<ScriptValue> rows;
  rows.reserve(last - first);
  std::vector<pcVariable> row(n);
  for (uint32_t r = first; r < last; ++r) {
    // One unreadable record discards the rows already gathered, so a script gets either the full
    // range or the number 0.
    if (!reader.Decode(r)) return ScriptValue(0.0);
    for (uint32_t j = 0; j < n; ++j) {
      row[j].tag = pcNumber;
      row[j].number = reader.Values()[j];
    }
    ScriptValue value;
    pcbVariableAssignVariableArray(value.get(), row.data(), n);
    rows.push_back(std::move(value));
  }
  return ScriptValue::Array(rows);
}

}  // namespace

RecordFileCache::~RecordFileCache() {
  if (fd_ >= 0) CloseFile(fd_);
}

bool RecordFileCache::Open(const std::string& file_name, uint64_t range_start, uint64_t range_size) {
  if (fd_ >= 0) CloseFile(fd_);
  // Bytes held from a previously opened file must not answer requests for the new one.
  window_bytes_ = 0;
  fd_ = OpenFile(file_name.c_str(), O_RDONLY | O_CLOEXEC);
  range_start_ = range_start;
  range_end_ = range_start + range_size;
  return fd_ >= 0;
}

// The pointer leads into the window buffer and holds only until the next call, which may refill or
// reallocate it. The range test subtracts instead of adding, so a large count cannot wrap past the
// end.
const uint8_t* RecordFileCache::GetData(uint64_t offset, uint32_t count) {
  if (fd_ < 0 || offset < range_start_ || offset > range_end_ || count > range_end_ - offset) return nullptr;
  if (offset >= window_start_ && offset + count <= window_start_ + window_bytes_)
    return window_.data() + (offset - window_start_);
  // The window is read from the request on, as far as the range and the window size allow.
  const uint64_t size = std::min<uint64_t>(range_end_ - offset, std::max<uint32_t>(count, kWindowSize));
  if (window_.size() < size) window_.resize(size);
  // Marks the window empty before the buffer is overwritten, so that after a failed read no later
  // request is served from half-replaced bytes.
  window_bytes_ = 0;
  if (offset > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return nullptr;
  const IoCount read = ReadAllAt(fd_, window_.data(), size, static_cast<int64_t>(offset));
  // A read shorter than the window is accepted as long as it covers the request; only the bytes
  // that arrived count as held.
  if (!read.ok || read.bytes < count) return nullptr;
  window_start_ = offset;
  window_bytes_ = read.bytes;
  return window_.data();
}

MeasurementRecordReader::MeasurementRecordReader(const tMeasurement& measurement)
    : measurement_(measurement), count_(measurement.SampleCount) {
  sample_.SetLayout(std::span<const tMeasSignal>(measurement.Signals.begin(), measurement.Signals.end()),
                    measurement.IgnoreCalibration);
  // A failed open is only remembered here; it shows when a record with stored bytes is decoded.
  open_ = cache_.Open(measurement.Data.DataFile(), measurement.Data.DataOffset, measurement.Data.DataSize);
}

bool MeasurementRecordReader::Decode(uint32_t r) {
  if (r >= count_) return false;
  const uint32_t size = sample_.RecordSize;
  // Records of size 0 have no bytes in the file, so they decode even when it could not be opened.
  if (size != 0) {
    if (!open_) return false;
    // Widened to 64 bits before multiplying, since record number times size can exceed 32 bits.
    const uint8_t* bytes = cache_.GetData(uint64_t{measurement_.Data.DataOffset} + uint64_t{r} * size, size);
    if (!bytes) return false;
    std::copy(bytes, bytes + size, sample_.Record.get());
  }
  sample_.SampleNumber = r;
  sample_.Decode();
  return true;
}

ScriptValue ReadMeasurementRows(const tMeasurement& measurement, double from, double to) {
  const uint32_t records = measurement.SampleCount;
  // The negated comparisons also refuse NaN.
  if (records == 0 || !(from >= 0.0) || from > static_cast<double>(records) - 1.0) return ScriptValue(0.0);
  if (to > records) to = records;
  // At least one whole step must remain after clamping: with 10 records, from 9 to 50 becomes 9 to
  // 10 and passes, while 9.5 is already refused above.
  if (!(to - from >= 1.0)) return ScriptValue(0.0);

  MeasurementRecordReader reader(measurement);
  const double whole = std::floor(from);
  // A fractional end is cut off: from 2 to 4.7 gives records 2 and 3.
  if (whole == from) return WholeRows(reader, static_cast<uint32_t>(from), static_cast<uint32_t>(std::trunc(to)));

  // Between two records: one row a fraction of the way from record k to record k + 1.
  const uint32_t k = static_cast<uint32_t>(whole);
  // From 2.25, k is 2 and f is 0.25, so each value is 0.75 of record 2 plus 0.25 of record 3.
  // Record k + 1 exists because a fractional start lies below the last index.
  const double f = from - whole;
  const uint32_t n = reader.SignalCount();
  if (!reader.Decode(k)) return ScriptValue(0.0);
  // Copied because decoding the next record overwrites the reader's values.
  std::vector<double> first(reader.Values(), reader.Values() + n);
  if (!reader.Decode(k + 1)) return ScriptValue(0.0);
  std::vector<pcVariable> row(n);
  for (uint32_t j = 0; j < n; ++j) {
    row[j].tag = pcNumber;
    row[j].number = (1.0 - f) * first[j] + f * reader.Values()[j];
  }
  ScriptValue value;
  pcbVariableAssignVariableArray(value.get(), row.data(), n);
  return ScriptValue::Array({value});
}

std::optional<std::pair<int64_t, int64_t>> FindSignalMinMax(const tMeasurement& measurement, int32_t s,
                                                            int32_t from, int32_t to) {
  const uint32_t records = measurement.SampleCount;
  const uint32_t signal = static_cast<uint32_t>(s);
  uint32_t first = static_cast<uint32_t>(from);
  // A negative end turns into a huge unsigned number and is clamped below, so -1 means up to the
  // last record.
  uint32_t end = static_cast<uint32_t>(to);
  if (records == 0 || signal >= measurement.Signals.size() || first > records - 1)
    return std::pair<int64_t, int64_t>(-1, -1);
  if (end > records) end = records;
  if (first >= end) return std::pair<int64_t, int64_t>(first, first);

  MeasurementRecordReader reader(measurement);
  if (!reader.Decode(first)) return std::nullopt;
  double minimum = reader.Values()[signal];
  double maximum = minimum;
  uint32_t at_minimum = first;
  uint32_t at_maximum = first;
  for (uint32_t r = first + 1; r < end; ++r) {
    if (!reader.Decode(r)) return std::nullopt;
    const double v = reader.Values()[signal];
    // Strict for the minimum, inclusive for the maximum: values 3, 1, 1, 3 from record 0 give
    // positions 1 and 3.
    if (v < minimum) {
      minimum = v;
      at_minimum = r;
    } else if (v >= maximum) {
      maximum = v;
      at_maximum = r;
    }
  }
  return std::pair<int64_t, int64_t>(at_minimum, at_maximum);
}

}  // namespace qv::app
