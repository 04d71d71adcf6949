/* Import library for ".krx" measurement documents (libqil_krx.so).
 *
 * An outside program creates an object from its class identifier text, sets the document path on the
 * file-path property and walks the object's tree of typed properties: measurements, their header
 * values, time stamps, signals, and per signal iterators over the raw and the converted samples.
 *
 *   QilObject* object = QilCreateObjectA("{35F0EC67-B7ED-4627-9EF6-563016B176B5}");
 *   QilProperty* root = QilGetRootProperty(object);
 *   QilSetStringA(QilGetProperty(QilGetProperty(root, 3), 3), "/data/run.krx");
 *   QilProperty* files = QilGetProperty(QilGetProperty(root, 4), 3);
 *   ...
 *   QilDestroyObject(object);
 *
 * After a load, the unsigned value root/3/4 is 1 when the document ends early or holds a damaged
 * measurement record: the tree then shows only the measurements before it. It is 0 for a document
 * read whole.
 *
 * Failures are reported only through results: 0, a null pointer or no effect. Every function accepts
 * null handles and then returns its failure value.
 *
 * Choices of this Linux build, fixed here once:
 * - Results that report a type code, a count or a size are uint32_t.
 * - Booleans, as results and as the Bool value type, are one byte (QilBool): 1 true, 0 false.
 * - Float80 values are `long double` (on x86-64 the 80-bit extended format), passed by pointer to the
 *   get function and by value to the set function.
 * - The wide text functions use wchar_t (UTF-32 on Linux). The narrow ones use UTF-8; texts stored in
 *   documents in the Windows code page 1252 are converted to UTF-8. A narrow path is handed to
 *   open() unchanged.
 * - Language identifiers are Windows language identifiers (0x0409 English (US), 0x0407 German, ...);
 *   the user's and the system's default language are both derived from the locale environment
 *   (LC_ALL, LC_MESSAGES, LANG).
 */
#ifndef QIL_KRX_H
#define QIL_KRX_H

#include <stdint.h>
#include <wchar.h>

