// Test support: writes ".krx" documents from measurement records with the project's tagged-file
// writer, in the field order the document writer uses.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "measlib/krx_measurement.h"
#include "model/document/view_records.h"
#include "model/tff/tagged_file.h"
#include "model/tff/tests/tagged_file_test_support.h"
#include "platform/byte_order.h"

namespace qv::measlib::testing {

// Serialises in-memory measurement records into a tagged file on disk. WriteTestDocument drives
// one TffObject from start to end: preamble, optional information record, then the measurement
// array, with the detail helpers emitting each header and signal at the current position. Output
// is sequential, so call order is the file layout, and a zero number closes each record. Success
// is chained through a bool that stops further writes after the first failure. The switches in the
// two structs leave parts out, so that incomplete documents can be produced.
struct TestMeasurement {
  KrxMeasurement record;
  std::string rows;         // the sample data block
  bool write_block = true;   // false: the measurement lacks its data block
  // Only these four ids are looked up when the header is written; listing another id has no
  // effect.
  std::vector<uint32_t> left_out_header_fields;  // of 11, 19, 20, 21
};

struct TestDocument {
  bool write_information = true;
  std::string creator = "KORAX";
  uint8_t major = 1, minor = 0;
  uint16_t build = 1;
  // False omits field 3 altogether, whereas true with an empty vector still writes an array header
  // with count 0.
  bool write_measurements = true;
  std::vector<TestMeasurement> measurements;
};

namespace detail {

inline bool Text(qv::TffObject& t, uint32_t id, const std::string& s) {
  return t.WriteFieldString(id, s.data(), static_cast<uint32_t>(s.size()));
}

inline bool Doubles(qv::TffObject& t, uint32_t id, const double* v, uint32_t n) {
  // Room for four doubles, so n must not exceed 4; nothing checks this.
  unsigned char bytes[32];
  for (uint32_t i = 0; i < n; ++i) qv::StoreLEDouble(bytes + 8 * i, v[i]);
  return t.WriteField(id, bytes, 8 * n);
}

inline bool Header(qv::TffObject& t, const TestMeasurement& tm) {
  const KrxMeasurement& m = tm.record;
  auto written = [&](uint32_t id) {
    const auto& out = tm.left_out_header_fields;
    return std::find(out.begin(), out.end(), id) == out.end();
  };
  // Ten packed bytes: the mantissa as a little-endian double at 0 to 7, then the exponent's 16
  // bits at 8 and 9. A struct copy could bring in padding.
  unsigned char interval[10];
  qv::StoreLEDouble(interval, m.SampleInterval.mantissa);
  qv::StoreLE16(interval + 8, static_cast<uint16_t>(m.SampleInterval.exponent));
  bool ok = t.WriteNumber(1) && Text(t, 1, m.Name) && Text(t, 2, m.Comment) && Text(t, 3, m.DeviceId) &&
            Text(t, 4, m.DevicePort) && Text(t, 5, m.SourceText) && t.WriteFieldUInt(6, m.DeviceWord, 2) &&
            t.WriteFieldUInt(7, m.IgnoreCalibration, 1) && t.WriteField(8, interval, 10) &&
            t.WriteFieldUInt(9, m.HeaderByte9, 1) && t.WriteFieldUInt(10, m.MemorySampleCount, 4) &&
            (!written(11) || t.WriteFieldUInt(11, m.SampleCount, 4)) && t.WriteFieldUInt(12, m.HeaderValue12, 4) &&
            t.WriteFieldUInt(18, m.HeaderByte18, 1) &&
            (!written(19) || t.WriteFieldDouble(19, m.SetupTime)) &&
            (!written(20) || t.WriteFieldDouble(20, m.SavedTime)) &&
            (!written(21) || t.WriteFieldDouble(21, m.StartTime));
  ok = ok && qv::WritePropertyMap(t, 22, m.Properties);
  // An empty list leaves out field 23 entirely instead of writing a zero count.
  if (ok && !m.TimeStamps.empty()) {
    ok = t.WriteArrayHeader(23, static_cast<uint32_t>(m.TimeStamps.size()));
    for (const tMeasTimeStamp& s : m.TimeStamps) {
      // A time of exactly 0 is expressed by omitting field 2; the closing zero is still needed to
      // end the element.
      ok = ok && t.WriteFieldUInt(1, s.SampleIndex, 4) && (s.Time == 0 || t.WriteFieldDouble(2, s.Time)) && t.WriteNumber(0);
    }
  }
  return ok && t.WriteNumber(0);
}

inline bool Signal(qv::TffObject& t, const KrxSignal& s) {
  const double factor_offset[2] = {s.Factor, s.Offset};
  const double range[2] = {s.Minimum, s.Maximum};
  bool ok = Text(t, 1, s.Name) && Text(t, 2, s.Text2) && Doubles(t, 3, s.ScalePoints, 4) && Text(t, 4, s.Unit) &&
            Doubles(t, 5, s.Range, 2) && Doubles(t, 6, s.ScalePoints2, 4) && Text(t, 7, s.Unit2) &&
            t.WriteFieldUInt(8, s.Channel, 4) && Doubles(t, 9, factor_offset, 2) && t.WriteFieldUInt(10, s.DataType, 1) &&
            t.WriteFieldUInt(11, s.SampleSize, 1) && t.WriteFieldUInt(12, s.Flags, 4) && t.WriteFieldUInt(13, s.Kind, 1);
  // Minimum above Maximum means there is no range, and field 14 is skipped. Equal values are still
  // written; a NaN in either fails the comparison and also skips it.
  if (ok && s.Minimum <= s.Maximum) ok = Doubles(t, 14, range, 2);
  return ok && t.WriteNumber(0);
}

}  // namespace detail

inline bool WriteTestDocument(const std::string& path, const TestDocument& d) {
  qv::TffObject t;
  const auto block = qv::testing::DocumentFormatBlock();
  bool ok = t.Create(path) && t.WriteMagic() && t.WriteBytes(block.data(), static_cast<uint32_t>(block.size()));
  if (ok && d.write_information) {
    // Major, minor, then build in little-endian order: the defaults 1, 0 and 1 give bytes 1, 0, 1,
    // 0.
    unsigned char version[4] = {d.major, d.minor, 0, 0};
    qv::StoreLE16(version + 2, d.build);
    ok = t.WriteNumber(1) && detail::Text(t, 1, d.creator) && t.WriteField(2, version, 4) && t.WriteNumber(0);
  }
  if (ok && d.write_measurements) {
    ok = t.WriteArrayHeader(3, static_cast<uint32_t>(d.measurements.size()));
    for (const TestMeasurement& m : d.measurements) {
      ok = ok && detail::Header(t, m) &&
           t.WriteArrayHeader(2, static_cast<uint32_t>(m.record.Signals.size()));
      for (const KrxSignal& s : m.record.Signals) ok = ok && detail::Signal(t, s);
      // The rows go out verbatim and are not compared with SampleCount or the signals, so the
      // caller decides whether they agree.
      if (m.write_block) ok = ok && t.WriteFieldString(3, m.rows.data(), static_cast<uint32_t>(m.rows.size()));
      ok = ok && t.WriteNumber(0);
    }
  }
  // This zero ends the document itself. Close runs only if every write succeeded, and its result
  // counts towards the return value.
  return ok && t.WriteNumber(0) && t.Close();
}

}  // namespace qv::measlib::testing
