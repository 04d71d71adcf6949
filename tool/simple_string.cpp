#include "tool/simple_string.h"

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>

#include "platform/c_numbers.h"

namespace {

// The shared empty string: length 0, capacity 0, one zero byte right behind the header so that its
// text reads as "". Every thread hands it out, so its count changes atomically, and it is never freed.
struct EmptyBlock {
  tbSimpleString header;
  char zero;
};
static_assert(offsetof(EmptyBlock, zero) == sizeof(tbSimpleString));
EmptyBlock g_empty = {{0, 0, 1}, 0};

constexpr uint64_t kMaxLength = 0xFFFFFFFEu;  // so that length + 1 still fits a 32-bit capacity

bool IsSharedEmpty(const tbSimpleString* s) { return s == &g_empty.header; }

char* Bytes(tbSimpleString* s) { return SimpleStringBuffer(s); }
const char* Bytes(const tbSimpleString* s) { return reinterpret_cast<const char*>(s + 1); }

// A block whose bytes a library function may change in place.
bool IsPrivate(const tbSimpleString* s) { return !IsSharedEmpty(s) && s->refCount == 1; }

// A zero-filled block of exactly that capacity, or null.
tbSimpleString* Allocate(uint32_t capacity) {
  void* memory = std::calloc(1, sizeof(tbSimpleString) + static_cast<size_t>(capacity));
  if (!memory) return nullptr;
  auto* s = static_cast<tbSimpleString*>(memory);
  s->capacity = capacity;
  s->refCount = 1;
  return s;
}

// A block for a value of that length, capacity length + 1; null when the length does not fit.
tbSimpleString* AllocateForLength(uint64_t length) {
  if (length > kMaxLength) return nullptr;
  tbSimpleString* s = Allocate(static_cast<uint32_t>(length + 1));
  if (s) s->length = static_cast<uint32_t>(length);
  return s;
}

// The length of an array as the two-array functions take it: null is empty, negative means "up to
// the first zero byte".
uint64_t ArrayLength(const char* p, int32_t length) {
  if (!p) return 0;
  if (length < 0) return std::strlen(p);
  return static_cast<uint64_t>(length);
}

void CopyArray(char* to, const char* p, uint64_t n) {
  if (p && n) std::memcpy(to, p, static_cast<size_t>(n));
}

tbSimpleString* CreateFromText(const std::string& text) {
  tbSimpleString* s = AllocateForLength(text.size());
  if (s) CopyArray(Bytes(s), text.data(), text.size());
  return s;
}

// The value as a zero-terminated text for the C parsing functions. Blocks keep a zero byte after the
// value; a caller that filled a block to its capacity gets a terminated copy instead.
template <typename Parse>
auto ParseText(const tbSimpleString* s, Parse parse) -> decltype(parse("")) {
  if (!s || s->length == 0) return parse("");
  if (s->length < s->capacity) return parse(Bytes(s));
  std::string copy(Bytes(s), s->length);
  return parse(copy.c_str());
}

int Compare(const tbSimpleString* a, const tbSimpleString* b) {
  uint32_t la = SimpleStringLength(a);
  uint32_t lb = SimpleStringLength(b);
  uint32_t common = la < lb ? la : lb;
  if (common != 0) {
    int c = std::memcmp(Bytes(a), Bytes(b), common);  // memcmp compares as unsigned char
    if (c != 0) return c < 0 ? -1 : 1;
  }
  if (la == lb) return 0;
  return la < lb ? -1 : 1;
}

}  // namespace

