#include "measlib/krx_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "model/tff/tagged_file.h"
#include "platform/byte_order.h"
#include "platform/day_count_date.h"

namespace measlib {

void NormalizeTimeStamps(std::vector<tMeasTimeStamp>& stamps, uint32_t sampleCount) {
  std::stable_sort(stamps.begin(), stamps.end(), [](const tMeasTimeStamp& a, const tMeasTimeStamp& b) {
    return a.index != b.index ? a.index < b.index : a.time < b.time;
  });
  std::vector<tMeasTimeStamp> kept;
  double lastTime = 0;
  for (size_t i = 0; i < stamps.size(); ++i) {
    const tMeasTimeStamp& s = stamps[i];
    if (i + 1 < stamps.size() && stamps[i + 1].index == s.index) continue;
    if (s.index >= sampleCount) continue;
    if (s.time != 0 && lastTime != 0 && s.time < lastTime) continue;
    if (s.time != 0) lastTime = s.time;
    kept.push_back(s);
  }
  stamps = std::move(kept);
}

namespace {

int YearOf(double days) {
  int year = 0, month = 0, day = 0;
  qv::CivilFromDays(static_cast<int64_t>(std::floor(days)), year, month, day);
  return year;
}

// The same month, day and time of day in another year.
double MoveToYear(double days, int year) {
  const double whole = std::floor(days);
  int y = 0, month = 0, day = 0;
  qv::CivilFromDays(static_cast<int64_t>(whole), y, month, day);
  if (month == 2 && day == 29 && !qv::IsValidDate(year, 2, 29)) day = 28;
  return static_cast<double>(qv::DaysFromCivil(year, month, day)) + (days - whole);
}

bool PlausibleDate(double days) { return std::isfinite(days) && std::fabs(days) < 3e6; }

}  // namespace

void CorrectMeasurementYears(tMeasurement& m) {
  if (m.firstReferenceDate == 0 || m.secondReferenceDate == 0) return;
  if (!PlausibleDate(m.firstReferenceDate) || !PlausibleDate(m.secondReferenceDate)) return;
  const int year = YearOf(m.firstReferenceDate);
  if (YearOf(m.secondReferenceDate) != year) return;
  auto correct = [&](double& t) {
    if (t != 0 && PlausibleDate(t) && YearOf(t) != year) t = MoveToYear(t, year);
  };
  correct(m.startTime);
  for (tMeasTimeStamp& s : m.timeStamps) correct(s.time);
}

namespace {

// Reads the value of the field at the cursor into the reader's buffer. False when it cannot be read.
bool ReadRaw(qv::TffObject& tff) {
  tff.buffer.size = 0;
  return tff.ReadValue();
}

// Fixed-size values: taken only when the stored value has the expected size, so a file whose own
// schema gives the field another shape leaves the default.
bool ReadFixed(qv::TffObject& tff, void* out, uint32_t size) {
  if (!ReadRaw(tff)) return false;
  if (tff.buffer.size == size) std::memcpy(out, tff.buffer.data.get(), size);
  return true;
}

bool ReadU8(qv::TffObject& tff, uint8_t& v) { return ReadFixed(tff, &v, 1); }

bool ReadU16(qv::TffObject& tff, uint16_t& v) {
  unsigned char b[2];
  if (!ReadRaw(tff)) return false;
  if (tff.buffer.size == 2) {
    std::memcpy(b, tff.buffer.data.get(), 2);
    v = qv::LoadLE16(b);
  }
  return true;
}

bool ReadU32(qv::TffObject& tff, uint32_t& v) {
  if (!ReadRaw(tff)) return false;
  if (tff.buffer.size == 4) v = qv::LoadLE32(tff.buffer.data.get());
  return true;
}

bool ReadU64(qv::TffObject& tff, uint64_t& v) {
  if (!ReadRaw(tff)) return false;
  if (tff.buffer.size == 8) v = qv::LoadLE64(tff.buffer.data.get());
  return true;
}

// n consecutive f64 values (a single value, a pair, a tuple of two or an array of four).
bool ReadDoubles(qv::TffObject& tff, double* v, uint32_t n) {
  if (!ReadRaw(tff)) return false;
  if (tff.buffer.size == 8 * n) {
    for (uint32_t i = 0; i < n; ++i) v[i] = qv::LoadLEDouble(tff.buffer.data.get() + 8 * i);
  }
  return true;
}

bool ReadText(qv::TffObject& tff, std::string& v) {
  if (!ReadRaw(tff)) return false;
  v.assign(reinterpret_cast<const char*>(tff.buffer.data.get()), tff.buffer.size);
  return true;
}

bool ReadScaledFactor(qv::TffObject& tff, tScaledFactor& v) {
  if (!ReadRaw(tff)) return false;
  if (tff.buffer.size == 10) {
    v.mantissa = qv::LoadLEDouble(tff.buffer.data.get());
    v.exponent = static_cast<int16_t>(qv::LoadLE16(tff.buffer.data.get() + 8));
  }
  return true;
}

// Ends the record at the cursor: skips what was not asked for and steps out. False when the file
// turned out damaged or unreadable on the way.
bool EndRecord(qv::TffObject& tff) {
  tff.SkipFields();
  tff.Leave();
  return tff.error == 0 || tff.error == qv::kTffErrorUnknownField;
}

// Reads an array of records at the cursor, calling readElement for each; stops at the first element
// that fails, so a damaged count never makes the reader loop or allocate on its word. Each element
// is charged as a Element in memory before it is read: an empty record takes one byte in the file,
// and a file of millions of them must not build hundreds of times its size.
template <typename Element, typename ReadElement>
bool ReadRecordArray(qv::TffObject& tff, ReadElement readElement) {
  const uint32_t n = tff.GetElementCount();
  if (tff.error == qv::kTffErrorDamaged || !tff.Enter()) return false;
  for (uint32_t i = 0; i < n; ++i) {
    if (!tff.Charge(sizeof(Element))) return false;
    if (!readElement() || !(tff.error == 0 || tff.error == qv::kTffErrorUnknownField)) return false;
    tff.SkipFields();
    if (tff.error == qv::kTffErrorDamaged) return false;
  }
  tff.Leave();
  return true;
}

bool ReadPropertyMap(qv::TffObject& tff, std::vector<tPropertyEntry>& map) {
  map.clear();
  return ReadRecordArray<tPropertyEntry>(tff, [&] {
    tPropertyEntry e;
    bool ok = true;
    if (ok && tff.FindField(1)) ok = ReadText(tff, e.key);
    if (ok && tff.FindField(2)) ok = ReadDoubles(tff, &e.number, 1);
    if (ok && tff.FindField(3)) ok = ReadText(tff, e.text);
    if (ok) map.push_back(std::move(e));
    return ok;
  });
}

bool ReadTimeStamps(qv::TffObject& tff, std::vector<tMeasTimeStamp>& stamps) {
  stamps.clear();
  return ReadRecordArray<tMeasTimeStamp>(tff, [&] {
    tMeasTimeStamp s;
    bool ok = true;
    if (ok && tff.FindField(1)) ok = ReadU32(tff, s.index);
    if (ok && tff.FindField(2)) ok = ReadDoubles(tff, &s.time, 1);
    if (ok) stamps.push_back(s);
    return ok;
  });
}

// Reads an f64 header value; the splitter also notes where it stands in the file.
bool ReadHeaderDouble(qv::TffObject& tff, ReaderFlavour flavour, double& value, int64_t& position) {
  if (flavour == ReaderFlavour::kSplitter) position = tff.Tell();
  return ReadDoubles(tff, &value, 1);
}

bool ReadHeader(qv::TffObject& tff, ReaderFlavour flavour, tMeasurement& m) {
  if (!tff.Enter()) return false;
  const bool splitter = flavour == ReaderFlavour::kSplitter;
  tMeasPositions& at = m.positions;
  bool ok = true;
  std::string* texts[] = {&m.name, &m.comment, &m.deviceId, &m.devicePort, &m.sourceText};
  for (uint32_t id = 1; ok && id <= 5; ++id) {
    if (tff.FindField(id)) ok = ReadText(tff, *texts[id - 1]);
  }
  if (ok && tff.FindField(6)) ok = ReadU16(tff, m.deviceWord);
  uint8_t flag = 0;
  if (ok && tff.FindField(7) && (ok = ReadU8(tff, flag))) m.ignoreCalibration = flag != 0;
  if (ok && tff.FindField(8)) ok = ReadScaledFactor(tff, m.sampleInterval);
  if (ok && tff.FindField(9)) ok = ReadU8(tff, m.headerByte9);
  if (ok && tff.FindField(10)) ok = ReadU32(tff, m.memorySampleCount);
  if (ok && tff.FindField(11)) {
    if (splitter) at.sampleCount = tff.Tell();
    ok = ReadU32(tff, m.sampleCount);
  }
  if (ok && tff.FindField(12)) ok = ReadU32(tff, m.headerValue12);
  if (ok && tff.FindField(13)) ok = ReadU8(tff, m.headerByte13);
  if (ok && tff.FindField(14)) ok = ReadU8(tff, m.headerByte14);
  if (ok && tff.FindField(15)) ok = ReadText(tff, m.headerText15);
  if (ok && tff.FindField(16)) ok = ReadU64(tff, m.headerValue16);
  if (ok && tff.FindField(17)) ok = ReadU64(tff, m.headerValue17);
  if (ok && tff.FindField(18)) ok = ReadU8(tff, m.headerByte18);
  if (ok && tff.FindField(19)) ok = ReadHeaderDouble(tff, flavour, m.firstReferenceDate, at.firstReferenceDate);
  if (ok && tff.FindField(20)) ok = ReadHeaderDouble(tff, flavour, m.secondReferenceDate, at.secondReferenceDate);
  if (ok && tff.FindField(21)) ok = ReadHeaderDouble(tff, flavour, m.startTime, at.startTime);
  if (ok && splitter && tff.FindField(22)) ok = ReadPropertyMap(tff, m.properties);
  // Field 23 begins where the next unread field id stands (Tell counts an id read ahead as unread);
  // without it the range stays empty at the place it would take.
  if (ok && splitter) at.timeStampsBegin = at.timeStampsEnd = tff.Tell();
  if (ok && tff.FindField(23)) {
    ok = ReadTimeStamps(tff, m.timeStamps);
    if (ok && splitter) at.timeStampsEnd = tff.Tell();
  }
  return EndRecord(tff) && ok;
}

bool ReadSignal(qv::TffObject& tff, ReaderFlavour flavour, tMeasSignal& s) {
  bool ok = true;
  if (ok && tff.FindField(1)) ok = ReadText(tff, s.name);
  if (ok && tff.FindField(2)) ok = ReadText(tff, s.text2);
  if (ok && tff.FindField(3)) ok = ReadDoubles(tff, s.calibration, 4);
  if (ok && tff.FindField(4)) ok = ReadText(tff, s.unit);
  if (ok && tff.FindField(5)) ok = ReadDoubles(tff, s.range, 2);
  if (ok && tff.FindField(6)) ok = ReadDoubles(tff, s.scalePoints2, 4);
  if (ok && tff.FindField(7)) ok = ReadText(tff, s.unit2);
  if (ok && tff.FindField(8)) ok = ReadU32(tff, s.channel);
  if (ok && tff.FindField(9)) ok = ReadDoubles(tff, s.preScale, 2);
  if (ok && tff.FindField(10)) ok = ReadU8(tff, s.dataType);
  if (ok && tff.FindField(11)) ok = ReadU8(tff, s.valueSize);
  if (ok && tff.FindField(12)) ok = ReadU32(tff, s.flags);
  if (ok && tff.FindField(13)) ok = ReadU8(tff, s.kind);
  if (ok && tff.FindField(14)) ok = ReadDoubles(tff, s.minMax, 2);
  if (ok && flavour == ReaderFlavour::kSplitter && tff.FindField(15)) ok = ReadPropertyMap(tff, s.properties);
  return ok;
}

bool ReadMarker(qv::TffObject& tff, tSignalMarker& k) {
  bool ok = true;
  uint32_t angle = 0, distance = 0;
  uint8_t enabled = 1;
  if (ok && tff.FindField(1)) ok = ReadText(tff, k.id);
  if (ok && tff.FindField(2)) ok = ReadU32(tff, k.signal);
  if (ok && tff.FindField(3)) ok = ReadDoubles(tff, &k.position, 1);
  if (ok && tff.FindField(4)) ok = ReadU32(tff, k.type);
  if (ok && tff.FindField(5)) ok = ReadText(tff, k.text);
  if (ok && tff.FindField(6) && (ok = ReadU32(tff, angle))) k.angle = static_cast<int32_t>(angle);
  if (ok && tff.FindField(7) && (ok = ReadU32(tff, distance))) k.distance = static_cast<int32_t>(distance);
  if (ok && tff.FindField(8) && (ok = ReadU8(tff, enabled))) k.enabled = enabled != 0;
  return ok;
}

// One element of root field 3, with the cursor on the element's fields.
bool ReadMeasurement(qv::TffObject& tff, ReaderFlavour flavour, tMeasurement& m) {
  if (!tff.FindField(1) || !ReadHeader(tff, flavour, m)) return false;
  if (flavour == ReaderFlavour::kImportLibrary) {
    CorrectMeasurementYears(m);
    NormalizeTimeStamps(m.timeStamps, m.sampleCount);
    if (!m.timeStamps.empty() && m.timeStamps.front().index == 0 && m.startTime == 0) {
      m.startTime = m.timeStamps.front().time;
    }
  }
  if (!tff.FindField(2)) return false;
  const bool signalsRead = ReadRecordArray<tMeasSignal>(tff, [&] {
    tMeasSignal s;
    if (!ReadSignal(tff, flavour, s)) return false;
    m.rowSize += s.valueSize;
    m.signals.push_back(std::move(s));
    return true;
  });
  if (!signalsRead || !tff.FindField(3)) return false;
  if (flavour == ReaderFlavour::kSplitter) m.positions.dataLengthBegin = tff.Tell();
  uint32_t position = 0, length = 0;
  if (!tff.GetBlock(position, length)) return false;
  m.dataOffset = position;
  m.dataLength = length;
  m.fileName = tff.name;
  if (flavour == ReaderFlavour::kSplitter && tff.FindField(4)) {
    const bool markersRead = ReadRecordArray<tSignalMarker>(tff, [&] {
      tSignalMarker k;
      if (!ReadMarker(tff, k)) return false;
      m.markers.push_back(std::move(k));
      return true;
    });
    if (!markersRead) return false;
  }
  return tff.error == 0 || tff.error == qv::kTffErrorUnknownField;
}

// Root field 1: only this program's documents of a version it knows are read.
bool AcceptFileInformation(qv::TffObject& tff) {
  qv::TffInfo info;
  if (!info.Read(tff)) return false;
  return info.creator == "KORAX" && info.Major() <= 1 && info.Minor() == 0 && info.Build() >= 1;
}

}  // namespace

bool ReadKrxMeasurements(const std::string& path, ReaderFlavour flavour, std::vector<tMeasurement>& measurements) {
  measurements.clear();
  qv::TffObject tff;
  if (!tff.Open(path) || !tff.CheckMagic() || !tff.ReadFormat() || !tff.Enter()) return false;
  if (tff.FindField(1) && !AcceptFileInformation(tff)) return false;
  if (!tff.FindField(3)) return true;
  // The list grows as records are read: a damaged count then costs nothing, and a record that
  // cannot be read ends the list with the records before it.
  bool ok = true;
  const bool complete = ReadRecordArray<tMeasurement>(tff, [&] {
    tMeasurement m;
    ok = ReadMeasurement(tff, flavour, m);
    if (ok) measurements.push_back(std::move(m));
    return ok;
  });
  if (flavour == ReaderFlavour::kSplitter) {
    for (tMeasurement& m : measurements) CorrectMeasurementYears(m);
  }
  return complete && ok;
}

}  // namespace measlib
