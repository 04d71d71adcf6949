#include "model/tff/typed_fields.h"

#include <cstring>

#include "platform/byte_order.h"

namespace qv {

namespace {

// The value at the cursor in the object's buffer; null when it cannot be read or has not the size.
const unsigned char* ReadSized(TffObject& object, uint32_t size) {
  object.buffer.size = 0;
  if (!object.ReadValue() || object.buffer.size != size) {
    if (object.error == 0) object.error = kTffErrorDamaged;
    return nullptr;
  }
  return object.buffer.data.get();
}

}  // namespace

bool ReadTextValue(TffObject& object, std::string& text) {
  object.buffer.size = 0;
  if (!object.current || object.current->type != kTffChar || !object.ReadValue()) {
    if (object.error == 0) object.error = kTffErrorDamaged;
    return false;
  }
  text.assign(reinterpret_cast<const char*>(object.buffer.data.get()), object.buffer.size);
  return true;
}

bool ReadFixedValue(TffObject& object, void* destination, uint32_t size) {
  const unsigned char* p = ReadSized(object, size);
  if (!p) return false;
  if (size) std::memcpy(destination, p, size);
  return true;
}

bool ReadU8Value(TffObject& object, uint32_t& value) {
  const unsigned char* p = ReadSized(object, 1);
  if (p) value = p[0];
  return p != nullptr;
}

bool ReadBoolValue(TffObject& object, bool& value) {
  const unsigned char* p = ReadSized(object, 1);
  if (p) value = p[0] != 0;
  return p != nullptr;
}

bool ReadU16Value(TffObject& object, uint32_t& value) {
  const unsigned char* p = ReadSized(object, 2);
  if (p) value = LoadLE16(p);
  return p != nullptr;
}

bool ReadU32Value(TffObject& object, uint32_t& value) {
  const unsigned char* p = ReadSized(object, 4);
  if (p) value = LoadLE32(p);
  return p != nullptr;
}

bool ReadI32Value(TffObject& object, int32_t& value) {
  const unsigned char* p = ReadSized(object, 4);
  if (p) value = static_cast<int32_t>(LoadLE32(p));
  return p != nullptr;
}

bool ReadU64Value(TffObject& object, uint64_t& value) {
  const unsigned char* p = ReadSized(object, 8);
  if (p) value = LoadLE64(p);
  return p != nullptr;
}

bool ReadDoubleValues(TffObject& object, double* values, uint32_t count) {
  const unsigned char* p = ReadSized(object, 8 * count);
  if (!p) return false;
  for (uint32_t i = 0; i < count; ++i) values[i] = LoadLEDouble(p + 8 * i);
  return true;
}

bool ReadScaledFactorValue(TffObject& object, tScaledFactor& factor) {
  const unsigned char* p = ReadSized(object, 10);
  if (!p) return false;
  factor.mantissa = LoadLEDouble(p);
  factor.exponent = static_cast<int16_t>(LoadLE16(p + 8));
  return true;
}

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

bool LeaveRecord(TffObject& object) {
  object.SkipFields();
  object.Leave();
  return TffReadOk(object);
}

}  // namespace qv
