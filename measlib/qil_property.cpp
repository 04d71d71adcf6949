/*
 * Converts typed values and implements the default behaviour of tree nodes. A value comes in
 * through Set, is widened to one of a few stored kinds, and leaves through ConvertQilVariant,
 * which narrows it to the type the caller asks for. Nodes own their children and answer from their
 * stored value, while the setters, resizing and iterator calls refuse until a derived class
 * overrides them. The language and control nodes at the end bypass the stored value and forward to
 * the owning object, using the same conversions.
 */
#include "measlib/qil_property.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "measlib/qil_object.h"

namespace qv::measlib {

// ---- Values ----------------------------------------------------------------------------------------

QilVariant QilVariant::Signed(int64_t v) {
  QilVariant r;
  r.kind = kSigned;
  r.i = v;
  return r;
}

QilVariant QilVariant::Unsigned(uint64_t v) {
  QilVariant r;
  r.kind = kUnsigned;
  r.u = v;
  return r;
}

QilVariant QilVariant::Extended(long double v) {
  QilVariant r;
  r.kind = kExtended;
  r.x = v;
  return r;
}

QilVariant QilVariant::Time(double days) {
  QilVariant r;
  r.kind = kTime64;
  r.time = days;
  return r;
}

QilVariant QilVariant::String(QilString s) {
  QilVariant r;
  r.kind = kString;
  r.text = std::move(s);
  return r;
}

namespace {

// Copying through memcpy lets the caller's address be unaligned for the type.
template <typename T>
T LoadAs(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
bool StoreAs(void* out, T v) {
  std::memcpy(out, &v, sizeof v);
  return true;
}

// Width and range of the integer targets.
struct IntegerTarget {
  bool is_signed;
  int bytes;
};

// Returns false and leaves t untouched for a type that is no integer, which is how
// ConvertQilVariant tells the two groups apart.
bool IntegerTargetOf(uint32_t type, IntegerTarget& t) {
  switch (type) {
    case kQilInt8: t = {true, 1}; return true;
    case kQilInt16: t = {true, 2}; return true;
    case kQilInt32: t = {true, 4}; return true;
    case kQilInt64: t = {true, 8}; return true;
    case kQilUInt8: t = {false, 1}; return true;
    case kQilUInt16: t = {false, 2}; return true;
    case kQilUInt32: t = {false, 4}; return true;
    case kQilUInt64: t = {false, 8}; return true;
    default: return false;
  }
}

// Eight bytes are handled apart in these three limits because the shift would overflow a 64-bit
// integer. For one byte they give -128, 127 and 255.
int64_t SignedMin(int bytes) { return bytes == 8 ? std::numeric_limits<int64_t>::min() : -(int64_t(1) << (8 * bytes - 1)); }
int64_t SignedMax(int bytes) { return bytes == 8 ? std::numeric_limits<int64_t>::max() : (int64_t(1) << (8 * bytes - 1)) - 1; }
uint64_t UnsignedMax(int bytes) { return bytes == 8 ? std::numeric_limits<uint64_t>::max() : (uint64_t(1) << (8 * bytes)) - 1; }

// Keeps the low bytes without a range check, so callers must have checked the value first. The
// unsigned casts serve signed targets too: -2 stored in two bytes is FFFE, the same pattern as an
// int16_t.
bool StoreInteger(void* out, const IntegerTarget& t, uint64_t bits) {
  switch (t.bytes) {
    case 1: return StoreAs(out, static_cast<uint8_t>(bits));
    case 2: return StoreAs(out, static_cast<uint16_t>(bits));
    case 4: return StoreAs(out, static_cast<uint32_t>(bits));
    default: return StoreAs(out, bits);
  }
}

bool StoreSigned(void* out, const IntegerTarget& t, int64_t v) {
  if (t.is_signed) {
    if (v < SignedMin(t.bytes) || v > SignedMax(t.bytes)) return false;
  } else if (v < 0 || static_cast<uint64_t>(v) > UnsignedMax(t.bytes)) {
    return false;
  }
  return StoreInteger(out, t, static_cast<uint64_t>(v));
}

bool StoreUnsigned(void* out, const IntegerTarget& t, uint64_t v) {
  // The limit depends on the target's sign: 200 fits UInt8 but is refused for Int8, whose maximum
  // is 127.
  if (t.is_signed ? v > static_cast<uint64_t>(SignedMax(t.bytes)) : v > UnsignedMax(t.bytes)) return false;
  return StoreInteger(out, t, v);
}

bool StoreExtendedAsInteger(void* out, const IntegerTarget& t, long double x) {
  // Fractions are refused, not rounded: 3.0 is stored as 3, while 2.5 fails. Infinity passes this
  // test and is caught by the bounds below.
  if (!(x == std::trunc(x))) return false;  // also refuses NaN
  constexpr long double kTwo63 = 9223372036854775808.0L;
  constexpr long double kTwo64 = 18446744073709551616.0L;
  if (x < 0) {
    // Bounds are checked before the casts because converting an out-of-range floating value to an
    // integer is undefined. Exactly -2^63 is allowed, being the smallest int64_t, whereas 2^64 is
    // one past the largest uint64_t, hence the >= further down.
    if (!t.is_signed || x < -kTwo63) return false;
    return StoreSigned(out, t, static_cast<int64_t>(x));
  }
  if (x >= kTwo64) return false;
  return StoreUnsigned(out, t, static_cast<uint64_t>(x));
}

// Float32 of a wider value; values beyond its range become infinite rather than undefined.
float NarrowToFloat(long double x) {
  if (x > FLT_MAX) return std::numeric_limits<float>::infinity();
  if (x < -FLT_MAX) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(x);
}

// NaN fails both comparisons and goes through the cast unchanged.
double NarrowToDouble(long double x) {
  if (x > DBL_MAX) return std::numeric_limits<double>::infinity();
  if (x < -DBL_MAX) return -std::numeric_limits<double>::infinity();
  return static_cast<double>(x);
}

bool StoreFloating(void* out, uint32_t type, long double x) {
  switch (type) {
    case kQilFloat32: return StoreAs(out, NarrowToFloat(x));
    case kQilFloat64: return StoreAs(out, NarrowToDouble(x));
    // Float80 writes sizeof(long double) bytes, so the caller's buffer needs that much room,
    // padding included.
    default: return StoreAs(out, x);
  }
}

bool IsFloatingTarget(uint32_t type) { return type == kQilFloat32 || type == kQilFloat64 || type == kQilFloat80; }

}  // namespace

// The variant is cleared first, so a failed call leaves it empty and value must not point into
// this same variant.
bool QilVariant::Set(uint32_t type, const void* value) {
  Clear();
  if (!value) return false;
  switch (type) {
    case kQilInt8: *this = Signed(LoadAs<int8_t>(value)); return true;
    case kQilInt16: *this = Signed(LoadAs<int16_t>(value)); return true;
    case kQilInt32: *this = Signed(LoadAs<int32_t>(value)); return true;
    case kQilInt64: *this = Signed(LoadAs<int64_t>(value)); return true;
    case kQilUInt8: *this = Unsigned(LoadAs<uint8_t>(value)); return true;
    case kQilUInt16: *this = Unsigned(LoadAs<uint16_t>(value)); return true;
    case kQilUInt32: *this = Unsigned(LoadAs<uint32_t>(value)); return true;
    case kQilUInt64: *this = Unsigned(LoadAs<uint64_t>(value)); return true;
    case kQilFloat32: *this = Extended(LoadAs<float>(value)); return true;
    case kQilFloat64: *this = Extended(LoadAs<double>(value)); return true;
    case kQilFloat80: *this = Extended(LoadAs<long double>(value)); return true;
    case kQilTime64: *this = Time(LoadAs<double>(value)); return true;
    default: return false;
  }
}

// A failed conversion writes nothing to out. Integers must fit exactly, but floating targets may
// lose precision: 16777217 read as Float32 gives 16777216.
bool ConvertQilVariant(const QilVariant& v, uint32_t type, void* out) {
  if (!out) return false;
  IntegerTarget target{};
  const bool integer = IntegerTargetOf(type, target);
  switch (v.kind) {
    case QilVariant::kSigned:
      if (integer) return StoreSigned(out, target, v.i);
      if (IsFloatingTarget(type)) return StoreFloating(out, type, static_cast<long double>(v.i));
      return false;
    case QilVariant::kUnsigned:
      if (integer) return StoreUnsigned(out, target, v.u);
      if (IsFloatingTarget(type)) return StoreFloating(out, type, static_cast<long double>(v.u));
      return false;
    case QilVariant::kExtended:
      if (integer) return StoreExtendedAsInteger(out, target, v.x);
      if (IsFloatingTarget(type)) return StoreFloating(out, type, v.x);
      return false;
    case QilVariant::kTime64:
      // Date-times convert only to their own type, never to a plain number; strings and data have
      // no numeric form at all and end in the default case.
      return type == kQilTime64 && StoreAs(out, v.time);
    default:
      return false;
  }
}

// ---- Nodes ------------------------------------------------------------------------------------------

QilProperty::~QilProperty() = default;

// The owner is taken from the parent as it is now, so a tree has to be built from the root
// downwards.
void QilProperty::Adopt(std::unique_ptr<QilProperty> child) {
  child->parent_ = this;
  child->owner_ = owner_;
  children_.push_back(std::move(child));
}

// Does nothing when the pointer is not a direct child of this node.
void QilProperty::DestroyChild(QilProperty* child) {
  auto it = std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c.get() == child; });
  if (it != children_.end()) children_.erase(it);
}

