// Test support: writes ".krx" documents from measurement records with the project's tagged-file
// writer, in the field order the document writer uses.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "measlib/krx_measurement.h"
#include "model/tff/tagged_file.h"
#include "model/tff/tests/tagged_file_test_support.h"
#include "platform/byte_order.h"

namespace measlib::testing {

struct TestMeasurement {
  tMeasurement record;
  std::string rows;         // the sample data block
  bool writeBlock = true;   // false: the measurement lacks its data block
  std::vector<uint32_t> leftOutHeaderFields;  // of 11, 19, 20, 21
};

struct TestDocument {
  bool writeInformation = true;
  std::string creator = "KORAX";
  uint8_t major = 1, minor = 0;
  uint16_t build = 1;
  bool writeMeasurements = true;
  std::vector<TestMeasurement> measurements;
};

namespace detail {

inline bool Text(qv::TffObject& t, uint32_t id, const std::string& s) {
  return t.WriteFieldString(id, s.data(), static_cast<uint32_t>(s.size()));
}

inline bool Doubles(qv::TffObject& t, uint32_t id, const double* v, uint32_t n) {
  unsigned char bytes[32];
  for (uint32_t i = 0; i < n; ++i) qv::StoreLEDouble(bytes + 8 * i, v[i]);
  return t.WriteField(id, bytes, 8 * n);
}

inline bool Header(qv::TffObject& t, const TestMeasurement& tm) {
  const tMeasurement& m = tm.record;
  auto written = [&](uint32_t id) {
    const auto& out = tm.leftOutHeaderFields;
    return std::find(out.begin(), out.end(), id) == out.end();
  };
  unsigned char interval[10];
  qv::StoreLEDouble(interval, m.sampleInterval.mantissa);
  qv::StoreLE16(interval + 8, static_cast<uint16_t>(m.sampleInterval.exponent));
  bool ok = t.WriteNumber(1) && Text(t, 1, m.name) && Text(t, 2, m.comment) && Text(t, 3, m.deviceId) &&
            Text(t, 4, m.devicePort) && Text(t, 5, m.sourceText) && t.WriteFieldUInt(6, m.deviceWord, 2) &&
            t.WriteFieldUInt(7, m.ignoreCalibration, 1) && t.WriteField(8, interval, 10) &&
            t.WriteFieldUInt(9, m.headerByte9, 1) && t.WriteFieldUInt(10, m.memorySampleCount, 4) &&
            (!written(11) || t.WriteFieldUInt(11, m.sampleCount, 4)) && t.WriteFieldUInt(12, m.headerValue12, 4) &&
            t.WriteFieldUInt(18, m.headerByte18, 1) &&
            (!written(19) || t.WriteFieldDouble(19, m.firstReferenceDate)) &&
            (!written(20) || t.WriteFieldDouble(20, m.secondReferenceDate)) &&
            (!written(21) || t.WriteFieldDouble(21, m.startTime));
  if (ok && !m.properties.empty()) {
    ok = t.WriteArrayHeader(22, static_cast<uint32_t>(m.properties.size()));
    for (const tPropertyEntry& e : m.properties) {
      ok = ok && Text(t, 1, e.key) && t.WriteFieldDouble(2, e.number) && Text(t, 3, e.text) && t.WriteNumber(0);
    }
  }
  if (ok && !m.timeStamps.empty()) {
    ok = t.WriteArrayHeader(23, static_cast<uint32_t>(m.timeStamps.size()));
    for (const tMeasTimeStamp& s : m.timeStamps) {
      ok = ok && t.WriteFieldUInt(1, s.index, 4) && (s.time == 0 || t.WriteFieldDouble(2, s.time)) && t.WriteNumber(0);
    }
  }
  return ok && t.WriteNumber(0);
}

inline bool Signal(qv::TffObject& t, const tMeasSignal& s) {
  bool ok = Text(t, 1, s.name) && Text(t, 2, s.text2) && Doubles(t, 3, s.calibration, 4) && Text(t, 4, s.unit) &&
            Doubles(t, 5, s.range, 2) && Doubles(t, 6, s.scalePoints2, 4) && Text(t, 7, s.unit2) &&
            t.WriteFieldUInt(8, s.channel, 4) && Doubles(t, 9, s.preScale, 2) && t.WriteFieldUInt(10, s.dataType, 1) &&
            t.WriteFieldUInt(11, s.valueSize, 1) && t.WriteFieldUInt(12, s.flags, 4) && t.WriteFieldUInt(13, s.kind, 1);
  if (ok && s.minMax[0] <= s.minMax[1]) ok = Doubles(t, 14, s.minMax, 2);
  return ok && t.WriteNumber(0);
}

}  // namespace detail

inline bool WriteTestDocument(const std::string& path, const TestDocument& d) {
  qv::TffObject t;
  const auto block = qv::testing::DocumentFormatBlock();
  bool ok = t.Create(path) && t.WriteMagic() && t.WriteBytes(block.data(), static_cast<uint32_t>(block.size()));
  if (ok && d.writeInformation) {
    unsigned char version[4] = {d.major, d.minor, 0, 0};
    qv::StoreLE16(version + 2, d.build);
    ok = t.WriteNumber(1) && detail::Text(t, 1, d.creator) && t.WriteField(2, version, 4) && t.WriteNumber(0);
  }
  if (ok && d.writeMeasurements) {
    ok = t.WriteArrayHeader(3, static_cast<uint32_t>(d.measurements.size()));
    for (const TestMeasurement& m : d.measurements) {
      ok = ok && detail::Header(t, m) &&
           t.WriteArrayHeader(2, static_cast<uint32_t>(m.record.signals.size()));
      for (const tMeasSignal& s : m.record.signals) ok = ok && detail::Signal(t, s);
      if (m.writeBlock) ok = ok && t.WriteFieldString(3, m.rows.data(), static_cast<uint32_t>(m.rows.size()));
      ok = ok && t.WriteNumber(0);
    }
  }
  return ok && t.WriteNumber(0) && t.Close();
}

}  // namespace measlib::testing