#ifdef __cplusplus
namespace qv::measlib {
class QilObject;
class QilProperty;
}  // namespace qv::measlib
using QilObject = qv::measlib::QilObject;
using QilProperty = qv::measlib::QilProperty;
extern "C" {
#else
typedef struct QilObject QilObject;
typedef struct QilProperty QilProperty;
#endif

typedef uint8_t QilBool;

/* Class identifier of the measurement-document object. */
#define QIL_KRX_CLASS_ID "{35F0EC67-B7ED-4627-9EF6-563016B176B5}"

/* Type codes reported by QilGetType and the Ex navigation functions. */
enum {
  QIL_TYPE_NODE = 0x00,
  QIL_TYPE_FLAG = 0x01,
  QIL_TYPE_INT8 = 0x02,
  QIL_TYPE_INT16 = 0x03,
  QIL_TYPE_INT32 = 0x04,
  QIL_TYPE_INT64 = 0x05,
  QIL_TYPE_UINT8 = 0x08,
  QIL_TYPE_UINT16 = 0x09,
  QIL_TYPE_UINT32 = 0x0A,
  QIL_TYPE_UINT64 = 0x0B,
  QIL_TYPE_FLOAT32 = 0x20,
  QIL_TYPE_FLOAT64 = 0x21,
  QIL_TYPE_FLOAT80 = 0x22,
  QIL_TYPE_TIME64 = 0x28,
  QIL_TYPE_DATA = 0x40,
  QIL_TYPE_STRING = 0x42,
  QIL_TYPE_VECTOR = 0x81,
  QIL_TYPE_ITERATOR = 0x82
};

/* Objects */
QilObject* QilCreateObjectA(const char* class_id);
QilObject* QilCreateObjectW(const wchar_t* class_id);
void QilDestroyObject(QilObject* object);
QilProperty* QilGetRootProperty(QilObject* object);
uint32_t QilGetType(QilProperty* property);

/* Typed values: a get succeeds when the stored value fits the asked type exactly. */
QilBool QilGetBool(QilProperty* property, QilBool* value);
QilBool QilGetInt8(QilProperty* property, int8_t* value);
QilBool QilGetInt16(QilProperty* property, int16_t* value);
QilBool QilGetInt32(QilProperty* property, int32_t* value);
QilBool QilGetInt64(QilProperty* property, int64_t* value);
QilBool QilGetUInt8(QilProperty* property, uint8_t* value);
QilBool QilGetUInt16(QilProperty* property, uint16_t* value);
QilBool QilGetUInt32(QilProperty* property, uint32_t* value);
QilBool QilGetUInt64(QilProperty* property, uint64_t* value);
QilBool QilGetFloat32(QilProperty* property, float* value);
QilBool QilGetFloat64(QilProperty* property, double* value);
QilBool QilGetFloat80(QilProperty* property, long double* value);
QilBool QilGetTime64(QilProperty* property, double* value);
QilBool QilSetBool(QilProperty* property, QilBool value);
QilBool QilSetInt8(QilProperty* property, int8_t value);
QilBool QilSetInt16(QilProperty* property, int16_t value);
QilBool QilSetInt32(QilProperty* property, int32_t value);
QilBool QilSetInt64(QilProperty* property, int64_t value);
QilBool QilSetUInt8(QilProperty* property, uint8_t value);
QilBool QilSetUInt16(QilProperty* property, uint16_t value);
QilBool QilSetUInt32(QilProperty* property, uint32_t value);
QilBool QilSetUInt64(QilProperty* property, uint64_t value);
QilBool QilSetFloat32(QilProperty* property, float value);
QilBool QilSetFloat64(QilProperty* property, double value);
QilBool QilSetFloat80(QilProperty* property, long double value);
QilBool QilSetTime64(QilProperty* property, double value);

/* Navigation: children are found by their index, vector items by their position from 0. */
QilProperty* QilGetProperty(QilProperty* property, int32_t index);
QilProperty* QilGetPropertyEx(QilProperty* property, int32_t index, uint32_t* type);
uint32_t QilGetVectorSize(QilProperty* property);
QilProperty* QilGetVectorItem(QilProperty* property, uint32_t position);
QilProperty* QilGetVectorItemEx(QilProperty* property, uint32_t position, uint32_t* type);
QilBool QilResizeVector(QilProperty* property, uint32_t size);

/* Iterators: the buffer of QilGetNextIteratorItems holds count x item size bytes. */
uint32_t QilGetIteratorItemSize(QilProperty* property);
uint32_t QilGetIteratorItemCount(QilProperty* property);
QilBool QilRewindIterator(QilProperty* property);
QilBool QilGetNextIteratorItems(QilProperty* property, void* buffer, uint32_t count);

/* Texts. buffer_length counts characters without the terminating zero: the buffer holds
 * buffer_length + 1 characters. The text's length is stored in *length when given; the text is copied,
 * with its zero, only when the length is not above buffer_length. A null buffer copies nothing and
 * returns 0 after storing the length. */
uint32_t QilGetStringLength(QilProperty* property);
QilBool QilGetStringA(QilProperty* property, char* buffer, int32_t buffer_length, uint32_t* length);
QilBool QilGetStringW(QilProperty* property, wchar_t* buffer, int32_t buffer_length, uint32_t* length);
QilBool QilSetStringA(QilProperty* property, const char* text);
QilBool QilSetStringW(QilProperty* property, const wchar_t* text);
QilBool QilSetStringExA(QilProperty* property, const char* text, int32_t length);
QilBool QilSetStringExW(QilProperty* property, const wchar_t* text, int32_t length);

/* Data blocks */
uint32_t QilGetDataSize(QilProperty* property);
QilBool QilGetData(QilProperty* property, void* buffer, uint32_t buffer_size, uint32_t* size);
QilBool QilSetData(QilProperty* property, const void* data, uint32_t size);

#ifdef __cplusplus
}

#include <memory>

/* For C++ callers: an object handle that destroys its object. */
struct QilObjectDeleter {
  void operator()(QilObject* object) const { QilDestroyObject(object); }
};
using QilObjectPtr = std::unique_ptr<QilObject, QilObjectDeleter>;
#endif

#endif /* QIL_KRX_H */
