/*
 * Scans a measurement's data file once, row by row, through a decoder laid out from the
 * measurement's own signals, and gathers the extremes in local vectors. The signals are written
 * only after the last row has been read, so a failed open or read leaves them untouched.
 */
#include "model/measurement/signal_ranges.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "model/files/binary_file.h"
#include "model/measurement/double_sample.h"

namespace qv {

namespace {

// tBinaryFile seeks by signed 32-bit steps.
void SeekFromStart(tBinaryFile& file, uint32_t offset) {
  file.Seek(0, 0);
  constexpr uint32_t kStep = std::numeric_limits<int32_t>::max();
  // An offset of 3000000000 takes one step of 2147483647 and leaves 852516353 for the last seek.
  for (; offset > kStep; offset -= kStep) file.Seek(static_cast<int32_t>(kStep), 1);
  file.Seek(static_cast<int32_t>(offset), 1);
}

}  // namespace

bool MeasureSignalRanges(tMeasurement& measurement) {
  const uint64_t rows = measurement.RowCount();
  const size_t n = measurement.Signals.size();
  if (rows == 0 || n == 0) return true;
  tDoubleSample decoder;
  decoder.Allocate(static_cast<uint32_t>(n), static_cast<uint32_t>(measurement.RowSize()));
  decoder.SetLayout(std::span<const tMeasSignal>(measurement.Signals.begin(), measurement.Signals.end()), measurement.IgnoreCalibration);
  tBinaryFile file;
  if (!file.OpenRead(measurement.Data.DataFile())) return false;
  SeekFromStart(file, measurement.Data.DataOffset);
  std::vector<double> low(n, std::numeric_limits<double>::infinity());
  std::vector<double> high(n, -std::numeric_limits<double>::infinity());
  std::vector<bool> seen(n, false);
  for (uint64_t r = 0; r < rows; ++r) {
    if (!file.Ok() || !file.Read(decoder.Record.get(), decoder.RecordSize)) return false;
    // Must be set before Decode, since a counter signal takes its value from it and has no bytes
    // in the row.
    decoder.SampleNumber = static_cast<uint32_t>(r);
    decoder.Decode();
    for (size_t i = 0; i < n; ++i) {
      const double v = decoder.Values[i];
      // Without this skip an all-NaN signal would count as seen and be given the infinite start
      // values as its range.
      if (std::isnan(v)) continue;
      seen[i] = true;
      if (v < low[i]) low[i] = v;
      if (v > high[i]) high[i] = v;
    }
  }
  for (size_t i = 0; i < n; ++i) {
    if (!seen[i]) continue;
    measurement.Signals[i].Minimum = low[i];
    measurement.Signals[i].Maximum = high[i];
  }
  return true;
}

}  // namespace qv
