#include "model/document/measurement_records.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/document/document_format.h"
#include "model/document/measurement_fields.h"
#include "model/document/view_records.h"
#include "model/measurement/double_sample.h"

namespace qv {

namespace {

// What reading one signal builds in memory besides its place in the signal block (charged as the
// block grows): its tree node (which holds the node data) and the node's place in the measurement's
// child list. Time stamps and markers are charged as their arrays grow (AppendCharged).
constexpr uint64_t kSignalMemory = sizeof(TreeNode) + sizeof(void*);
// Signals given room ahead of reading an array of them: the announced count, but never more than
// this many (about 1 MB), so that a damaged count takes no more than that before the signals
// themselves are read.
constexpr uint32_t kSignalReserveLimit = 4096;

bool WriteText(TffObject& object, uint32_t id, std::string_view text) {
  return object.WriteFieldString(id, text.data(), static_cast<uint32_t>(text.size()));
}

bool WriteDoubles(TffObject& object, uint32_t id, const double* values, uint32_t count) {
  unsigned char bytes[32];
  for (uint32_t i = 0; i < count; ++i) StoreLEDouble(bytes + 8 * i, values[i]);
  return object.WriteField(id, bytes, 8 * count);
}

void WriteHeader(TffObject& object, const tMeasurement& m) {
  namespace F = MeasurementHeaderField;
  object.WriteNumber(MeasurementField::Header);
  WriteText(object, F::Name, m.Name);
  WriteText(object, F::Comment, m.Comment);
  WriteText(object, F::DeviceId, m.DeviceId);
  WriteText(object, F::DevicePort, m.DevicePort);
  WriteText(object, F::SourceText, m.SourceText);
  object.WriteFieldUInt(F::DeviceWord, m.DeviceWord, 2);
  object.WriteFieldUInt(F::IgnoreCalibration, m.IgnoreCalibration, 1);
  WriteScaledFactorField(object, F::SampleInterval, m.SampleInterval);
  object.WriteFieldUInt(F::HeaderByte9, m.HeaderByte9, 1);
  object.WriteFieldUInt(F::MemorySampleCount, m.MemorySampleCount, 4);
  object.WriteFieldUInt(F::SampleCount, m.SampleCount, 4);
  object.WriteFieldUInt(F::HeaderValue12, m.HeaderValue12, 4);
  // Fields 13 to 17 are read into the model but never written back.
  object.WriteFieldUInt(F::HeaderByte18, m.HeaderByte18, 1);
  object.WriteFieldDouble(F::SetupTime, m.SetupTime);
  object.WriteFieldDouble(F::SavedTime, m.SavedTime);
  object.WriteFieldDouble(F::StartTime, m.StartTime);
  WritePropertyMap(object, F::Properties, m.Properties);
  if (!m.TimeStamps.empty()) {
    object.WriteArrayHeader(F::TimeStamps, static_cast<uint32_t>(m.TimeStamps.size()));
    for (const tMeasTimeStamp& stamp : m.TimeStamps) {
      object.WriteFieldUInt(TimeStampField::SampleIndex, stamp.SampleIndex, 4);
      if (stamp.Time != 0.0) object.WriteFieldDouble(TimeStampField::Time, stamp.Time);
      object.WriteNumber(0);
    }
  }
  object.WriteNumber(0);
}

void WriteSignal(TffObject& object, const tMeasSignal& s) {
  namespace F = SignalField;
  WriteText(object, F::Name, s.Name);
  WriteText(object, F::Text2, s.Text2);
  WriteDoubles(object, F::ScalePoints, s.ScalePoints, 4);
  WriteText(object, F::Unit, s.Unit);
  WriteDoubles(object, F::Range, s.Range, 2);
  WriteDoubles(object, F::ScalePoints2, s.ScalePoints2, 4);
  WriteText(object, F::Unit2, s.Unit2);
  object.WriteFieldUInt(F::Channel, s.Channel, 4);
  const double factor_offset[2] = {s.Factor, s.Offset};
  WriteDoubles(object, F::FactorOffset, factor_offset, 2);
  object.WriteFieldUInt(F::DataType, s.DataType, 1);
  object.WriteFieldUInt(F::SampleSize, s.SampleSize, 1);
  object.WriteFieldUInt(F::Flags, s.Flags, 4);
  object.WriteFieldUInt(F::Kind, s.Kind, 1);
  if (s.HasValueRange()) {
    const double range[2] = {s.Minimum, s.Maximum};
    WriteDoubles(object, F::MinimumMaximum, range, 2);
  }
  WritePropertyMap(object, F::Properties, s.Properties);
  object.WriteNumber(0);
}

void WriteMarker(TffObject& object, const tSignalMarker& marker) {
  namespace F = MarkerField;
  WriteText(object, F::Id, marker.Id);
  object.WriteFieldUInt(F::Signal, marker.Signal, 4);
  object.WriteFieldDouble(F::Position, marker.Position);
  object.WriteFieldUInt(F::Type, marker.Type, 4);
  WriteText(object, F::Text, marker.Text);
  if (marker.Angle >= 0) object.WriteFieldInt(F::Angle, marker.Angle, 4);
  if (marker.Distance >= 0) object.WriteFieldInt(F::Distance, marker.Distance, 4);
  if (!marker.Enabled) object.WriteFieldUInt(F::Enabled, 0, 1);
  object.WriteNumber(0);
}

// ---- reading ----------------------------------------------------------------------------------

// Each reads field id when the record holds it; an absent field leaves the target as it is.
bool ReadText(TffObject& object, uint32_t id, std::string& text, FieldShapeRule rule = FieldShapeRule::kStrict) {
  return !object.FindField(id) || ReadTextValue(object, text, rule);
}
bool ReadText(TffObject& object, uint32_t id, tCompactText& text) {
  return !object.FindField(id) || ReadTextValue(object, text);
}
bool ReadU8(TffObject& object, uint32_t id, uint32_t& value, FieldShapeRule rule = FieldShapeRule::kStrict) {
  return !object.FindField(id) || ReadU8Value(object, value, rule);
}
bool ReadU32(TffObject& object, uint32_t id, uint32_t& value, FieldShapeRule rule = FieldShapeRule::kStrict) {
  return !object.FindField(id) || ReadU32Value(object, value, rule);
}
bool ReadDoubles(TffObject& object, uint32_t id, double* values, uint32_t count,
                 FieldShapeRule rule = FieldShapeRule::kStrict) {
  return !object.FindField(id) || ReadDoubleValues(object, values, count, rule);
}
bool ReadBool(TffObject& object, uint32_t id, bool& value) {
  return !object.FindField(id) || ReadBoolValue(object, value);
}

bool ReadHeader(TffObject& object, tMeasurement& m) {
  namespace F = MeasurementHeaderField;
  if (!EnterRecord(object)) return false;
  uint32_t device_word = m.DeviceWord;
  bool ok = ReadText(object, F::Name, m.Name) && ReadText(object, F::Comment, m.Comment) &&
            ReadText(object, F::DeviceId, m.DeviceId) && ReadText(object, F::DevicePort, m.DevicePort) &&
            ReadText(object, F::SourceText, m.SourceText) &&
            (!object.FindField(F::DeviceWord) || ReadU16Value(object, device_word)) &&
            ReadBool(object, F::IgnoreCalibration, m.IgnoreCalibration) &&
            (!object.FindField(F::SampleInterval) || ReadScaledFactorValue(object, m.SampleInterval)) &&
            ReadU8(object, F::HeaderByte9, m.HeaderByte9) &&
            ReadU32(object, F::MemorySampleCount, m.MemorySampleCount) &&
            ReadU32(object, F::SampleCount, m.SampleCount) && ReadU32(object, F::HeaderValue12, m.HeaderValue12) &&
            ReadU8(object, F::HeaderByte13, m.HeaderByte13) && ReadU8(object, F::NoDataBlock, m.NoDataBlock) &&
            ReadText(object, F::HeaderText15, m.HeaderText15) &&
            (!object.FindField(F::HeaderValue16) || ReadU64Value(object, m.HeaderValue16)) &&
            (!object.FindField(F::HeaderValue17) || ReadU64Value(object, m.HeaderValue17)) &&
            ReadU8(object, F::HeaderByte18, m.HeaderByte18) && ReadDoubles(object, F::SetupTime, &m.SetupTime, 1) &&
            ReadDoubles(object, F::SavedTime, &m.SavedTime, 1) && ReadDoubles(object, F::StartTime, &m.StartTime, 1);
  if (!ok) return false;
  m.DeviceWord = static_cast<uint16_t>(device_word);
  m.Properties.clear();
  if (!ReadPropertyMap(object, F::Properties, m.Properties)) return false;
  if (object.FindField(F::TimeStamps)) {
    std::vector<tMeasTimeStamp> stamps;
    if (!ReadTimeStampArray(object, stamps)) return false;
    m.TimeStamps.SetSize(stamps.size());
    std::copy(stamps.begin(), stamps.end(), m.TimeStamps.begin());
  }
  return LeaveRecord(object);
}

bool ReadSignal(TffObject& object, tMeasSignal& s) {
  namespace F = SignalField;
  double factor_offset[2] = {s.Factor, s.Offset};
  double range[2] = {s.Minimum, s.Maximum};
  const bool ok = ReadText(object, F::Name, s.Name) && ReadText(object, F::Text2, s.Text2) &&
                  ReadDoubles(object, F::ScalePoints, s.ScalePoints, 4) && ReadText(object, F::Unit, s.Unit) &&
                  ReadDoubles(object, F::Range, s.Range, 2) &&
                  ReadDoubles(object, F::ScalePoints2, s.ScalePoints2, 4) && ReadText(object, F::Unit2, s.Unit2) &&
                  ReadU32(object, F::Channel, s.Channel) && ReadDoubles(object, F::FactorOffset, factor_offset, 2) &&
                  ReadU8(object, F::DataType, s.DataType) && ReadU8(object, F::SampleSize, s.SampleSize) &&
                  ReadU32(object, F::Flags, s.Flags) && ReadU8(object, F::Kind, s.Kind) &&
                  ReadDoubles(object, F::MinimumMaximum, range, 2);
  if (!ok) return false;
  s.Factor = factor_offset[0];
  s.Offset = factor_offset[1];
  s.Minimum = range[0];
  s.Maximum = range[1];
  tVariantMap properties;
  if (!ReadPropertyMap(object, F::Properties, properties)) return false;
  s.Properties = std::move(properties);
  return true;
}

// The signal record's fields as records of the document's own schema hold them, for taking a
// signal in one step; a field whose type differs, and the property map, send the record the
// field-by-field way, which reads or refuses them as it does any record.
TffFlatRecord SignalLayout(const TffNode* record) {
  namespace F = SignalField;
  TffFlatRecord layout(record);
  for (uint32_t id : {F::Name, F::Text2, F::Unit, F::Unit2}) {
    const TffNode* field = layout.Field(id);
    layout.Read(id, field && field->type == kTffChar);
  }
  const std::pair<uint32_t, uint32_t> sized[] = {
      {F::ScalePoints, 32}, {F::Range, 16}, {F::ScalePoints2, 32}, {F::Channel, 4},   {F::FactorOffset, 16},
      {F::DataType, 1},     {F::SampleSize, 1}, {F::Flags, 4},    {F::Kind, 1},      {F::MinimumMaximum, 16}};
  for (const auto& [id, size] : sized) layout.Read(id, layout.FixedSize(id) == size);
  layout.Read(F::Properties, false);
  return layout;
}

// A signal from a record ReadFlatRecord took whole; absent fields keep the signal's defaults.
void TakeSignal(const unsigned char* bytes, const TffFlatField* fields, uint64_t present, tMeasSignal& s) {
  namespace F = SignalField;
  const auto has = [&](uint32_t id) { return (present >> id & 1) != 0; };
  const auto text = [&](uint32_t id, tCompactText& target) {
    if (has(id)) target = std::string_view(reinterpret_cast<const char*>(bytes + fields[id].offset), fields[id].size);
  };
  const auto doubles = [&](uint32_t id, double* target, uint32_t count) {
    if (!has(id)) return;
    for (uint32_t i = 0; i < count; ++i) target[i] = LoadLEDouble(bytes + fields[id].offset + 8 * i);
  };
  const auto u32 = [&](uint32_t id, uint32_t& target) {
    if (has(id)) target = LoadLE32(bytes + fields[id].offset);
  };
  const auto u8 = [&](uint32_t id, uint32_t& target) {
    if (has(id)) target = bytes[fields[id].offset];
  };
  text(F::Name, s.Name);
  text(F::Text2, s.Text2);
  doubles(F::ScalePoints, s.ScalePoints, 4);
  text(F::Unit, s.Unit);
  doubles(F::Range, s.Range, 2);
  doubles(F::ScalePoints2, s.ScalePoints2, 4);
  text(F::Unit2, s.Unit2);
  u32(F::Channel, s.Channel);
  double factor_offset[2] = {s.Factor, s.Offset};
  doubles(F::FactorOffset, factor_offset, 2);
  s.Factor = factor_offset[0];
  s.Offset = factor_offset[1];
  u8(F::DataType, s.DataType);
  u8(F::SampleSize, s.SampleSize);
  u32(F::Flags, s.Flags);
  u8(F::Kind, s.Kind);
  double range[2] = {s.Minimum, s.Maximum};
  doubles(F::MinimumMaximum, range, 2);
  s.Minimum = range[0];
  s.Maximum = range[1];
}

// Locates the measurement's samples. The header's sample count and the signals' row size promise
// the block's length, which tells a file cut inside the block from a damaged length. A block that
// the file's end cuts short keeps the whole rows the file holds: the sample count becomes those
// rows, rows_written (when given) receives the rows the block was written with, and false is
// returned with the object ended early. A whole block whose rows are not the counted ones is damage.
bool ReadDataBlock(TffObject& object, tMeasurement& m, MeasurementReading& found) {
  uint32_t* rows_written = &found.rows_written;
  const TffNode* node = object.current;
  if (!node || node->type != kTffDataBlock || !node->dims.empty()) {
    if (object.error == 0) object.error = kTffErrorDamaged;
    return false;
  }
  const uint64_t row = m.RowSize();
  const uint64_t promised = uint64_t{m.SampleCount} * row;
  if (promised != 0 && promised < kTffInvalidNumber) object.PromiseLength(static_cast<uint32_t>(promised));
  uint32_t position = 0;
  uint32_t length = 0;
  const bool whole = object.GetBlock(position, length);
  if (!whole && !TffEndedEarly(object)) return false;
  if (whole && row != 0 && m.SampleCount != 0 && length / row != m.SampleCount) {
    // A whole block holds the rows its header counts (and at most part of one more, as older files
    // may): any other number means that the count or a sample size was damaged, and the rows the
    // reader would show are not the ones written.
    found.rows_differ = true;
    found.block_length = length;
    object.error = kTffErrorDamaged;
    return false;
  }
  // Cut inside the block's length: none of its rows are in the file. A whole block keeps every
  // byte it holds, also bytes beyond its last whole row, so that its next save writes them back.
  const uint64_t held = whole ? length : position == 0 ? 0 : std::min<uint64_t>(object.Remaining(), length);
  const uint64_t kept = whole || row == 0 ? held : held - held % row;
  m.Data.DataSize = static_cast<uint32_t>(kept);
  m.Data.DataOffset = kept == 0 ? 0 : position;
  m.Data.DataFileName = kept == 0 ? std::string() : object.name;
  m.Data.OwnsDataFile = false;
  if (kept != 0) m.Data.NoteDataFile();
  if (whole) return true;
  found.cut_among_rows = position != 0;
  if (rows_written) {
    const uint64_t written = length == promised || position == 0 ? m.SampleCount : row == 0 ? 0 : length / row;
    *rows_written = static_cast<uint32_t>(std::min<uint64_t>(written, UINT32_MAX));
  }
  if (row != 0) m.SampleCount = static_cast<uint32_t>(kept / row);
  return false;
}

}  // namespace

// Elements are collected as they are read, so that a damaged count costs no more memory than the
// elements actually present in the file.
bool ReadTimeStampArray(TffObject& object, std::vector<tMeasTimeStamp>& stamps, FieldShapeRule rule) {
  stamps.clear();
  return ReadRecordArray(
      object, 0, [](uint32_t) { return true; },
      [&](uint32_t) {
        tMeasTimeStamp* stamp = AppendCharged(object, stamps);
        if (!stamp) return false;
        if (ReadU32(object, TimeStampField::SampleIndex, stamp->SampleIndex, rule) &&
            ReadDoubles(object, TimeStampField::Time, &stamp->Time, 1, rule))
          return true;
        stamps.pop_back();  // a stamp is kept only when read whole
        return false;
      },
      rule);
}

bool ReadSignalMarker(TffObject& object, tSignalMarker& marker, FieldShapeRule rule) {
  namespace F = MarkerField;
  // Absent fields keep the model's defaults.
  marker = tSignalMarker{};
  uint32_t angle = static_cast<uint32_t>(marker.Angle);
  uint32_t distance = static_cast<uint32_t>(marker.Distance);
  uint32_t enabled = 1;
  const bool ok = ReadText(object, F::Id, marker.Id, rule) && ReadU32(object, F::Signal, marker.Signal, rule) &&
                  ReadDoubles(object, F::Position, &marker.Position, 1, rule) &&
                  ReadU32(object, F::Type, marker.Type, rule) && ReadText(object, F::Text, marker.Text, rule) &&
                  ReadU32(object, F::Angle, angle, rule) && ReadU32(object, F::Distance, distance, rule) &&
                  ReadU8(object, F::Enabled, enabled, rule);
  marker.Angle = static_cast<int32_t>(angle);
  marker.Distance = static_cast<int32_t>(distance);
  marker.Enabled = enabled != 0;
  return ok;
}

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

bool ReadMeasurementBlock(TffObject& object, Document& document, TreeNode* node, MeasurementReading* reading) {
  MeasurementReading unused;
  MeasurementReading& found = reading ? *reading : unused;
  found = MeasurementReading{};
  auto* m = node ? dynamic_cast<tMeasurementNode*>(node->Data()) : nullptr;
  if (!m) return false;
  if (!object.FindField(MeasurementField::Header)) {
    found.no_header = TffReadOk(object);
    if (object.error == 0) object.error = kTffErrorDamaged;
    return false;
  }
  if (!ReadHeader(object, *m)) {
    if (object.error == 0) object.error = kTffErrorDamaged;
    return false;
  }
  // The writer leaves out an empty signal array and an empty data block: absent means none.
  if (object.FindField(MeasurementField::Signals)) {
    // Each signal is made in the block the measurement keeps and read straight into it.
    std::optional<SimpleVectorBuilder<tMeasSignal>> signals;
    std::optional<TffFlatRecord> layout;
    TffFlatField fields[TffFlatRecord::kMaxFields + 1];
    uint64_t present = 0;
    const bool ok = ReadRecordArray(
        object, kSignalMemory,
        [&](uint32_t count) {
          signals.emplace(count, kSignalReserveLimit);
          layout.emplace(SignalLayout(object.current));
          return true;
        },
        [&](uint32_t) {
          if (signals->Full() && !object.Charge(uint64_t{signals->NextCapacity()} * sizeof(tMeasSignal)))
            return false;
          tMeasSignal* signal = signals->Append();
          if (!signal) return false;
          if (const unsigned char* bytes = object.ReadFlatRecord(*layout, fields, present)) {
            TakeSignal(bytes, fields, present, *signal);
            return true;
          }
          return ReadSignal(object, *signal);
        });
    if (!ok) return false;
    SimpleVector<tMeasSignal> read;
    signals->MoveTo(read);
    for (uint32_t i = 0; i < read.size(); ++i) {
      // A signal without a place in the row (size 0, as a counter has) reads no bytes of it.
      if (read[i].SampleSize != 0 && SampleTypeWidth(read[i].DataType) > read[i].SampleSize) {
        found.wide_signal = i + 1;
        found.wide_type = read[i].DataType;
        found.wide_size = read[i].SampleSize;
        object.error = kTffErrorDamaged;
        return false;
      }
    }
    if (!document.CreateMeasurementSignals(node, std::move(read))) return false;
  }
  if (object.FindField(MeasurementField::Data)) {
    const bool block_whole = ReadDataBlock(object, *m, found);
    // A block cut short keeps the whole rows the file holds.
    found.samples_in = block_whole || TffEndedEarly(object);
    if (!block_whole) return false;
  } else if (TffReadOk(object)) {
    if (m->NoDataBlock == 0 && m->SampleCount != 0 && m->RowSize() != 0) {
      // The writer leaves the block out only when there are no samples: rows counted without one
      // are rows the file lost its way to.
      found.no_data_block = true;
      object.error = kTffErrorDamaged;
      return false;
    }
    found.samples_in = true;  // the record goes on without a data block: it has none
  } else if (TffEndedEarly(object) && m->SampleCount != 0 && m->RowSize() != 0) {
    // Cut between the signals and the block: the measurement stays, none of its rows in the file.
    found.samples_in = true;
    found.rows_written = m->SampleCount;
    m->SampleCount = 0;
    return false;
  }
  if (object.FindField(MeasurementField::Markers)) {
    std::vector<tSignalMarker> markers;
    const bool ok = ReadRecordArray(object, 0, [&](uint32_t) {
      tSignalMarker* marker = AppendCharged(object, markers);
      return marker && ReadSignalMarker(object, *marker);
    });
    if (!ok) return false;
    m->Markers = std::move(markers);
  }
  // The signals' nodes were captioned from what was read.
  document.UpdateNodeCaption(node);
  return TffReadOk(object);
}

}  // namespace qv
