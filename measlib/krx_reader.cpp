#include "measlib/krx_reader.h"

#include "model/measurement/time_stamp_rules.h"
#include "model/tff/file_header.h"
#include "model/tff/tagged_file.h"
#include "model/tff/typed_fields.h"

namespace measlib {

void NormalizeTimeStamps(std::vector<tMeasTimeStamp>& stamps, uint32_t sampleCount) {
  tMeasTimeStamp* kept = qv::CleanTimeStamps(
      stamps.data(), stamps.data() + stamps.size(), sampleCount, [](const tMeasTimeStamp& s) { return s.index; },
      [](const tMeasTimeStamp& s) { return s.time; });
  stamps.resize(static_cast<size_t>(kept - stamps.data()));
}

void CorrectMeasurementYears(tMeasurement& m) {
  qv::CorrectMeasurementYear(m.firstReferenceDate, m.secondReferenceDate, m.startTime, m.timeStamps,
                             [](tMeasTimeStamp& s) -> double& { return s.time; });
}

namespace {

// The libraries read what they can of any document: a value of another shape than expected keeps
// the default, and a field the file's schema does not know is no error.
constexpr qv::FieldShapeRule kLenient = qv::FieldShapeRule::kLenient;

bool ReadU8(qv::TffObject& tff, uint8_t& v) { return qv::ReadU8Value(tff, v, kLenient); }
bool ReadU16(qv::TffObject& tff, uint16_t& v) { return qv::ReadU16Value(tff, v, kLenient); }
bool ReadU32(qv::TffObject& tff, uint32_t& v) { return qv::ReadU32Value(tff, v, kLenient); }
bool ReadU64(qv::TffObject& tff, uint64_t& v) { return qv::ReadU64Value(tff, v, kLenient); }
bool ReadDoubles(qv::TffObject& tff, double* v, uint32_t n) { return qv::ReadDoubleValues(tff, v, n, kLenient); }
bool ReadText(qv::TffObject& tff, std::string& v) { return qv::ReadTextValue(tff, v, kLenient); }
bool ReadScaledFactor(qv::TffObject& tff, tScaledFactor& v) { return qv::ReadScaledFactorValue(tff, v, kLenient); }
bool EndRecord(qv::TffObject& tff) { return qv::LeaveRecord(tff, kLenient); }

// Reads an array of records at the cursor, calling readElement for each; stops at the first element
// that fails, so a damaged count never makes the reader loop or allocate on its word. Each element
// is charged as an Element in memory before it is read.
template <typename Element, typename ReadElement>
bool ReadRecordArray(qv::TffObject& tff, ReadElement readElement) {
  return qv::ReadRecordArray(
      tff, sizeof(Element), [](uint32_t) { return true; }, [&](uint32_t) { return readElement(); }, kLenient);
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
  // The program writes no signal array and no data block for a measurement without them. The
  // import library reads such a measurement as empty; the splitter, which patches the data block,
  // needs both.
  const bool lenientBlocks = flavour == ReaderFlavour::kImportLibrary;
  m.fileName = tff.name;
  if (tff.FindField(2)) {
    const bool signalsRead = ReadRecordArray<tMeasSignal>(tff, [&] {
      tMeasSignal s;
      if (!ReadSignal(tff, flavour, s)) return false;
      m.rowSize += s.valueSize;
      m.signals.push_back(std::move(s));
      return true;
    });
    if (!signalsRead) return false;
  } else if (!lenientBlocks) {
    return false;
  }
  if (tff.FindField(3)) {
    if (flavour == ReaderFlavour::kSplitter) m.positions.dataLengthBegin = tff.Tell();
    uint32_t position = 0, length = 0;
    if (!tff.GetBlock(position, length)) return false;
    m.dataOffset = position;
    m.dataLength = length;
  } else if (!lenientBlocks) {
    return false;
  }
  if (flavour == ReaderFlavour::kSplitter && tff.FindField(4)) {
    const bool markersRead = ReadRecordArray<tSignalMarker>(tff, [&] {
      tSignalMarker k;
      if (!ReadMarker(tff, k)) return false;
      m.markers.push_back(std::move(k));
      return true;
    });
    if (!markersRead) return false;
  }
  return qv::TffReadOk(tff, kLenient);
}

// Root field 1: only this program's documents of a version it knows are read.
bool AcceptFileInformation(qv::TffObject& tff) {
  qv::TffInfo info;
  return info.Read(tff) && qv::CheckDocumentHeader(info);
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