// Searches direct children only, and the first one added wins if two share an index. The returned
// node stays owned by its parent.
QilProperty* QilProperty::GetProperty(int32_t index, uint32_t* type) {
  for (const auto& child : children_) {
    if (child->index_ == index) {
      if (type) *type = child->type_;
      return child.get();
    }
  }
  return nullptr;
}

uint32_t QilProperty::GetVectorSize() { return type_ == kQilVector ? static_cast<uint32_t>(children_.size()) : 0; }

// Position counts from 0 in order of insertion and is independent of the children's index values.
QilProperty* QilProperty::GetVectorItem(uint32_t position, uint32_t* type) {
  if (type_ != kQilVector || position >= children_.size()) return nullptr;
  QilProperty* item = children_[position].get();
  if (type) *type = item->type_;
  return item;
}

bool QilProperty::ResizeVector(uint32_t) { return false; }
uint32_t QilProperty::GetIteratorItemSize() { return 0; }
uint32_t QilProperty::GetIteratorItemCount() { return 0; }
bool QilProperty::RewindIterator() { return false; }
bool QilProperty::GetNextIteratorItems(void*, uint32_t) { return false; }

bool QilProperty::GetStringLength(uint32_t* length) {
  QilString text;
  // Goes through the virtual GetString, so nodes that compute their text, such as the file path,
  // report the right length too.
  if (!GetString(&text)) return false;
  if (length) *length = text.Length();
  return true;
}

