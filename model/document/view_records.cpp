/*
 * Translates property maps and saved chart views to and from the numbered fields of a tagged
 * record stream. Writers put out the fields of a record in a fixed order and end it with a 0; an
 * array is a header with its count, followed by its elements, each closed the same way. Readers
 * ask for the fields in the writers' order and keep a default where one is absent. The view
 * functions nest: a view holds panels, a panel holds slots, and the chart state is a record of its
 * own inside the view. Field numbers are the stored format, so a writer and its reader must change
 * together.
 */
#include "model/document/view_records.h"

#include "model/document/document_format.h"
#include "model/document/measurement_fields.h"

namespace qv {

namespace {

// The length comes from the string and not from a terminator, so a text with zero bytes inside is
// handed over whole.
bool WriteText(TffObject& object, uint32_t id, const std::string& text) {
  return object.WriteFieldString(id, text.data(), static_cast<uint32_t>(text.size()));
}

// The view state record: which chart state groups are set, and their stored fields.
namespace ViewStateField {
constexpr uint32_t StateC = 1;
// The three numbers of a group must stay consecutive in the order width, style, colour: the group
// functions get the first one and add 1 and 2 to it. That is also why the style and colour names
// are not used by themselves.
[[maybe_unused]] constexpr uint32_t AWidth = 2, AStyle = 3, AColor = 4;
[[maybe_unused]] constexpr uint32_t BWidth = 5, BStyle = 6, BColor = 7;
}  // namespace ViewStateField

// What reading one map entry builds in memory: the entry and its tree links. Panels and slots are
// charged as their arrays grow (AppendCharged).
constexpr uint64_t kPropertyMemory = sizeof(tVariantMap::value_type) + 4 * sizeof(void*);

// A group that is not set writes nothing and still succeeds; ReadViewItem presets the width to -1,
// so the absent fields come back as a group that is not set.
bool WriteStateGroup(TffObject& object, uint32_t first_id, const tChartStateGroup& group) {
  if (group.Width < 0) return true;
  // The style byte is stored sign-extended in a 32-bit field.
  const int32_t style = static_cast<int8_t>(group.Style);
  bool ok = object.WriteFieldInt(first_id, group.Width, 4);
  ok = object.WriteFieldInt(first_id + 1, style, 4) && ok;
  return object.WriteFieldUInt(first_id + 2, group.Color, 4) && ok;
}

// The fields are optional one by one. A group stored without its width keeps the -1 preset by the
// caller and so counts as not set, even when a style or colour was read.
bool ReadStateGroup(TffObject& object, uint32_t first_id, tChartStateGroup& group) {
  uint32_t value = 0;
  if (object.FindField(first_id)) {
    if (!ReadU32Value(object, value)) return false;
    group.Width = static_cast<int32_t>(value);
  }
  if (object.FindField(first_id + 1)) {
    if (!ReadU32Value(object, value)) return false;
    // Keeps the low byte, which undoes the sign extension of the writer: style 0xFE is stored as
    // -2 and comes back as 0xFE.
    group.Style = static_cast<uint8_t>(value);
  }
  if (object.FindField(first_id + 2) && !ReadU32Value(object, group.Color)) return false;
  return TffReadOk(object);
}

// Expects the cursor just behind field number 4 of the view, where the state's own record begins.
// EnterRecord and LeaveRecord must stay paired, so that the search for further fields goes on in
// the view and not in the state.
bool ReadViewState(TffObject& object, tViewItem& view) {
  if (!EnterRecord(object)) return false;
  if (object.FindField(ViewStateField::StateC)) {
    std::string bytes;
    // The state's bytes are mostly zeros: a file cut inside them ends with two 0 bytes, as a whole
    // file does, and only the length the writer always gives tells such a cut from damage.
    object.PromiseLength(tChartStateBytes::kSize);
    if (!ReadTextValue(object, bytes)) return false;
    // A value of another length is not this program's state: the group stays unset.
    if (bytes.size() == tChartStateBytes::kSize) std::copy(bytes.begin(), bytes.end(), view.ChartStateC.Bytes.begin());
  }
  if (!ReadStateGroup(object, ViewStateField::AWidth, view.ChartStateA)) return false;
  if (!ReadStateGroup(object, ViewStateField::BWidth, view.ChartStateB)) return false;
  return LeaveRecord(object);
}

}  // namespace

// ---- property maps ----------------------------------------------------------------------------

bool WritePropertyMap(TffObject& object, uint32_t id, const tVariantMap& map) {
  // The header with the count goes out before the elements, so the entries are counted first. Both
  // loops must skip the same entries, or the count would not match what follows.
  uint32_t count = 0;
  for (const auto& [key, value] : map) {
    if (key.kind == tVariant::kText) ++count;
  }
  if (count == 0) return true;
  if (!object.WriteArrayHeader(id, count)) return false;
  for (const auto& [key, value] : map) {
    if (key.kind != tVariant::kText) continue;
    if (!WriteText(object, PropertyField::Key, key.text)) return false;
    // An empty value writes neither field. The element then consists of its key, and the reader
    // makes an empty entry of it again.
    if (value.kind == tVariant::kNumber && !object.WriteFieldDouble(PropertyField::Number, value.number)) return false;
    if (value.kind == tVariant::kText && !WriteText(object, PropertyField::Text, value.text)) return false;
    object.WriteNumber(0);
  }
  return true;
}

bool ReadPropertyMap(TffObject& object, uint32_t id, tVariantMap& map, FieldShapeRule rule,
                     const std::function<void(const std::string& key, uint32_t value_at)>& entry_read) {
  // A field that is not found may be absent or the search may have failed; TffReadOk tells the two
  // apart, here and in the other readers.
  if (!object.FindField(id)) return TffReadOk(object, rule);
  return ReadRecordArray(
      object, kPropertyMemory, [](uint32_t) { return true; },
      [&](uint32_t) {
        if (!object.FindField(PropertyField::Key)) return TffReadOk(object, rule);
        tVariant key;
        key.kind = tVariant::kText;
        if (!ReadTextValue(object, key.text, rule)) return false;
        const uint32_t value_at = object.Tell();
        tVariant value;
        if (object.FindField(PropertyField::Number)) {
          double number = 0.0;
          if (!ReadDoubleValues(object, &number, 1, rule)) return false;
          value.SetNumber(number);
        }
        // Looked for after the number, so an element that carries both fields ends up as a text.
        if (object.FindField(PropertyField::Text)) {
          if (!ReadTextValue(object, value.text, rule)) return false;
          value.kind = tVariant::kText;
        }
        // Stored only when read without a failure: a damaged or cut-off value leaves no entry.
        if (!TffReadOk(object, rule)) return false;
        if (entry_read) entry_read(key.text, value_at);
        map[key] = std::move(value);
        return true;
      },
      rule);
}

// ---- views ------------------------------------------------------------------------------------

bool WriteViewSlot(TffObject& object, const tViewSlot& s) {
  // Each result is joined as "call && ok", with the call first, so a failed field does not stop
  // the later ones and the record still gets its end mark; the failure is kept in ok. All 28
  // fields are written, also those with default values.
  bool ok = object.WriteFieldUInt(1, s.FileIndex, 4);
  ok = object.WriteFieldUInt(2, s.MeasurementIndex, 4) && ok;
  ok = object.WriteFieldUInt(3, s.SignalNumber, 4) && ok;
  ok = object.WriteFieldUInt(4, s.TimeBaseNumber, 4) && ok;
  ok = WriteText(object, 5, s.SignalName) && ok;
  ok = WriteText(object, 6, s.SignalUnit) && ok;
  ok = object.WriteFieldUInt(7, s.SlotVisible, 1) && ok;
  ok = WriteText(object, 8, s.SlotName) && ok;
  ok = WriteText(object, 9, s.SlotUnit) && ok;
  ok = object.WriteFieldInt(10, s.SlotDigits, 4) && ok;
  ok = object.WriteFieldDouble(11, s.ValueFactor) && ok;
  ok = object.WriteFieldDouble(12, s.ValueOffset) && ok;
  ok = object.WriteFieldUInt(13, s.Shown, 1) && ok;
  ok = object.WriteFieldUInt(14, s.CurveColour, 4) && ok;
  ok = object.WriteFieldUInt(15, s.CurveStyle, 4) && ok;
  ok = object.WriteFieldUInt(16, s.CurveWidth, 4) && ok;
  ok = object.WriteFieldDouble(17, s.RangeBegin) && ok;
  ok = object.WriteFieldDouble(18, s.RangeEnd) && ok;
  ok = object.WriteFieldInt(19, s.AxisPlace, 4) && ok;
  ok = object.WriteFieldInt(20, s.XFlag, 4) && ok;
  ok = WriteText(object, 21, s.RangeKey) && ok;
  ok = object.WriteFieldDouble(22, s.VisibleFrom) && ok;
  ok = object.WriteFieldDouble(23, s.VisibleTo) && ok;
  ok = object.WriteFieldDouble(24, s.DefaultFrom) && ok;
  ok = object.WriteFieldDouble(25, s.DefaultTo) && ok;
  // The time factor and offset have numbers 26 and 27, away from the value factor and offset at 11
  // and 12; the table in ReadViewSlot follows this order.
  ok = object.WriteFieldDouble(26, s.TimeFactor) && ok;
  ok = object.WriteFieldDouble(27, s.TimeOffset) && ok;
  ok = WriteText(object, 28, s.AxisTitle) && ok;
  return object.WriteNumber(0) && ok;
}

bool WriteViewSlotPanel(TffObject& object, const tViewSlotPanel& panel) {
  if (!panel.Slots.empty()) {
    if (!object.WriteArrayHeader(1, static_cast<uint32_t>(panel.Slots.size()))) return false;
    for (const tViewSlot& slot : panel.Slots) {
      if (!WriteViewSlot(object, slot)) return false;
    }
  }
  // For a panel without slots this 0 is the whole element.
  return object.WriteNumber(0);
}

bool WriteViewItem(TffObject& object, const tViewItem& view) {
  if (!WriteText(object, 1, view.ViewName)) return false;
  if (!view.Panels.empty()) {
    if (!object.WriteArrayHeader(2, static_cast<uint32_t>(view.Panels.size()))) return false;
    for (const tViewSlotPanel& panel : view.Panels) {
      if (!WriteViewSlotPanel(object, panel)) return false;
    }
  }
  // The number alone opens the state record. It is written even when no group is set; the record
  // is then empty and its end mark follows at once.
  bool ok = object.WriteNumber(4);
  if (view.ChartStateC.Validity() >= 0)
    ok = object.WriteFieldString(ViewStateField::StateC, view.ChartStateC.Bytes.data(), tChartStateBytes::kSize) && ok;
  ok = WriteStateGroup(object, ViewStateField::AWidth, view.ChartStateA) && ok;
  ok = WriteStateGroup(object, ViewStateField::BWidth, view.ChartStateB) && ok;
  // This 0 ends the state record, the next one the view itself.
  if (!object.WriteNumber(0) || !ok) return false;
  return object.WriteNumber(0);
}

bool ReadViewSlot(TffObject& object, tViewSlot& s) {
  s = tViewSlot{};
  // An absent factor must read as the neutral 1.0; the 0.0 a new slot starts with would wipe out
  // whatever is multiplied by it.
  s.ValueFactor = 1.0;
  s.TimeFactor = 1.0;
  uint32_t* words[] = {&s.FileIndex, &s.MeasurementIndex, &s.SignalNumber, &s.TimeBaseNumber};
  for (uint32_t id = 1; id <= 4; ++id) {
    if (object.FindField(id) && !ReadU32Value(object, *words[id - 1])) return false;
  }
  if (object.FindField(5) && !ReadTextValue(object, s.SignalName)) return false;
  if (object.FindField(6) && !ReadTextValue(object, s.SignalUnit)) return false;
  uint32_t byte = 0;
  if (object.FindField(7)) {
    if (!ReadU8Value(object, byte)) return false;
    s.SlotVisible = static_cast<uint8_t>(byte);
  }
  if (object.FindField(8) && !ReadTextValue(object, s.SlotName)) return false;
  if (object.FindField(9) && !ReadTextValue(object, s.SlotUnit)) return false;
  if (object.FindField(10) && !ReadI32Value(object, s.SlotDigits)) return false;
  if (object.FindField(11) && !ReadDoubleValues(object, &s.ValueFactor, 1)) return false;
  if (object.FindField(12) && !ReadDoubleValues(object, &s.ValueOffset, 1)) return false;
  if (object.FindField(13)) {
    if (!ReadU8Value(object, byte)) return false;
    s.Shown = static_cast<uint8_t>(byte);
  }
  if (object.FindField(14) && !ReadU32Value(object, s.CurveColour)) return false;
  if (object.FindField(15) && !ReadU32Value(object, s.CurveStyle)) return false;
  if (object.FindField(16) && !ReadU32Value(object, s.CurveWidth)) return false;
  if (object.FindField(17) && !ReadDoubleValues(object, &s.RangeBegin, 1)) return false;
  if (object.FindField(18) && !ReadDoubleValues(object, &s.RangeEnd, 1)) return false;
  if (object.FindField(19) && !ReadI32Value(object, s.AxisPlace)) return false;
  if (object.FindField(20) && !ReadI32Value(object, s.XFlag)) return false;
  if (object.FindField(21) && !ReadTextValue(object, s.RangeKey)) return false;
  // Indexed by field number minus 22, so the order here is part of the format: field 26 takes
  // element 4, the time factor.
  double* reals[] = {&s.VisibleFrom, &s.VisibleTo, &s.DefaultFrom, &s.DefaultTo, &s.TimeFactor, &s.TimeOffset};
  for (uint32_t id = 22; id <= 27; ++id) {
    if (object.FindField(id) && !ReadDoubleValues(object, reals[id - 22], 1)) return false;
  }
  if (object.FindField(28) && !ReadTextValue(object, s.AxisTitle)) return false;
  return TffReadOk(object);
}

// Elements are collected as they are read, so that a damaged count costs no more memory than the
// elements actually present in the file.
bool ReadViewSlotPanel(TffObject& object, tViewSlotPanel& panel) {
  panel.Slots.clear();
  // A panel without slots is written without its array.
  if (!object.FindField(1)) return TffReadOk(object);
  return ReadRecordArray(object, 0, [&](uint32_t) {
    // Null when the append is refused. The pointer is good until the next append, which may move
    // the elements, so the slot is read completely before that.
    tViewSlot* slot = AppendCharged(object, panel.Slots);
    return slot && ReadViewSlot(object, *slot);
  });
}

bool ReadViewItem(TffObject& object, tViewItem& view) {
  if (object.FindField(1) && !ReadTextValue(object, view.ViewName)) return false;
  view.Panels.clear();
  // A view without panels is written without its array.
  if (object.FindField(2)) {
    const bool ok = ReadRecordArray(object, 0, [&](uint32_t) {
      tViewSlotPanel* panel = AppendCharged(object, view.Panels);
      return panel && ReadViewSlotPanel(object, *panel);
    });
    if (!ok) return false;
  }
  // Marks the groups as not set before the state is looked for, so a view object that is used
  // again does not keep groups the file does not have.
  view.ChartStateA.Width = -1;
  view.ChartStateB.Width = -1;
  view.ChartStateC.SetValidity(-1);
  if (object.FindField(4) && !ReadViewState(object, view)) return false;
  return TffReadOk(object);
}

}  // namespace qv