extern "C" {

tbSimpleString* tbSimpleStringCreateEmpty() {
  std::atomic_ref<uint32_t>(g_empty.header.refCount).fetch_add(1, std::memory_order_relaxed);
  return &g_empty.header;
}

tbSimpleString* tbSimpleStringCreate(uint32_t capacity) { return Allocate(capacity); }

tbSimpleString* tbSimpleStringCreateFromChar(char c, uint32_t count) {
  tbSimpleString* s = AllocateForLength(count);
  if (s) std::memset(Bytes(s), c, count);
  return s;
}

tbSimpleString* tbSimpleStringCreateFromCharArray(const char* p, uint32_t n) {
  if (!p) return nullptr;
  tbSimpleString* s = AllocateForLength(n);
  if (s) CopyArray(Bytes(s), p, n);
  return s;
}

tbSimpleString* tbSimpleStringCreateFromTwoCharArrays(const char* first, int32_t firstLength,
                                                      const char* second, int32_t secondLength) {
  uint64_t n1 = ArrayLength(first, firstLength);
  uint64_t n2 = ArrayLength(second, secondLength);
  tbSimpleString* s = AllocateForLength(n1 + n2);
  if (s) {
    CopyArray(Bytes(s), first, n1);
    CopyArray(Bytes(s) + n1, second, n2);
  }
  return s;
}

tbSimpleString* tbSimpleStringCreateFromString(const char* text) {
  if (!text) return nullptr;
  return tbSimpleStringCreateFromCharArray(text, static_cast<uint32_t>(std::strlen(text)));
}

tbSimpleString* tbSimpleStringCreateFromLong(int32_t v) {
  try {
    return CreateFromText(qv::FormatC("%ld", static_cast<long>(v)));
  } catch (...) {
    return nullptr;
  }
}

tbSimpleString* tbSimpleStringCreateFromFloat(float v) {
  try {
    return CreateFromText(qv::FormatC("%.8g", static_cast<double>(v)));
  } catch (...) {
    return nullptr;
  }
}

tbSimpleString* tbSimpleStringCreateFromDouble(double v) {
  // Whole numbers of fewer than 16 digits are their digits under "%.15g"; they are written without
  // the formatter. Minus zero ("-0") takes the formatter's way.
  if (v > -1e15 && v < 1e15) {
    const auto whole = static_cast<int64_t>(v);
    if (static_cast<double>(whole) == v && !(whole == 0 && std::signbit(v))) {
      char digits[24];
      char* const end = digits + sizeof digits;
      char* p = end;
      uint64_t magnitude = whole < 0 ? 0 - static_cast<uint64_t>(whole) : static_cast<uint64_t>(whole);
      do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
      } while (magnitude != 0);
      if (whole < 0) *--p = '-';
      return tbSimpleStringCreateFromCharArray(p, static_cast<uint32_t>(end - p));
    }
  }
  try {
    return CreateFromText(qv::FormatFifteenDigits(v, 'g'));
  } catch (...) {
    return nullptr;
  }
}

tbSimpleString* tbSimpleStringNewRef(tbSimpleString* s) {
  if (!s) return nullptr;
  if (IsSharedEmpty(s)) return tbSimpleStringCreateEmpty();
  ++s->refCount;
  return s;
}

void tbSimpleStringDestroy(tbSimpleString* s) {
  if (!s) return;
  if (IsSharedEmpty(s)) {
    std::atomic_ref<uint32_t>(g_empty.header.refCount).fetch_sub(1, std::memory_order_relaxed);
    return;
  }
  if (--s->refCount == 0) std::free(s);
}

tbSimpleString* tbSimpleStringUnique(tbSimpleString* s) {
  if (!s) return nullptr;
  if (IsPrivate(s)) return s;
  // The caller's reference goes first: the shared block lives on for its other holders.
  tbSimpleStringDestroy(s);
  tbSimpleString* copy = Allocate(s->capacity);
  if (!copy) return nullptr;
  copy->length = s->length;
  std::memcpy(Bytes(copy), Bytes(s), s->capacity);
  return copy;
}

tbSimpleString* tbSimpleStringReserve(tbSimpleString* s, uint32_t capacity) {
  if (!s) return Allocate(capacity);
  if (capacity <= s->capacity) return s;
  tbSimpleString* bigger = Allocate(capacity);
  if (bigger) {
    bigger->length = s->length;
    std::memcpy(Bytes(bigger), Bytes(s), s->length);
  }
  tbSimpleStringDestroy(s);
  return bigger;
}