bool QilProperty::GetString(QilString* text) {
  if (value_.kind == QilVariant::kString) {
    *text = value_.text;
    return true;
  }
  if (value_.kind == QilVariant::kTime64) {
    *text = QilString(FormatTime64Text(value_.time));
    return true;
  }
  return false;
}

bool QilProperty::SetString(const QilString&) { return false; }

bool QilProperty::GetDataSize(uint32_t* size) {
  if (value_.kind != QilVariant::kData) return false;
  if (size) *size = static_cast<uint32_t>(value_.data.size());
  return true;
}

bool QilProperty::GetData(void* buffer, uint32_t buffer_size, uint32_t* size) {
  if (value_.kind != QilVariant::kData) return false;
  const auto n = static_cast<uint32_t>(value_.data.size());
  // The size is reported before the room check, so a caller can pass a buffer size of 0 to learn
  // how much it needs and then call again.
  if (size) *size = n;
  if (n > buffer_size) return false;
  if (n) std::memcpy(buffer, value_.data.data(), n);
  return true;
}

bool QilProperty::SetData(const void*, uint32_t) { return false; }

bool QilProperty::GetValue(uint32_t type, void* out) { return ConvertQilVariant(value_, type, out); }

bool QilProperty::SetValue(uint32_t, const void*) { return false; }

// ---- Language and file-path properties ----------------------------------------------------------------

bool QilLocalProperty::GetValue(uint32_t type, void* out) {
  QilObject* object = Owner();
  if (!object) return false;
  uint16_t language = 0;
  bool ok = false;
  // Any other index leaves ok false, so the call fails without writing to out.
  if (Index() == 1) ok = object->GetLanguage(&language);
  else if (Index() == 2) ok = object->GetEffectiveLanguage(&language);
  return ok && ConvertQilVariant(QilVariant::Unsigned(language), type, out);
}

bool QilLocalProperty::SetValue(uint32_t type, const void* value) {
  QilObject* object = Owner();
  if (!object || Index() != 1) return false;
  QilVariant v;
  uint16_t language = 0;
  // The value may come in any numeric type as long as it fits 16 bits: an Int32 of 1033 is
  // accepted, while -1 or 70000 is refused before the object sees it.
  if (!v.Set(type, value) || !ConvertQilVariant(v, kQilUInt16, &language)) return false;
  return object->SetLanguage(language);
}

bool QilControlProperty::GetString(QilString* text) {
  return Index() == 3 && Owner() && Owner()->GetPath(text);
}

bool QilControlProperty::SetString(const QilString& text) {
  // The result is that of the object's SetPath. A load replaces root/4 only, so this node, which
  // lies under root/3, survives the call it is running.
  return Index() == 3 && Owner() && Owner()->SetPath(text);
}

bool QilControlProperty::GetValue(uint32_t type, void* out) {
  // Index 3 has a text but no number, so only index 4 answers here; its flag is read from the
  // object on each call and follows the latest state.
  if (Index() != 4 || !Owner()) return false;
  return ConvertQilVariant(QilVariant::Unsigned(Owner()->LoadIncomplete() ? 1 : 0), type, out);
}

}  // namespace qv::measlib
