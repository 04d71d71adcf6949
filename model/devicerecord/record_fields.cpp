/*
 * Turns single members of the device model into numbered fields of a tagged file and back. The
 * writers pass their bytes on to the object, while the readers look a field up first and leave the
 * target alone when it is absent. Since a failed lookup can also mean a read error, the readers
 * then return TffReadOk instead of plain success. The item records chain these calls with &&, so
 * the first failure ends the record.
 */
#include <algorithm>
#include <cstring>

#include "model/devicerecord/device_record_internal.h"
#include "platform/byte_order.h"

namespace qv::detail {

bool WriteText(TffObject& o, uint32_t id, const tSimpleString& text) {
  return o.WriteFieldString(id, text.text(), text.length());
}

// The buffer holds four values of 8 bytes; a fifth makes the call return false before anything is
// written.
bool WriteDoubles(TffObject& o, uint32_t id, std::initializer_list<double> values) {
  unsigned char bytes[32];
  size_t n = 0;
  for (double v : values) {
    if (n + 8 > sizeof bytes) return false;
    StoreLEDouble(bytes + n, v);
    n += 8;
  }
  return o.WriteField(id, bytes, static_cast<uint32_t>(n));
}

bool WriteFlag(TffObject& o, uint32_t id, uint32_t value) { return o.WriteFieldUInt(id, value ? 1 : 0, 1); }

// The header carries the count, so it is written for an empty list too. After a failed write the
// remaining texts are skipped.
bool WriteTextArray(TffObject& o, uint32_t id, const std::vector<const tSimpleString*>& texts) {
  bool ok = o.WriteArrayHeader(id, static_cast<uint32_t>(texts.size()));
  for (const tSimpleString* text : texts) ok = ok && o.WriteCountedBytes(text->text(), text->length());
  return ok;
}

bool TakeText(TffObject& o, uint32_t id, tSimpleString& text) {
  if (!o.FindField(id)) return TffReadOk(o);
  std::string value;
  if (!ReadTextValue(o, value)) return false;
  text.Assign(value.data(), static_cast<uint32_t>(value.size()));
  return true;
}

bool TakeDoubles(TffObject& o, uint32_t id, std::initializer_list<double*> targets) {
  if (!o.FindField(id)) return TffReadOk(o);
  // Read into a local array first, so the targets change together or not at all. Four is the same
  // limit as in WriteDoubles.
  double values[4];
  const auto count = static_cast<uint32_t>(targets.size());
  if (count > 4 || !ReadDoubleValues(o, values, count)) return false;
  size_t i = 0;
  for (double* target : targets) *target = values[i++];
  return true;
}

bool TakeFlag(TffObject& o, uint32_t id, uint8_t& value) {
  if (!o.FindField(id)) return TffReadOk(o);
  uint8_t byte = 0;
  if (!ReadU8Value(o, byte)) return false;
  value = byte ? 1 : 0;
  return true;
}

bool TakeU8(TffObject& o, uint32_t id, uint32_t& value) { return !o.FindField(id) ? TffReadOk(o) : ReadU8Value(o, value); }
bool TakeU8(TffObject& o, uint32_t id, uint8_t& value) { return !o.FindField(id) ? TffReadOk(o) : ReadU8Value(o, value); }
bool TakeU16(TffObject& o, uint32_t id, uint32_t& value) {
  return !o.FindField(id) ? TffReadOk(o) : ReadU16Value(o, value);
}
bool TakeU16(TffObject& o, uint32_t id, uint16_t& value) {
  return !o.FindField(id) ? TffReadOk(o) : ReadU16Value(o, value);
}
bool TakeU32(TffObject& o, uint32_t id, uint32_t& value) {
  return !o.FindField(id) ? TffReadOk(o) : ReadU32Value(o, value);
}
bool TakeI32(TffObject& o, uint32_t id, int32_t& value) {
  return !o.FindField(id) ? TffReadOk(o) : ReadI32Value(o, value);
}

bool TakeI8(TffObject& o, uint32_t id, int32_t& value) {
  if (!o.FindField(id)) return TffReadOk(o);
  uint8_t byte = 0;
  if (!ReadU8Value(o, byte)) return false;
  // The cast through int8_t carries the sign over: a stored 0xFF becomes -1, not 255.
  value = static_cast<int8_t>(byte);
  return true;
}

bool TakeI16(TffObject& o, uint32_t id, int32_t& value) {
  if (!o.FindField(id)) return TffReadOk(o);
  uint16_t word = 0;
  if (!ReadU16Value(o, word)) return false;
  // A stored 0xFFFA becomes -6 here.
  value = static_cast<int16_t>(word);
  return true;
}

bool TakeScaled(TffObject& o, uint32_t id, tScaledFactor& value) {
  return !o.FindField(id) ? TffReadOk(o) : ReadScaledFactorValue(o, value);
}

bool ReadTextArray(TffObject& o, std::vector<std::string>& texts, uint32_t limit) {
  // An open array of the counted text type.
  if (!o.current || o.current->dims.size() != 1 || o.current->ValueClass() != TffValueClass::kReference) {
    // An error set earlier is kept, so that the first cause is the one reported.
    if (o.error == 0) o.error = kTffErrorDamaged;
    return false;
  }
  const uint32_t count = o.GetElementCount();
  // Only the texts to be kept are charged: 1000 stored texts with a limit of 3 cost three string
  // objects. The 64-bit product cannot overflow.
  if (!TffReadOk(o) || !o.Charge(uint64_t{std::min(count, limit)} * sizeof(std::string))) return false;
  texts.clear();
  if (count == 0) return true;
  if (!o.Enter()) return false;
  std::string text;
  for (uint32_t i = 0; i < count; ++i) {
    if (!ReadTextValue(o, text)) return false;
    // Texts past the limit are still read, because that moves the cursor on to the next element.
    if (i < limit) texts.push_back(text);
  }
  o.Leave();
  return TffReadOk(o);
}

bool ReadDoubleArray(TffObject& o, std::vector<double>& values) {
  // Cleared so that bytes left from an earlier read are not counted as values.
  o.buffer.size = 0;
  if (!o.current || o.current->dims.size() != 1 || o.current->type != kTffFloat64 || !o.ReadValue() ||
      o.buffer.size % 8 != 0) {
    // Also reached when the bytes do not divide into whole values: 24 bytes give three floats,
    // while 20 count as damage.
    if (o.error == 0) o.error = kTffErrorDamaged;
    return false;
  }
  values.clear();
  for (uint32_t at = 0; at < o.buffer.size; at += 8) values.push_back(LoadLEDouble(o.buffer.data.get() + at));
  return true;
}

}  // namespace qv::detail
