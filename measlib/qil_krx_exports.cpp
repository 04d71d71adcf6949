// The exported C functions of libqil_krx.so. Each checks its handles and arguments and forwards to the
// virtual operation of the object or property; no exception leaves the library.
#include <new>

#include "measlib/qil_krx.h"
#include "measlib/qil_object.h"
#include "measlib/qil_property.h"
#include "measlib/qil_string.h"

// C linkage keeps the names unmangled, so that C programs and symbol lookups find them; default
// visibility keeps them exported even when the library is built with hidden symbols.
#define QIL_EXPORT extern "C" __attribute__((visibility("default")))

// The exported functions are the C face of the library's classes.
using namespace qv::measlib;

namespace {

// Runs body; any exception (memory running out) becomes the failure value.
template <typename Result, typename Body>
Result Guarded(Result failure, Body body) noexcept {
  // The body runs entirely inside this try, so texts and buffers built in the lambda are covered
  // too. An argument built before Guarded is called would not be.
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

// Shared by the typed getters: the type code tells GetValue what out points to, so the code and
// the pointer's C type must agree at each call. A double, for example, is passed as kQilFloat64 or
// as kQilTime64, and only the code tells the two apart.
QilBool GetTyped(QilProperty* p, uint32_t type, void* out) {
  if (!p || !out) return 0;
  return Guarded<QilBool>(0, [&] { return static_cast<QilBool>(p->GetValue(type, out)); });
}

// value points to the exported function's own by-value parameter, so it is valid only until this
// call returns.
QilBool SetTyped(QilProperty* p, uint32_t type, const void* value) {
  if (!p) return 0;
  return Guarded<QilBool>(0, [&] { return static_cast<QilBool>(p->SetValue(type, value)); });
}

// One body for both character widths: the size of Char picks the narrow or the wide form of the
// same text, and n counts units of that form. A text with an umlaut can therefore report a greater
// length through the narrow function (two UTF-8 bytes) than through the wide one.
template <typename Char>
QilBool GetText(QilProperty* p, Char* buffer, int32_t buffer_length, uint32_t* length) {
  if (!p) return 0;
  return Guarded<QilBool>(0, [&]() -> QilBool {
    QilString text;
    if (!p->GetString(&text)) return 0;
    uint32_t n = 0;
    const Char* chars = nullptr;
    if constexpr (sizeof(Char) == 1) {
      n = text.NarrowLength();
      chars = text.Narrow();
    } else {
      n = text.WideLength();
      chars = text.Wide();
    }
    // Stored before the buffer is looked at, so a call that fails for lack of room still tells the
    // caller how much to allocate for the next one.
    if (length) *length = n;
    // The sign is checked before the cast: -1 would otherwise become 4294967295 and let a text of
    // nearly every length through. With a text of 5 characters, buffer_length 5 succeeds and fills
    // 6 characters, while 4 copies nothing and leaves 5 in *length.
    if (!buffer || buffer_length < 0 || n > static_cast<uint32_t>(buffer_length)) return 0;
    // Runs to n inclusive to copy the terminating zero.
    for (uint32_t i = 0; i <= n; ++i) buffer[i] = chars[i];
    return 1;
  });
}

// The functions without a length argument pass -1 here. A null text is refused, while an empty one
// goes on to SetString. The QilString is built inside the lambda, so running out of memory while
// copying gives 0.
template <typename Char>
QilBool SetText(QilProperty* p, const Char* text, int32_t length) {
  if (!p || !text) return 0;
  return Guarded<QilBool>(0, [&] { return static_cast<QilBool>(p->SetString(QilString(text, length))); });
}

}  // namespace

// ---- Objects ---------------------------------------------------------------------------------------------

QIL_EXPORT QilObject* QilCreateObjectA(const char* class_id) {
  if (!class_id) return nullptr;
  return Guarded<QilObject*>(nullptr, [&] { return CreateQilObject(class_id); });
}

QIL_EXPORT QilObject* QilCreateObjectW(const wchar_t* class_id) {
  if (!class_id) return nullptr;
  // The temporary QilString lives until the whole expression ends, so the view into it stays valid
  // while CreateQilObject runs.
  return Guarded<QilObject*>(nullptr, [&] { return CreateQilObject(QilString(class_id, -1).NarrowView()); });
}

// Deleting a null pointer does nothing, so no check is needed here.
QIL_EXPORT void QilDestroyObject(QilObject* object) { delete object; }

QIL_EXPORT QilProperty* QilGetRootProperty(QilObject* object) { return object ? object->Root() : nullptr; }

// The 0 for a null handle is also the code QIL_TYPE_NODE, so callers have to check the handle
// itself before relying on this result.
QIL_EXPORT uint32_t QilGetType(QilProperty* property) { return property ? property->Type() : 0; }

// ---- Typed values ------------------------------------------------------------------------------------------

QIL_EXPORT QilBool QilGetBool(QilProperty* p, QilBool* v) { return GetTyped(p, kQilUInt8, v); }
QIL_EXPORT QilBool QilGetInt8(QilProperty* p, int8_t* v) { return GetTyped(p, kQilInt8, v); }
QIL_EXPORT QilBool QilGetInt16(QilProperty* p, int16_t* v) { return GetTyped(p, kQilInt16, v); }
QIL_EXPORT QilBool QilGetInt32(QilProperty* p, int32_t* v) { return GetTyped(p, kQilInt32, v); }
QIL_EXPORT QilBool QilGetInt64(QilProperty* p, int64_t* v) { return GetTyped(p, kQilInt64, v); }
QIL_EXPORT QilBool QilGetUInt8(QilProperty* p, uint8_t* v) { return GetTyped(p, kQilUInt8, v); }
QIL_EXPORT QilBool QilGetUInt16(QilProperty* p, uint16_t* v) { return GetTyped(p, kQilUInt16, v); }
QIL_EXPORT QilBool QilGetUInt32(QilProperty* p, uint32_t* v) { return GetTyped(p, kQilUInt32, v); }
QIL_EXPORT QilBool QilGetUInt64(QilProperty* p, uint64_t* v) { return GetTyped(p, kQilUInt64, v); }
QIL_EXPORT QilBool QilGetFloat32(QilProperty* p, float* v) { return GetTyped(p, kQilFloat32, v); }
QIL_EXPORT QilBool QilGetFloat64(QilProperty* p, double* v) { return GetTyped(p, kQilFloat64, v); }
QIL_EXPORT QilBool QilGetFloat80(QilProperty* p, long double* v) { return GetTyped(p, kQilFloat80, v); }
QIL_EXPORT QilBool QilGetTime64(QilProperty* p, double* v) { return GetTyped(p, kQilTime64, v); }

// A Bool travels as kQilUInt8, like the values of QilSetUInt8, and is handed on unchanged: 2 is
// not turned into 1 here.
QIL_EXPORT QilBool QilSetBool(QilProperty* p, QilBool v) { return SetTyped(p, kQilUInt8, &v); }
QIL_EXPORT QilBool QilSetInt8(QilProperty* p, int8_t v) { return SetTyped(p, kQilInt8, &v); }
QIL_EXPORT QilBool QilSetInt16(QilProperty* p, int16_t v) { return SetTyped(p, kQilInt16, &v); }
QIL_EXPORT QilBool QilSetInt32(QilProperty* p, int32_t v) { return SetTyped(p, kQilInt32, &v); }
QIL_EXPORT QilBool QilSetInt64(QilProperty* p, int64_t v) { return SetTyped(p, kQilInt64, &v); }
QIL_EXPORT QilBool QilSetUInt8(QilProperty* p, uint8_t v) { return SetTyped(p, kQilUInt8, &v); }
QIL_EXPORT QilBool QilSetUInt16(QilProperty* p, uint16_t v) { return SetTyped(p, kQilUInt16, &v); }
QIL_EXPORT QilBool QilSetUInt32(QilProperty* p, uint32_t v) { return SetTyped(p, kQilUInt32, &v); }
QIL_EXPORT QilBool QilSetUInt64(QilProperty* p, uint64_t v) { return SetTyped(p, kQilUInt64, &v); }
QIL_EXPORT QilBool QilSetFloat32(QilProperty* p, float v) { return SetTyped(p, kQilFloat32, &v); }
QIL_EXPORT QilBool QilSetFloat64(QilProperty* p, double v) { return SetTyped(p, kQilFloat64, &v); }
QIL_EXPORT QilBool QilSetFloat80(QilProperty* p, long double v) { return SetTyped(p, kQilFloat80, &v); }
QIL_EXPORT QilBool QilSetTime64(QilProperty* p, double v) { return SetTyped(p, kQilTime64, &v); }

// ---- Navigation ----------------------------------------------------------------------------------------------

QIL_EXPORT QilProperty* QilGetPropertyEx(QilProperty* p, int32_t index, uint32_t* type) {
  // With a null handle *type is left as it was, so it means something only when a property comes
  // back.
  return p ? p->GetProperty(index, type) : nullptr;
}

QIL_EXPORT QilProperty* QilGetProperty(QilProperty* p, int32_t index) { return QilGetPropertyEx(p, index, nullptr); }

QIL_EXPORT uint32_t QilGetVectorSize(QilProperty* p) { return p ? p->GetVectorSize() : 0; }

QIL_EXPORT QilProperty* QilGetVectorItemEx(QilProperty* p, uint32_t position, uint32_t* type) {
  return p ? p->GetVectorItem(position, type) : nullptr;
}

QIL_EXPORT QilProperty* QilGetVectorItem(QilProperty* p, uint32_t position) {
  return QilGetVectorItemEx(p, position, nullptr);
}

QIL_EXPORT QilBool QilResizeVector(QilProperty* p, uint32_t size) {
  return p ? static_cast<QilBool>(p->ResizeVector(size)) : 0;
}

// ---- Iterators ------------------------------------------------------------------------------------------------

QIL_EXPORT uint32_t QilGetIteratorItemSize(QilProperty* p) { return p ? p->GetIteratorItemSize() : 0; }

QIL_EXPORT uint32_t QilGetIteratorItemCount(QilProperty* p) { return p ? p->GetIteratorItemCount() : 0; }

QIL_EXPORT QilBool QilRewindIterator(QilProperty* p) { return p ? static_cast<QilBool>(p->RewindIterator()) : 0; }

QIL_EXPORT QilBool QilGetNextIteratorItems(QilProperty* p, void* buffer, uint32_t count) {
  // Only the handle is checked here; the document's iterators refuse a null buffer themselves.
  // Guarded is needed because they may allocate a row window or a conversion buffer while reading.
  if (!p) return 0;
  return Guarded<QilBool>(0, [&] { return static_cast<QilBool>(p->GetNextIteratorItems(buffer, count)); });
}

// ---- Texts ------------------------------------------------------------------------------------------------------

QIL_EXPORT uint32_t QilGetStringLength(QilProperty* p) {
  if (!p) return 0;
  return Guarded<uint32_t>(0, [&]() -> uint32_t {
    uint32_t length = 0;
    // 0 stands both for an empty text and for a property that yields none; QilGetStringA or
    // QilGetStringW tells them apart by its result, given a buffer.
    return p->GetStringLength(&length) ? length : 0;
  });
}

QIL_EXPORT QilBool QilGetStringA(QilProperty* p, char* buffer, int32_t buffer_length, uint32_t* length) {
  return GetText(p, buffer, buffer_length, length);
}

QIL_EXPORT QilBool QilGetStringW(QilProperty* p, wchar_t* buffer, int32_t buffer_length, uint32_t* length) {
  return GetText(p, buffer, buffer_length, length);
}

QIL_EXPORT QilBool QilSetStringA(QilProperty* p, const char* text) { return SetText(p, text, -1); }
QIL_EXPORT QilBool QilSetStringW(QilProperty* p, const wchar_t* text) { return SetText(p, text, -1); }
QIL_EXPORT QilBool QilSetStringExA(QilProperty* p, const char* text, int32_t length) { return SetText(p, text, length); }
QIL_EXPORT QilBool QilSetStringExW(QilProperty* p, const wchar_t* text, int32_t length) {
  return SetText(p, text, length);
}

// ---- Data blocks ------------------------------------------------------------------------------------------------

QIL_EXPORT uint32_t QilGetDataSize(QilProperty* p) {
  if (!p) return 0;
  uint32_t size = 0;
  return p->GetDataSize(&size) ? size : 0;
}

QIL_EXPORT QilBool QilGetData(QilProperty* p, void* buffer, uint32_t buffer_size, uint32_t* size) {
  // Unlike the text getters, a null buffer ends the call before *size is touched, so the size has
  // to be asked with QilGetDataSize first.
  if (!p || !buffer) return 0;
  return static_cast<QilBool>(p->GetData(buffer, buffer_size, size));
}

QIL_EXPORT QilBool QilSetData(QilProperty* p, const void* data, uint32_t size) {
  // Null data is refused even when size is 0; an empty block needs some non-null pointer.
  if (!p || !data) return 0;
  return Guarded<QilBool>(0, [&] { return static_cast<QilBool>(p->SetData(data, size)); });
}
