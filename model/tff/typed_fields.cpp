/*
 * Turns the stored bytes of one field into a C++ value. The fixed-size readers go through
 * ReadSized, which has the TffObject load the value into its own buffer and checks the length;
 * they must decode or copy the bytes before the next read reuses that buffer. Text takes a
 * separate path that checks the type instead of the length. Under the strict rule a failed read
 * leaves an error in the object, which TffRefusalReason later puts into words.
 */
#include "model/tff/typed_fields.h"

#include <cstring>
#include <string_view>

#include "platform/byte_order.h"

namespace qv {

namespace {

// The value at the cursor in the object's buffer; null when it cannot be read, or when it has not
// the size and the rule is strict (the object is then marked damaged). Under the lenient rule a
// value of another size is read over: ok stays true and null comes back.
const unsigned char* ReadSized(TffObject& object, uint32_t size, FieldShapeRule rule, bool& ok) {
  // Clears the length of the previous value so that it cannot be taken for this one's.
  object.buffer.size = 0;
  ok = object.ReadValue();
  if (ok && object.buffer.size == size) return object.buffer.data.get();
  if (rule == FieldShapeRule::kStrict) {
    ok = false;
    // An error already set is more exact than "damaged" and decides the text TffRefusalReason
    // gives, so it is kept.
    if (object.error == 0) object.error = kTffErrorDamaged;
  }
  return nullptr;
}

// A true result does not prove that value was set: under the lenient rule a stored length of 2
// where size is 4 returns true and leaves value as it was, so the caller has to initialize it.
template <typename T, typename Load>
bool ReadNumber(TffObject& object, T& value, uint32_t size, FieldShapeRule rule, Load load) {
  bool ok = false;
  if (const unsigned char* p = ReadSized(object, size, rule, ok)) value = static_cast<T>(load(p));
  return ok;
}

uint32_t LoadByte(const unsigned char* p) { return p[0]; }

}  // namespace

namespace {

template <typename Text>
bool ReadText(TffObject& object, Text& text, FieldShapeRule rule) {
  object.buffer.size = 0;
  const bool is_text = object.current && object.current->type == kTffChar;
  // The type is tested before ReadValue, so the strict rule refuses a non-text value without
  // loading it. The lenient rule skips the test and takes the bytes of whatever can be read as
  // text.
  if ((rule == FieldShapeRule::kStrict && !is_text) || !object.ReadValue()) {
    if (rule == FieldShapeRule::kStrict && object.error == 0) object.error = kTffErrorDamaged;
    return false;
  }
  text.assign(std::string_view(reinterpret_cast<const char*>(object.buffer.data.get()), object.buffer.size));
  return true;
}

}  // namespace

bool ReadTextValue(TffObject& object, std::string& text, FieldShapeRule rule) { return ReadText(object, text, rule); }

const char* TffRefusalReason(const TffObject& object) {
  switch (object.error) {
    case 0: return "its records are not laid out as this program writes them";
    case kTffErrorUnknownField: return "it holds a field its own format does not define";
    case kTffErrorUnreadable: return "it holds a value of a kind that cannot be read";
    case kTffErrorTooLarge:
      return "its records would take more memory than the program allows for a file of its size (16 MiB plus 16 "
             "bytes for each byte of the records read)";
    default:
      return object.reachedEnd ? "the file ends inside a record"
                               : "a count, length or value in it does not fit the rest of the file";
  }
}

bool ReadTextValue(TffObject& object, tCompactText& text, FieldShapeRule rule) { return ReadText(object, text, rule); }

bool ReadFixedValue(TffObject& object, void* destination, uint32_t size, FieldShapeRule rule) {
  bool ok = false;
  const unsigned char* p = ReadSized(object, size, rule, ok);
  if (p && size) std::memcpy(destination, p, size);
  return ok;
}

bool ReadU8Value(TffObject& object, uint32_t& value, FieldShapeRule rule) {
  return ReadNumber(object, value, 1, rule, LoadByte);
}

bool ReadU8Value(TffObject& object, uint8_t& value, FieldShapeRule rule) {
  return ReadNumber(object, value, 1, rule, LoadByte);
}

bool ReadBoolValue(TffObject& object, bool& value, FieldShapeRule rule) {
  bool ok = false;
  if (const unsigned char* p = ReadSized(object, 1, rule, ok)) value = p[0] != 0;
  return ok;
}

bool ReadU16Value(TffObject& object, uint32_t& value, FieldShapeRule rule) {
  return ReadNumber(object, value, 2, rule, LoadLE16);
}

bool ReadU16Value(TffObject& object, uint16_t& value, FieldShapeRule rule) {
  return ReadNumber(object, value, 2, rule, LoadLE16);
}

bool ReadU32Value(TffObject& object, uint32_t& value, FieldShapeRule rule) {
  return ReadNumber(object, value, 4, rule, LoadLE32);
}

bool ReadI32Value(TffObject& object, int32_t& value, FieldShapeRule rule) {
  return ReadNumber(object, value, 4, rule, LoadLE32);
}

bool ReadU64Value(TffObject& object, uint64_t& value, FieldShapeRule rule) {
  return ReadNumber(object, value, 8, rule, LoadLE64);
}

bool ReadDoubleValues(TffObject& object, double* values, uint32_t count, FieldShapeRule rule) {
  bool ok = false;
  // The whole length must match: three values need 24 bytes, the last one taken from offset 16. On
  // a mismatch none of the targets is touched.
  const unsigned char* p = ReadSized(object, 8 * count, rule, ok);
  if (p) {
    for (uint32_t i = 0; i < count; ++i) values[i] = LoadLEDouble(p + 8 * i);
  }
  return ok;
}

bool ReadScaledFactorValue(TffObject& object, tScaledFactor& factor, FieldShapeRule rule) {
  bool ok = false;
  const unsigned char* p = ReadSized(object, 10, rule, ok);
  if (p) {
    factor.mantissa = LoadLEDouble(p);
    // The exponent is stored as two's complement: bytes FE FF load as 0xFFFE, which the cast turns
    // into -2.
    factor.exponent = static_cast<int16_t>(LoadLE16(p + 8));
  }
  return ok;
}

// Must keep the layout ReadScaledFactorValue expects, mantissa in bytes 0 to 7 and exponent in 8
// and 9. Storing the parts one by one keeps struct padding out of the file.
bool WriteScaledFactorField(TffObject& object, uint32_t id, const tScaledFactor& factor) {
  unsigned char bytes[10];
  StoreLEDouble(bytes, factor.mantissa);
  StoreLE16(bytes + 8, static_cast<uint16_t>(factor.exponent));
  return object.WriteField(id, bytes, sizeof bytes);
}

bool EnterRecord(TffObject& object) {
  if (!object.current || object.current->ValueClass() != TffValueClass::kRecord || !object.Enter()) {
    if (object.error == 0) object.error = kTffErrorDamaged;
    return false;
  }
  return true;
}

bool LeaveRecord(TffObject& object, FieldShapeRule rule) {
  // The fields not read have to be passed before Leave can step out at the record's end; the one
  // check afterwards covers errors from both calls.
  object.SkipFields();
  object.Leave();
  return TffReadOk(object, rule);
}

}  // namespace qv