tbSimpleString* tbSimpleStringResize(tbSimpleString* s, uint32_t length) {
  if (!s) return AllocateForLength(length);
  // A block without room for the terminating zero (capacity 0) is replaced rather than copied, so
  // that every resized string can be read as a zero-terminated text.
  if (length == s->length && length < s->capacity) return tbSimpleStringUnique(s);
  if (length < s->capacity && IsPrivate(s)) {
    std::memset(Bytes(s) + length, 0, s->capacity - length);
    s->length = length;
    return s;
  }
  tbSimpleString* resized = AllocateForLength(length);
  if (resized) std::memcpy(Bytes(resized), Bytes(s), length < s->length ? length : s->length);
  tbSimpleStringDestroy(s);
  return resized;
}

tbSimpleString* tbSimpleStringAssignChar(tbSimpleString* s, char c, uint32_t count) {
  s = tbSimpleStringResize(s, count);
  if (s) std::memset(Bytes(s), c, count);
  return s;
}

tbSimpleString* tbSimpleStringAssignCharArray(tbSimpleString* s, const char* p, uint32_t n) {
  if (!p) {
    tbSimpleStringDestroy(s);
    return nullptr;
  }
  s = tbSimpleStringResize(s, n);
  if (s) CopyArray(Bytes(s), p, n);
  return s;
}

tbSimpleString* tbSimpleStringAssignTwoCharArrays(tbSimpleString* s, const char* first, int32_t firstLength,
                                                  const char* second, int32_t secondLength) {
  uint64_t n1 = ArrayLength(first, firstLength);
  uint64_t n2 = ArrayLength(second, secondLength);
  if (n1 + n2 > kMaxLength) {
    tbSimpleStringDestroy(s);
    return nullptr;
  }
  s = tbSimpleStringResize(s, static_cast<uint32_t>(n1 + n2));
  if (s) {
    CopyArray(Bytes(s), first, n1);
    CopyArray(Bytes(s) + n1, second, n2);
  }
  return s;
}

tbSimpleString* tbSimpleStringAssignString(tbSimpleString* s, const char* text) {
  if (!text) {
    tbSimpleStringDestroy(s);
    return nullptr;
  }
  size_t n = std::strlen(text);
  if (n > kMaxLength) {
    tbSimpleStringDestroy(s);
    return nullptr;
  }
  return tbSimpleStringAssignCharArray(s, text, static_cast<uint32_t>(n));
}

bool tbSimpleStringIsEqual(const tbSimpleString* a, const tbSimpleString* b) { return Compare(a, b) == 0; }
bool tbSimpleStringIsLessThan(const tbSimpleString* a, const tbSimpleString* b) { return Compare(a, b) < 0; }
bool tbSimpleStringIsGreaterThan(const tbSimpleString* a, const tbSimpleString* b) { return Compare(a, b) > 0; }
int32_t tbSimpleStringCompare(const tbSimpleString* a, const tbSimpleString* b) { return Compare(a, b); }

int32_t tbSimpleStringGetLong(const tbSimpleString* s) {
  try {
    return ParseText(s, [](const char* text) { return qv::StrToInt32C(text, nullptr, 0); });
  } catch (...) {
    return 0;
  }
}

uint32_t tbSimpleStringGetUnsignedLong(const tbSimpleString* s) {
  try {
    return ParseText(s, [](const char* text) { return qv::StrToUInt32C(text, nullptr, 0); });
  } catch (...) {
    return 0;
  }
}

float tbSimpleStringGetFloat(const tbSimpleString* s) {
  double d = tbSimpleStringGetDouble(s);
  // Out of float range the conversion gives infinity, as the IEEE narrowing does; spelt out because
  // C++ leaves that conversion undefined.
  if (d > FLT_MAX) return HUGE_VALF;
  if (d < -FLT_MAX) return -HUGE_VALF;
  return static_cast<float>(d);
}

double tbSimpleStringGetDouble(const tbSimpleString* s) {
  try {
    return ParseText(s, [](const char* text) { return qv::StrToDoubleC(text, nullptr); });
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
