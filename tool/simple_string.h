// Reference-counted byte strings shared by the whole system.
//
// A string is one heap block: three 32-bit words (length, capacity, reference count) followed by the
// bytes. Callers in other modules read the length and the text directly, so the layout is part of the
// interface. A null pointer is the empty string everywhere. Functions that take a string and return a
// string consume the caller's reference and return the one the caller now owns:
//     s = tbSimpleStringResize(s, n);
// On failure (memory exhaustion or a length that cannot be represented) they release the reference
// they were given and return null.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tool/tool1_api.h"

struct tbSimpleString {
  uint32_t length;    // bytes of the value
  uint32_t capacity;  // text bytes the block holds
  uint32_t refCount;  // holders; the block is freed when this drops to 0
  // The text follows immediately: capacity bytes, zero from length up to capacity.
};

static_assert(sizeof(tbSimpleString) == 12);
static_assert(offsetof(tbSimpleString, length) == 0);
static_assert(offsetof(tbSimpleString, capacity) == 4);
static_assert(offsetof(tbSimpleString, refCount) == 8);

extern "C" {

// Creating and releasing. Each returns a new block with one reference, or null.
QV_TOOL1_API tbSimpleString* tbSimpleStringCreateEmpty();
QV_TOOL1_API tbSimpleString* tbSimpleStringCreate(uint32_t capacity);
QV_TOOL1_API tbSimpleString* tbSimpleStringCreateFromChar(char c, uint32_t count);
QV_TOOL1_API tbSimpleString* tbSimpleStringCreateFromCharArray(const char* p, uint32_t n);
QV_TOOL1_API tbSimpleString* tbSimpleStringCreateFromTwoCharArrays(const char* first, int32_t firstLength,
                                                                   const char* second, int32_t secondLength);
QV_TOOL1_API tbSimpleString* tbSimpleStringCreateFromString(const char* text);
QV_TOOL1_API tbSimpleString* tbSimpleStringCreateFromLong(int32_t v);
QV_TOOL1_API tbSimpleString* tbSimpleStringCreateFromFloat(float v);
QV_TOOL1_API tbSimpleString* tbSimpleStringCreateFromDouble(double v);
QV_TOOL1_API tbSimpleString* tbSimpleStringNewRef(tbSimpleString* s);
QV_TOOL1_API void tbSimpleStringDestroy(tbSimpleString* s);

// Changing: each consumes s and returns the string the caller now owns.
QV_TOOL1_API tbSimpleString* tbSimpleStringUnique(tbSimpleString* s);
QV_TOOL1_API tbSimpleString* tbSimpleStringReserve(tbSimpleString* s, uint32_t capacity);
QV_TOOL1_API tbSimpleString* tbSimpleStringResize(tbSimpleString* s, uint32_t length);
QV_TOOL1_API tbSimpleString* tbSimpleStringAssignChar(tbSimpleString* s, char c, uint32_t count);
QV_TOOL1_API tbSimpleString* tbSimpleStringAssignCharArray(tbSimpleString* s, const char* p, uint32_t n);
QV_TOOL1_API tbSimpleString* tbSimpleStringAssignTwoCharArrays(tbSimpleString* s, const char* first,
                                                               int32_t firstLength, const char* second,
                                                               int32_t secondLength);
QV_TOOL1_API tbSimpleString* tbSimpleStringAssignString(tbSimpleString* s, const char* text);

// Comparing (unsigned bytes, shorter first, null equals empty) and reading numbers (C locale, base 0).
QV_TOOL1_API bool tbSimpleStringIsEqual(const tbSimpleString* a, const tbSimpleString* b);
QV_TOOL1_API bool tbSimpleStringIsLessThan(const tbSimpleString* a, const tbSimpleString* b);
QV_TOOL1_API bool tbSimpleStringIsGreaterThan(const tbSimpleString* a, const tbSimpleString* b);
QV_TOOL1_API int32_t tbSimpleStringCompare(const tbSimpleString* a, const tbSimpleString* b);
QV_TOOL1_API int32_t tbSimpleStringGetLong(const tbSimpleString* s);
QV_TOOL1_API uint32_t tbSimpleStringGetUnsignedLong(const tbSimpleString* s);
QV_TOOL1_API float tbSimpleStringGetFloat(const tbSimpleString* s);
QV_TOOL1_API double tbSimpleStringGetDouble(const tbSimpleString* s);

}  // extern "C"

// The text of a string: its bytes for a block, "" for null and for a block of capacity 0 (which
// holds no text byte at all).
inline const char* SimpleStringText(const tbSimpleString* s) {
  return s && s->capacity != 0 ? reinterpret_cast<const char*>(s + 1) : "";
}
// The writable bytes of a block (not null). Write only into a block whose reference count is 1.
inline char* SimpleStringBuffer(tbSimpleString* s) { return reinterpret_cast<char*>(s + 1); }
inline uint32_t SimpleStringLength(const tbSimpleString* s) { return s ? s->length : 0; }

// Owns one reference of a string; copies share the block (one more reference), so a copy costs one
// increment. Changing operations go through the library and so copy a shared block first.
class tSimpleString {
 public:
  tSimpleString() = default;
  explicit tSimpleString(const char* text) : s_(tbSimpleStringCreateFromString(text)) {}
  tSimpleString(const char* p, uint32_t n) : s_(tbSimpleStringCreateFromCharArray(p, n)) {}
  tSimpleString(const tSimpleString& other) : s_(tbSimpleStringNewRef(other.s_)) {}
  tSimpleString(tSimpleString&& other) noexcept : s_(other.s_) { other.s_ = nullptr; }
  ~tSimpleString() { tbSimpleStringDestroy(s_); }

  tSimpleString& operator=(const tSimpleString& other) {
    if (this != &other) {
      tbSimpleStringDestroy(s_);
      s_ = tbSimpleStringNewRef(other.s_);
    }
    return *this;
  }
  tSimpleString& operator=(tSimpleString&& other) noexcept {
    if (this != &other) {
      tbSimpleStringDestroy(s_);
      s_ = other.s_;
      other.s_ = nullptr;
    }
    return *this;
  }

  // Takes over a reference the caller owns (for example one returned by a tb* function).
  static tSimpleString Adopt(tbSimpleString* s) {
    tSimpleString result;
    result.s_ = s;
    return result;
  }
  // Gives up the reference without releasing it.
  tbSimpleString* Release() {
    tbSimpleString* s = s_;
    s_ = nullptr;
    return s;
  }

  tbSimpleString* get() const { return s_; }
  const char* text() const { return SimpleStringText(s_); }
  uint32_t length() const { return SimpleStringLength(s_); }
  bool empty() const { return length() == 0; }

  // The source must not lie inside this string's own block.
  void Assign(const char* text) { s_ = tbSimpleStringAssignString(s_, text); }
  void Assign(const char* p, uint32_t n) { s_ = tbSimpleStringAssignCharArray(s_, p, n); }
  void Resize(uint32_t length) { s_ = tbSimpleStringResize(s_, length); }
  // Makes the block private and returns its bytes for writing (null for the empty string).
  char* MutableData() {
    s_ = tbSimpleStringUnique(s_);
    return s_ ? SimpleStringBuffer(s_) : nullptr;
  }

  friend bool operator==(const tSimpleString& a, const tSimpleString& b) {
    return tbSimpleStringIsEqual(a.s_, b.s_);
  }
  friend bool operator<(const tSimpleString& a, const tSimpleString& b) {
    return tbSimpleStringIsLessThan(a.s_, b.s_);
  }

 private:
  tbSimpleString* s_ = nullptr;
};
