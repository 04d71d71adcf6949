// Test support: reads a written document's measurements back as the measurement import library
// reads them (sorted time stamps, corrected years), for tests of the folders that write documents
// and sit above the measurement libraries. Header only; the test links qil_krx_core.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>
#include "measlib/krx_reader.h"

namespace qv::testing {

using ReadBackMeasurement = measlib::KrxMeasurement;
using ReadBackSignal = measlib::KrxSignal;

// False when the import library refuses the document; measurements then holds what it read before.
inline bool ReadBackKrx(const std::string& path, std::vector<ReadBackMeasurement>& measurements) {
  return measlib::ReadKrxMeasurements(path, measlib::ReaderFlavour::kImportLibrary, measurements);
}

// The smallest and largest physical value of a 16-bit signal of m whose field lies at position in rows
// of row_size bytes: stored value x Factor + Offset (unless m ignores the calibration), then the line
// through the two scaling points.
inline std::pair<double, double> U16SignalSpan(const ReadBackMeasurement& m, size_t signal, const std::string& rows,
                                               size_t row_size, size_t position) {
  const ReadBackSignal& s = m.Signals[signal];
  const double factor = m.IgnoreCalibration ? 1.0 : s.Factor, offset = m.IgnoreCalibration ? 0.0 : s.Offset;
  const double* p = s.ScalePoints;
  std::pair<double, double> span{1.0, 0.0};
  for (size_t r = 0; r + row_size <= rows.size(); r += row_size) {
    const auto* b = reinterpret_cast<const unsigned char*>(rows.data() + r + position);
    const double electrical = double(b[0] | b[1] << 8) * factor + offset;
    const double v = p[0] + (electrical - p[1]) * (p[2] - p[0]) / (p[3] - p[1]);
    span = r == 0 ? std::pair{v, v} : std::pair{std::min(span.first, v), std::max(span.second, v)};
  }
  return span;
}

}  // namespace qv::testing
