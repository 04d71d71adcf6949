#include "tool/field_line.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/ascii_text.h"
#include "platform/c_numbers.h"
#include "tool/escape.h"

struct tbCStringArray {
  tbSimpleString* decode = nullptr;  // the line while it is split, then the last decoded element
  tbSimpleString* line = nullptr;    // the last joined line
  std::vector<tSimpleString> elements;
};

namespace {

// The most elements an array may have. Positions and indexes come from lines and scripts; one past
// this would grow the array to a size no field list needs, so such an element is refused.
constexpr uint64_t kMaxElements = 1u << 20;
constexpr uint64_t kMaxLength = 0xFFFFFFFEu;

bool IsWhite(unsigned char c) { return qv::IsAsciiSpace(static_cast<char>(c)); }
char* SkipWhite(char* p) {
  while (IsWhite(static_cast<unsigned char>(*p))) ++p;
  return p;
}

struct ArrayDeleter {
  void operator()(tbCStringArray* arr) const { tbCStringArrayDestroy(arr); }
};
using ArrayPointer = std::unique_ptr<tbCStringArray, ArrayDeleter>;

// Grows the array so that index exists; false when memory runs out. Positions met while splitting a
// line need no further bound: each field takes at least one byte of the line.
bool GrowToElement(tbCStringArray* arr, uint64_t index) {
  try {
    if (arr->elements.size() <= index) arr->elements.resize(static_cast<size_t>(index + 1));
    return true;
  } catch (...) {
    return false;
  }
}

// The same for an index a caller names, which is refused beyond the element limit.
bool EnsureElement(tbCStringArray* arr, uint64_t index) {
  return index < kMaxElements && GrowToElement(arr, index);
}

// Sets an element to the escaped form of n plain bytes; on failure the element stays empty.
void StoreEncoded(tSimpleString& element, const char* data, uint64_t n) {
  tbSimpleString* s = element.Release();
  if (n > 0x3FFFFFFE) {
    tbSimpleStringDestroy(s);
    return;
  }
  const auto size = static_cast<uint32_t>(4 * n + 1);
  s = tbSimpleStringResize(s, size);
  if (s) {
    char* escaped = SimpleStringBuffer(s);
    str_to_cstr(escaped, size, data ? data : "", static_cast<int32_t>(n));
    s = tbSimpleStringResize(s, static_cast<uint32_t>(std::strlen(escaped)));
  }
  element = tSimpleString::Adopt(s);
}

void StoreEscaped(tSimpleString& element, const char* cstr) {
  element = tSimpleString::Adopt(tbSimpleStringAssignString(element.Release(), cstr));
}

// A position given after "=": strtol with base 0, as the lines have always been read. Positions
// that are negative or beyond the element limit are refused: the running position stays.
void ReadPosition(char*& p, uint64_t& position) {
  char* start = p + 1;
  char* stop = start;
  long value = qv::StrToLongC(start, &stop, 0);
  p = stop;
  if (value >= 0 && static_cast<uint64_t>(value) < kMaxElements) position = static_cast<uint64_t>(value);
}

tbCStringArray* Split(const char* line) {
  ArrayPointer arr(tbCStringArrayCreate());
  if (!arr) return nullptr;
  arr->decode = tbSimpleStringAssignString(arr->decode, line);
  if (!arr->decode || arr->decode->length == 0) return nullptr;

  char* p = SimpleStringBuffer(arr->decode);
  char* const end = p + arr->decode->length;
  uint64_t position = 0;
  uint64_t trailing = 0;
  while (p < end) {
    p = SkipWhite(p);
    char* field = p;
    char* field_end = nullptr;
    bool quoted = false;
    if (*p == '\'' || *p == '"') {
      quoted = true;
      const uint32_t close = cstr_len(p, static_cast<int32_t>(end - p));
      field = p + 1;
      if (close < static_cast<uint64_t>(end - p)) {
        field_end = p + close;
        *field_end = 0;
        p = field_end + 1;
      } else {
        field_end = end;
        p = end;
      }
    } else {
      field_end = static_cast<char*>(std::memchr(p, ',', static_cast<size_t>(end - p)));
      if (!field_end) field_end = end;
      p = field_end;
    }
    p = SkipWhite(p);
    if (*p == '=') {
      ReadPosition(p, position);
      p = SkipWhite(p);
    }
    if (p < end) {
      ++p;  // the separator, whatever it is
      if (trailing < position + 1) trailing = position + 1;
    }
    *field_end = 0;
    if (GrowToElement(arr.get(), position)) {
      tSimpleString& element = arr->elements[static_cast<size_t>(position)];
      if (quoted) {
        StoreEscaped(element, field);
      } else {
        str_trim(field, 3, 0);
        StoreEncoded(element, field, std::strlen(field));
      }
    }
    ++position;
  }
  // A separator at the end of the line gives one more, empty, field.
  if (trailing != 0) GrowToElement(arr.get(), trailing);
  return arr.release();
}

}  // namespace

