// The escaped form of byte values: backslash sequences that let a value carry any byte inside
// quoted fields, scanned words and configuration texts; the test whether a value must be quoted;
// in-place trimming; and the record that keeps a value in both forms.
//
// Escaping: the bytes BEL BS FF LF CR TAB VT \ ' " ? become \a \b \f \n \r \t \v \\ \' \" \?; other
// bytes below 0x20 or from 0x7F up become \ and three octal digits. Reading also takes \x with one or
// two hexadecimal digits, octal with up to three digits, and \ before any other byte gives that byte.
// The escaped form never carries surrounding quotes. Lengths of -1 mean "up to the zero byte".
#pragma once

#include <cstdint>

#include "tool/simple_string.h"
#include "tool/tool1_api.h"

// A value in plain and escaped form. Callers read the fields directly.
struct tbSimpleCString {
  tbSimpleString* data;  // the plain value, any bytes
  tbSimpleString* cstr;  // the same value escaped: a text without zero bytes
  uint32_t refCount;     // holders of the record; released at 0
};

extern "C" {

// Encodes src into dst (cleared over dstSize first); false when dstSize is 0 or the output does not
// fit, keeping what was written.
QV_TOOL1_API bool str_to_cstr(char* dst, uint32_t dstSize, const char* src, int32_t srcLength);
// Decodes escaped src into dst (cleared first), the byte count into *dstLength; true when all of src
// was consumed; false when dstSize is 0 (*dstLength then untouched) or dst filled up first.
QV_TOOL1_API bool cstr_to_str(char* dst, uint32_t dstSize, uint32_t* dstLength, const char* src,
                              int32_t srcLength);
// The largest escaped size of a value of that length (4 x length + 1, to be read as a 32-bit unsigned
// size), or -1 when the length exceeds 0x3FFFFFFE.
QV_TOOL1_API int32_t max_cstr_len(const char* text, int32_t length);
// Whether an escaped text must be written between quotes: white space at either end, a quote first,
// a control or non-ASCII byte, or a byte of specials (which may be null).
QV_TOOL1_API bool is_cstr_required(const char* text, int32_t length, const char* specials);
// For a text opening with ' or ", the position of the matching unescaped closing quote; the length
// when it is never closed; 0 when the text does not open with a quote.
QV_TOOL1_API uint32_t cstr_len(const char* text, int32_t length);
// Trims a zero-terminated text in place: flag 1 skips white space from offset on, the text from the
// offset is moved to the front, flag 2 clears white space at the end.
QV_TOOL1_API void str_trim(char* text, uint32_t flags, uint32_t offset);

QV_TOOL1_API tbSimpleCString* tbSimpleCStringCreate();
QV_TOOL1_API void tbSimpleCStringDestroy(tbSimpleCString* record);
QV_TOOL1_API tbSimpleCString* tbSimpleCStringUnique(tbSimpleCString* record);
QV_TOOL1_API void tbSimpleCStringAssignData(tbSimpleCString* record, const char* data, uint32_t length);
QV_TOOL1_API void tbSimpleCStringAssignCStr(tbSimpleCString* record, const char* cstr);

}  // extern "C"

// Owns one reference of a value record (created on construction).
class tSimpleCString {
 public:
  tSimpleCString() : record_(tbSimpleCStringCreate()) {}
  ~tSimpleCString() { tbSimpleCStringDestroy(record_); }
  tSimpleCString(const tSimpleCString&) = delete;
  tSimpleCString& operator=(const tSimpleCString&) = delete;

  tbSimpleCString* get() const { return record_; }

  void AssignData(const char* data, uint32_t length) { tbSimpleCStringAssignData(record_, data, length); }
  void AssignCStr(const char* cstr) { tbSimpleCStringAssignCStr(record_, cstr); }

  // The plain value and its byte count; the escaped text.
  const char* data() const { return SimpleStringText(record_ ? record_->data : nullptr); }
  uint32_t length() const { return SimpleStringLength(record_ ? record_->data : nullptr); }
  const char* cstr() const { return SimpleStringText(record_ ? record_->cstr : nullptr); }

 private:
  tbSimpleCString* record_;
};
