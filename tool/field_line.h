// Field lines: comma-separated lists of values on one line, split into fields and joined back.
//
// A field is bare (trimmed, taken literally) or quoted with ' or " (its inner text is already in the
// escaped form of escape.h and is decoded only when read). After a quoted field "=n" may give the
// field's position; later fields follow it. Each field is kept in escaped form.
#pragma once

#include <cstdint>

#include "tool/simple_string.h"
#include "tool/tool1_api.h"

struct tbCStringArray;  // owned by its creator; only the functions below look inside

extern "C" {

QV_TOOL1_API tbCStringArray* tbCStringArrayCreate();
QV_TOOL1_API void tbCStringArrayDestroy(tbCStringArray* arr);
// Destroys arr in every case and returns a new array with the fields of line; null for a null or
// empty line. Use as arr = tbCStringArrayAssignLine(arr, line).
QV_TOOL1_API tbCStringArray* tbCStringArrayAssignLine(tbCStringArray* arr, const char* line);
// The fields joined into one line (valid until the next GetLine or the array's end); "" for null.
QV_TOOL1_API const char* tbCStringArrayGetLine(tbCStringArray* arr);
// Sets the element at index to the escaped form of length bytes (-1: up to the zero byte), growing
// the array as needed; creates the array when arr is null. Returns the array.
QV_TOOL1_API tbCStringArray* tbCStringArrayAssignData(tbCStringArray* arr, uint32_t index, const char* data,
                                                      int32_t length);
// Like AssignData, but cstr is already escaped and kept as it is; null empties the element.
QV_TOOL1_API tbCStringArray* tbCStringArrayAssignCStr(tbCStringArray* arr, uint32_t index, const char* cstr);
// The element's escaped text; "" when there is none.
QV_TOOL1_API const char* tbCStringArrayGetCStr(tbCStringArray* arr, uint32_t index);
// The element decoded (valid until the next GetData or AssignLine), its byte count in *length.
QV_TOOL1_API const char* tbCStringArrayGetData(tbCStringArray* arr, uint32_t index, uint32_t* length);
QV_TOOL1_API uint32_t tbCStringArrayGetSize(tbCStringArray* arr);

}  // extern "C"

// Owns one field-line array (null until a line or an element is assigned).
class tCStringArray {
 public:
  tCStringArray() = default;
  ~tCStringArray() { tbCStringArrayDestroy(arr_); }
  tCStringArray(const tCStringArray&) = delete;
  tCStringArray& operator=(const tCStringArray&) = delete;
  tCStringArray(tCStringArray&& other) noexcept : arr_(other.arr_) { other.arr_ = nullptr; }
  tCStringArray& operator=(tCStringArray&& other) noexcept {
    if (this != &other) {
      tbCStringArrayDestroy(arr_);
      arr_ = other.arr_;
      other.arr_ = nullptr;
    }
    return *this;
  }

  tbCStringArray* get() const { return arr_; }

  void AssignLine(const char* line) { arr_ = tbCStringArrayAssignLine(arr_, line); }
  const char* GetLine() const { return tbCStringArrayGetLine(arr_); }
  void AssignData(uint32_t index, const char* data, int32_t length = -1) {
    arr_ = tbCStringArrayAssignData(arr_, index, data, length);
  }
  void AssignCStr(uint32_t index, const char* cstr) { arr_ = tbCStringArrayAssignCStr(arr_, index, cstr); }
  const char* GetCStr(uint32_t index) const { return tbCStringArrayGetCStr(arr_, index); }
  const char* GetData(uint32_t index, uint32_t* length = nullptr) const {
    return tbCStringArrayGetData(arr_, index, length);
  }
  uint32_t GetSize() const { return tbCStringArrayGetSize(arr_); }

 private:
  tbCStringArray* arr_ = nullptr;
};