extern "C" {

tbCStringArray* tbCStringArrayCreate() { return new (std::nothrow) tbCStringArray(); }

void tbCStringArrayDestroy(tbCStringArray* arr) {
  if (!arr) return;
  tbSimpleStringDestroy(arr->decode);
  tbSimpleStringDestroy(arr->line);
  delete arr;
}

tbCStringArray* tbCStringArrayAssignLine(tbCStringArray* arr, const char* line) {
  tbCStringArrayDestroy(arr);
  if (!line) return nullptr;
  try {
    return Split(line);
  } catch (...) {
    return nullptr;
  }
}

const char* tbCStringArrayGetLine(tbCStringArray* arr) {
  if (!arr) return "";
  static const char kSpecials[] = ",\\";
  uint64_t total = 0;
  for (size_t i = 0; i < arr->elements.size(); ++i) {
    if (i != 0) ++total;
    const tSimpleString& element = arr->elements[i];
    if (element.empty()) continue;
    total += element.length();
    if (is_cstr_required(element.text(), static_cast<int32_t>(element.length()), kSpecials)) total += 2;
  }
  if (total > kMaxLength) return SimpleStringText(arr->line);
  arr->line = tbSimpleStringResize(arr->line, static_cast<uint32_t>(total));
  if (!arr->line) return "";
  char* out = SimpleStringBuffer(arr->line);
  for (size_t i = 0; i < arr->elements.size(); ++i) {
    if (i != 0) *out++ = ',';
    const tSimpleString& element = arr->elements[i];
    if (element.empty()) continue;
    const bool quote = is_cstr_required(element.text(), static_cast<int32_t>(element.length()), kSpecials);
    if (quote) *out++ = '"';
    std::memcpy(out, element.text(), element.length());
    out += element.length();
    if (quote) *out++ = '"';
  }
  *out = 0;
  return SimpleStringText(arr->line);
}

tbCStringArray* tbCStringArrayAssignData(tbCStringArray* arr, uint32_t index, const char* data, int32_t length) {
  if (!arr) arr = tbCStringArrayCreate();
  if (!arr) return nullptr;
  uint64_t n = !data ? 0 : length < 0 ? std::strlen(data) : static_cast<uint64_t>(length);
  if (EnsureElement(arr, index)) StoreEncoded(arr->elements[index], data, n);
  return arr;
}

tbCStringArray* tbCStringArrayAssignCStr(tbCStringArray* arr, uint32_t index, const char* cstr) {
  if (!arr) arr = tbCStringArrayCreate();
  if (!arr) return nullptr;
  if (EnsureElement(arr, index)) {
    if (cstr)
      StoreEscaped(arr->elements[index], cstr);
    else
      arr->elements[index] = tSimpleString();
  }
  return arr;
}

const char* tbCStringArrayGetCStr(tbCStringArray* arr, uint32_t index) {
  if (!arr || index >= arr->elements.size()) return "";
  return arr->elements[index].text();
}

const char* tbCStringArrayGetData(tbCStringArray* arr, uint32_t index, uint32_t* length) {
  if (length) *length = 0;
  if (!arr || index >= arr->elements.size()) return "";
  const tSimpleString& element = arr->elements[index];
  const uint32_t n = element.length();
  // Room for the escaped text and one more byte, so the decoded value is always terminated.
  arr->decode = tbSimpleStringResize(arr->decode, n);
  if (!arr->decode) return "";
  uint32_t produced = 0;
  cstr_to_str(SimpleStringBuffer(arr->decode), n + 1, &produced, element.text(), static_cast<int32_t>(n));
  arr->decode->length = produced;
  if (length) *length = produced;
  return SimpleStringText(arr->decode);
}

uint32_t tbCStringArrayGetSize(tbCStringArray* arr) {
  return arr ? static_cast<uint32_t>(arr->elements.size()) : 0;
}

}  // extern "C"
