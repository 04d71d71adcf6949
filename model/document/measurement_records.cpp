#include "model/document/measurement_records.h"

#include <algorithm>
#include <vector>

#include "model/document/document_format.h"
#include "model/document/view_records.h"

namespace qv {

namespace {

namespace MeasurementField {
constexpr uint32_t Header = 1;
constexpr uint32_t Signals = 2;
constexpr uint32_t Data = 3;
constexpr uint32_t Markers = 4;
}  // namespace MeasurementField

constexpr uint32_t kHeaderProperties = 22;
constexpr uint32_t kHeaderTimeStamps = 23;
constexpr uint32_t kSignalProperties = 15;

// What reading one array element builds in memory; a signal also gets its tree node.
constexpr uint64_t kTimeStampMemory = sizeof(tMeasTimeStamp);
constexpr uint64_t kSignalMemory = sizeof(tMeasSignal) + sizeof(TreeNode) + sizeof(tTreeNodeData) + sizeof(void*);
constexpr uint64_t kMarkerMemory = sizeof(tSignalMarker);

bool WriteText(TffObject& object, uint32_t id, const std::string& text) {
  return object.WriteFieldString(id, text.data(), static_cast<uint32_t>(text.size()));
}

bool WriteDoubles(TffObject& object, uint32_t id, const double* values, uint32_t count) {
  unsigned char bytes[32];
  for (uint32_t i = 0; i < count; ++i) StoreLEDouble(bytes + 8 * i, values[i]);
  return object.WriteField(id, bytes, 8 * count);
}

void WriteHeader(TffObject& object, const tMeasurement& m) {
  object.WriteNumber(MeasurementField::Header);
  WriteText(object, 1, m.Name);
  WriteText(object, 2, m.Comment);
  WriteText(object, 3, m.DeviceId);
  WriteText(object, 4, m.DevicePort);
  WriteText(object, 5, m.SourceText);
  object.WriteFieldUInt(6, m.DeviceWord, 2);
  object.WriteFieldUInt(7, m.IgnoreCalibration, 1);
  WriteScaledFactorField(object, 8, m.SampleInterval);
  object.WriteFieldUInt(9, m.HeaderByte9, 1);
  object.WriteFieldUInt(10, m.MemorySampleCount, 4);
  object.WriteFieldUInt(11, m.SampleCount, 4);
  object.WriteFieldUInt(12, m.HeaderValue12, 4);
  // Fields 13 to 17 are read into the model but never written back.
  object.WriteFieldUInt(18, m.HeaderByte18, 1);
  object.WriteFieldDouble(19, m.SetupTime);
  object.WriteFieldDouble(20, m.SavedTime);
  object.WriteFieldDouble(21, m.StartTime);
  WritePropertyMap(object, kHeaderProperties, m.Properties);
  if (!m.TimeStamps.empty()) {
    object.WriteArrayHeader(kHeaderTimeStamps, static_cast<uint32_t>(m.TimeStamps.size()));
    for (const tMeasTimeStamp& stamp : m.TimeStamps) {
      object.WriteFieldUInt(1, stamp.SampleIndex, 4);
      if (stamp.Time != 0.0) object.WriteFieldDouble(2, stamp.Time);
      object.WriteNumber(0);
    }
  }
  object.WriteNumber(0);
}

void WriteSignal(TffObject& object, const tMeasSignal& s) {
  WriteText(object, 1, s.Name);
  WriteText(object, 2, s.Text2);
  WriteDoubles(object, 3, s.ScalePoints, 4);
  WriteText(object, 4, s.Unit);
  WriteDoubles(object, 5, s.Range, 2);
  WriteDoubles(object, 6, s.ScalePoints2, 4);
  WriteText(object, 7, s.Unit2);
  object.WriteFieldUInt(8, s.Channel, 4);
  const double calibration[2] = {s.Factor, s.Offset};
  WriteDoubles(object, 9, calibration, 2);
  object.WriteFieldUInt(10, s.DataType, 1);
  object.WriteFieldUInt(11, s.SampleSize, 1);
  object.WriteFieldUInt(12, s.Flags, 4);
  object.WriteFieldUInt(13, s.Kind, 1);
  if (s.HasValueRange()) {
    const double range[2] = {s.Minimum, s.Maximum};
    WriteDoubles(object, 14, range, 2);
  }
  WritePropertyMap(object, kSignalProperties, s.Properties);
  object.WriteNumber(0);
}

void WriteMarker(TffObject& object, const tSignalMarker& marker) {
  WriteText(object, 1, marker.Id);
  object.WriteFieldUInt(2, marker.Signal, 4);
  object.WriteFieldDouble(3, marker.Position);
  object.WriteFieldUInt(4, marker.Type, 4);
  WriteText(object, 5, marker.Text);
  if (marker.Angle >= 0) object.WriteFieldInt(6, marker.Angle, 4);
  if (marker.Distance >= 0) object.WriteFieldInt(7, marker.Distance, 4);
  if (!marker.Enabled) object.WriteFieldUInt(8, 0, 1);
  object.WriteNumber(0);
}

// ---- reading ----------------------------------------------------------------------------------

bool ReadText(TffObject& object, uint32_t id, std::string& text) {
  return !object.FindField(id) || ReadTextValue(object, text);
}
bool ReadU8(TffObject& object, uint32_t id, uint32_t& value) {
  return !object.FindField(id) || ReadU8Value(object, value);
}
bool ReadU32(TffObject& object, uint32_t id, uint32_t& value) {
  return !object.FindField(id) || ReadU32Value(object, value);
}
bool ReadDoubles(TffObject& object, uint32_t id, double* values, uint32_t count) {
  return !object.FindField(id) || ReadDoubleValues(object, values, count);
}
bool ReadBool(TffObject& object, uint32_t id, bool& value) {
  return !object.FindField(id) || ReadBoolValue(object, value);
}

// Elements are collected as they are read, so that a damaged count costs no more memory than the
// elements actually present in the file.
bool ReadTimeStamps(TffObject& object, tMeasTimeStampVector& stamps) {
  std::vector<tMeasTimeStamp> read;
  const bool ok = ReadRecordArray(object, kTimeStampMemory, [&](uint32_t) {
    tMeasTimeStamp stamp;
    if (!ReadU32(object, 1, stamp.SampleIndex) || !ReadDoubles(object, 2, &stamp.Time, 1)) return false;
    read.push_back(stamp);
    return true;
  });
  if (!ok) return false;
  stamps.SetSize(read.size());
  std::copy(read.begin(), read.end(), stamps.begin());
  return true;
}

bool ReadHeader(TffObject& object, tMeasurement& m) {
  if (!EnterRecord(object)) return false;
  uint32_t device_word = m.DeviceWord;
  bool ok = ReadText(object, 1, m.Name) && ReadText(object, 2, m.Comment) && ReadText(object, 3, m.DeviceId) &&
            ReadText(object, 4, m.DevicePort) && ReadText(object, 5, m.SourceText) &&
            (!object.FindField(6) || ReadU16Value(object, device_word)) &&
            ReadBool(object, 7, m.IgnoreCalibration) &&
            (!object.FindField(8) || ReadScaledFactorValue(object, m.SampleInterval)) &&
            ReadU8(object, 9, m.HeaderByte9) && ReadU32(object, 10, m.MemorySampleCount) &&
            ReadU32(object, 11, m.SampleCount) && ReadU32(object, 12, m.HeaderValue12) &&
            ReadU8(object, 13, m.HeaderByte13) && ReadU8(object, 14, m.NoDataBlock) &&
            ReadText(object, 15, m.HeaderText15) && (!object.FindField(16) || ReadU64Value(object, m.HeaderValue16)) &&
            (!object.FindField(17) || ReadU64Value(object, m.HeaderValue17)) && ReadU8(object, 18, m.HeaderByte18) &&
            ReadDoubles(object, 19, &m.SetupTime, 1) && ReadDoubles(object, 20, &m.SavedTime, 1) &&
            ReadDoubles(object, 21, &m.StartTime, 1);
  if (!ok) return false;
  m.DeviceWord = static_cast<uint16_t>(device_word);
  m.Properties.clear();
  if (!ReadPropertyMap(object, kHeaderProperties, m.Properties)) return false;
  if (object.FindField(kHeaderTimeStamps) && !ReadTimeStamps(object, m.TimeStamps)) return false;
  return LeaveRecord(object);
}

bool ReadSignal(TffObject& object, tMeasSignal& s) {
  double calibration[2] = {s.Factor, s.Offset};
  double range[2] = {s.Minimum, s.Maximum};
  const bool ok = ReadText(object, 1, s.Name) && ReadText(object, 2, s.Text2) &&
                  ReadDoubles(object, 3, s.ScalePoints, 4) && ReadText(object, 4, s.Unit) &&
                  ReadDoubles(object, 5, s.Range, 2) && ReadDoubles(object, 6, s.ScalePoints2, 4) &&
                  ReadText(object, 7, s.Unit2) && ReadU32(object, 8, s.Channel) &&
                  ReadDoubles(object, 9, calibration, 2) && ReadU8(object, 10, s.DataType) &&
                  ReadU8(object, 11, s.SampleSize) && ReadU32(object, 12, s.Flags) && ReadU8(object, 13, s.Kind) &&
                  ReadDoubles(object, 14, range, 2);
  if (!ok) return false;
  s.Factor = calibration[0];
  s.Offset = calibration[1];
  s.Minimum = range[0];
  s.Maximum = range[1];
  s.Properties.clear();
  return ReadPropertyMap(object, kSignalProperties, s.Properties);
}

bool ReadMarker(TffObject& object, tSignalMarker& marker) {
  // Absent fields keep the model's defaults.
  marker = tSignalMarker{};
  uint32_t angle = static_cast<uint32_t>(marker.Angle);
  uint32_t distance = static_cast<uint32_t>(marker.Distance);
  uint32_t enabled = 1;
  const bool ok = ReadText(object, 1, marker.Id) && ReadU32(object, 2, marker.Signal) &&
                  ReadDoubles(object, 3, &marker.Position, 1) && ReadU32(object, 4, marker.Type) &&
                  ReadText(object, 5, marker.Text) && ReadU32(object, 6, angle) && ReadU32(object, 7, distance) &&
                  ReadU8(object, 8, enabled);
  marker.Angle = static_cast<int32_t>(angle);
  marker.Distance = static_cast<int32_t>(distance);
  marker.Enabled = enabled != 0;
  return ok;
}

bool ReadDataBlock(TffObject& object, tMeasurement& m) {
  const TffNode* node = object.current;
  if (!node || node->type != kTffDataBlock || !node->dims.empty()) {
    if (object.error == 0) object.error = kTffErrorDamaged;
    return false;
  }
  uint32_t position = 0;
  uint32_t length = 0;
  if (!object.GetBlock(position, length)) return false;
  m.Data.DataSize = length;
  m.Data.DataOffset = position;
  m.Data.DataFileName = object.name;
  m.Data.OwnsDataFile = false;
  return true;
}

}  // namespace

bool WriteMeasurementBlock(TffObject& object, tMeasurement& m, TProgressForm* progress) {
  // Only the write that really places the data says where they went.
  if (!object.counting) m.Data.SavedOffset = 0;
  WriteHeader(object, m);
  if (!m.Signals.empty()) {
    object.WriteArrayHeader(MeasurementField::Signals, static_cast<uint32_t>(m.Signals.size()));
    for (const tMeasSignal& signal : m.Signals) WriteSignal(object, signal);
  }
  if (m.NoDataBlock == 0 && m.Data.DataSize != 0) {
    if (!object.WriteFieldFromFile(MeasurementField::Data, m.Data.DataFile(), progress, m.Data.SavedOffset,
                                   m.Data.DataSize, m.Data.DataOffset))
      return false;
  }
  if (!m.Markers.empty()) {
    object.WriteArrayHeader(MeasurementField::Markers, static_cast<uint32_t>(m.Markers.size()));
    for (const tSignalMarker& marker : m.Markers) WriteMarker(object, marker);
  }
  return object.WriteNumber(0);
}

bool ReadMeasurementBlock(TffObject& object, Document& document, TreeNode* node) {
  auto* m = node ? dynamic_cast<tMeasurementNode*>(node->Data()) : nullptr;
  if (!m) return false;
  if (!object.FindField(MeasurementField::Header) || !ReadHeader(object, *m)) {
    if (object.error == 0) object.error = kTffErrorDamaged;
    return false;
  }
  // The writer leaves out an empty signal array and an empty data block: absent means none.
  if (object.FindField(MeasurementField::Signals)) {
    std::vector<tMeasSignal> signals;
    const bool ok = ReadRecordArray(object, kSignalMemory, [&](uint32_t) {
      signals.emplace_back();
      return ReadSignal(object, signals.back());
    });
    if (!ok || !document.CreateMeasurementSignals(node, static_cast<uint32_t>(signals.size()))) return false;
    for (size_t i = 0; i < signals.size(); ++i) {
      const uint32_t number = m->Signals[i].Number;
      m->Signals[i] = std::move(signals[i]);
      m->Signals[i].Number = number;
    }
  }
  if (object.FindField(MeasurementField::Data) && !ReadDataBlock(object, *m)) return false;
  if (object.FindField(MeasurementField::Markers)) {
    std::vector<tSignalMarker> markers;
    const bool ok = ReadRecordArray(object, kMarkerMemory, [&](uint32_t) {
      markers.emplace_back();
      return ReadMarker(object, markers.back());
    });
    if (!ok) return false;
    m->Markers = std::move(markers);
  }
  document.UpdateSubtreeCaptions(node);
  return TffReadOk(object);
}

}  // namespace qv
