// Reading a measurement's sample records for scripts: a read-only window over the data file, a
// reader that decodes one record at a time, the sample rows of host function 24 and the positions of
// a signal's minimum and maximum of host function 25.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/scripting/script_value.h"
#include "model/measurement/double_sample.h"
#include "model/measurement/measurement.h"

namespace qv::app {

// A read-only window over one byte range of a file: GetData gives the address of count bytes at a
// file offset, reading the window anew from that offset when the bytes are not held; null for bytes
// outside the range or that cannot be read.
class RecordFileCache {
 public:
  static constexpr uint32_t kWindowSize = 1u << 20;

  RecordFileCache() = default;
  ~RecordFileCache();
  RecordFileCache(const RecordFileCache&) = delete;
  RecordFileCache& operator=(const RecordFileCache&) = delete;

  // Opens the file for the range [range_start, range_start + range_size); false when it cannot be
  // opened.
  bool Open(const std::string& file_name, uint64_t range_start, uint64_t range_size);
  const uint8_t* GetData(uint64_t offset, uint32_t count);

 private:
  int fd_ = -1;
  uint64_t range_start_ = 0;
  uint64_t range_end_ = 0;
  std::vector<uint8_t> window_;
  uint64_t window_start_ = 0;
  uint64_t window_bytes_ = 0;
};

// Decodes a measurement's sample records from its data file: record r lies at the data offset plus
// r times the record size, inside the data block.
class MeasurementRecordReader {
 public:
  explicit MeasurementRecordReader(const tMeasurement& measurement);

  // The number of records: the measurement's sample count.
  uint32_t Count() const { return count_; }
  uint32_t SignalCount() const { return sample_.ChannelCount; }
  // Decodes record r into Values(); false when its bytes cannot be read.
  bool Decode(uint32_t r);
  const double* Values() const { return sample_.Values.get(); }

 private:
  const tMeasurement& measurement_;
  uint32_t count_;
  tDoubleSample sample_;
  RecordFileCache cache_;
  bool open_ = false;
};

// Rows of decoded samples from record `from` to `to` (exclusive) as function 24 returns them: an
// array of rows, each an array of one number per signal; a fractional `from` gives one row
// interpolated between its two records. The number 0 when the range holds no whole record or a
// record cannot be read.
ScriptValue ReadMeasurementRows(const tMeasurement& measurement, double from, double to);

// The records of the minimum and the maximum of signal s over records from to to - 1 (indices
// compared unsigned): the first of equal minima and the last of equal maxima; [-1, -1] for an empty
// measurement, a signal or start out of range. Nothing when a record cannot be read.
std::optional<std::pair<int64_t, int64_t>> FindSignalMinMax(const tMeasurement& measurement, int32_t s,
                                                            int32_t from, int32_t to);

}  // namespace qv::app
